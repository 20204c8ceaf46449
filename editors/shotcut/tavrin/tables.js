// Written by editors/generate from pipeline/description.json: change the description or editors/generate.
.pragma library

var savedLabel = 'saved settings';
var presetLabel = 'プリセット (preset)';
var kernelLabel = '00 01 02 10 11 12 20 21 22 (kernel)';
var divisorLabel = '除数 (divisor)';
var autoLabel = '除数を自動計算 (compute the divisor)';
var amountLabel = 'amount';
var presetEntries = ['none', '0 ぼかし1 (box blur)', '1 ぼかし2 (weighted blur)', '2 シャープ1 (sharpen)', '3 シャープ2 (sharpen: four neighbours)', '4 シャープ3 (sharpen: eight neighbours)', '5 ぶれもどき1 (mock motion blur: falling)', '6 ぶれもどき2 (mock motion blur: rising)', '7 エッジ抽出1 (edges: eight neighbours)', '8 エッジ抽出2 (edges: four neighbours)', '9 エッジぼかし(かな?) (edge blur)', '10 エンボス1 (emboss: upper left)', '11 エンボス2 (emboss: upper right)', '12 エンボス3 (emboss: lower right)', '13 エンボス4 (emboss: lower left)'];
// Each preset's nine coefficients, then its divisor.
var presetRows = [
    [1, 1, 1, 1, 1, 1, 1, 1, 1, 9],
    [1, 2, 1, 2, 4, 2, 1, 2, 1, 16],
    [-1, 1, -1, 1, 4, 1, -1, 1, -1, 4],
    [0, -1, 0, -1, 5, -1, 0, -1, 0, 1],
    [-1, -1, -1, -1, 9, -1, -1, -1, -1, 1],
    [1, 0, 0, 0, 0, 0, 0, 0, 1, 2],
    [0, 0, 1, 0, 0, 0, 1, 0, 0, 2],
    [-1, -1, -1, -1, 8, -1, -1, -1, -1, 1],
    [0, 1, 0, 1, -4, 1, 0, 1, 0, 1],
    [0, 1, 0, 1, 0, 1, 0, 1, 0, 4],
    [2, 2, 0, 0, 1, 0, 0, -2, -2, 1],
    [0, 2, 2, 0, 1, 0, -2, -2, 0, 1],
    [-2, -2, 0, 0, 1, 0, 0, 2, 2, 1],
    [0, -2, -2, 0, 1, 0, 2, 2, 0, 1],
];
var coefficientLabels = ['00', '01', '02', '10', '11', '12', '20', '21', '22'];
var coefficientRange = [-256, 256];
var identityKernel = [0, 0, 0, 0, 1, 0, 0, 0, 0];
var divisorRange = [1, 2560];
var defaults = {preset: '', kernel: '0 0 0 0 1 0 0 0 0', divisor: 'auto', y: 1, chroma: 1, vector: 1, workers: '', amount: 1};
var parameterNames = ['preset', 'kernel', 'divisor', 'y', 'chroma', 'vector', 'workers', 'amount'];
// The switches, a row each: name and label.
var switches = [{name: 'y', label: 'Y(輝度)に適用 (apply to Y)'}, {name: 'chroma', label: 'Cb,Cr(色差)に適用 (apply to Cb, Cr)'}, {name: 'vector', label: '[SSE2で計算(速い)] (compute with SSE2, faster)'}];
// The lines of text, a row each: name, label and the hint an empty field shows.
var texts = [{name: 'workers', label: 'workers', hint: 'threads per frame, 1..256; empty or 0: every processor'}];
