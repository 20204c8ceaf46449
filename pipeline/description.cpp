// The description's words. This file is UTF-8; the plug-in's own code page 932 bytes are in
// settings/controls.cpp, and the description test decodes those and compares them with these.
#include "pipeline/description.h"

const TrackWords TRACK_WORDS[TRACK_COUNT] = {
    {"00", PARAM_KERNEL}, {"01", PARAM_KERNEL}, {"02", PARAM_KERNEL},
    {"10", PARAM_KERNEL}, {"11", PARAM_KERNEL}, {"12", PARAM_KERNEL},
    {"20", PARAM_KERNEL}, {"21", PARAM_KERNEL}, {"22", PARAM_KERNEL},
    {"除数", PARAM_DIVISOR},
    {"プリセット", PARAM_PRESET},
};

const CheckWords CHECK_WORDS[CHECK_COUNT] = {
    {"除数を自動計算", "compute the divisor", PARAM_DIVISOR},
    {"指定番号のプリセットを使う", "use the preset", PARAM_PRESET},
    {"Y(輝度)に適用", "apply to Y", PARAM_Y},
    {"Cb,Cr(色差)に適用", "apply to Cb, Cr", PARAM_CHROMA},
    {"[SSE2で計算(速い)]", "compute with SSE2, faster", PARAM_VECTOR},
};

const ParamWords PARAM_WORDS[PARAM_COUNT] = {
    {"プリセット番号 {range} (係数と除数はプリセットのもの)。空ならプリセットなし"},
    {"{range} の整数 9 個。行ごとに、空白 (またはコンマ) で区切る"},
    {"auto (係数の合計、最低 1)、または整数 {range}"},
    {"Y (輝度) を処理する"},
    {"Cb と Cr (色差) を処理する"},
    {"ベクトルの丸め方。オフにすると整数の丸め方"},
    {"1 フレームあたりのスレッド数 {range}。空または 0 ならすべてのプロセッサ"},
    {"処理した画像をどれだけ使うか {range} (0 は画像そのまま、既定の 1 はフィルタだけ)"},
};
