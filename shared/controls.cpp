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

// clang-format off
const int32_t PresetTable[PRESET_COUNT][KERNEL_TRACKS] = {
    //  k00 k01 k02  k10 k11 k12  k20 k21 k22  divisor
    {   1,  1,  1,   1,  1,  1,   1,  1,  1,   9 },  // blur, box
    {   1,  2,  1,   2,  4,  2,   1,  2,  1,  16 },  // blur, weighted
    {  -1,  1, -1,   1,  4,  1,  -1,  1, -1,   4 },  // sharpen
    {   0, -1,  0,  -1,  5, -1,   0, -1,  0,   1 },  // sharpen, four neighbours
    {  -1, -1, -1,  -1,  9, -1,  -1, -1, -1,   1 },  // sharpen, eight neighbours
    {   1,  0,  0,   0,  0,  0,   0,  0,  1,   2 },  // mock motion blur, falling diagonal
    {   0,  0,  1,   0,  0,  0,   1,  0,  0,   2 },  // mock motion blur, rising diagonal
    {  -1, -1, -1,  -1,  8, -1,  -1, -1, -1,   1 },  // edge extraction, eight neighbours
    {   0,  1,  0,   1, -4,  1,   0,  1,  0,   1 },  // edge extraction, four neighbours
    {   0,  1,  0,   1,  0,  1,   0,  1,  0,   4 },  // edge blur: mean of the four neighbours
    {   2,  2,  0,   0,  1,  0,   0, -2, -2,   1 },  // emboss
    {   0,  2,  2,   0,  1,  0,  -2, -2,  0,   1 },  // emboss
    {  -2, -2,  0,   0,  1,  0,   0,  2,  2,   1 },  // emboss
    {   0, -2, -2,   0,  1,  0,   2,  2,  0,   1 },  // emboss
};
// clang-format on

const char* const PresetNames[PRESET_COUNT] = {
    "\x82\xda\x82\xa9\x82\xb5" "1",                          // ぼかし1
    "\x82\xda\x82\xa9\x82\xb5" "2",                          // ぼかし2
    "\x83\x56\x83\x83\x81\x5b\x83\x76" "1",                  // シャープ1
    "\x83\x56\x83\x83\x81\x5b\x83\x76" "2",                  // シャープ2
    "\x83\x56\x83\x83\x81\x5b\x83\x76" "3",                  // シャープ3
    "\x82\xd4\x82\xea\x82\xe0\x82\xc7\x82\xab" "1",          // ぶれもどき1
    "\x82\xd4\x82\xea\x82\xe0\x82\xc7\x82\xab" "2",          // ぶれもどき2
    "\x83\x47\x83\x62\x83\x57\x92\x8a\x8f\x6f" "1",          // エッジ抽出1
    "\x83\x47\x83\x62\x83\x57\x92\x8a\x8f\x6f" "2",          // エッジ抽出2
    "\x83\x47\x83\x62\x83\x57\x82\xda\x82\xa9\x82\xb5(\x82\xa9\x82\xc8?)",  // エッジぼかし(かな?)
    "\x83\x47\x83\x93\x83\x7b\x83\x58" "1",                  // エンボス1
    "\x83\x47\x83\x93\x83\x7b\x83\x58" "2",                  // エンボス2
    "\x83\x47\x83\x93\x83\x7b\x83\x58" "3",                  // エンボス3
    "\x83\x47\x83\x93\x83\x7b\x83\x58" "4",                  // エンボス4
};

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
