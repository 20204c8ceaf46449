// The playground's module as the page's worker drives it, for the golden record: the sample
// loaded, then for each job the page's settings (frei0r names and values, as its address carries
// them) and the filtered picture's RGBA written to the job's file.
//   web_outputs.mjs WEB_DIR MODULE PICTURE JOBS
// MODULE: tavrin.js or the threaded build's tavrin-threads.js; JOBS: [{"pairs": [[name, value], ...],
// "out": FILE}, ...] as JSON. A setting the module refuses fails the run.
import { createRequire } from "node:module";
import { readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

const [webDir, module, picture, jobs] = process.argv.slice(2);
const require = createRequire(import.meta.url);
const tavrin = await require(join(resolve(webDir), "tavrin-api.js")).load(require(join(resolve(webDir), module)));
const loaded = tavrin.loadPicture(readFileSync(picture), picture);
if (!loaded.ok) throw new Error(`${picture}: ${loaded.message}`);
for (const { pairs, out } of JSON.parse(jobs)) {
  const notes = tavrin.loadSettings(pairs);
  if (notes.length) throw new Error(`${JSON.stringify(pairs)}: ${notes.join("; ")}`);
  writeFileSync(out, tavrin.filterPicture());
}
// The threaded build's pool would keep Node running.
process.exit(0);
