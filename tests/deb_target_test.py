#!/usr/bin/env python3
"""make deb asks for its own packages only: none of the Windows or web ones, and no foreign
architecture.

Its recipe (make -n deb) calls scripts/install-deps once, with --only and DEB_BUILD_DEPS, and
builds only the frei0r preset; none of those packages is Wine, a cross compiler, NSIS, emscripten,
chromium, npm or Node.js, or of another architecture. Then install-deps itself, run with stand-ins
for dpkg-query (every package missing), dpkg, apt-get and sudo that write down what they are
asked: with --only it installs exactly that list and never adds an architecture, while without
--only (make test's list, which holds wine32:i386) it adds i386, which shows the stand-ins see it.
Usage: tests/deb_target_test.py --work DIR"""
import argparse
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from frei0r_hosts import Failure  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOREIGN = re.compile(r"wine|mingw|nsis|emscripten|chromium|npm|nodejs|:", re.IGNORECASE)
STAND_INS = {
    "dpkg-query": "exit 1",
    "dpkg": 'echo "dpkg $*" >>"$LOG"',
    "apt-get": 'echo "apt-get $*" >>"$LOG"',
    "sudo": 'exec "$@"',
}


def recipe():
    done = subprocess.run(["make", "-n", "-C", ROOT, "deb"], capture_output=True, text=True, check=True,
                          env={k: v for k, v in os.environ.items() if not k.startswith("MAKE")})
    return [line.strip() for line in done.stdout.splitlines() if line.strip()]


def install_deps(work, *args):
    """install-deps with ARGS against the stand-ins: the lines they wrote down."""
    bin_dir, log = os.path.join(work, "bin"), os.path.join(work, "log")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(bin_dir)
    for name, body in STAND_INS.items():
        with open(os.path.join(bin_dir, name), "w") as f:
            f.write(f"#!/bin/sh\n{body}\n")
        os.chmod(os.path.join(bin_dir, name), 0o755)
    open(log, "w").close()
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], LOG=log)
    subprocess.run([os.path.join(ROOT, "scripts", "install-deps"), *args], env=env, check=True,
                   capture_output=True, text=True)
    return open(log).read().splitlines()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    args = parser.parse_args()

    lines = recipe()
    calls = [line for line in lines if "install-deps" in line]
    if len(calls) != 1 or not calls[0].startswith("scripts/install-deps --only "):
        raise Failure(f"make deb's recipe installs packages through {calls}")
    packages = calls[0].split()[2:]
    if not packages or any(FOREIGN.search(p) for p in packages):
        raise Failure(f"make deb installs {packages}")
    presets = re.findall(r"--preset (\S+)", "\n".join(lines))
    if set(presets) != {"frei0r"}:
        raise Failure(f"make deb builds the presets {presets}")

    logged = install_deps(args.work, "--only", *packages)
    installs = [line for line in logged if line.startswith("apt-get") and " install " in line]
    if any("--add-architecture" in line for line in logged) or len(installs) != 1 or \
            installs[0].split()[-len(packages):] != packages:
        raise Failure(f"install-deps --only {' '.join(packages)} ran {logged}")
    logged = install_deps(args.work)
    if "dpkg --add-architecture i386" not in logged:
        raise Failure(f"the stand-ins did not see make test's list add i386: {logged}")
    print(f"deb target: make deb installs {' '.join(packages)} alone, builds the frei0r preset only, "
          "and adds no architecture")


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print(f"deb target: FAILED: {e}", file=sys.stderr)
        sys.exit(1)
