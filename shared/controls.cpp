// The control tables and the two kernel rules. Every text is a code page 932 byte string, written
// as escapes so that the source's own encoding cannot change it; the text is in the comment.
#include "shared/controls.h"

const char* const TRACK_NAMES[TRACK_COUNT] = {
    "00", "01", "02", "10", "11", "12", "20", "21", "22",
    "\x8f\x9c\x90\x94",                      // 除数
    "\x83\x76\x83\x8a\x83\x5a\x83\x62\x83\x67",  // プリセット
};

namespace {
constexpr int32_t LO = COEFFICIENT_MIN, HI = COEFFICIENT_MAX;
}  // namespace

// clang-format off
const int32_t TRACK_DEFAULTS[TRACK_COUNT] = {  0,  0,  0,  0,  1,  0,  0,  0,  0,           1, 0 };
const int32_t TRACK_MIN[TRACK_COUNT]      = { LO, LO, LO, LO, LO, LO, LO, LO, LO, DIVISOR_MIN, 0 };
const int32_t TRACK_MAX[TRACK_COUNT]      = { HI, HI, HI, HI, HI, HI, HI, HI, HI, DIVISOR_MAX, PRESET_COUNT - 1 };
// clang-format on

const char* const CHECK_NAMES[CHECK_COUNT] = {
    "\x8f\x9c\x90\x94\x82\xf0\x8e\xa9\x93\xae\x8c\x76\x8e\x5a",  // 除数を自動計算
    "\x8e\x77\x92\xe8\x94\xd4\x8d\x86\x82\xcc\x83\x76\x83\x8a\x83\x5a\x83\x62\x83\x67\x82\xf0\x8e\x67\x82\xa4",  // 指定番号のプリセットを使う
    "Y(\x8b\x50\x93\x78)\x82\xc9\x93\x4b\x97\x70",          // Y(輝度)に適用
    "Cb,Cr(\x90\x46\x8d\xb7)\x82\xc9\x93\x4b\x97\x70",      // Cb,Cr(色差)に適用
    "[SSE2\x82\xc5\x8c\x76\x8e\x5a(\x91\xac\x82\xa2)]",     // [SSE2で計算(速い)]
};

const int32_t CHECK_DEFAULTS[CHECK_COUNT] = {1, 0, 1, 1, 1};

namespace {

// PRESETS' kernels and names as arrays of their own, worked out by the compiler.
struct PresetColumns {
    int32_t kernels[PRESET_COUNT][KERNEL_TRACKS];
    const char* names[PRESET_COUNT];
};

constexpr PresetColumns Columns() {
    PresetColumns c{};
    for (int32_t p = 0; p < PRESET_COUNT; ++p) {
        for (int32_t i = 0; i < KERNEL_TRACKS; ++i) c.kernels[p][i] = PRESETS[p].kernel[i];
        c.names[p] = PRESETS[p].name;
    }
    return c;
}

constexpr PresetColumns PRESET_COLUMNS = Columns();

}  // namespace

const int32_t (&PresetTable)[PRESET_COUNT][KERNEL_TRACKS] = PRESET_COLUMNS.kernels;
const char* const (&PresetNames)[PRESET_COUNT] = PRESET_COLUMNS.names;

int32_t PresetRow(const int32_t* track_values) {
    const int32_t p = track_values[TRACK_PRESET];
    if (p < 0) return 0;
    if (p >= PRESET_COUNT) return PRESET_COUNT - 1;
    return p;
}

void CopyPreset(int32_t* track_values) {
    const int32_t* row = PresetTable[PresetRow(track_values)];
    for (int32_t i = 0; i < KERNEL_TRACKS; ++i) track_values[i] = row[i];
}

void ApplyAutoDivisor(int32_t* track_values) {
    int64_t sum = 0;
    for (int32_t i = 0; i < KERNEL_TAPS; ++i) sum += track_values[i];
    const int64_t max = TRACK_MAX[TRACK_DIVISOR];
    track_values[TRACK_DIVISOR] = static_cast<int32_t>(sum < 1 ? 1 : sum > max ? max : sum);
}
