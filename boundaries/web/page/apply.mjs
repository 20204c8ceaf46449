#!/usr/bin/env node
// node apply.mjs IN OUT [options]: one picture through the playground's module, the very file the
// page loads, with tavrin-host apply's options and errors (the module parses and sets them with
// tavrin-host's own code). IN is PNG, JPEG or BMP; OUT is PNG; "-" is standard input or output.
// The module runs on one thread, so --threads is checked and changes nothing. It takes no amount,
// as tavrin-host apply takes none: the editor's plug-in that it stands for has no amount.
import { createRequire } from "node:module";
import { readFileSync, renameSync, rmSync, statSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const createTavrinModule = require(join(here, "tavrin.js"));
const { load } = require(join(here, "tavrin-api.js"));

const USAGE =
  "usage: node apply.mjs IN OUT [--preset N | --kernel a,b,c,d,e,f,g,h,i [--divisor D] [--no-auto-divisor]] " +
  "[--y|--no-y] [--cbcr|--no-cbcr] [--sse2|--no-sse2] [--threads N]";
const STANDARD = "-";

class ApplyError extends Error {}

function readInput(path, limit) {
  if (path === STANDARD) return readFileSync(0);
  let size;
  try {
    const st = statSync(path);
    if (st.isDirectory()) throw new ApplyError(`${path}: is a directory`);
    size = st.size;
  } catch (e) {
    if (e instanceof ApplyError) throw e;
    throw new ApplyError(`${path}: ${e.code === "ENOENT" ? "no such file" : e.message}`);
  }
  if (size > limit) throw new ApplyError(`${path}: larger than ${limit / 2 ** 20} MiB`);
  return readFileSync(path);
}

// The whole PNG or nothing: written beside OUT, then renamed over it.
function writeOutput(path, bytes) {
  if (path === STANDARD) return process.stdout.write(bytes);
  const temporary = `${path}.tavrin-partial`;
  try {
    writeFileSync(temporary, bytes);
    renameSync(temporary, path);
  } catch (e) {
    rmSync(temporary, { force: true });
    throw new ApplyError(`cannot write ${path}: ${e.message}`);
  }
}

async function main(args) {
  const tavrin = await load(createTavrinModule);
  const options = tavrin.applyOptions(args);
  if (!options.ok) throw new ApplyError(options.message);
  if (options.rest.length !== 2) throw new ApplyError(USAGE);
  const [inPath, outPath] = options.rest;
  if (outPath !== STANDARD && !outPath.toLowerCase().endsWith(".png"))
    throw new ApplyError(`${outPath}: pictures are written as PNG; name the output *.png`);

  const input = readInput(inPath, tavrin.controls().maxFileBytes);
  const picture = tavrin.loadPicture(input, inPath === STANDARD ? "standard input" : inPath);
  if (!picture.ok) throw new ApplyError(picture.message);
  const state = tavrin.state();
  // As tavrin-host reports: the caption and the controls as set; with the picture on standard
  // output, on standard error.
  const report = outPath === STANDARD ? process.stderr : process.stdout;
  report.write(`caption: ${state.caption}\ntracks: ${state.tracks.join(" ")}\nchecks: ${state.checks.join(" ")}\n`);
  tavrin.filterPicture();
  writeOutput(outPath, tavrin.encodePng());
  report.write(`wrote ${outPath === STANDARD ? "standard output" : outPath} (${picture.width}x${picture.height})\n`);
}

main(process.argv.slice(2)).catch((e) => {
  process.stderr.write(`apply: ${e instanceof ApplyError ? e.message : e.stack || e}\n`);
  process.exit(1);
});
