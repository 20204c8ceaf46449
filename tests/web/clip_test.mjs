// The playground on clips, in Debian's chromium: clips made by FFmpeg open (by the button and by a
// drop), play with their frames counted, scrub and step; a frame's planes as decoded equal FFmpeg's
// yuv420p decode and as filtered equal tavrin-host apply on the same frames as Y4M, byte for byte
// (one worker and threads); clips the page cannot take are refused with a message naming their
// codec; the exports, with the network closed, give as many frames as the clip within the
// encoder's loss of the page's, with the sound copied or encoded to Opus; the commands the page
// shows for a clip, run as pasted.
//   clip_test.mjs WEB_DIR WIN32_BUILD FREI0R_BUILD WORK [--bench]
// --bench: the dropped frames of a 1080p and a 4K clip played through, one worker and threads (no test).
import { execFileSync, spawnSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { axeViolations, freshWinePrefix, launchChromium, reporter, serve } from "./harness.mjs";

const args = process.argv.slice(2);
const bench = args.includes("--bench");
const [webDir, win32, frei0rBuild, work] = args.filter((a) => !a.startsWith("--")).map((p) => resolve(p));
const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const require = createRequire(import.meta.url);
const { chromium } = require("playwright-core");
mkdirSync(work, { recursive: true });

const { check, failures } = reporter("clip_test");

const ffmpeg = (...a) => execFileSync("ffmpeg", ["-v", "error", "-nostdin", "-y", ...a], { maxBuffer: 1 << 30 });
// A clip of FFmpeg's moving test pattern with a tone: SIZE, SECONDS at RATE, the codec's options.
// REMUX: options for a stream copy after (FFmpeg writes a rotation only so).
function makeClip(name, { size = "640x360", rate = 30, seconds = 2, video, audio = ["-c:a", "libopus"], remux = null }) {
  const path = join(work, name), made = remux ? join(work, `made-${name}`) : path;
  ffmpeg("-f", "lavfi", "-i", `testsrc2=size=${size}:rate=${rate}:duration=${seconds}`, "-f", "lavfi", "-i",
         `sine=frequency=440:duration=${seconds}`, ...video, ...audio, "-shortest", made);
  if (remux) ffmpeg("-i", made, "-c", "copy", ...remux, path);
  return path;
}

// FFmpeg's yuv420p decode of a clip as a Y4M stream, the frames as buffers, and tavrin-host apply
// on it with OPTIONS.
function y4mFrames(bytes) {
  const header = bytes.subarray(0, bytes.indexOf(10));
  const w = Number(/ W(\d+)/.exec(header)[1]), h = Number(/ H(\d+)/.exec(header)[1]);
  const size = w * h + 2 * Math.ceil(w / 2) * Math.ceil(h / 2);
  const frames = [];
  for (let at = header.length + 1; at < bytes.length;) {
    const start = bytes.indexOf(10, at) + 1;
    frames.push(bytes.subarray(start, start + size));
    at = start + size;
  }
  return frames;
}
// A full range clip stays full range (XCOLORRANGE=FULL), as the page maps it.
function decodeY4m(clip, fullRange = false) {
  const out = `${clip}.y4m`;
  ffmpeg("-i", clip, "-fps_mode", "passthrough", "-pix_fmt", fullRange ? "yuvj420p" : "yuv420p", "-strict", "-1", "-f", "yuv4mpegpipe", out);
  return out;
}
function hostApply(y4m, options) {
  const out = `${y4m}.host-${options.join("")}.y4m`;
  const env = { ...process.env, TAVRIN_HOST_EXE: join(win32, "host/tavrin-host.exe"), WINEPREFIX: join(win32, "wineprefix") };
  execFileSync(join(root, "scripts/tavrin-host"), ["apply", join(win32, "tavrin.auf"), y4m, out, ...options], { env, stdio: "pipe" });
  return out;
}

// The page as a plain server serves it (one worker), and cross-origin isolated (threads).
const plain = await serve("python3", ["-u", "-m", "http.server", "--bind", "127.0.0.1", "0"], { cwd: webDir });
const isolated = await serve(join(root, "scripts/serve-web"), [webDir, "0"]);
const browser = await launchChromium(chromium);
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, acceptDownloads: true });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(e.message));
  page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
  const tools = pageTools(page);
  if (bench) await benchClips(page, tools);
  else {
    await checkVp9(page, tools, context);
    await checkCommands(page, tools);
    await checkKinds(page, tools);
    await checkThreads(page, tools);
    await checkExports(page, tools);
    check(problems.length === 0, "no script errors on the page", problems.join("; "));
  }
} finally {
  await browser.close();
  plain.stop();
  isolated.stop();
}
process.exit(failures() ? 1 : 0);

function pageTools(page) {
  const settle = () => page.evaluate(() => window.tavrinPage.settled());
  return {
    settle,
    async open(query = "?preset=4", { threads = false } = {}) {
      await page.goto(`${(threads ? isolated : plain).base}${query}`);
      await page.waitForFunction(() => window.tavrinPage && !document.getElementById("download").disabled);
      await settle();
    },
    // Until this clip is open, or a message says why not.
    async openClip(path) {
      await page.evaluate(() => (document.getElementById("messages").textContent = ""));
      await page.setInputFiles("#file", path);
      await page.waitForFunction((name) => window.tavrinPage.clip.info()?.name === name || document.getElementById("messages").textContent,
                                 path.replace(/^.*\//, ""));
      await settle();
    },
    info: () => page.evaluate(() => window.tavrinPage.clip.info()),
    message: () => page.textContent("#messages"),
    // Played through from the start; the page's counts.
    async playThrough() {
      await page.evaluate(() => window.tavrinPage.clip.seek(0));
      await page.click("#play");
      await page.evaluate(() => window.tavrinPage.clip.playing());
      await settle();
      return page.evaluate(() => window.tavrinPage.clip.counts());
    },
    frameAt: (t) =>
      page.evaluate((t) => window.tavrinPage.clip.frameAt(t), t).then((f) => ({
        ...f, source: Buffer.from(f.source, "base64"), filtered: Buffer.from(f.filtered, "base64") })),
  };
}

// The first byte where two frames differ, as plane and position.
function firstDifference(a, b, w, h) {
  if (a.length !== b.length) return `${a.length} bytes, not ${b.length}`;
  const i = a.findIndex((v, k) => v !== b[k]);
  if (i < 0) return null;
  const luma = w * h, cw = Math.ceil(w / 2), chroma = cw * Math.ceil(h / 2);
  const [plane, at] = i < luma ? ["Y", i] : i < luma + chroma ? ["Cb", i - luma] : ["Cr", i - luma - chroma];
  const pw = plane === "Y" ? w : cw;
  return `${plane} (${at % pw},${Math.floor(at / pw)}): ${a[i]} != ${b[i]}`;
}

async function checkVp9(page, tools, context) {
  const clip = makeClip("pattern.webm", { video: ["-c:v", "libvpx-vp9", "-b:v", "1M", "-pix_fmt", "yuv420p", "-g", "15"] });
  const y4m = decodeY4m(clip);
  const decoded = y4mFrames(readFileSync(y4m));
  const filtered = y4mFrames(readFileSync(hostApply(y4m, ["--preset", "4"])));
  const [w, h] = [640, 360];

  await tools.open();
  await tools.openClip(clip);
  const info = await tools.info();
  check(info && info.codec === "vp9" && info.width === w && info.height === h && info.audioCodec === "opus",
        "a VP9 WebM made by FFmpeg opens by the button: 640x360, with its Opus sound", JSON.stringify(info) + (await tools.message()));
  await page.screenshot({ path: join(work, "clip.png") });
  const violations = await axeViolations(page);
  check(violations.length === 0, "with a clip open: axe-core finds no violations", violations.join(" | "));

  // Frames at given times from the first frame's (FFmpeg starts the video a little late for the
  // sound's priming): decoded as FFmpeg decodes them, filtered as tavrin-host apply filters the Y4M.
  const at = (t) => info.start + t;
  const frameNumber = (timestamp) => Math.round((timestamp - info.start) * 30);
  for (const [t, n] of [[0, 0], [1.0, 30], [0.52, 15], [1.99, 59]]) {
    const f = await tools.frameAt(at(t));
    const source = firstDifference(f.source, decoded[n], w, h), result = firstDifference(f.filtered, filtered[n], w, h);
    check(!source && !result && frameNumber(f.timestamp) === n, `the frame at ${t} s (frame ${n}, from the keyframe before): decoded = FFmpeg's yuv420p, ` +
          "filtered = tavrin-host apply --preset 4 on the Y4M, byte for byte", `decoded: ${source}; filtered: ${result}`);
  }
  // Every frame, read back from the page: tavrin-host's, byte for byte; kept as Y4M for the export.
  const pageFrames = [];
  for (let n = 0; n < decoded.length; ++n) pageFrames.push((await tools.frameAt(at(n / 30 + 0.005))).filtered);
  const unequal = pageFrames.map((f, n) => (firstDifference(f, filtered[n], w, h) ? n : -1)).filter((n) => n >= 0);
  check(unequal.length === 0, `all ${decoded.length} frames read back from the page = tavrin-host apply's`, `frames ${unequal.join(" ")}`);
  const header = readFileSync(y4m).subarray(0, readFileSync(y4m).indexOf(10) + 1);
  const pageY4m = join(work, "page-frames.y4m");
  writeFileSync(pageY4m, Buffer.concat([header, ...pageFrames.flatMap((f) => [Buffer.from("FRAME\n"), f])]));

  // Stepping: frame by frame, on and back.
  const stepped = [];
  await page.evaluate((t) => window.tavrinPage.clip.seek(t), at(1.0));
  await tools.settle();
  for (const move of [() => page.click("#step-on"), () => page.keyboard.press("Period"), () => page.keyboard.press("Comma")]) {
    await move();
    await tools.settle();
    stepped.push(frameNumber(await page.evaluate(() => window.tavrinPage.clip.shown().timestamp)));
  }
  check(stepped.join() === "31,32,31", "stepping: the button and the full stop go a frame on, the comma a frame back", stepped.join());

  // The settings change while paused: the frame shown is filtered again.
  await tools.frameAt(at(1.0));
  await page.selectOption("#preset", "10");
  await tools.settle();
  const again = await tools.frameAt(null);
  const preset10 = y4mFrames(readFileSync(hostApply(y4m, ["--preset", "10"])))[30];
  check(!firstDifference(again.filtered, preset10, w, h), "preset 10 chosen while paused: the frame shown is filtered again, as tavrin-host apply --preset 10 filters it",
        firstDifference(again.filtered, preset10, w, h));
  await page.selectOption("#preset", "4");
  await tools.settle();

  // Played through: every frame counted, painted or dropped; a filter made slower drops frames.
  const played = await tools.playThrough();
  check(played.painted + played.dropped === decoded.length && played.dropped >= 0,
        `played through: ${played.painted} frames painted and ${played.dropped} dropped, of ${decoded.length}`, JSON.stringify(played));
  const shown = await page.textContent("#dropped");
  check(shown === `${played.dropped} of ${decoded.length} frames dropped`, "the page shows the dropped frames", shown);
  // Space plays, with the sound.
  await page.evaluate((t) => window.tavrinPage.clip.seek(t), at(0));
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press("Space");
  const started = await page.evaluate(() => window.tavrinPage.clip.info().playing);
  await page.evaluate(() => window.tavrinPage.clip.playing());
  await tools.settle();
  const spaced = await page.evaluate(() => window.tavrinPage.clip.counts());
  check(started && spaced.painted + spaced.dropped === decoded.length && spaced.sounds > 0,
        `Space plays the clip through, its sound started in ${spaced.sounds} pieces`, JSON.stringify(spaced));
  await page.evaluate(() => window.tavrinPage.slowFilter(100));
  const slowed = await tools.playThrough();
  await page.evaluate(() => window.tavrinPage.slowFilter(0));
  check(slowed.dropped > 0 && slowed.painted + slowed.dropped === decoded.length,
        `a filter slowed to 100 ms a frame at 30 frames a second drops frames: ${slowed.dropped} of ${decoded.length}`, JSON.stringify(slowed));

  // Export with the network closed: a browser download that FFmpeg decodes into as many frames,
  // each within the encoder's loss of the page's.
  const requests = [];
  page.on("request", (r) => requests.push(r.url()));
  await context.setOffline(true);
  const [download] = await Promise.all([page.waitForEvent("download", { timeout: 120000 }), page.click("#export-webm")]);
  const exported = join(work, "exported.webm");
  await download.saveAs(exported);
  await tools.settle();
  await context.setOffline(false);
  const frames = y4mFrames(readFileSync(decodeY4m(exported)));
  // FFmpeg's psnr filter, frame by frame: its log's least figure.
  const log = join(work, "psnr.log");
  ffmpeg("-i", exported, "-i", pageY4m, "-lavfi", `[0:v]format=yuv420p[a];[a][1:v]psnr=stats_file=${log}`,
         "-f", "null", "-");
  const perFrame = readFileSync(log, "utf8").trim().split("\n").map((l) => Number(/psnr_avg:([\d.]+|inf)/.exec(l)[1].replace("inf", "Infinity")));
  const min = Math.min(...perFrame);
  const audio = execFileSync("ffprobe", ["-v", "error", "-select_streams", "a", "-show_entries", "stream=codec_name", "-of", "csv=p=0", exported],
                             { encoding: "utf8" }).trim();
  check(download.suggestedFilename() === "pattern-tavrin.webm" && frames.length === decoded.length && min >= 40 && audio === "opus",
        `the WebM export, the network closed: ${frames.length} frames of ${decoded.length}, the least PSNR against the page's frames ` +
        `${min.toFixed(1)} dB, its Opus sound copied`, `${download.suggestedFilename()} ${perFrame.length} frames compared, audio ${audio}`);
  check(requests.every((u) => u.startsWith("blob:") || u.startsWith("data:")), "nothing is requested while exporting", requests.join(" "));
}

// The FFmpeg, melt and tavrin-host commands the page shows for the VP9 clip, pasted as they stand
// into a folder that holds the clip (and the win32 zip's two files), twice, with no display: each
// writes out.webm with every frame; FFmpeg's and the host's copy the sound; the host's frames are
// the page's, within the encoder's loss.
async function checkCommands(page, tools) {
  const clip = join(work, "pattern.webm");
  await tools.open("?preset=4");
  await tools.openClip(clip);
  const env = { ...process.env, FREI0R_PATH: frei0rBuild, HOME: work, WINEPREFIX: freshWinePrefix(join(work, "wine-defaults")) };
  delete env.DISPLAY;
  const packets = (file, stream) =>
    execFileSync("ffprobe", ["-v", "error", "-select_streams", stream, "-count_packets", "-show_entries", "stream=codec_name,nb_read_packets",
                             "-of", "csv=p=0", file], { encoding: "utf8" }).trim();
  const sound = packets(clip, "a");
  for (const [host, copiesSound] of [["ffmpeg", true], ["melt", false], ["host", true]]) {
    const text = await page.textContent(`#cmd-${host}`);
    const cwd = join(work, "paste", host);
    rmSync(cwd, { recursive: true, force: true });
    mkdirSync(cwd, { recursive: true });
    copyFileSync(clip, join(cwd, "pattern.webm"));
    if (host === "host") for (const f of ["tavrin.auf", "host/tavrin-host.exe"]) copyFileSync(join(win32, f), join(cwd, f.replace(/^.*\//, "")));
    const runs = [0, 1].map(() => spawnSync("sh", ["-c", text], { env, cwd, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] }));
    const failed = runs.find((r) => r.status !== 0);
    if (failed) {
      check(false, `the clip's ${host} command runs as pasted, twice`, `${text}: ${failed.stderr.slice(-600)}`);
      continue;
    }
    const out = join(cwd, "out.webm");
    const frames = packets(out, "v");
    let detail = `video ${frames}, sound ${packets(out, "a")} (the clip's ${sound})`;
    let ok = frames === "vp9,60" && (copiesSound ? packets(out, "a") === sound : packets(out, "a").startsWith("opus,"));
    if (host === "host") {
      const log = join(cwd, "psnr.log");
      ffmpeg("-i", out, "-i", `${clip}.y4m.host---preset4.y4m`, "-lavfi", `[0:v]format=yuv420p[a];[a][1:v]psnr=stats_file=${log}`, "-f", "null", "-");
      const least = Math.min(...readFileSync(log, "utf8").trim().split("\n").map((l) => Number(/psnr_avg:([\d.]+)/.exec(l)?.[1] ?? Infinity)));
      ok &&= least >= 40;
      detail += `, the least PSNR against the page's frames ${least.toFixed(1)} dB`;
    }
    check(ok, `the clip's ${host} command as pasted, twice, without a display: ${detail}`, text);
  }
  spawnSync("wineserver", ["-k"], { env });
}

// Clips of other kinds: each opens and its frame matches, or it is refused with its codec named.
async function checkKinds(page, tools) {
  const CLIPS = [
    ["VP8 WebM", "vp8.webm", { video: ["-c:v", "libvpx", "-b:v", "1M"] }, "vp8"],
    ["AV1 WebM", "av1.webm", { seconds: 1, video: ["-c:v", "libaom-av1", "-cpu-used", "8", "-b:v", "500k"] }, "av1"],
    ["AV1 MP4", "av1.mp4", { seconds: 1, video: ["-c:v", "libaom-av1", "-cpu-used", "8", "-b:v", "500k"], audio: ["-c:a", "aac"] }, "av1"],
    ["H.264 High MP4 with B-frames", "h264.mp4", { video: ["-c:v", "libx264", "-profile:v", "high", "-bf", "3", "-pix_fmt", "yuv420p"],
                                                   audio: ["-c:a", "aac"] }, "avc"],
    // FFmpeg's test source gives a 4:2:0 frame of even size only: scaled to the odd one.
    ["an odd size, 321x179, in VP9", "odd.webm", { video: ["-vf", "scale=321:179", "-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p"] }, "vp9"],
    ["full range H.264", "full.mp4", { video: ["-c:v", "libx264", "-pix_fmt", "yuvj420p"], audio: ["-an"] }, "avc", true],
  ];
  for (const [what, name, options, codec, fullRange = false] of CLIPS) {
    const clip = makeClip(name, options);
    const y4m = decodeY4m(clip, fullRange);
    const decoded = y4mFrames(readFileSync(y4m)), filtered = y4mFrames(readFileSync(hostApply(y4m, ["--preset", "4"])));
    await tools.open();
    await tools.openClip(clip);
    const info = await tools.info();
    if (!info) {
      check(false, `${what}: opens`, await tools.message());
      continue;
    }
    const f = await tools.frameAt(info.start + 0.5);
    const n = Math.round((f.timestamp - info.start) * 30);
    const source = firstDifference(f.source, decoded[n], info.width, info.height);
    const result = firstDifference(f.filtered, filtered[n], info.width, info.height);
    const size = `${info.width}x${info.height}`;
    check(info.codec === codec && info.fullRange === fullRange && (!/\d+x\d+/.test(what) || what.includes(size)) && !source && !result, `${what}: opens; frame ${n} decoded = FFmpeg's, filtered = tavrin-host apply's`,
          `${JSON.stringify(info)} decoded: ${source}; filtered: ${result}`);
  }
  // A variable frame rate (from frame 20 on, 15 frames a second): the frame at a time is the one
  // FFmpeg shows then, and playing takes every frame by its own time.
  const vfr = makeClip("vfr.webm", { size: "320x240", audio: ["-an"],
                                     video: ["-vf", "setpts='(N+if(gte(N,20),N-20,0))/30/TB'", "-fps_mode", "vfr", "-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p"] });
  const times = execFileSync("ffprobe", ["-v", "error", "-select_streams", "v", "-show_entries", "packet=pts_time", "-of", "csv=p=0", vfr],
                             { encoding: "utf8" }).trim().split("\n").map(Number).sort((a, b) => a - b);
  const vfrY4m = decodeY4m(vfr);
  const [vfrDecoded, vfrFiltered] = [vfrY4m, hostApply(vfrY4m, ["--preset", "4"])].map((f) => y4mFrames(readFileSync(f)));
  await tools.open();
  await tools.openClip(vfr);
  const shownAt = await tools.frameAt(times[25] + 0.005);
  const played = await tools.playThrough();
  check(times.length === 60 && vfrDecoded.length === 60 && Math.abs(shownAt.timestamp - times[25]) < 0.001 &&
        !firstDifference(shownAt.source, vfrDecoded[25], 320, 240) && !firstDifference(shownAt.filtered, vfrFiltered[25], 320, 240) &&
        played.painted + played.dropped === 60,
        `a variable frame rate: frame 25 at ${times[25]} s decoded and filtered as FFmpeg and tavrin-host give it; all 60 frames played`,
        `${times.length} ${vfrDecoded.length} ${shownAt.timestamp} ${JSON.stringify(played)}`);

  // Refused, with the codec named.
  const REFUSED = [
    ["10-bit VP9", "deep.webm", { video: ["-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p10le"] }, /VP9 \(vp09\.02\.[^)]*\) with 10-bit samples/],
    ["H.265 in MP4", "hevc.mp4", { video: ["-c:v", "libx265", "-tag:v", "hvc1", "-x265-params", "log-level=error"], audio: ["-an"] },
     /(H\.265 \(HEVC\).*cannot decode|H\.265 \(HEVC\).*decoded as)/],
    ["a rotated H.264", "turned.mp4", { video: ["-c:v", "libx264", "-pix_fmt", "yuv420p"], audio: ["-an"], remux: ["-metadata:s:v:0", "rotate=90"] },
     /turns its video by (90|270)°/],
  ];
  for (const [what, name, options, message] of REFUSED) {
    const clip = makeClip(name, options);
    await tools.open();
    await tools.openClip(clip);
    const text = await tools.message();
    check(!(await tools.info()) && message.test(text), `${what}: refused with a message naming it`, text);
  }
  // A drop opens a clip as the button does.
  await tools.open();
  await page.evaluate(async (bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], "dropped.webm", { type: "video/webm" }));
    document.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, Array.from(readFileSync(join(work, "vp8.webm"))));
  await page.waitForFunction(() => window.tavrinPage.clip.isOpen() || document.getElementById("messages").textContent);
  await tools.settle();
  check((await tools.info())?.name === "dropped.webm", "a clip dropped on the page opens");
  // A picture after a clip: the picture is shown and filtered again.
  await page.setInputFiles("#file", join(root, "samples/chelsea.png"));
  await tools.settle();
  check(!(await tools.info()) && /chelsea\.png, 451x300: filtered/.test(await page.textContent("#status")), "a picture after a clip takes its place");
}

// The export of an H.264 clip with AAC sound: as WebM the sound becomes Opus, as MP4 it is copied;
// a progress bar and the time left while it runs; cancel.
async function checkExports(page, tools) {
  const clip = join(work, "h264.mp4");
  await tools.open();
  await tools.openClip(clip);
  const probe = (file) => {
    const streams = execFileSync("ffprobe", ["-v", "error", "-count_frames", "-show_entries", "stream=codec_name,nb_read_frames", "-of", "csv=p=0", file],
                                 { encoding: "utf8" }).trim().split("\n");
    return streams.map((line) => line.replace(/,$/, "")).sort().join(" ");
  };
  const mp4 = await page.isVisible("#export-mp4");
  for (const [kind, want] of [["webm", /^opus,\d+ vp9,60$/], ...(mp4 ? [["mp4", /^aac,\d+ h264,60$/]] : [])]) {
    let shown = null;
    const [download] = await Promise.all([
      page.waitForEvent("download", { timeout: 120000 }),
      (async () => {
        await page.click(`#export-${kind}`);
        await page.waitForFunction(() => document.getElementById("export-bar").value > 0.05, null, { timeout: 60000 }).catch(() => {});
        shown = await page.evaluate(() => [!document.getElementById("export-progress").hidden, document.getElementById("export-left").textContent,
                                           document.getElementById("controls").inert]);
      })(),
    ]);
    const file = join(work, `exported-h264.${kind}`);
    await download.saveAs(file);
    await tools.settle();
    const got = probe(file);
    check(want.test(got) && shown[0] && /left|starting/.test(shown[1]) && shown[2],
          `H.264 with AAC exported as ${kind}: ${got} (sound ${kind === "webm" ? "encoded to Opus" : "copied"}), a progress bar and ` +
          `"${shown[1]}" while it ran, the settings held`, `${got}; ${JSON.stringify(shown)}`);
  }
  check(mp4, "this chromium encodes H.264, so the page offers the MP4 export");
  // An odd size is refused with the reason (the muxer would give it to the filter through RGB).
  await tools.openClip(join(work, "odd.webm"));
  let oddDownloads = 0;
  const countOdd = () => ++oddDownloads;
  page.on("download", countOdd);
  await page.click("#export-webm");
  await tools.settle();
  await page.waitForTimeout(500);
  page.off("download", countOdd);
  const refusal = await tools.message();
  check(oddDownloads === 0 && /321x179 cannot be exported here: the export takes frames of even sizes only/.test(refusal),
        "a 321x179 clip's export is refused with the reason", `${oddDownloads} [${refusal}] ${JSON.stringify(await tools.info())}`);
  await tools.openClip(clip);
  // Cancelled: no download, the page says so and plays on. While it runs, Ctrl+Z leaves the
  // settings as they are.
  await page.selectOption("#preset", "10");
  await page.waitForFunction(() => location.search === "?preset=10");
  let downloads = 0;
  page.on("download", () => ++downloads);
  await page.evaluate(() => window.tavrinPage.slowFilter(60));  // an export of some seconds
  await page.click("#export-webm");
  await page.waitForFunction(() => document.getElementById("export-bar").value > 0, null, { timeout: 60000 }).catch(() => {});
  await page.keyboard.press("Control+Z");
  await page.waitForTimeout(300);
  const held = new URL(page.url()).search;
  await page.click("#export-cancel");
  await page.evaluate(() => window.tavrinPage.slowFilter(0));
  await tools.settle();
  await page.waitForTimeout(500);
  const status = await page.textContent("#status");
  const played = await tools.playThrough();
  check(held === "?preset=10", "Ctrl+Z while a clip is exported leaves its settings", held);
  check(downloads === 0 && /the export was cancelled/.test(status) && played.painted + played.dropped === 60 &&
        !(await page.evaluate(() => document.getElementById("controls").inert)),
        "an export cancelled: no download, the page says so, the controls are free and the clip plays", `${downloads} ${status} ${JSON.stringify(played)}`);
}

// The threaded module (a cross-origin isolated page) filters a clip's frame as tavrin-host does.
async function checkThreads(page, tools) {
  const clip = join(work, "pattern.webm");
  const filtered = y4mFrames(readFileSync(`${clip}.y4m.host---preset4.y4m`));
  await tools.open("?preset=4", { threads: true });
  await tools.openClip(clip);
  const info = await tools.info();
  const threads = await page.evaluate(() => window.tavrinPage.threads);
  const f = await tools.frameAt(info.start + 1);
  const difference = firstDifference(f.filtered, filtered[30], info.width, info.height);
  check(threads > 1 && !difference, `on ${threads} threads (an isolated page) the frame at 1 s = tavrin-host apply's`, difference);
}

// The dropped frames of 1080p and 4K clips of 5 s at 30 frames a second, played through three
// times, on one worker and on threads.
async function benchClips(page, tools) {
  for (const size of ["1920x1080", "3840x2160"]) {
    const clip = makeClip(`bench-${size}.webm`, { size, seconds: 5, audio: ["-an"],
                                                  video: ["-c:v", "libvpx-vp9", "-b:v", "8M", "-row-mt", "1", "-deadline", "realtime", "-cpu-used", "8"] });
    for (const threads of [false, true]) {
      await tools.open("?preset=4", { threads });
      await tools.openClip(clip);
      const runs = [];
      for (let i = 0; i < 3; ++i) runs.push(await tools.playThrough());
      const filterMs = await page.evaluate(() => window.tavrinPage.clip.filterMs());
      console.log(`clip_test: ${size} VP9 at 30 fps, preset 4 (the vector rule), ${await page.evaluate(() => window.tavrinPage.threads)} ` +
                  `participant(s): dropped ${runs.map((r) => `${r.dropped} of ${r.painted + r.dropped}`).join(", ")}; ` +
                  `the worker's filter median ${filterMs.toFixed(1)} ms a frame`);
    }
  }
}
