// Written by editors/generate from pipeline/description.json: change the description or editors/generate.
// The playground's page reads its preset words, the controls' indices and the parameters' order here.
(function (root) {
  "use strict";
  const description = {
    "parameters": [
      {"name": "preset", "type": "string", "default": "", "min": 0, "max": 13, "form": "a preset number 0..13 (it brings its own kernel and divisor), or empty for none", "form_ja": "プリセット番号 0..13 (係数と除数はプリセットのもの)。空ならプリセットなし", "tracks": [10], "check": 1},
      {"name": "kernel", "type": "string", "default": "0 0 0 0 1 0 0 0 0", "min": -256, "max": 256, "form": "nine integers -256..256, row by row, separated by spaces (or commas)", "form_ja": "-256..256 の整数 9 個。行ごとに、空白 (またはコンマ) で区切る", "tracks": [0, 1, 2, 3, 4, 5, 6, 7, 8], "check": null},
      {"name": "divisor", "type": "string", "default": "auto", "min": 1, "max": 2560, "form": "auto (the sum of the kernel, at least 1), or an integer 1..2560", "form_ja": "auto (係数の合計、最低 1)、または整数 1..2560", "tracks": [9], "check": 0},
      {"name": "y", "type": "bool", "default": true, "min": 0, "max": 1, "form": "filter Y (luma)", "form_ja": "Y (輝度) を処理する", "tracks": [], "check": 2},
      {"name": "chroma", "type": "bool", "default": true, "min": 0, "max": 1, "form": "filter Cb and Cr (colour difference)", "form_ja": "Cb と Cr (色差) を処理する", "tracks": [], "check": 3},
      {"name": "vector", "type": "bool", "default": true, "min": 0, "max": 1, "form": "the vector rounding rule (the SSE2 box); off gives the integer rule", "form_ja": "ベクトルの丸め方。オフにすると整数の丸め方", "tracks": [], "check": 4},
      {"name": "workers", "type": "string", "default": "", "min": 1, "max": 256, "form": "threads per frame 1..256, or empty or 0 for every processor", "form_ja": "1 フレームあたりのスレッド数 1..256。空または 0 ならすべてのプロセッサ", "tracks": [], "check": null},
      {"name": "amount", "type": "double", "default": 1, "min": 0, "max": 1, "form": "how much of the filtered picture: 0 (none, the picture as it is) to 1 (all)", "form_ja": "処理した画像をどれだけ使うか 0..1 (0 は画像そのまま、既定の 1 はフィルタだけ)", "tracks": [], "check": null}
    ],
    "tracks": [
      {"label": "00", "parameter": "kernel", "default": 0, "min": -256, "max": 256},
      {"label": "01", "parameter": "kernel", "default": 0, "min": -256, "max": 256},
      {"label": "02", "parameter": "kernel", "default": 0, "min": -256, "max": 256},
      {"label": "10", "parameter": "kernel", "default": 0, "min": -256, "max": 256},
      {"label": "11", "parameter": "kernel", "default": 1, "min": -256, "max": 256},
      {"label": "12", "parameter": "kernel", "default": 0, "min": -256, "max": 256},
      {"label": "20", "parameter": "kernel", "default": 0, "min": -256, "max": 256},
      {"label": "21", "parameter": "kernel", "default": 0, "min": -256, "max": 256},
      {"label": "22", "parameter": "kernel", "default": 0, "min": -256, "max": 256},
      {"label": "除数", "parameter": "divisor", "default": 1, "min": 1, "max": 2560},
      {"label": "プリセット", "parameter": "preset", "default": 0, "min": 0, "max": 13}
    ],
    "checks": [
      {"label": "除数を自動計算", "words": "compute the divisor", "parameter": "divisor", "default": true},
      {"label": "指定番号のプリセットを使う", "words": "use the preset", "parameter": "preset", "default": false},
      {"label": "Y(輝度)に適用", "words": "apply to Y", "parameter": "y", "default": true},
      {"label": "Cb,Cr(色差)に適用", "words": "apply to Cb, Cr", "parameter": "chroma", "default": true},
      {"label": "[SSE2で計算(速い)]", "words": "compute with SSE2, faster", "parameter": "vector", "default": true}
    ],
    "presets": [
      {"name": "ぼかし1", "words": "box blur", "does": "blur: the mean of the 3x3 box", "does_ja": "ぼかし：3x3 の平均", "kernel": [1, 1, 1, 1, 1, 1, 1, 1, 1], "divisor": 9},
      {"name": "ぼかし2", "words": "weighted blur", "does": "blur, weighted towards the centre", "does_ja": "中心を重くしたぼかし", "kernel": [1, 2, 1, 2, 4, 2, 1, 2, 1], "divisor": 16},
      {"name": "シャープ1", "words": "sharpen", "does": "sharpen", "does_ja": "シャープ", "kernel": [-1, 1, -1, 1, 4, 1, -1, 1, -1], "divisor": 4},
      {"name": "シャープ2", "words": "sharpen: four neighbours", "does": "sharpen against the four direct neighbours", "does_ja": "上下左右の 4 近傍に対するシャープ", "kernel": [0, -1, 0, -1, 5, -1, 0, -1, 0], "divisor": 1},
      {"name": "シャープ3", "words": "sharpen: eight neighbours", "does": "sharpen against all eight neighbours", "does_ja": "8 近傍すべてに対するシャープ", "kernel": [-1, -1, -1, -1, 9, -1, -1, -1, -1], "divisor": 1},
      {"name": "ぶれもどき1", "words": "mock motion blur: falling", "does": "mock motion blur along the falling diagonal", "does_ja": "右下がりの対角線に沿ったぶれ風の効果", "kernel": [1, 0, 0, 0, 0, 0, 0, 0, 1], "divisor": 2},
      {"name": "ぶれもどき2", "words": "mock motion blur: rising", "does": "mock motion blur along the rising diagonal", "does_ja": "右上がりの対角線に沿ったぶれ風の効果", "kernel": [0, 0, 1, 0, 0, 0, 1, 0, 0], "divisor": 2},
      {"name": "エッジ抽出1", "words": "edges: eight neighbours", "does": "edge extraction, eight neighbours", "does_ja": "エッジ抽出（8 近傍）", "kernel": [-1, -1, -1, -1, 8, -1, -1, -1, -1], "divisor": 1},
      {"name": "エッジ抽出2", "words": "edges: four neighbours", "does": "edge extraction, four neighbours", "does_ja": "エッジ抽出（4 近傍）", "kernel": [0, 1, 0, 1, -4, 1, 0, 1, 0], "divisor": 1},
      {"name": "エッジぼかし(かな?)", "words": "edge blur", "does": "edge blur: the mean of the four direct neighbours", "does_ja": "上下左右 4 近傍の平均", "kernel": [0, 1, 0, 1, 0, 1, 0, 1, 0], "divisor": 4},
      {"name": "エンボス1", "words": "emboss: upper left", "does": "emboss, light from the upper left", "does_ja": "エンボス（左上から光）", "kernel": [2, 2, 0, 0, 1, 0, 0, -2, -2], "divisor": 1},
      {"name": "エンボス2", "words": "emboss: upper right", "does": "emboss, light from the upper right", "does_ja": "エンボス（右上から光）", "kernel": [0, 2, 2, 0, 1, 0, -2, -2, 0], "divisor": 1},
      {"name": "エンボス3", "words": "emboss: lower right", "does": "emboss, light from the lower right", "does_ja": "エンボス（右下から光）", "kernel": [-2, -2, 0, 0, 1, 0, 0, 2, 2], "divisor": 1},
      {"name": "エンボス4", "words": "emboss: lower left", "does": "emboss, light from the lower left", "does_ja": "エンボス（左下から光）", "kernel": [0, -2, -2, 0, 1, 0, 2, 2, 0], "divisor": 1}
    ]
  };
  if (typeof module === "object" && module.exports) module.exports = description;
  else root.TavrinDescription = description;
})(this);
