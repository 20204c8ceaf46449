// What the eleven tracks and five checks mean, the preset table, and the two rules that turn the
// controls into the kernel. Both the settings handler and the per-frame entry apply the rules
// through the functions declared here.
#pragma once

#include <stdint.h>

inline constexpr int32_t TRACK_COUNT = 11;
inline constexpr int32_t KERNEL_TAPS = 9;    // tracks 0..8: k00 k01 k02 k10 k11 k12 k20 k21 k22
inline constexpr int32_t TRACK_DIVISOR = 9;
inline constexpr int32_t TRACK_PRESET = 10;
inline constexpr int32_t KERNEL_TRACKS = 10;  // the Kernel: the nine coefficients and the divisor

inline constexpr int32_t CHECK_AUTO_DIVISOR = 0;
inline constexpr int32_t CHECK_USE_PRESET = 1;
inline constexpr int32_t CHECK_APPLY_Y = 2;
inline constexpr int32_t CHECK_APPLY_CBCR = 3;
inline constexpr int32_t CHECK_VECTOR_RULE = 4;
inline constexpr int32_t CHECK_COUNT = 5;

// The most threads a frame is cut for, whoever asks: the frei0r workers parameter, and
// tavrin-host's --threads (MAX_THREADS, shared/control_options.h).
inline constexpr int32_t MAX_WORKERS = 256;

inline constexpr int32_t PRESET_COUNT = 14;

// The tracks' limits that the frei0r parameters and the panels share (TRACK_MIN, TRACK_MAX).
inline constexpr int32_t COEFFICIENT_MIN = -256;
inline constexpr int32_t COEFFICIENT_MAX = 256;
inline constexpr int32_t DIVISOR_MIN = 1;
inline constexpr int32_t DIVISOR_MAX = 2560;

extern const char* const TRACK_NAMES[TRACK_COUNT];
extern const int32_t TRACK_DEFAULTS[TRACK_COUNT];
extern const int32_t TRACK_MIN[TRACK_COUNT];
extern const int32_t TRACK_MAX[TRACK_COUNT];
extern const char* const CHECK_NAMES[CHECK_COUNT];
extern const int32_t CHECK_DEFAULTS[CHECK_COUNT];

extern const int32_t PresetTable[PRESET_COUNT][KERNEL_TRACKS];
extern const char* const PresetNames[PRESET_COUNT];

// The row of PresetTable that track 10 selects. A value beyond the table (a damaged project file)
// selects the nearest row rather than memory beyond it.
int32_t PresetRow(const int32_t* track_values);

// The preset copy: tracks 0..9 become the selected row, divisor included.
void CopyPreset(int32_t* track_values);

// The automatic divisor: track 9 becomes the sum of tracks 0..8, or 1 when that is below 1. The sum
// is formed in 64 bits and capped at the divisor's maximum, so out-of-range coefficients from a
// damaged record cannot overflow or produce a divisor the track cannot show.
void ApplyAutoDivisor(int32_t* track_values);
