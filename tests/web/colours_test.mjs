// Every 8-bit colour through the playground's module, whose mapping rows run on the wasm layer: a
// 4096x4096 picture holding each colour once comes back unchanged through the identity kernel,
// and through preset 4 at amount 0.37 it comes back as tavrin.so makes it in FFmpeg, byte for byte.
//   colours_test.mjs WEB_DIR FREI0R_BUILD WORK [MODULE]
// MODULE: the module's file in WEB_DIR, tavrin.js unless the threaded build's is named.
import { createRequire } from "node:module";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

const [webDir, frei0rBuild, work] = process.argv.slice(2, 5).map((p) => resolve(p));
const moduleFile = process.argv[5] ?? "tavrin.js";
const require = createRequire(import.meta.url);
const tavrin = await require(join(webDir, "tavrin-api.js")).load(require(join(webDir, moduleFile)));
mkdirSync(work, { recursive: true });

const SIDE = 4096;  // 4096 x 4096 = 2^24 pixels, colour i = (i >> 16, i >> 8 & 255, i & 255)
const pixels = SIDE * SIDE;

// A 24-bit BMP, rows bottom up, as the module's decoder takes it.
function allColoursBmp() {
  const header = 54, size = header + 3 * pixels;
  const bmp = Buffer.alloc(size);
  bmp.write("BM", 0, "latin1");
  bmp.writeUInt32LE(size, 2);
  bmp.writeUInt32LE(header, 10);
  bmp.writeUInt32LE(40, 14);
  bmp.writeInt32LE(SIDE, 18);
  bmp.writeInt32LE(SIDE, 22);
  bmp.writeUInt16LE(1, 26);
  bmp.writeUInt16LE(24, 28);
  bmp.writeUInt32LE(3 * pixels, 34);
  for (let y = 0; y < SIDE; ++y) {
    let at = header + 3 * SIDE * (SIDE - 1 - y);
    for (let x = 0; x < SIDE; ++x) {
      const i = y * SIDE + x;
      bmp[at++] = i & 255;  // B G R
      bmp[at++] = (i >> 8) & 255;
      bmp[at++] = i >> 16;
    }
  }
  return bmp;
}

const rgba = new Uint8Array(4 * pixels);
for (let i = 0; i < pixels; ++i) rgba.set([i >> 16, (i >> 8) & 255, i & 255, 255], 4 * i);

let failures = 0;
function expectSame(what, got, want) {
  if (got.length !== want.length) {
    ++failures;
    console.log(`FAIL ${what}: ${got.length} bytes, not ${want.length}`);
    return;
  }
  for (let i = 0; i < want.length; ++i) {
    if (got[i] !== want[i]) {
      const p = i >> 2;
      ++failures;
      console.log(`FAIL ${what}: colour ${(p >> 16)},${(p >> 8) & 255},${p & 255} byte ${i & 3} is ${got[i]}, not ${want[i]}`);
      return;
    }
  }
  console.log(`colours_test: ${moduleFile}: ${what}: every colour as it must be`);
}

const loaded = tavrin.loadPicture(allColoursBmp(), "all-colours.bmp");
if (!loaded.ok) {
  console.log(`FAIL the picture of every colour: ${loaded.message}`);
  process.exit(1);
}
expectSame("the identity kernel", tavrin.filterPicture(), rgba);

const preset = tavrin.applyOptions(["--preset", "4"]);
if (!preset.ok) throw new Error(preset.message);
tavrin.setAmount(0.37);
const page = tavrin.filterPicture();

const raw = join(work, "all-colours.rgba"), filtered = join(work, "all-colours-preset4.rgba");
writeFileSync(raw, rgba);
execFileSync("ffmpeg", ["-v", "error", "-nostdin", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", `${SIDE}x${SIDE}`, "-i", raw,
                        "-vf", "frei0r=filter_name=tavrin:filter_params=4|0 0 0 0 1 0 0 0 0|auto|y|y|y||0.37",
                        "-f", "rawvideo", "-pix_fmt", "rgba", filtered],
             { env: { ...process.env, FREI0R_PATH: frei0rBuild } });
expectSame("preset 4 at amount 0.37, against tavrin.so in FFmpeg", page, new Uint8Array(readFileSync(filtered)));
process.exit(failures ? 1 : 0);
