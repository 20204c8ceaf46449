// The playground's preview speed in Debian's chromium (headless, driven by playwright-core from
// tests/web), one worker, on this machine. For each size of RGB picture (the sample scaled by
// FFmpeg, dropped on the page) and each rule: 20 changes of one coefficient (k11 between 2 and 3),
// each awaited, with "filtered in" as the page shows it (the worker's filterPicture call), the
// time from the change to the drawn canvas, and where the time went; then 30 changes a second for
// one second, and when the last preview came. Medians; no test.
//   npm ci --prefix tests/web   (once: playwright-core)
//   node tools/bench/playground.mjs WEB_DIR WORK [--sizes 1920x1080,3840x2160] [--isolated]
// --isolated: served with the headers that make the page cross-origin isolated.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { launchChromium } from "../../tests/web/harness.mjs";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  if (i < 0) return fallback;
  return name === "--isolated" ? args.splice(i, 1) && true : args.splice(i, 2)[1];
};
const sizes = option("--sizes", "1920x1080,3840x2160").split(",").map((s) => s.split("x").map(Number));
const isolated = option("--isolated", false);
const [webDir, work] = args.map((p) => resolve(p));
const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
let chromium;
try {
  ({ chromium } = createRequire(join(root, "tests/web/"))("playwright-core"));
} catch {
  process.stderr.write("playground.mjs: playwright-core is missing: run npm ci --prefix tests/web first (from the checkout's folder)\n");
  process.exit(2);
}
mkdirSync(work, { recursive: true });

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".mjs": "text/javascript", ".css": "text/css", ".png": "image/png" };
const server = createServer((request, response) => {
  const path = join(webDir, decodeURIComponent(new URL(request.url, "http://x").pathname).replace(/\/$/, "/index.html"));
  if (!path.startsWith(webDir) || !statSync(path, { throwIfNoEntry: false })?.isFile()) {
    response.writeHead(404).end();
    return;
  }
  const headers = { "Content-Type": TYPES[extname(path)] || "application/octet-stream" };
  if (isolated) Object.assign(headers, { "Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp" });
  response.writeHead(200, headers).end(readFileSync(path));
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const base = `http://127.0.0.1:${server.address().port}/`;

const median = (v) => ((s) => (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2))([...v].sort((a, b) => a - b));
const ms = (v) => (v === undefined || Number.isNaN(v) ? "-" : v.toFixed(1));

const browser = await launchChromium(chromium);
const rows = [];
try {
  for (const [width, height] of sizes) {
    const file = join(work, `${width}x${height}.png`);
    execFileSync("ffmpeg", ["-v", "error", "-y", "-i", join(root, "samples/chelsea.png"), "-vf", `scale=${width}:${height}`, "-pix_fmt", "rgb24", file]);
    const bytes = readFileSync(file);
    for (const [rule, query] of [["vector", ""], ["integer", "?vector=0"]]) {
      const page = await browser.newPage();
      await page.goto(base + query);
      await page.waitForFunction(() => window.tavrinPage && !document.getElementById("download").disabled);
      await page.evaluate(() => window.tavrinPage.settled());
      const isolation = await page.evaluate(() => self.crossOriginIsolated);
      await page.evaluate(
        ([name, base64]) => {
          const transfer = new DataTransfer();
          transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name, { type: "image/png" }));
          document.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
        },
        [`${width}x${height}.png`, bytes.toString("base64")],
      );
      await page.waitForFunction((w) => document.getElementById("status").textContent.includes(`${w}x`), width);
      await page.evaluate(() => window.tavrinPage.settled());
      const samples = [];
      for (let i = 0; i < 20; ++i) {
        await page.fill("#k4", String(2 + (i % 2)));
        await page.evaluate(() => window.tavrinPage.settled());
        samples.push(await page.evaluate(() => ({ preview: window.tavrinPage.previewMs, filtered: window.tavrinPage.filterMs, split: window.tavrinPage.split || {} })));
      }
      // 30 changes a second for a second: how many previews were drawn, and when the last came.
      const burst = await page.evaluate(
        () =>
          new Promise((done) => {
            const drawn = [];
            new MutationObserver(() => drawn.push(performance.now())).observe(document.getElementById("status"), { childList: true });
            const field = document.getElementById("k4");
            let n = 0, last = 0;
            const timer = setInterval(() => {
              field.value = String(4 + (n % 2));
              field.dispatchEvent(new Event("input", { bubbles: true }));
              last = performance.now();
              if (++n < 30) return;
              clearInterval(timer);
              window.tavrinPage.settled().then(() => done({ previews: drawn.length, lastAfter: drawn[drawn.length - 1] - last }));
            }, 1000 / 30);
          }),
      );
      const split = {};
      for (const key of Object.keys(samples[0].split)) split[key] = median(samples.map((s) => s.split[key]));
      rows.push({ size: `${width}x${height}`, rule, isolation, filtered: median(samples.map((s) => s.filtered)),
                  preview: median(samples.map((s) => s.preview)), split, burst });
      await page.close();
    }
  }
} finally {
  await browser.close();
  server.close();
}
console.log("| picture | rule | filtered in | change to preview | " + Object.keys(rows[0].split).join(" | ") + " | 30 changes/s: previews, last after the last change |");
console.log("|---|---|" + "---:|".repeat(3 + Object.keys(rows[0].split).length));
for (const r of rows)
  console.log(`| ${r.size} | ${r.rule} | ${ms(r.filtered)} | ${ms(r.preview)} | ${Object.values(r.split).map(ms).join(" | ")} | ` +
              `${r.burst.previews}, ${ms(r.burst.lastAfter)} |`);
console.log(`(medians of 20 changes, in ms; cross-origin isolated: ${rows[0].isolation})`);
