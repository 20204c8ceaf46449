// The playground as `make serve-web` serves it (scripts/serve-web: cross-origin isolated), in
// Debian's chromium: the worker takes the threaded module, and its canvas is the one-thread
// module's result, pixel for pixel, on both rules and with the amount. Usage: isolated_test.mjs WEB_DIR WORK
import { mkdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { launchChromium, reporter, serve } from "./harness.mjs";

const [webDir, work] = process.argv.slice(2).map((p) => resolve(p));
const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const require = createRequire(import.meta.url);
const { chromium } = require("playwright-core");
const tavrin = await require(join(webDir, "tavrin-api.js")).load(require(join(webDir, "tavrin.js")));
mkdirSync(work, { recursive: true });

const { check, failures } = reporter("isolated_test");

const { base, stop: stopServer } = await serve(join(root, "scripts/serve-web"), [webDir, "0"]);

// The page's settings by the frei0r names, and the same through the one-thread module.
const CASES = [
  ["preset 4, the vector rule", [["preset", "4"]]],
  ["preset 4 at amount 0.4, blended band by band", [["preset", "4"], ["amount", "0.4"]]],
  ["a free kernel on Cb/Cr, the integer rule",
   [["kernel", "3 -7 11 -2 9 5 -1 4 -6"], ["divisor", "7"], ["vector", "0"], ["y", "0"]]],
];
const sample = readFileSync(join(root, "samples/chelsea.png"));
tavrin.loadPicture(sample, "chelsea.png");

const browser = await launchChromium(chromium);
try {
  const page = await browser.newPage();
  const requests = [], problems = [];
  page.on("request", (r) => requests.push(r.url()));
  page.on("pageerror", (e) => problems.push(e.message));
  for (const [what, pairs] of CASES) {
    await page.goto(`${base}?${new URLSearchParams(pairs)}`);
    await page.waitForFunction(() => window.tavrinPage && !document.getElementById("download").disabled);
    await page.evaluate(() => window.tavrinPage.settled());
    const shown = await page.evaluate(() => {
      const c = document.getElementById("result");
      return { isolated: self.crossOriginIsolated, threads: window.tavrinPage.threads,
               rgba: Array.from(c.getContext("2d").getImageData(0, 0, c.width, c.height).data) };
    });
    check(shown.isolated && shown.threads > 1, `${what}: the page is cross-origin isolated and filters on ${shown.threads} threads`,
          `isolated ${shown.isolated}, threads ${shown.threads}`);
    tavrin.loadSettings(pairs);
    const expected = tavrin.filterPicture();
    const differ = expected.findIndex((v, i) => v !== shown.rgba[i]);
    check(shown.rgba.length === expected.length && differ < 0, `${what}: the canvas = the one-thread module's result`,
          `byte ${differ} of ${expected.length} (${shown.rgba.length} shown)`);
  }
  check(requests.some((u) => u.endsWith("/tavrin-threads.worker.js")) && !requests.some((u) => u.endsWith("/tavrin.js")),
        "the threaded module and its threads' script were loaded, not the one-thread module");
  check(requests.every((u) => u.startsWith(base)), "no request beyond the folder", requests.filter((u) => !u.startsWith(base)).join(" "));
  check(problems.length === 0, "no errors on the page", problems.join("; "));
} finally {
  await browser.close();
  stopServer();
}
process.exit(failures() ? 1 : 0);
