// Written by editors/generate from pipeline/description.json: change the description or editors/generate.
// The playground's page reads its preset words, the controls' indices and the parameters' order here.
(function (root) {
  "use strict";
  const description = {
    "parameters": [
      {"name": "preset", "type": "string", "default": "", "min": 0, "max": 13, "form": "a preset number 0..13 (it brings its own kernel and divisor), or empty for none", "tracks": [10], "check": 1},
      {"name": "kernel", "type": "string", "default": "0 0 0 0 1 0 0 0 0", "min": -256, "max": 256, "form": "nine integers -256..256, row by row, separated by spaces (or commas)", "tracks": [0, 1, 2, 3, 4, 5, 6, 7, 8], "check": null},
      {"name": "divisor", "type": "string", "default": "auto", "min": 1, "max": 2560, "form": "auto (the sum of the kernel, at least 1), or an integer 1..2560", "tracks": [9], "check": 0},
      {"name": "y", "type": "bool", "default": true, "min": 0, "max": 1, "form": "filter Y (luma)", "tracks": [], "check": 2},
      {"name": "chroma", "type": "bool", "default": true, "min": 0, "max": 1, "form": "filter Cb and Cr (colour difference)", "tracks": [], "check": 3},
      {"name": "vector", "type": "bool", "default": true, "min": 0, "max": 1, "form": "the vector rounding rule (the SSE2 box); off gives the integer rule", "tracks": [], "check": 4},
      {"name": "workers", "type": "string", "default": "", "min": 1, "max": 256, "form": "threads per frame 1..256, or empty or 0 for every processor", "tracks": [], "check": null},
      {"name": "amount", "type": "double", "default": 1, "min": 0, "max": 1, "form": "how much of the filtered picture: 0 (none, the picture as it is) to 1 (all)", "tracks": [], "check": null}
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
      {"name": "ぼかし1", "words": "box blur", "kernel": [1, 1, 1, 1, 1, 1, 1, 1, 1], "divisor": 9},
      {"name": "ぼかし2", "words": "weighted blur", "kernel": [1, 2, 1, 2, 4, 2, 1, 2, 1], "divisor": 16},
      {"name": "シャープ1", "words": "sharpen", "kernel": [-1, 1, -1, 1, 4, 1, -1, 1, -1], "divisor": 4},
      {"name": "シャープ2", "words": "sharpen: four neighbours", "kernel": [0, -1, 0, -1, 5, -1, 0, -1, 0], "divisor": 1},
      {"name": "シャープ3", "words": "sharpen: eight neighbours", "kernel": [-1, -1, -1, -1, 9, -1, -1, -1, -1], "divisor": 1},
      {"name": "ぶれもどき1", "words": "mock motion blur: falling", "kernel": [1, 0, 0, 0, 0, 0, 0, 0, 1], "divisor": 2},
      {"name": "ぶれもどき2", "words": "mock motion blur: rising", "kernel": [0, 0, 1, 0, 0, 0, 1, 0, 0], "divisor": 2},
      {"name": "エッジ抽出1", "words": "edges: eight neighbours", "kernel": [-1, -1, -1, -1, 8, -1, -1, -1, -1], "divisor": 1},
      {"name": "エッジ抽出2", "words": "edges: four neighbours", "kernel": [0, 1, 0, 1, -4, 1, 0, 1, 0], "divisor": 1},
      {"name": "エッジぼかし(かな?)", "words": "edge blur", "kernel": [0, 1, 0, 1, 0, 1, 0, 1, 0], "divisor": 4},
      {"name": "エンボス1", "words": "emboss: upper left", "kernel": [2, 2, 0, 0, 1, 0, 0, -2, -2], "divisor": 1},
      {"name": "エンボス2", "words": "emboss: upper right", "kernel": [0, 2, 2, 0, 1, 0, -2, -2, 0], "divisor": 1},
      {"name": "エンボス3", "words": "emboss: lower right", "kernel": [-2, -2, 0, 0, 1, 0, 0, 2, 2], "divisor": 1},
      {"name": "エンボス4", "words": "emboss: lower left", "kernel": [0, -2, -2, 0, 1, 0, 2, 2, 0], "divisor": 1}
    ]
  };
  if (typeof module === "object" && module.exports) module.exports = description;
  else root.TavrinDescription = description;
})(this);
