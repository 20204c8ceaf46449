#!/usr/bin/env python3
"""A host added by its one row in a scratch copy of the checkout: the fixture in tests/pipeline_host/
(a program that filters raw RGBA frames, and its test) goes into boundaries/rawrgba/ and
tests/rawrgba_test.py, its row into cmake/sources.cmake's TAVRIN_PIPELINE_HOSTS, and nothing else
changes. The frei0r preset then has its build and its three checks (no name of the editor's
records, the objects within their instruction sets, its test), which pass: its frames are
tavrin.so's, byte for byte.
Usage: tests/pipeline_hosts_test.py TAVRIN_SO WORK"""
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURE = os.path.join(ROOT, "tests", "pipeline_host")
ROW_AFTER = "  # host          builds    sources\n"
ROW = '  "rawrgba        program   main.cpp"\n'
CHECKS = ["rawrgba", "rawrgba_knows_no_record", "rawrgba_objects_within_their_instruction_sets"]
JOBS = "6"


def run(cmd, **kw):
    done = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if done.returncode != 0:
        sys.exit(f"pipeline hosts: FAILED: {' '.join(cmd)}: status {done.returncode}\n{done.stdout[-3000:]}{done.stderr[-3000:]}")
    return done.stdout


def main():
    tavrin_so, work = (os.path.abspath(a) for a in sys.argv[1:3])
    shutil.rmtree(work, ignore_errors=True)
    checkout = os.path.join(work, "checkout")
    for rel in run(["git", "-C", ROOT, "ls-files", "-co", "--exclude-standard"]).split("\n"):
        if rel and os.path.isfile(os.path.join(ROOT, rel)):
            os.makedirs(os.path.dirname(os.path.join(checkout, rel)), exist_ok=True)
            shutil.copy2(os.path.join(ROOT, rel), os.path.join(checkout, rel))
    host = os.path.join(checkout, "boundaries", "rawrgba")
    os.makedirs(host)
    shutil.copy(os.path.join(FIXTURE, "main.cpp"), host)
    with open(os.path.join(host, "README.md"), "w", encoding="utf-8") as f:
        f.write("# boundaries/rawrgba\n\nRaw RGBA frames through the frame pipeline. May include `pipeline/`, `core/` and `shared/`.\n")
    shutil.copy(os.path.join(FIXTURE, "rawrgba_test.py"), os.path.join(checkout, "tests"))
    sources = os.path.join(checkout, "cmake", "sources.cmake")
    text = open(sources, encoding="utf-8").read()
    if text.count(ROW_AFTER) != 1:
        sys.exit("pipeline hosts: FAILED: cmake/sources.cmake has no TAVRIN_PIPELINE_HOSTS heading to add the row under")
    open(sources, "w", encoding="utf-8").write(text.replace(ROW_AFTER, ROW_AFTER + ROW))

    run(["cmake", "--preset", "frei0r"], cwd=checkout)
    tree = os.path.join(checkout, "build", "frei0r")
    run(["cmake", "--build", tree, "-j", JOBS, "--target", "tavrin-rawrgba"])
    listed = run(["ctest", "--test-dir", tree, "-N", "-R", "^rawrgba"])
    found = sorted(re.findall(r"^\s*Test\s+#\d+: (\S+)$", listed, re.M))
    if found != CHECKS:
        sys.exit(f"pipeline hosts: FAILED: the row gave the tests {found}, not {CHECKS}")
    print(run(["ctest", "--test-dir", tree, "-R", "^rawrgba", "--output-on-failure"], env={**os.environ, "TAVRIN_SO": tavrin_so})
          .strip().split("\n")[-3])
    print(f"pipeline hosts: one row built tavrin-rawrgba and its checks {', '.join(CHECKS)}: they pass")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
