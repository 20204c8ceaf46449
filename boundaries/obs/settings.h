// The filter's settings in OBS: one property per value, named as the frei0r parameters are (the
// nine coefficients as kernel00..kernel22, after the tracks' labels), read into the user's settings
// by the frei0r parameters' own rules.
#pragma once

#include <string>
#include <vector>

#include <obs-module.h>

#include "pipeline/frame_pipeline.h"
#include "pipeline/parameters.h"

// The settings' keys: the nine coefficients' first, then the other parameters' (PARAMS).
const char* CoefficientKey(int tap);
inline const char* ParamKey(ParamIndex index) { return PARAMS[index].name; }

void SetDefaults(obs_data_t* data);
obs_properties_t* MakeProperties();

// The settings `data` holds. A value a parameter refuses (a hand-edited scene collection) takes
// that parameter's default, and its line goes into `refused`.
UserSettings ReadSettings(obs_data_t* data, std::vector<std::string>& refused);

// The settings settled for the frames, each refused value's line in OBS's log.
FrameSettings ReadFrameSettings(obs_data_t* data);
