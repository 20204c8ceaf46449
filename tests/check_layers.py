#!/usr/bin/env python3
"""The layers, as the sources and the objects show them.

  check_layers.py includes          every #include "..." of the checkout against the layers' rules:
                                    a lower layer never includes a higher one, no boundary another
  check_layers.py records OBJECT... the objects built into a boundary name nothing of the editor's
                                    records: no symbol of theirs takes or holds one

Exits 1 naming each breach."""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LOWER = {"shared": set(), "core": {"shared"}, "pipeline": {"core", "shared"}}
# What the tools and the tests may reach besides their own: every layer, and the editor's records,
# which the stand-in host speaks; no other boundary.
OUTSIDE = {"shared", "core", "pipeline", "boundaries/editor"}

RECORD_NAMES = re.compile(r"\b(FilterTable|ProcInfo|HostFunctions|ThreadWorker|track_values|check_values)\b")


def layer(path):
    """The layer a checkout path belongs to: shared, core, pipeline, boundaries/X, tools/X, tests."""
    parts = path.split("/")
    if parts[0] in ("boundaries", "tools") and len(parts) > 2:
        return "/".join(parts[:2])
    return parts[0]


def allowed(source_layer, target_layer):
    if target_layer == source_layer:
        return True
    if source_layer in LOWER:
        return target_layer in LOWER[source_layer]
    if source_layer.startswith("boundaries/"):
        return target_layer in LOWER["pipeline"] | {"pipeline"}
    if source_layer.startswith("tools/"):
        return target_layer in OUTSIDE or target_layer.startswith("tools/") or target_layer == "tests"
    if source_layer == "tests":
        return True
    return False


def check_includes():
    files = subprocess.run(["git", "-C", ROOT, "ls-files", "*.cpp", "*.h"], capture_output=True, text=True,
                           check=True).stdout.split()
    breaches = []
    for path in files:
        source_layer = layer(path)
        if source_layer not in LOWER and not source_layer.startswith(("boundaries/", "tools/")) and source_layer != "tests":
            breaches.append(f"{path}: in no layer (core, pipeline, shared, boundaries/*, tools/*, tests)")
            continue
        with open(os.path.join(ROOT, path), encoding="utf-8") as f:
            for n, line in enumerate(f, 1):
                m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                if not m or "/" not in m.group(1) or m.group(1).startswith(".."):
                    continue
                target = m.group(1)
                if allowed(source_layer, layer(target)):
                    continue
                breaches.append(f"{path}:{n}: {source_layer} may not include {target}")
    return breaches


def check_records(objects, nm):
    breaches = []
    for obj in objects:
        out = subprocess.run([nm, "-C", obj], capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            if RECORD_NAMES.search(line):
                breaches.append(f"{os.path.relpath(obj)}: {line.strip()}")
    if not objects:
        breaches.append("no objects were given")
    return breaches


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "includes":
        breaches = check_includes()
    elif len(sys.argv) >= 4 and sys.argv[1] == "records":
        breaches = check_records(sys.argv[3:], sys.argv[2])
    else:
        sys.exit(__doc__)
    for b in breaches:
        print(f"check_layers: {b}", file=sys.stderr)
    if breaches:
        sys.exit(1)
    print(f"check_layers: {sys.argv[1]}: every one within its layer")


if __name__ == "__main__":
    main()
