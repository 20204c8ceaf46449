// The one description of the editor's controls, the presets and the frei0r parameters, for
// everything that is not C++: tools/describe writes it out as pipeline/description.json, and
// editors/generate writes the editors' panels, the playground's description.js and the documents'
// parameter tables from that. Each fact keeps one home: the tracks, the checks and the presets
// (indices, ranges, defaults, coefficients, and the labels as the editor's plug-in shows them, in
// code page 932) in shared/controls.h; the parameters (names, positions, types, forms, ranges,
// defaults) in pipeline/parameters.h; everything of a preset in its row of PRESETS
// (shared/controls.h). What only the panels, the page and the documents show of the tracks and
// checks is here: their labels in UTF-8, the English words beside them, and which parameter sets
// each.
#pragma once

#include "pipeline/parameters.h"
#include "shared/controls.h"

// A track's label in UTF-8 (TRACK_NAMES holds the plug-in's bytes; a test holds the two equal), and
// the parameter that sets it.
struct TrackWords {
    const char* label;
    ParamIndex parameter;
};

// A check box's label in UTF-8 (CHECK_NAMES), the English words beside it in the panels, and the
// parameter that sets it.
struct CheckWords {
    const char* label;
    const char* english;
    ParamIndex parameter;
};

// A parameter's form in Japanese, for the Japanese documents beside PARAMS[i].form; "{range}" stands
// for its range, lowest..highest, so that no count is written twice.
struct ParamWords {
    const char* form_ja;
};

extern const TrackWords TRACK_WORDS[TRACK_COUNT];
extern const CheckWords CHECK_WORDS[CHECK_COUNT];
extern const ParamWords PARAM_WORDS[PARAM_COUNT];
