// The playground in Debian's chromium (headless, driven by playwright-core), served from
// 127.0.0.1 by python3's http.server. The canvas against tavrin-host apply; the editor's rules;
// settings back from the URL; the FFmpeg and melt commands the page shows, run, against the
// canvas; bad inputs; no request beyond the folder; a screenshot.
//   browser_test.mjs WEB_DIR WIN32_BUILD FREI0R_BUILD WORK [--screenshot PNG] [--bench]
// --bench: the preview's time from a change to the drawn canvas, median of 20 changes on a
// 1080p picture (no test).
import { execFileSync, spawnSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { axeViolations, freshWinePrefix, launchChromium, reporter, serve } from "./harness.mjs";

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

const { check, failures } = reporter("browser_test");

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
const { base, stop: stopServer } = await serve("python3", ["-u", "-m", "http.server", "--bind", "127.0.0.1", "0"], { cwd: webDir });
const browser = await launchChromium(chromium);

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
process.exit(failures() ? 1 : 0);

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

  await checkFields(page);
  await checkDownloads(page);
  await checkCommands(page);
  await checkView(page);
  await checkAddress(page);
  await checkUndo(page);
  await checkTargets(page, "at 1280x900");
  const violations = await axeViolations(page);
  check(violations.length === 0, "at 1280x900: axe-core finds no violations", violations.join(" | "));
  await checkPhone(page.context().browser());
  checkBenchNeedsPackages();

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
        /no setting named "bogus"/.test(notes[4]) && notes.slice(0, 4).every((n) => /; the default is used/.test(n)) &&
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

// A picture made by FFmpeg from the sample, in work.
function makePicture(name, ffmpegArgs) {
  const path = join(work, name);
  execFileSync("ffmpeg", ["-v", "error", "-y", "-i", sample, ...ffmpegArgs, path]);
  return path;
}

// The module's own result for a file and the address's settings: the PNG and its RGBA.
function moduleResult(path, query) {
  tavrin.loadSettings([...new URLSearchParams(query)]);
  const picture = tavrin.loadPicture(readFileSync(path), path);
  if (!picture.ok) throw new Error(picture.message);
  const rgba = tavrin.filterPicture();
  return { ...picture, rgba, png: Buffer.from(tavrin.encodePng()) };
}

// The page's PNG download: its bytes and the name it suggests.
async function downloadAfter(page, before, saveAs) {
  const [download] = await Promise.all([page.waitForEvent("download", { timeout: 60000 }), before()]);
  const saved = join(work, saveAs || `download-${download.suggestedFilename()}`);
  await download.saveAs(saved);
  return { path: saved, bytes: readFileSync(saved), name: download.suggestedFilename() };
}

async function openFileInPage(page, path) {
  await page.setInputFiles("#file", path);
  await page.evaluate(() => window.tavrinPage.settled());
}

// The number fields stepped with real key presses and spin-button clicks, one at a time and in a
// burst: after each step the field shows the value in force, and the steps all count.
async function checkFields(page) {
  const { settle, pageState, open } = pageTools(page);
  const spinUp = async (id) => {
    const box = await page.locator(`#${id}`).boundingBox();
    await page.mouse.click(box.x + box.width - 7, box.y + box.height / 4);
  };
  const press = (key) => () => page.keyboard.press(key);
  // [what, address, field, its track, step, steps, whether to wait for the page after each, expected]
  const CASES = [
    ["ArrowUp once on 01", "?preset=", "k1", 1, press("ArrowUp"), 1, true, 1],
    ["twelve slow ArrowUps on 11 from 1", "?preset=", "k4", 4, press("ArrowUp"), 12, true, 13],
    ["twelve quick ArrowUps on 11 from 1", "?preset=", "k4", 4, press("ArrowUp"), 12, false, 13],
    ["three slow ArrowDowns on the divisor from 9", "?divisor=9", "divisor", 9, press("ArrowDown"), 3, true, 6],
    ["five quick ArrowDowns on the divisor from 9", "?divisor=9", "divisor", 9, press("ArrowDown"), 5, false, 4],
    ["two clicks on 11's spin button", "?preset=", "k4", 4, () => spinUp("k4"), 2, true, 3],
    ["two quick clicks on 11's spin button", "?preset=", "k4", 4, () => spinUp("k4"), 2, false, 3],
  ];
  for (const [what, query, field, track, step, steps, slow, expected] of CASES) {
    await open(query);
    await page.click(`#${field}`);
    const seen = [];
    for (let i = 0; i < steps; ++i) {
      await step();
      if (!slow) continue;
      await settle();
      seen.push(`${await page.inputValue(`#${field}`)}/${(await pageState()).tracks[track]}`);
    }
    await settle();
    const shown = await page.inputValue(`#${field}`), inForce = (await pageState()).tracks[track];
    const lagging = seen.filter((pair) => pair.split("/")[0] !== pair.split("/")[1]);
    check(shown === String(expected) && inForce === expected && lagging.length === 0,
          `${what}: the field shows ${expected}, in force, and after every step what is in force`,
          `shown ${shown}, in force ${inForce}; shown/in force per step: ${seen.join(" ")}`);
  }
  // The automatic divisor follows what the field shows.
  await open("?preset=");
  await page.click("#k1");
  await page.keyboard.press("ArrowUp");
  await settle();
  check((await page.inputValue("#divisor")) === "2" && (await page.textContent("#cmd-ffmpeg")).includes("0 1 0 0 1 0 0 0 0"),
        "ArrowUp on 01: the automatic divisor and the commands follow the field");
}

// The PNG download saves what the settings and the picture asked for before the click, even
// when the picture is still being read or the filter has not run yet.
async function checkDownloads(page) {
  const { settle, open } = pageTools(page);
  const big = makePicture("4k.png", ["-vf", "scale=3840:2160"]);
  await open("?preset=4");
  let busy = null;
  const got4k = await downloadAfter(page, async () => {
    await page.setInputFiles("#file", big);
    await page.waitForTimeout(150);
    await page.click("#download");
    busy = await page.evaluate(() => [document.getElementById("status").textContent, document.getElementById("download").disabled]);
  });
  const want4k = moduleResult(big, "preset=4");
  check(got4k.bytes.equals(want4k.png) && got4k.name === "4k-tavrin.png",
        "download 150 ms after opening a 3840x2160 picture: the picture filtered with preset 4", got4k.name);
  check(/encoding/.test(busy[0]) && busy[1], "while the PNG is encoded the page says so and the button waits", JSON.stringify(busy));
  await settle();

  // A preset chosen and a download in one event turn, while the worker still filters the 4K
  // picture with the preset before: both wait in its queue, and the PNG must have the new one.
  const gotTurn = await downloadAfter(page, () =>
    page.evaluate(() => new Promise((done) => {
      const select = document.getElementById("preset");
      const choose = (value) => {
        select.value = value;
        select.dispatchEvent(new Event("change"));
      };
      choose("10");
      setTimeout(() => {
        choose("2");
        document.getElementById("download").click();
        done();
      }, 30);
    })));
  check(gotTurn.bytes.equals(moduleResult(big, "preset=2").png),
        "a preset chosen and a download in the same event turn, the worker busy: the PNG has the new preset");
  await settle();
}

// Every command the page shows, pasted as it stands into a folder that holds the picture (and
// the editor's plug-in, for tavrin-host), on every kind of picture the page takes: the page's
// pixels (its download: the canvas's read-back changes colours where alpha is below 255), or a
// note that says why not. A note's claim is checked too: the command gives the
// page's filter on the picture as that host decodes it.
async function checkCommands(page) {
  const { open } = pageTools(page);
  // No display, and a Wine prefix as Wine makes it (no null graphics driver): tavrin-host's
  // command must work as a user pastes it in a terminal without X.
  const env = { ...process.env, FREI0R_PATH: frei0rBuild, HOME: work, GST_REGISTRY: join(work, "gst-registry.bin"),
                WINEPREFIX: freshWinePrefix(join(work, "wine-defaults")) };
  delete env.DISPLAY;
  const run = (command, cwd) => spawnSync("sh", ["-c", command], { env, cwd, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  // How each host decodes a picture that a note says it reads otherwise: as RGBA PNG.
  const gdkPixbuf = (input, out) =>
    `gst-launch-1.0 -q filesrc location=${input} ! gdkpixbufdec ! videoconvert ! video/x-raw,format=RGBA ! pngenc ! filesink location=${out}`;
  const DECODERS = { ffmpeg: (input, out) => `ffmpeg -v error -y -i ${input} -pix_fmt rgba ${out}`, melt: gdkPixbuf, gstreamer: gdkPixbuf };
  const S = 208;  // a multiple of 16: FFmpeg's padding only on the sample
  const size = `scale=${S}:150`;
  // [what, file, address, the notes expected per command]
  const PICTURES = [
    ["PNG RGB (the sample, 451 wide), a free kernel on Y, integer rule", sample,
     "kernel=0+-1+0+-1+6+-1+0+-1+0&divisor=3&chroma=0&vector=0", { ffmpeg: ["pad"] }],
    ["PNG RGBA, alpha 200 in most pixels", makePicture("rgba.png", ["-vf", `${size},format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(X,20),255,200)'`]),
     "preset=4", {}],
    ["PNG grey", makePicture("grey.png", ["-vf", `${size},format=gray`]), "preset=4", {}],
    ["PNG palette", makePicture("palette.png", ["-vf", `${size},split[a][b];[a]palettegen=max_colors=64[p];[b][p]paletteuse`]), "preset=4", {}],
    ["PNG 16-bit", makePicture("deep.png", ["-vf", `${size},format=rgb48be`]), "preset=4", { ffmpeg: ["png16"] }],
    ["JPEG", makePicture("photo.jpg", ["-vf", size, "-q:v", "3"]), "preset=10", { ffmpeg: ["jpeg"], melt: ["jpeg"], gstreamer: ["jpeg"] }],
    ["BMP", makePicture("picture.bmp", ["-vf", size]), "preset=4", {}],
    // melt's white for the smallest pictures, said in a note.
    ["PNG 4x4", makePicture("tiny.png", ["-vf", "scale=4:4,format=rgba"]), "preset=4", { ffmpeg: ["pad"], melt: ["tiny"] }],
    // The amount: tavrin.so's blend in the three frei0r hosts against the module's; the editor's
    // plug-in has none.
    ["PNG RGBA at amount 37%, a free kernel on Y, integer rule", join(work, "rgba.png"),
     "kernel=0+-1+0+-1+6+-1+0+-1+0&divisor=3&chroma=0&vector=0&amount=0.37", { editor: ["amount"], host: ["amount"] }],
  ];
  for (const [n, [what, file, query, notesWanted]] of PICTURES.entries()) {
    await open(`?${query}`);
    await openFileInPage(page, file);
    const expected = rgbaOf((await downloadAfter(page, () => page.click("#download"), `page-${n}.png`)).path).rgba;
    const name = file.replace(/^.*\//, "");
    const editorNotes = await page.$$eval("#cmd-editor ~ .notes li", (items) => items.map((li) => li.dataset.note));
    check(editorNotes.join() === (notesWanted.editor || []).join(), `${what}: the editor's row: notes [${notesWanted.editor || []}]`,
          `[${editorNotes}]`);
    for (const host of ["ffmpeg", "melt", "gstreamer", "host"]) {
      const cwd = join(work, "paste", `${n}-${host}`);
      rmSync(cwd, { recursive: true, force: true });
      mkdirSync(cwd, { recursive: true });
      copyFileSync(file, join(cwd, name));
      if (host === "host") for (const f of ["tavrin.auf", "host/tavrin-host.exe"]) copyFileSync(join(win32, f), join(cwd, basename(f)));
      const text = await page.textContent(`#cmd-${host}`);
      const notes = await page.$$eval(`#cmd-${host} ~ .notes li`, (items) => items.map((li) => li.dataset.note));
      const wanted = notesWanted[host] || [];
      check(notes.join() === wanted.join(), `${what}: ${host}: notes [${wanted}]`, `[${notes}]`);
      // Twice: a second run overwrites the first one's result instead of stopping at a question.
      const done = [run(text, cwd), run(text, cwd)].find((d) => d.status !== 0);
      if (done) {
        check(false, `${what}: ${host}'s command runs as pasted, twice`, `${text} failed: ${done.stderr}`);
        continue;
      }
      const got = rgbaOf(join(cwd, "out.png"));
      let reference = expected, because = "the page's pixels";
      if (wanted.includes("tiny")) {
        reference = Array(got.rgba.length).fill(255);
        because = "a white picture, as its note says";
      } else if (wanted.includes("amount")) {
        reference = Array.from(moduleResult(file, query.replace(/&amount=[^&]*/, "")).rgba);
        because = "the page's filter at 100%";
      } else if (wanted.some((id) => id !== "pad")) {
        check(run(DECODERS[host](name, "decoded.png"), cwd).status === 0, `${what}: ${host}'s own decoding`);
        reference = Array.from(moduleResult(join(cwd, "decoded.png"), query).rgba);
        because = `the page's filter on ${host}'s decoding`;
      }
      // FFmpeg's padded width: the last column's right-hand neighbours are the padding.
      const columns = wanted.includes("pad") ? got.width - 1 : got.width;
      const difference = got.rgba.length !== reference.length ? `size ${got.width}x${got.height}`
                                                               : firstDifference(got.rgba, reference, got.width, got.height, columns);
      check(!difference, `${what}: ${host}'s command as pasted gives ${because}` + (columns < got.width ? " (all columns but the last)" : ""),
            `${text}: ${difference}`);
    }
  }
  spawnSync("wineserver", ["-k"], { env });
}

// The view: reachable by keyboard, a split line that is seen when focused and moves by keys and
// clicks, labelled halves, a fit that fits any shape, 4:1 opening on the line.
async function checkView(page) {
  const { settle, open } = pageTools(page);
  await open();
  // The view comes first, as it does on a phone's screen, and the controls after it.
  await page.focus("#split");
  await page.keyboard.press("Tab");
  check((await page.evaluate(() => document.activeElement.id)) === "preset", "Tab from the picture's split line reaches the controls");

  await page.focus("#download");
  await page.keyboard.press("Tab");
  const ring = await page.evaluate(() => {
    const line = document.getElementById("split");
    return [document.activeElement === line, line.matches(":focus-visible"), getComputedStyle(line).borderLeftColor];
  });
  await page.keyboard.press("Home");
  const atHome = await page.getAttribute("#split", "aria-valuenow");
  await page.keyboard.press("End");
  const atEnd = await page.getAttribute("#split", "aria-valuenow");
  await page.keyboard.press("ArrowLeft");
  const clip = await page.$eval("#result", (c) => c.style.clipPath);
  const unfocused = await page.evaluate(() => {
    document.activeElement.blur();
    return getComputedStyle(document.getElementById("split")).borderLeftColor;
  });
  check(ring[0] && ring[1] && ring[2] !== unfocused && atHome === "0" && atEnd === "100" && /99%/.test(clip),
        "the split line takes the focus by Tab, shows it, and Home, End and the arrows move it", JSON.stringify({ ring, unfocused, atHome, atEnd, clip }));

  const layers = await page.locator("#layers").boundingBox();
  await page.mouse.click(layers.x + layers.width * 0.75, layers.y + layers.height / 2);
  check(/^inset\(0(px)? 0(px)? 0(px)? 7[45](\.\d+)?%\)$/.test(await page.$eval("#result", (c) => c.style.clipPath)),
        "a click on the picture moves the line there");
  const line = await page.locator("#split").boundingBox();
  const halves = await page.$$eval(".half", (spans) => spans.map((h) => [h.textContent, h.getBoundingClientRect().left, h.getBoundingClientRect().right]));
  check(halves.length === 2 && halves[0][0] === "original" && halves[0][2] <= line.x + 1 && halves[1][0] === "result" && halves[1][1] >= line.x,
        "the halves are labelled original (left of the line) and result (right of it)", JSON.stringify({ halves, line }));

  // A tall picture and a wide one in a 1280x900 window: all of it, and the line's knob, in view.
  for (const [what, scale] of [["600x1400", "scale=600:1400"], ["2400x300", "scale=2400:300"]]) {
    await openFileInPage(page, makePicture(`shape-${what}.png`, ["-vf", scale]));
    const [stageBox, picture, knob] = await Promise.all(["#stage", "#layers", "#split"].map((s) => page.locator(s).boundingBox()));
    const inside = (a, b) => a.x >= b.x - 1 && a.y >= b.y - 1 && a.x + a.width <= b.x + b.width + 1 && a.y + a.height <= b.y + b.height + 1;
    check(inside(picture, stageBox) && knob.y + knob.height / 2 < 900 && picture.width > 0,
          `fit: a ${what} picture is whole in the view, its knob on the screen`, JSON.stringify({ stageBox, picture }));
  }
  await page.click("#zoom-4");
  const [stageBox, knob] = await Promise.all(["#stage", "#split"].map((s) => page.locator(s).boundingBox()));
  check(knob.x >= stageBox.x && knob.x <= stageBox.x + stageBox.width, "4:1 opens with the split line in view", JSON.stringify({ stageBox, knob }));
  await page.click("#zoom-fit");

  // Every preset's name is seen whole in the list's box.
  const cut = await page.evaluate(() => {
    const select = document.getElementById("preset");
    const context = document.createElement("canvas").getContext("2d");
    context.font = getComputedStyle(select).font;
    const room = select.clientWidth - 28;  // the arrow and the padding
    return [...select.options].map((o) => o.text).filter((t) => context.measureText(t).width > room);
  });
  check(cut.length === 0, "the preset list shows every name whole", cut.join(" | "));

  // Broken pictures: the page's words, not the decoder's.
  const whole = readFileSync(sample), jpeg = readFileSync(join(work, "photo.jpg"));
  for (const [name, bytes] of [["half.png", whole.subarray(0, whole.length / 2)], ["half.jpg", jpeg.subarray(0, jpeg.length / 2)]]) {
    await page.setInputFiles("#file", { name, mimeType: "image/png", buffer: bytes });
    await settle();
    const message = await page.textContent("#messages");
    check(message.startsWith(`${name}: cannot read the picture: its data is damaged or cut short`) && !/\(/.test(message),
          `${name}: a message in the page's words`, message);
  }
}

// The address: a bare one opens on a preset, one with settings keeps its meaning, the page writes
// the defaults as ?preset=; its notes; the reset; Back and Forward through settled changes.
async function checkAddress(page) {
  const { settle, pageState, open } = pageTools(page);
  const IDENTITY = "0 0 0 0 1 0 0 0 0";
  for (const [query, preset, kernel, address] of [
    ["", "4", null, "?preset=4"],
    ["?preset=", "", IDENTITY, "?preset="],
    [`?kernel=${IDENTITY.replaceAll(" ", "+")}`, "", IDENTITY, "?preset="],
    ["?divisor=auto", "", IDENTITY, "?preset="],
  ]) {
    await open(query);
    const s = await pageState();
    check(s.params.preset === preset && (kernel === null || s.params.kernel === kernel) && page.url() === `${base}${address}`,
          `the address "${query}" opens on preset "${preset}" and reads ${address}`, `${page.url()} ${JSON.stringify(s.params)}`);
  }

  await open("?preset=99&vector=0&amount=2");
  const note = await page.textContent("#messages");
  check(/could not be used as given/.test(note) && /"99" is not a preset number.*; the default is used/.test(note) &&
        /amount: 2 is not within 0\.\.1; 1 is used/.test(note) && !/previous value/.test(note),
        "the address's note says what is used in place of each value", note);
  await page.selectOption("#preset", "2");
  await settle();
  check((await page.textContent("#messages")) === "", "a valid change clears the address's note");

  // Back and Forward: one step for a preset, one for a burst of typing; each step restored.
  await open("?preset=");
  const waitForAddress = (query) => page.waitForFunction((q) => location.search === q, query, { timeout: 5000 });
  await page.selectOption("#preset", "4");
  await waitForAddress("?preset=4");
  await page.waitForTimeout(1000);  // the page joins changes less than 0.7 s apart into one step
  await page.click("#k4");
  await page.keyboard.press("Control+A");
  await page.keyboard.type("12", { delay: 20 });
  await waitForAddress("?kernel=-1+-1+-1+-1+12+-1+-1+-1+-1");
  const steps = [];
  for (const move of ["goBack", "goBack", "goForward", "goForward"]) {
    await page[move]();
    await page.waitForTimeout(100);
    await settle();
    const s = await pageState();
    steps.push(`${s.params.preset || "-"}/${s.tracks[4]}/${await page.inputValue("#k4")}`);
  }
  check(steps.join(" ") === "4/9/9 -/1/1 4/9/9 -/12/12", "Back and Forward step through settled changes and restore each",
        steps.join(" "));

  // The amount: from the address to the slider, from the slider's keys to the address and the
  // download.
  await open("?preset=4&amount=0.5");
  const shownAmount = [await page.inputValue("#amount"), await page.textContent("#amount-text")];
  await page.focus("#amount");
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("ArrowLeft");
  await settle();
  const saved = await downloadAfter(page, () => page.click("#download"));
  check(shownAmount.join() === "50,50%" && page.url() === `${base}?preset=4&amount=0.48` &&
        saved.bytes.equals(moduleResult(sample, "preset=4&amount=0.48").png),
        "amount: the address's 0.5 shows as 50%; two ArrowLefts give 48%, in the address and in the download",
        `${shownAmount} ${page.url()}`);

  await page.click("#reset");
  await waitForAddress("?preset=");
  const s = await pageState();
  check(s.params.kernel === IDENTITY && s.params.preset === "" && s.params.divisor === "auto" && s.params.amount === "1" &&
        (await page.inputValue("#amount")) === "100", "the reset button brings the defaults back",
        JSON.stringify(s.params));
}

// Ctrl+Z and Ctrl+Shift+Z undo and redo the settings, in a field or outside one, by the same
// steps as Back and Forward; the browser's own text undo never types into a field.
async function checkUndo(page) {
  const { settle, pageState, open } = pageTools(page);
  await open("?preset=7");
  const preset7 = (await pageState()).tracks[4];
  await page.fill("#k4", "12");
  await page.waitForFunction(() => location.search.startsWith("?kernel="), null, { timeout: 5000 });
  const kernel = searchOf(page);
  await page.waitForTimeout(1000);  // a step of its own
  await page.uncheck("#check-4");
  await page.waitForFunction(() => location.search.endsWith("vector=0"), null, { timeout: 5000 });
  const seen = [];
  const press = async (key) => {
    await page.keyboard.press(key);
    await page.waitForTimeout(200);
    await settle();
    seen.push(`${searchOf(page)} ${(await pageState()).tracks[4]}/${await page.inputValue("#k4")}`);
  };
  await page.locator("#caption").click();  // outside a field
  await press("Control+Z");
  await press("Control+Z");
  await press("Control+Z");  // nothing before the page's first step: the page stays
  await page.click("#k0");  // in a field
  await press("Control+Shift+Z");
  const want = [`${kernel} 12/12`, `?preset=7 ${preset7}/${preset7}`, `?preset=7 ${preset7}/${preset7}`, `${kernel} 12/12`];
  check(seen.join(" | ") === want.join(" | ") && page.url().startsWith(base),
        "Ctrl+Z undoes the settings step by step, outside a field and in one, back to ?preset=7 itself; Ctrl+Shift+Z redoes them",
        `${seen.join(" | ")}, not ${want.join(" | ")}`);
}
function searchOf(page) {
  return new URL(page.url()).search;
}

// Every control the page shows is a target of at least 24 px each way; the copy buttons say
// which command each copies.
async function checkTargets(page, where) {
  const small = await page.evaluate(() =>
    [...document.querySelectorAll("button, select, input, [role=slider], label.button")]
      .filter((e) => e.getClientRects().length && getComputedStyle(e).visibility !== "hidden" && e.type !== "file" && e.id !== "split")
      .map((e) => [e.id || e.className || e.tagName, e.getBoundingClientRect()])
      .filter(([, r]) => r.width < 24 || r.height < 24)
      .map(([name, r]) => `${name} ${r.width.toFixed(0)}x${r.height.toFixed(0)}`));
  check(small.length === 0, `${where}: every target is at least 24x24 px`, small.join(", "));
  const names = await page.$$eval("button.copy", (buttons) => buttons.map((b) => b.textContent));
  check(names.length === 5 && new Set(names).size === 5 && names.every((n) => /^Copy the /.test(n)) &&
        ["FFmpeg", "melt", "GStreamer", "editor", "tavrin-host"].every((host, i) => names[i].includes(host)),
        `${where}: the copy buttons name what each copies`, names.join(" | "));
}

// A phone, by touch: the picture in view while the controls are used, Tab in the order of the
// screen, a swipe at 1:1 that pans, a pinch that zooms.
async function checkPhone(browser) {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2 });
  const page = await context.newPage();
  try {
    const { settle, open } = pageTools(page);
    await open("?preset=4");
    await checkTargets(page, "on a phone");
    const violations = await axeViolations(page);
    check(violations.length === 0, "on a phone: axe-core finds no violations", violations.join(" | "));
    for (const id of ["amount", "check-4", "reset"]) {
      await page.locator(`#${id}`).scrollIntoViewIfNeeded();
      await page.focus(`#${id}`);
      const [stageBox, control] = await Promise.all(["#stage", `#${id}`].map((s) => page.locator(s).boundingBox()));
      check(stageBox.y >= 0 && stageBox.y + stageBox.height <= 844 && stageBox.height > 100 && control.y >= 0 && control.y + control.height <= 844,
            `on a phone, with #${id} in view, the picture is in view too`, JSON.stringify({ stageBox, control }));
    }
    // From the top of a page just opened, as a keyboard starts.
    await open("?preset=4");
    const reached = [];
    for (let i = 0; i < 12; ++i) {
      await page.keyboard.press("Tab");
      reached.push(await page.evaluate(() => document.activeElement.id));
    }
    const [file, line, preset] = ["file", "split", "preset"].map((id) => reached.indexOf(id));
    check(file === 0 && line > file && preset > line,
          "on a phone, Tab goes from Open through the picture to the controls below it, in the order of the screen", reached.join(" "));

    // Touch, as the screen reports it.
    const cdp = await context.newCDPSession(page);
    const touch = async (type, points) => cdp.send("Input.dispatchTouchEvent", { type, touchPoints: points.map(([x, y], id) => ({ x, y, id })) });
    const gesture = async (from, to, steps = 8) => {
      await touch("touchStart", from);
      for (let i = 1; i <= steps; ++i)
        await touch("touchMove", from.map(([x, y], k) => [x + ((to[k][0] - x) * i) / steps, y + ((to[k][1] - y) * i) / steps]));
      await touch("touchEnd", []);
    };
    await page.click("#zoom-1");
    const before = await page.evaluate(() => [document.getElementById("stage").scrollLeft, document.getElementById("split").getAttribute("aria-valuenow")]);
    const box = await page.locator("#stage").boundingBox();
    const y = box.y + box.height / 2;
    await gesture([[box.x + box.width * 0.8, y]], [[box.x + box.width * 0.8 - 60, y]]);
    const after = await page.evaluate(() => [document.getElementById("stage").scrollLeft, document.getElementById("split").getAttribute("aria-valuenow")]);
    // The browser may keep the first few pixels of a touch's move to itself.
    check(after[1] === before[1] && after[0] - before[0] > 40 && after[0] - before[0] <= 61, "on a phone at 1:1, a swipe away from the line pans the picture and leaves the line",
          JSON.stringify({ before, after }));
    const width = async () => (await page.locator("#result").boundingBox()).width;
    const w1 = await width();
    const cx = box.x + box.width / 2;
    await gesture([[cx - 40, y], [cx + 40, y]], [[cx - 80, y], [cx + 80, y]]);
    const w2 = await width();
    check(Math.abs(w2 / w1 - 2) < 0.1, `on a phone, two fingers spread to twice their distance zoom the picture twice (${w1} to ${w2} px)`);
    await settle();
    await page.click("#zoom-fit");
    await page.screenshot({ path: join(work, "playground-phone.png"), fullPage: false });
  } finally {
    await context.close();
  }
}

// tools/bench/playground.mjs without tests/web's packages says what to run first.
function checkBenchNeedsPackages() {
  const tree = join(work, "bench-tree");
  rmSync(tree, { recursive: true, force: true });
  for (const f of ["tools/bench/playground.mjs", "tests/web/harness.mjs"]) {
    mkdirSync(dirname(join(tree, f)), { recursive: true });
    copyFileSync(join(root, f), join(tree, f));
  }
  const done = spawnSync("node", [join(tree, "tools/bench/playground.mjs"), webDir, join(work, "bench-out")], { encoding: "utf8" });
  check(done.status !== 0 && done.stderr.includes("npm ci --prefix tests/web"), "bench/playground.mjs without playwright-core says to run npm ci --prefix tests/web first",
        done.stderr.slice(-300));
}
