// The playground in Debian's chromium (headless, driven by playwright-core), served from
// 127.0.0.1 by python3's http.server. The canvas against tavrin-host apply; the editor's rules;
// settings back from the URL; the FFmpeg and melt commands the page shows, run, against the
// canvas; bad inputs; no request beyond the folder; a screenshot.
//   browser_test.mjs WEB_DIR WIN32_BUILD FREI0R_BUILD WORK [--screenshot PNG] [--bench]
// --bench: the preview's time from a change to the drawn canvas, median of 20 changes on a
// 1080p picture (no test).
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const args = process.argv.slice(2);
const flag = (name) => {
  const i = args.indexOf(name);
  return i < 0 ? null : args.splice(i, name === "--bench" ? 1 : 2).slice(1)[0] ?? true;
};
const screenshotCopy = flag("--screenshot");
const bench = flag("--bench");
const [webDir, win32, frei0rBuild, work] = args.map((p) => resolve(p));
const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const sample = join(root, "samples/chelsea.png");
const require = createRequire(import.meta.url);
const { chromium } = require("playwright-core");
const tavrin = await require(join(webDir, "tavrin-api.js")).load(require(join(webDir, "tavrin.js")));
mkdirSync(work, { recursive: true });

let failures = 0;
function check(ok, what, detail = "") {
  if (ok) console.log(`browser_test: ${what}`);
  else {
    ++failures;
    console.log(`FAIL ${what}${detail ? `: ${detail}` : ""}`);
  }
}

// A PNG decoded by the module (stb, as tavrin-host reads it) as RGBA.
function rgbaOf(path) {
  const picture = tavrin.loadPicture(readFileSync(path), path);
  if (!picture.ok) throw new Error(picture.message);
  return { width: picture.width, height: picture.height, rgba: tavrin.sourceRgba() };
}

// The first differing pixel of two RGBA pictures of one size over columns 0..columns-1.
function firstDifference(a, b, width, height, columns = width) {
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < columns; ++x)
      for (let c = 0; c < 4; ++c) {
        const i = 4 * (y * width + x) + c;
        if (a[i] !== b[i]) return `pixel (${x},${y}) ${a.slice(i - c, i - c + 4)} != ${b.slice(i - c, i - c + 4)}`;
      }
  return null;
}

function hostApply(out, options) {
  const env = { ...process.env, TAVRIN_HOST_EXE: join(win32, "host/tavrin-host.exe"), WINEPREFIX: join(win32, "wineprefix") };
  execFileSync(join(root, "scripts/tavrin-host"), ["apply", join(win32, "tavrin.auf"), sample, out, ...options], { env, stdio: "pipe" });
  return rgbaOf(out);
}

// ---- the server: a free port of the system's choosing, on loopback only.
// Its own process group, so that the whole of it ends with the test, whatever starts python3.
const server = spawn("python3", ["-u", "-m", "http.server", "--bind", "127.0.0.1", "0"],
                     { cwd: webDir, stdio: ["ignore", "pipe", "pipe"], detached: true });
const stopServer = () => {
  try {
    process.kill(-server.pid, "SIGTERM");
  } catch {}
};
process.on("exit", stopServer);
const port = await new Promise((resolvePort, reject) => {
  let seen = "";
  server.stdout.on("data", (d) => {
    seen += d;
    const m = /port (\d+)/.exec(seen);
    if (m) resolvePort(Number(m[1]));
  });
  server.on("exit", (code) => reject(new Error(`http.server ended (${code})`)));
});
const base = `http://127.0.0.1:${port}/`;

const chromiumPath = execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
const browser = await chromium.launch({
  executablePath: chromiumPath,
  // Chromium's own sandbox needs a user other than root.
  chromiumSandbox: process.getuid?.() !== 0,
  args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});

try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const requests = [], problems = [];
  page.on("request", (r) => requests.push(r.url()));
  page.on("pageerror", (e) => problems.push(e.message));
  page.on("console", (m) => m.type() === "error" && problems.push(m.text()));

  const { settle, open } = pageTools(page);

  if (bench) {
    // A 1080p picture by drag and drop, then 20 changes of one coefficient, each timed to the
    // drawn canvas.
    const big = join(work, "1080p.png");
    execFileSync("ffmpeg", ["-v", "error", "-y", "-i", sample, "-vf", "scale=1920:1080", big]);
    await open();
    await dropFile(page, "1080p.png", readFileSync(big));
    await settle();
    const previews = [], filters = [];
    for (let i = 0; i < 20; ++i) {
      await page.fill("#k4", String(2 + (i % 2)));
      await settle();
      const t = await page.evaluate(() => [window.tavrinPage.previewMs, window.tavrinPage.filterMs]);
      previews.push(t[0]);
      filters.push(t[1]);
    }
    const median = (v) => ((s) => (s[9] + s[10]) / 2)([...v].sort((a, b) => a - b));
    console.log(`browser_test: 1920x1080, 20 changes of k11 (the vector rule, all channels): change to drawn canvas ` +
                `median ${median(previews).toFixed(1)} ms (min ${Math.min(...previews).toFixed(1)}, max ${Math.max(...previews).toFixed(1)}); ` +
                `the module's call in the worker (frame copy, ProcessFrame, mapping back) median ${median(filters).toFixed(1)} ms`);
  } else {
    await checkPage(page, requests, problems);
  }
} finally {
  await browser.close();
  stopServer();
}
process.exit(failures ? 1 : 0);

async function checkPage(page, requests, problems) {
  const { settle, pageState, canvas, open } = pageTools(page);


  // ---- preset 4 on the canvas, as tavrin-host apply makes it
  await open();
  await page.selectOption("#preset", "4");
  await settle();
  const preset4 = hostApply(join(work, "host-preset4.png"), ["--preset", "4"]);
  const shown = await canvas();
  check(shown.length === preset4.rgba.length && !firstDifference(shown, preset4.rgba, preset4.width, preset4.height),
        "preset 4: the canvas's pixels = tavrin-host apply --preset 4", firstDifference(shown, preset4.rgba, preset4.width, preset4.height));
  check((await page.textContent("#caption")) === "Tavrin #preset シャープ3", "preset 4: the caption names the preset");
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download")]);
  const downloaded = join(work, "downloaded.png");
  await download.saveAs(downloaded);
  check(readFileSync(downloaded).equals(readFileSync(join(work, "host-preset4.png"))) && download.suggestedFilename() === "sample-tavrin.png",
        "preset 4: the PNG download is tavrin-host apply's file, byte for byte", download.suggestedFilename());

  // The split line follows the pointer: the result shows right of it.
  const line = await page.locator("#split").boundingBox();
  const layers = await page.locator("#layers").boundingBox();
  await page.mouse.move(line.x + line.width / 2, line.y + line.height / 2);
  await page.mouse.down();
  await page.mouse.move(layers.x + layers.width / 4, line.y + line.height / 2, { steps: 5 });
  await page.mouse.up();
  const clip = await page.$eval("#result", (c) => c.style.clipPath);
  check(/^inset\(0(px)? 0(px)? 0(px)? 2[45](\.\d+)?%\)$/.test(clip), "the split line, dragged to a quarter, shows the result right of it", clip);
  await page.click("#zoom-1");
  const oneToOne = await page.locator("#result").boundingBox();
  await page.click("#zoom-fit");
  check(oneToOne.width === 451 && oneToOne.height === 300, "1:1 shows one screen pixel per picture pixel", JSON.stringify(oneToOne));

  // ---- a coefficient moved: the preset is cleared, the automatic divisor follows, as in the editor
  await page.fill("#k4", "10");
  await settle();
  let s = await pageState();
  check(s.checks[1] === 0 && (await page.inputValue("#preset")) === "" && (await page.textContent("#caption")) === "Tavrin" &&
        s.tracks.slice(0, 10).join() === "-1,-1,-1,-1,10,-1,-1,-1,-1,2",
        "a coefficient changed: the preset is cleared, the kernel stays, the divisor follows", JSON.stringify(s));

  // ---- the URL brings the settings back
  await page.uncheck("#check-3");
  await settle();
  const url = page.url();
  const before = await pageState();
  await page.reload();
  await page.waitForFunction(() => window.tavrinPage && !document.getElementById("download").disabled);
  await settle();
  const after = await pageState();
  // Tracks 0..9 and the checks: the preset track does not count while no preset is in use, and
  // the address carries none.
  check(JSON.stringify(after.tracks.slice(0, 10)) === JSON.stringify(before.tracks.slice(0, 10)) &&
        JSON.stringify(after.checks) === JSON.stringify(before.checks) &&
        page.url() === url && url.includes("kernel=-1+-1+-1+-1+10+-1+-1+-1+-1") && url.includes("chroma=0"),
        `reload from ${url.slice(base.length)}: the same settings`, `${JSON.stringify(before)} then ${JSON.stringify(after)}`);

  // ---- the page's FFmpeg and melt commands, run, against the canvas
  const SETTINGS = [
    ["preset 4", "?preset=4"],
    ["a free kernel, integer rule, Y only", "?kernel=0+-1+0+-1+6+-1+0+-1+0&divisor=3&chroma=0&vector=0"],
  ];
  const env = { ...process.env, FREI0R_PATH: frei0rBuild, HOME: work };
  for (const [n, [what, query]] of SETTINGS.entries()) {
    await open(query);
    const expected = await canvas();
    for (const host of ["ffmpeg", "melt"]) {
      const text = await page.textContent(`#cmd-${host}`);
      const out = join(work, `${host}-${n}.png`);
      const command = text.replace(/(^| )(avformat:)?sample\.png/, `$1$2${sample}`).replace(/(:| )out\.png/, `$1${out}`);
      rmSync(out, { force: true });
      const done = spawnSync("sh", ["-c", command], { env, cwd: work, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
      if (done.status !== 0) {
        check(false, `${what}: ${host}`, `${command} failed: ${done.stderr}`);
        continue;
      }
      const got = rgbaOf(out);
      // FFmpeg's padded width: the last column's right-hand neighbours are the padding.
      const columns = host === "ffmpeg" && got.width % 16 ? got.width - 1 : got.width;
      const difference = firstDifference(got.rgba, expected, got.width, got.height, columns);
      check(!difference, `${what}: the page's ${host} command gives the canvas's pixels` +
                         (columns < got.width ? " (all columns but the last)" : ""), `${text}: ${difference}`);
    }
  }

  // ---- bad input: a message, and the page goes on working
  await open();
  await page.setInputFiles("#file", { name: "notes.png", mimeType: "image/png", buffer: Buffer.from("these are notes\n") });
  await settle();
  const notPicture = await page.textContent("#messages");
  check(/notes\.png: not a PNG, JPEG or BMP picture/.test(notPicture), "not a picture: a message", notPicture);
  const y4m = Buffer.concat([Buffer.from("YUV4MPEG2 W4 H4 C444\nFRAME\n"), Buffer.alloc(48, 128)]);
  await page.setInputFiles("#file", { name: "clip.y4m", mimeType: "application/octet-stream", buffer: y4m });
  await settle();
  const video = await page.textContent("#messages");
  check(video.includes("clip.y4m: a Y4M stream: only pictures (PNG, JPEG or BMP) are taken here; tavrin-host apply filters Y4M"),
        "a Y4M stream: the page says it takes pictures, and where Y4M goes", video);

  // A PNG header of 10000x10000 pixels: refused by its size before anything is decoded.
  const header = Buffer.alloc(33);
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(header, 0);
  header.writeUInt32BE(13, 8);
  header.write("IHDR", 12, "ascii");
  header.writeUInt32BE(10000, 16);
  header.writeUInt32BE(10000, 20);
  header.set([8, 2, 0, 0, 0], 24);
  await dropFile(page, "huge.png", header);
  await settle();
  const huge = await page.textContent("#messages");
  check(/huge\.png: a picture of 10000x10000 is too large: the playground takes up to 33554432 pixels/.test(huge),
        "a picture beyond the limit, dropped: a message that states the limit", huge);

  await page.fill("#k0", "999");
  await page.press("#k0", "Tab");
  await page.fill("#divisor", "0");
  await page.press("#divisor", "Tab");
  await settle();
  s = await pageState();
  check(s.tracks[0] === 256 && (await page.inputValue("#k0")) === "256" && s.tracks[9] === 1 && (await page.inputValue("#divisor")) === "1",
        "typed values beyond the range are limited to it (999 -> 256, divisor 0 -> 1)", JSON.stringify(s.tracks));
  check(/sample\.png, 451x300: filtered/.test(await page.textContent("#status")), "after the bad pictures the sample is still filtered");

  await open("?preset=99&kernel=1+2&divisor=0&y=maybe&bogus=1&vector=0");
  const notes = await page.$$eval("#messages li", (items) => items.map((li) => li.textContent));
  s = await pageState();
  check(notes.length === 5 && /preset: "99" is not a preset number/.test(notes[0]) && /y: "maybe" is not 1 \(on\) or 0 \(off\)/.test(notes[3]) &&
        /no setting named "bogus"/.test(notes[4]) &&
        s.params.kernel === "0 0 0 0 1 0 0 0 0" && s.params.divisor === "auto" && s.params.preset === "" && s.params.vector === "0" &&
        (await page.getAttribute("#messages", "class")) === "note",
        "broken URL settings: each falls back to its default with a note; the good one stays", JSON.stringify({ notes, s }));

  check(requests.every((u) => u.startsWith(base) || u.startsWith("data:") || u.startsWith("blob:")),
        `${requests.length} requests, none beyond ${base}`, requests.filter((u) => !u.startsWith(base)).join(" "));
  check(problems.length === 0, "no script errors on the page", problems.join("; "));

  await open("?kernel=-1+-1+-1+-1+9+-1+-1+-1+-1&divisor=auto&chroma=0");
  const shot = join(work, "playground.png");
  await page.screenshot({ path: shot, fullPage: true });
  console.log(`browser_test: screenshot ${shot}`);
  if (screenshotCopy) {
    await page.setViewportSize({ width: 1100, height: 760 });
    await page.screenshot({ path: screenshotCopy, fullPage: true });
  }
}

// What the checks do with the page: wait for it to settle, read its state and its canvas, open it.
function pageTools(page) {
  const settle = () => page.evaluate(() => window.tavrinPage.settled());
  return {
    settle,
    pageState: () => page.evaluate(() => window.tavrinPage.state()),
    canvas: () =>
      page.evaluate(() => {
        const c = document.getElementById("result");
        return Array.from(c.getContext("2d").getImageData(0, 0, c.width, c.height).data);
      }),
    async open(query = "") {
      await page.goto(`${base}${query}`);
      await page.waitForFunction(() => window.tavrinPage && !document.getElementById("download").disabled);
      await settle();
    },
  };
}

// A file dropped on the page, as the browser delivers it.
async function dropFile(page, name, bytes) {
  await page.evaluate(
    ([name, data]) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(data)], name, { type: "image/png" }));
      document.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    },
    [name, Array.from(bytes)],
  );
}
