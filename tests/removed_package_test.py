#!/usr/bin/env python3
"""A project saved with Tavrin, rendered by melt where no tavrin.so is found (the package
removed): melt says so in one line, `[producer_xml] failed to load filter "frei0r.tavrin"`, and the
frame comes out as the same project's without the filter, as the documents say. With the build's
tavrin.so the same project's frame differs from that, which shows the filter is there to lose.
FREI0R_PATH names the folders MLT searches, and only those: an empty one stands for the package
gone, whatever this machine has installed.
Usage: tests/removed_package_test.py --plugin-dir FREI0R_BUILD --work DIR"""
import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from frei0r_hosts import Failure  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINE = '[producer_xml] failed to load filter "frei0r.tavrin"'
FILTER = ('<filter id="f"><property name="mlt_service">frei0r.tavrin</property>'
          '<property name="preset">4</property></filter>')


def project(path, with_filter):
    picture = os.path.join(ROOT, "samples", "chelsea.png")
    with open(path, "w") as f:
        f.write(f'''<?xml version="1.0" encoding="utf-8"?>
<mlt>
  <producer id="c" in="0" out="0"><property name="resource">{picture}</property></producer>
  <playlist id="p"><entry producer="c" in="0" out="0">{FILTER if with_filter else ""}</entry></playlist>
  <tractor id="t"><track producer="p"/></tractor>
</mlt>
''')


def render(work, name, frei0r_path):
    """The project NAME's one frame through melt, and what melt said about Tavrin."""
    out = os.path.join(work, f"{name}-{os.path.basename(frei0r_path)}.ppm")
    done = subprocess.run(["melt", os.path.join(work, name + ".mlt"), "-consumer", f"avformat:{out}", "vcodec=ppm",
                           "update=1"], env=dict(os.environ, HOME=work, FREI0R_PATH=frei0r_path),
                          capture_output=True, text=True, errors="replace", timeout=300)
    if done.returncode != 0 or not os.path.getsize(out):
        raise Failure(f"melt {name}.mlt with FREI0R_PATH={frei0r_path} exited {done.returncode}: {done.stderr[-2000:]}")
    said = sorted({line.strip() for line in done.stderr.replace("\r", "\n").splitlines() if "tavrin" in line})
    return open(out, "rb").read(), said


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plugin-dir", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    gone = os.path.join(work, "gone")
    os.makedirs(gone)
    project(os.path.join(work, "with.mlt"), True)
    project(os.path.join(work, "without.mlt"), False)

    plain, said = render(work, "without", gone)
    if said:
        raise Failure(f"melt spoke of Tavrin for a project without it: {said}")
    unfiltered, said = render(work, "with", gone)
    if said != [LINE] or unfiltered != plain:
        raise Failure(f"without tavrin.so, melt said {said}, and the frame is {'' if unfiltered == plain else 'not '}"
                      "the project's without the filter")
    filtered, said = render(work, "with", os.path.abspath(args.plugin_dir))
    if said or filtered == plain:
        raise Failure(f"with the build's tavrin.so, melt said {said} and the frame is the unfiltered one")
    print(f"removed package: melt says {LINE} and renders the project unfiltered; with tavrin.so it filters")


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print(f"removed package: FAILED: {e}", file=sys.stderr)
        sys.exit(1)
