// The WebAssembly core against the native core, word for word: a table of frames and settings
// through the module's ProcessFrame and through core_words (the same sources built for this
// processor, once as it chooses and once held to SSE2).
//   core_identity.mjs WEB_DIR CORE_WORDS WORK [MODULE]
// MODULE: the module's file in WEB_DIR, tavrin.js unless the threaded build's is named.
import { createRequire } from "node:module";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const [webDir, coreWords, work] = process.argv.slice(2, 5).map((p) => resolve(p));
const moduleFile = process.argv[5] ?? "tavrin.js";
const require = createRequire(import.meta.url);
const tavrin = await require(join(webDir, "tavrin-api.js")).load(require(join(webDir, moduleFile)));
console.log(`core_identity: ${moduleFile}, on ${tavrin.controls().threads} thread(s)`);

const TRACKS = 11, CHECKS = 5;
const PRESETS = require(join(webDir, "description.js")).presets.length;
const [AUTO, PRESET, Y, CBCR, VECTOR] = [0, 1, 2, 3, 4];

// mulberry32: the same cases on every run.
let seed = 0x7a3b1c;
function random() {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const between = (lo, hi) => lo + Math.floor(random() * (hi - lo + 1));

// Values over the whole int16 range, or over the mapping's range (y 0..4096, cb/cr +-2048) where
// the sums stay small and every rounding tie shows.
function frame(width, height, wide) {
  const words = new Int16Array(3 * width * height);
  for (let i = 0; i < words.length; ++i) words[i] = wide ? between(-32768, 32767) : between(i % 3 ? -2048 : 0, i % 3 ? 2048 : 4096);
  return words;
}

function settings({ kernel = [0, 0, 0, 0, 1, 0, 0, 0, 0], divisor = 1, preset = null, auto = false, y = true, cbcr = true, vector = true }) {
  const tracks = [...kernel, divisor, preset ?? 0];
  const checks = [auto ? 1 : 0, preset === null ? 0 : 1, y ? 1 : 0, cbcr ? 1 : 0, vector ? 1 : 0];
  return { tracks, checks };
}

const cases = [];
function add(width, height, s, wide = false, what = "") {
  cases.push({ width, height, ...settings(s), words: frame(width, height, wide), what });
}

// Sizes from 1x1 up: the frames no worker filters, every tail of the 8-word steps, odd widths.
const SIZES = [[1, 1], [2, 1], [1, 3], [2, 2], [3, 3], [4, 3], [5, 4], [6, 3], [7, 5], [9, 4], [10, 3], [11, 6],
               [13, 3], [17, 5], [31, 7], [33, 9], [64, 4], [451, 6]];
const CHANNELS = [{ y: true, cbcr: true }, { y: true, cbcr: false }, { y: false, cbcr: true }, { y: false, cbcr: false }];
for (const [w, h] of SIZES)
  for (const vector of [true, false])
    for (const ch of CHANNELS) add(w, h, { kernel: [1, 2, 1, 2, 4, 2, 1, 2, 1], auto: true, vector, ...ch }, false, "blur");
for (let preset = 0; preset < PRESETS; ++preset)
  for (const vector of [true, false]) {
    add(37, 11, { preset, vector }, false, `preset ${preset}`);
    add(29, 5, { preset, vector }, true, `preset ${preset}, full range`);
  }
for (let n = 0; n < 40; ++n) {
  const big = random() < 0.5;
  const kernel = Array.from({ length: 9 }, () => (big ? between(-256, 256) : between(-4, 4)));
  const auto = random() < 0.3;
  const divisor = random() < 0.5 ? between(1, 16) : between(1, 2560);
  const [w, h] = [between(3, 70), between(3, 12)];
  add(w, h, { kernel, divisor, auto, vector: n % 2 === 0, ...CHANNELS[n % 4] }, random() < 0.5, `random ${n}`);
}
// The extremes of the rounding rule: the largest sums (beyond 2^24) and every divisor's ties.
add(40, 4, { kernel: Array(9).fill(256), divisor: 1 }, true, "all 256, divisor 1");
add(40, 4, { kernel: Array(9).fill(-256), divisor: 2560 }, true, "all -256, divisor 2560");
add(40, 4, { kernel: [0, 256, 0, 0, 256, 0, 0, 1, 0], divisor: 2048 }, true, "2^24 and above");
// A whole 1080p frame on both paths.
add(1920, 1080, { preset: 4 }, false, "1080p, preset 4");
add(1920, 1080, { kernel: [3, -7, 11, -2, 9, 5, -1, 4, -6], divisor: 7, vector: false, y: false }, true, "1080p, integer");

mkdirSync(work, { recursive: true });
const input = join(work, "cases.bin");
const parts = [];
for (const c of cases) {
  parts.push(Buffer.from(new Int32Array([c.width, c.height, ...c.tracks, ...c.checks]).buffer));
  parts.push(Buffer.from(c.words.buffer));
}
writeFileSync(input, Buffer.concat(parts));

const wasm = cases.map((c) => tavrin.processWords(c.words, c.width, c.height, c.tracks, c.checks));

let failures = 0;
for (const [label, env] of [["native, as it chooses", {}], ["native, held to SSE2", { TAVRIN_MAX_ISA: "sse2" }]]) {
  const out = execFileSync(coreWords, { input: readFileSync(input), env: { ...process.env, ...env }, maxBuffer: 1 << 30 });
  const native = new Int16Array(out.buffer, out.byteOffset, out.length / 2);
  let at = 0, words = 0;
  for (const [i, c] of cases.entries()) {
    const expected = native.subarray(at, at + c.words.length);
    at += c.words.length;
    words += c.words.length;
    const k = wasm[i].findIndex((v, j) => v !== expected[j]);
    if (k >= 0) {
      ++failures;
      console.log(`FAIL ${label}: case ${i} (${c.what}, ${c.width}x${c.height}, tracks ${c.tracks}, checks ${c.checks}): ` +
                  `word ${k} (pixel ${Math.floor(k / 3)}, channel ${k % 3}) is ${wasm[i][k]} in wasm, ${expected[k]} natively`);
    }
  }
  if (at !== native.length) throw new Error(`${label}: ${native.length} words back, ${at} expected`);
  console.log(`core_identity: ${cases.length} cases, ${words} words: wasm = ${label}`);
}

// The vector rule ran in the module where it was asked for: only k11 = 1 with divisor 2 rounds 3
// to 2 by it and to 1 by the integer rule (a build that fell back to the integer workers would pass
// the comparison above only if the native side fell back too).
const tie = new Int16Array([3, 5, 7, -3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3]);
const rules = [true, false].map((vector) =>
  Array.from(tavrin.processWords(tie, 3, 3, settings({ divisor: 2, vector }).tracks, settings({ divisor: 2, vector }).checks).slice(0, 4)));
if (rules[0].join() !== "2,2,4,-2" || rules[1].join() !== "1,2,3,-1") {
  ++failures;
  console.log(`FAIL: 3, 5, 7, -3 over 2 gave ${rules[0]} (vector) and ${rules[1]} (integer); 2,2,4,-2 and 1,2,3,-1 expected`);
}
// Every run of the picture starts from the mapped source, which no run may change: preset 4 twice
// gives the same pixels, and the identity kernel after it gives the picture back exactly (every
// 8-bit colour survives the mapping both ways).
const sample = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../../samples/chelsea.png"));
tavrin.loadPicture(sample, "chelsea.png");
const source = tavrin.sourceRgba();
const runs = [[["preset", "4"]], [], [["preset", "4"]]].map((pairs) => (tavrin.loadSettings(pairs), tavrin.filterPicture()));
const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
if (same(runs[0], source) || !same(runs[1], source) || !same(runs[2], runs[0])) {
  ++failures;
  console.log("FAIL: the picture's runs: preset 4, the identity kernel, preset 4 again do not start from the same source");
} else console.log("core_identity: the picture's runs start from its source: preset 4, identity, preset 4 again");
process.exit(failures ? 1 : 0);
