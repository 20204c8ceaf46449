// The apply command's control options (tavrin-host apply's and the playground's apply.mjs): their
// words parsed, and the controls they set in the order the editor's sliders would.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "shared/controls.h"

struct ControlOptions {
    std::optional<std::vector<int32_t>> kernel;  // tracks 0..8
    std::optional<int32_t> divisor;
    bool no_auto_divisor = false;
    std::optional<int32_t> preset;
    std::optional<bool> y, cbcr, sse2;
    std::optional<int32_t> threads;
};

// tavrin-host's name for the one limit of threads per frame.
inline constexpr int32_t MAX_THREADS = MAX_WORKERS;

// Takes the options out of `args` (leaving the other words in order) and checks what can be checked
// without the plug-in: syntax, repeats, and the combinations that make no sense together.
ControlOptions TakeControlOptions(std::vector<std::string>& args);

// A whole decimal int32 (no sign-less junk, no overflow); HostError naming `option` otherwise.
int32_t ParseInteger(const std::string& text, const std::string& option);

// One control the options set: a track moved or a check set, and the option that asked for it.
struct ControlMove {
    bool is_track;
    int32_t index, value;
    std::string option;
};

// The controls the options set, in a fixed order whatever the order on the command line: the
// kernel (tracks 0..8), the divisor, the automatic divisor, the preset, then the Y, Cb/Cr and SSE2
// checks. Every host of the options (tavrin-host, the playground's module) sets them so.
std::vector<ControlMove> ControlMoves(const ControlOptions& options);

// The error for a track value outside lo..hi; `label` is the track's label in UTF-8.
std::string TrackRangeMessage(const std::string& option, int32_t value, int32_t lo, int32_t hi, const std::string& label);

