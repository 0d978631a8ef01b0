// Station mode: armed once, it updates every logger plugged in, one process each (as for several
// ports), shows a line per slot with the counters, and appends a record per unit to the station
// log, until Ctrl+C.
#pragma once

#include "uCliOptions.h"
#include "uKelvoFirmware.h"

#include <chrono>
#include <optional>
#include <string>

// The trace file of one unit of a station: the port's name and the unit's start time
// ("20261218T061502.123Z") put before the extension of file, as for several ports (PortTraceName).
std::string UnitTraceName(const std::string& file, const std::string& port,
                          const std::string& time);

// How long a held port is waited for (--hold-limit, default 15 s); nothing when the option's value
// is not a number of seconds from 0 to 3600.
std::optional<std::chrono::milliseconds> HoldLimitOf(const TCliOptions& options);

// Runs the station and returns its exit status: 0 when no unit failed, 1 when one did (or the
// station could not be armed), 74 when a record could not be written, 130 after a second Ctrl+C.
// file: the --image file as it was read (the station pins it), none for the embedded image.
int RunStation(const TCliOptions& options, const std::optional<TImageFile>& file);
