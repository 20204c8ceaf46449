// The module's entry for the parameters the editor's controls have no place for (setParam, which
// the page's parameters.js sends a switch or a number through): a value is taken by the parameter's
// own rule and filters the picture as the same value from the address does; one the parameter
// refuses, or one for a parameter the controls hold, changes nothing and says why; the controls
// moving afterwards keep it, and the defaults bring it back.
//   parameters_test.mjs WEB_DIR
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const webDir = resolve(process.argv[2]);
const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const require = createRequire(import.meta.url);
const tavrin = await require(join(webDir, "tavrin-api.js")).load(require(join(webDir, "tavrin.js")));
const { parameters } = require(join(webDir, "description.js"));
const KERNEL_TRACK = 4, Y_CHECK = parameters.find((p) => p.name === "y").check;

let failures = 0;
const expect = (ok, what) => ok || (++failures, console.log(`FAIL ${what}`));
const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

if (!tavrin.loadPicture(new Uint8Array(readFileSync(join(root, "samples/chelsea.png"))), "chelsea.png").ok)
  throw new Error("the sample did not load");

// Each case from the address's settings: the value set, and whether it is taken.
const CASES = [
  ["amount", "0.4", true],
  ["workers", "3", true],
  ["amount", "2", false],  // beyond 0..1: the amount refuses it as the address would
  ["workers", "many", false],
  ["y", "0", false],  // held by the editor's check box: set through the controls
  ["nothing", "1", false],
];
const start = [["preset", "4"]];
for (const [name, value, taken] of CASES) {
  tavrin.loadSettings(start);
  const before = tavrin.state();
  const refused = tavrin.setParam(name, value);
  const after = tavrin.state();
  const what = `setParam(${name}, ${value})`;
  if (taken) {
    expect(refused === null && after.params[name] === value && after.matters[name], `${what}: ${refused}, ${after.params[name]}`);
    const mine = tavrin.filterPicture();
    tavrin.loadSettings([...start, [name, value]]);
    expect(same(mine, tavrin.filterPicture()), `${what}: the picture differs from the address's ${name}=${value}`);
  } else {
    expect(typeof refused === "string" && refused.includes(name), `${what}: taken, or refused without its name (${refused})`);
    expect(JSON.stringify(after) === JSON.stringify(before), `${what}: refused, yet the state changed`);
  }
}

// A control moved afterwards keeps the amount; the defaults bring it back.
tavrin.loadSettings([]);
tavrin.setParam("amount", "0.25");
tavrin.moveTrack(KERNEL_TRACK, 3);
tavrin.setCheck(Y_CHECK, false);
expect(tavrin.state().params.amount === "0.25", `the amount after the controls moved: ${tavrin.state().params.amount}`);
tavrin.loadSettings([]);
expect(tavrin.state().params.amount === "1", `the amount after the defaults: ${tavrin.state().params.amount}`);

if (failures) {
  console.log(`parameters: ${failures} failed`);
  process.exit(1);
}
console.log(`parameters: ${CASES.length} settings through setParam, each taken or refused as from the address`);
