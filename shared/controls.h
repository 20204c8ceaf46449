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


// The presets, one row each, and everything said of one: its kernel (k00..k22, then the divisor,
// which is what the automatic divisor gives for the coefficients), its name as the editor's
// plug-in shows it (code page 932 bytes, written as escapes so that the source's own encoding
// cannot change them), the same name in UTF-8 (a test holds the two equal), the few English words
// beside it in the panels (free of commas: Kdenlive's preset list uses the comma as its
// separator), and what it does in English and in Japanese, for the documents. A new preset is a
// new row here and nothing else by hand: the count, the editor's tables, the panels, the page and
// the documents follow from it (editors/generate).
struct Preset {
    int32_t kernel[KERNEL_TRACKS];
    const char* name;   // code page 932
    const char* label;  // UTF-8
    const char* words;
    const char* does;
    const char* does_ja;
};

// clang-format off
inline constexpr Preset PRESETS[] = {
    {{  1,   1,   1,   1,   1,   1,   1,   1,   1,   9}, "\x82\xda\x82\xa9\x82\xb5" "1",
     "ぼかし1", "box blur", "blur: the mean of the 3x3 box", "ぼかし：3x3 の平均"},
    {{  1,   2,   1,   2,   4,   2,   1,   2,   1,  16}, "\x82\xda\x82\xa9\x82\xb5" "2",
     "ぼかし2", "weighted blur", "blur, weighted towards the centre", "中心を重くしたぼかし"},
    {{ -1,   1,  -1,   1,   4,   1,  -1,   1,  -1,   4}, "\x83\x56\x83\x83\x81\x5b\x83\x76" "1",
     "シャープ1", "sharpen", "sharpen", "シャープ"},
    {{  0,  -1,   0,  -1,   5,  -1,   0,  -1,   0,   1}, "\x83\x56\x83\x83\x81\x5b\x83\x76" "2",
     "シャープ2", "sharpen: four neighbours", "sharpen against the four direct neighbours", "上下左右の 4 近傍に対するシャープ"},
    {{ -1,  -1,  -1,  -1,   9,  -1,  -1,  -1,  -1,   1}, "\x83\x56\x83\x83\x81\x5b\x83\x76" "3",
     "シャープ3", "sharpen: eight neighbours", "sharpen against all eight neighbours", "8 近傍すべてに対するシャープ"},
    {{  1,   0,   0,   0,   0,   0,   0,   0,   1,   2}, "\x82\xd4\x82\xea\x82\xe0\x82\xc7\x82\xab" "1",
     "ぶれもどき1", "mock motion blur: falling", "mock motion blur along the falling diagonal", "右下がりの対角線に沿ったぶれ風の効果"},
    {{  0,   0,   1,   0,   0,   0,   1,   0,   0,   2}, "\x82\xd4\x82\xea\x82\xe0\x82\xc7\x82\xab" "2",
     "ぶれもどき2", "mock motion blur: rising", "mock motion blur along the rising diagonal", "右上がりの対角線に沿ったぶれ風の効果"},
    {{ -1,  -1,  -1,  -1,   8,  -1,  -1,  -1,  -1,   1}, "\x83\x47\x83\x62\x83\x57\x92\x8a\x8f\x6f" "1",
     "エッジ抽出1", "edges: eight neighbours", "edge extraction, eight neighbours", "エッジ抽出（8 近傍）"},
    {{  0,   1,   0,   1,  -4,   1,   0,   1,   0,   1}, "\x83\x47\x83\x62\x83\x57\x92\x8a\x8f\x6f" "2",
     "エッジ抽出2", "edges: four neighbours", "edge extraction, four neighbours", "エッジ抽出（4 近傍）"},
    {{  0,   1,   0,   1,   0,   1,   0,   1,   0,   4}, "\x83\x47\x83\x62\x83\x57\x82\xda\x82\xa9\x82\xb5(\x82\xa9\x82\xc8?)",
     "エッジぼかし(かな?)", "edge blur", "edge blur: the mean of the four direct neighbours", "上下左右 4 近傍の平均"},
    {{  2,   2,   0,   0,   1,   0,   0,  -2,  -2,   1}, "\x83\x47\x83\x93\x83\x7b\x83\x58" "1",
     "エンボス1", "emboss: upper left", "emboss, light from the upper left", "エンボス（左上から光）"},
    {{  0,   2,   2,   0,   1,   0,  -2,  -2,   0,   1}, "\x83\x47\x83\x93\x83\x7b\x83\x58" "2",
     "エンボス2", "emboss: upper right", "emboss, light from the upper right", "エンボス（右上から光）"},
    {{ -2,  -2,   0,   0,   1,   0,   0,   2,   2,   1}, "\x83\x47\x83\x93\x83\x7b\x83\x58" "3",
     "エンボス3", "emboss: lower right", "emboss, light from the lower right", "エンボス（右下から光）"},
    {{  0,  -2,  -2,   0,   1,   0,   2,   2,   0,   1}, "\x83\x47\x83\x93\x83\x7b\x83\x58" "4",
     "エンボス4", "emboss: lower left", "emboss, light from the lower left", "エンボス（左下から光）"},
};
// clang-format on

inline constexpr int32_t PRESET_COUNT = int32_t(sizeof PRESETS / sizeof PRESETS[0]);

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

// The editor's preset table and names, as the settings rules and the caption take them: the
// columns of PRESETS.
extern const int32_t (&PresetTable)[PRESET_COUNT][KERNEL_TRACKS];
extern const char* const (&PresetNames)[PRESET_COUNT];

// The row of PresetTable that track 10 selects. A value beyond the table (a damaged project file)
// selects the nearest row rather than memory beyond it.
int32_t PresetRow(const int32_t* track_values);

// The preset copy: tracks 0..9 become the selected row, divisor included.
void CopyPreset(int32_t* track_values);

// The automatic divisor: track 9 becomes the sum of tracks 0..8, or 1 when that is below 1. The sum
// is formed in 64 bits and capped at the divisor's maximum, so out-of-range coefficients from a
// damaged record cannot overflow or produce a divisor the track cannot show.
void ApplyAutoDivisor(int32_t* track_values);
