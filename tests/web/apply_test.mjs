// node apply.mjs against tavrin-host apply (the editor's plug-in under Wine) on the sample: the
// same PNG for preset 4 and for a free kernel on the integer rule (and from a JPEG of it), and the
// same errors for bad options and inputs. Usage: apply_test.mjs WEB_DIR WIN32_BUILD WORK
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const [webDir, win32, work] = process.argv.slice(2).map((p) => resolve(p));
const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const sample = join(root, "samples/chelsea.png");
mkdirSync(work, { recursive: true });

function nodeApply(args) {
  return spawnSync(process.execPath, [join(webDir, "apply.mjs"), ...args], { encoding: "buffer" });
}

function hostApply(args) {
  const env = { ...process.env, TAVRIN_HOST_EXE: join(win32, "host/tavrin-host.exe"), WINEPREFIX: join(win32, "wineprefix") };
  return spawnSync(join(root, "scripts/tavrin-host"), ["apply", join(win32, "tavrin.auf"), ...args], { env, encoding: "buffer" });
}

let failures = 0;
function fail(message) {
  ++failures;
  console.log(`FAIL ${message}`);
}

// The JPEG decoder too is the same code: the sample as a 4:2:0 JPEG made by FFmpeg.
const jpeg = join(work, "sample-420.jpg");
spawnSync("ffmpeg", ["-v", "error", "-y", "-i", sample, "-q:v", "3", jpeg]);
const PICTURES = [
  ["the sample, preset 4", sample, ["--preset", "4"]],
  ["the sample, a free kernel on the integer rule", sample, ["--kernel", "0,-1,0,-1,6,-1,0,-1,0", "--divisor", "3", "--no-sse2", "--no-cbcr"]],
  ["the sample as JPEG, preset 4", jpeg, ["--preset", "4"]],
];
for (const [n, [what, input, options]] of PICTURES.entries()) {
  const mine = join(work, `node-${n}.png`), theirs = join(work, `host-${n}.png`);
  const a = nodeApply([input, mine, ...options]), b = hostApply([input, theirs, ...options]);
  if (a.status !== 0 || b.status !== 0) {
    fail(`${what}: node apply exit ${a.status} (${a.stderr}), tavrin-host exit ${b.status} (${b.stderr})`);
    continue;
  }
  // The same report too: caption, tracks, checks.
  const report = (r) => r.stdout.toString().split("\n").slice(0, 3).join("\n");
  if (report(a) !== report(b)) fail(`${what}: node apply reported\n${report(a)}\ntavrin-host reported\n${report(b)}`);
  // One encoder (stb's) in both, so the files are the same bytes, not only the same pixels.
  if (!readFileSync(mine).equals(readFileSync(theirs))) fail(`${what}: ${mine} and ${theirs} differ`);
  else console.log(`apply_test: ${what}: node apply.mjs = tavrin-host apply, byte for byte`);
}

writeFileSync(join(work, "not-a-picture.png"), "this is text\n");
const ERRORS = [
  ["--preset", "14"],
  ["--kernel", "1,2,3"],
  ["--kernel", "0,0,0,0,300,0,0,0,0"],
  ["--preset", "4", "--divisor", "2"],
  ["--divisor", "x"],
  ["--y", "--no-y"],
  ["--sharpen"],
  ["--threads", "0"],
  [sample, join(work, "out.jpg")],
];
for (const words of ERRORS) {
  const args = words.length && words[0].startsWith("--") ? [sample, join(work, "out.png"), ...words] : words;
  const a = nodeApply(args), b = hostApply(args);
  const mine = a.stderr.toString().replace(/^apply: /, "").trim();
  const theirs = b.stderr.toString().replace(/^tavrin-host: /, "").trim();
  if (a.status === 0 || b.status === 0 || mine !== theirs) fail(`${words.join(" ")}: node apply said "${mine}", tavrin-host "${theirs}"`);
  else console.log(`apply_test: ${words.join(" ")}: both refuse: ${mine}`);
}

// Where the two part on purpose: apply.mjs takes pictures only, and says where a Y4M stream goes.
const y4m = join(work, "clip.y4m");
writeFileSync(y4m, Buffer.concat([Buffer.from("YUV4MPEG2 W4 H4 C444\nFRAME\n"), Buffer.alloc(48, 128)]));
const PICTURES_ONLY = [
  [join(work, "not-a-picture.png"), "not a PNG, JPEG or BMP picture"],
  [y4m, "a Y4M stream: only pictures (PNG, JPEG or BMP) are taken here; tavrin-host apply filters Y4M"],
];
for (const [input, message] of PICTURES_ONLY) {
  const a = nodeApply([input, join(work, "out.png")]);
  const mine = a.stderr.toString().trim();
  if (a.status !== 1 || mine !== `apply: ${input}: ${message}`) fail(`${input}: node apply exit ${a.status}, said "${mine}"`);
  else console.log(`apply_test: ${input}: refused: ${mine}`);
}
process.exit(failures ? 1 : 0);
