// Station mode: armed once, it updates every logger plugged in, one process each (as for several
// ports), shows a line per slot with the counters, and appends a record per unit to the station
// log, until Ctrl+C.
#pragma once

#include "uCliOptions.h"

#include <nlohmann/json.hpp>

#include <string>

// The image every unit will receive, as the arming shows it: name, version, source ("embedded"
// or the file's name) and sha256 of its lines. Loads the --image file as image source 0; throws
// std::runtime_error when it cannot be read.
nlohmann::ordered_json ArmingImage(const TCliOptions& options);

// Runs the station and returns its exit status: 0 when no unit failed, 1 when one did (or the
// station could not be armed), 130 after a second Ctrl+C.
int RunStation(const TCliOptions& options);
