// Station mode: armed once, it updates every logger plugged in, one process each (as for several
// ports), shows a line per slot with the counters, and appends a record per unit to the station
// log, until Ctrl+C.
#pragma once

#include "uCliOptions.h"
#include "uKelvoFirmware.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// The image every unit will receive, as the arming shows it: name, version, source ("embedded"
// or the --image file's name) and sha256 of its lines. The --image file read whole (file) is
// installed as image source 0.
nlohmann::ordered_json ArmingImage(const TCliOptions& options, std::optional<TImageFile> file);

// Runs the station and returns its exit status: 0 when no unit failed, 1 when one did (or the
// station could not be armed), 130 after a second Ctrl+C.
int RunStation(const TCliOptions& options, std::optional<TImageFile> file);
