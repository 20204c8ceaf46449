// The parsed control options set on a plug-in's session (options/ parses them without one).
#pragma once

#include <stdint.h>

#include <string>

#include "shared/control_options.h"

class Session;

// Refuses values outside the controls' declared ranges (before anything is set), then sets the
// controls in the order of ControlMoves.
void ApplyControlOptions(const ControlOptions& options, Session& session);

// The range check for one track, shared by every command that moves a track.
void CheckTrackValue(const Session& session, int32_t track, int32_t value, const std::string& option);
