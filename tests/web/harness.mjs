// What the playground's browser programs share: a server of ours on a free loopback port, and
// Debian's chromium as playwright-core drives it.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";

// Starts COMMAND, which serves on a port of the system's choosing and prints "port N" on its
// standard output; returns the address and a stop. It runs in its own process group, so that the
// whole of it ends with the caller, whatever it starts.
export async function serve(command, args, options = {}) {
  const server = spawn(command, args, { ...options, stdio: ["ignore", "pipe", "ignore"], detached: true });
  const stop = () => {
    try {
      process.kill(-server.pid, "SIGTERM");
    } catch {}
  };
  process.on("exit", stop);
  const port = await new Promise((resolvePort, reject) => {
    let seen = "";
    server.stdout.on("data", (d) => {
      seen += d;
      const m = /port (\d+)/.exec(seen);
      if (m) resolvePort(Number(m[1]));
    });
    server.on("exit", (code) => reject(new Error(`${command} ended (${code})`)));
  });
  return { base: `http://127.0.0.1:${port}/`, stop };
}

// The chromium found on PATH, headless, with nothing of its own reaching the network (this
// machine's network is closed). Its sandbox needs a user other than root.
export function launchChromium(chromium) {
  return chromium.launch({
    executablePath: execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim(),
    chromiumSandbox: process.getuid?.() !== 0,
    args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
}

// A Wine prefix as Wine makes it by itself (no null graphics driver), made once, for the commands
// the page shows as a user runs them: without a display.
export function freshWinePrefix(prefix) {
  if (!existsSync(join(prefix, "system.reg"))) {
    const env = { ...process.env, WINEPREFIX: prefix, WINEDEBUG: "-all", WINEDLLOVERRIDES: "mscoree,mshtml=" };
    delete env.DISPLAY;
    spawnSync("wine", ["wineboot", "-i"], { env, stdio: "ignore" });
    spawnSync("wineserver", ["-w"], { env, stdio: "ignore" });
  }
  return prefix;
}

// axe-core's rules on the page as it stands: the violations, each as its rule and its elements.
export async function axeViolations(page) {
  const script = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
  await page.addScriptTag({ content: script });
  const { violations } = await page.evaluate(() => window.axe.run());
  return violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
}

// The browser programs' one way of reporting a check: "NAME: what" when it holds, else
// "FAIL what: detail", counted.
export function reporter(name) {
  let failures = 0;
  const check = (ok, what, detail = "") => {
    if (ok) console.log(`${name}: ${what}`);
    else {
      ++failures;
      console.log(`FAIL ${what}${detail ? `: ${detail}` : ""}`);
    }
  };
  return { check, failures: () => failures };
}
