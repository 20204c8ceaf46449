// What the playground's page shows of the description, as chromium renders it, written as JSON on
// standard output: the preset list, the kernel's and the divisor's ranges, the check boxes' labels,
// and the melt command for the settings of QUERY. For tests/description_test.py.
//   page_shown.mjs WEB_DIR QUERY
import { createRequire } from "node:module";
import { resolve } from "node:path";

import { launchChromium, serve } from "./harness.mjs";

const [webDir, query] = [resolve(process.argv[2]), process.argv[3]];
const require = createRequire(import.meta.url);
const { chromium } = require("playwright-core");
const { base, stop } = await serve("python3", ["-u", "-m", "http.server", "--bind", "127.0.0.1", "0"], { cwd: webDir });
const browser = await launchChromium(chromium);
try {
  const page = await browser.newPage();
  await page.goto(`${base}?${query}`);
  await page.waitForFunction(() => window.tavrinPage && window.tavrinPage.state());
  await page.evaluate(() => window.tavrinPage.settled());
  const shown = await page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const range = (input) => [Number(input.min), Number(input.max)];
    return {
      presets: [...$("preset").options].map((o) => o.text),
      kernel: [...$("kernel").querySelectorAll("input")].map(range),
      kernelRange: $("kernel-range").textContent,
      divisor: range($("divisor")),
      divisorLabel: $("divisor-label").textContent,
      divisorRange: $("divisor-range").textContent,
      checks: Object.fromEntries([...document.querySelectorAll("input[id^='check-']")].map((box) =>
        [box.id.slice("check-".length), box.parentElement.querySelector(".check-label").textContent])),
      melt: $("cmd-melt").textContent,
    };
  });
  console.log(JSON.stringify(shown));
} finally {
  await browser.close();
  stop();
}
