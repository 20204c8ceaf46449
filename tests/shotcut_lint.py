#!/usr/bin/env python3
"""Shotcut's panel (editors/shotcut/tavrin/ui.qml) through Qt 6's qmllint, against the stand-ins
of the modules it imports (tests/editors/qml): Shotcut since 23.02 runs on Qt 6, which warns where
Qt 5's Shotcut 22.12 said nothing (a signal's parameter injected into its handler, above all).
Every warning fails, but those the panel cannot avoid and still load in Qt 5:
  - Shotcut's context properties (filter, producer), which no import declares;
  - the panel's own ids from inside a Repeater's delegate (Qt 5 has no bound components);
  - a delegate's properties read through Repeater.itemAt, which qmllint types as a bare Item;
  - this Qt 6.4's own gaps: its missing jsroot builtins and the Qt namespace's enums, which live in
    the QtQml module that Debian's qml6 packages here leave out.
Usage: tests/shotcut_lint.py [QMLLINT]"""
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PANEL = os.path.join(ROOT, "editors", "shotcut", "tavrin", "ui.qml")
STAND_INS = os.path.join(ROOT, "tests", "editors", "qml")
QMLLINT = "/usr/lib/qt6/bin/qmllint"
# Qt 6's own modules (QtQuick, the builtins), after the stand-ins: a module installed here, such as a
# real QtQuick.Controls, must not take a stand-in's place and change what is checked.
QT_QML = "/usr/lib/x86_64-linux-gnu/qt6/qml"
CONTEXT_PROPERTIES = {"filter", "producer"}
ARTEFACTS = [r"^Warnings occurred while importing base modules:$", r"^Failed to find the following builtins: jsroot\.qmltypes",
             r'^Property "(Align\w+|TabFocusReason)" not found on type "Qt"$']


def excused(warning, lines, ids):
    message = warning["message"]
    if any(re.search(pattern, message) for pattern in ARTEFACTS):
        return True
    if "line" not in warning:
        return False
    line = lines[warning["line"] - 1]
    name = line[warning["column"] - 1:warning["column"] - 1 + warning["length"]]
    if message == "Unqualified access":
        # A handler's injected parameter is an unqualified access too, with a hint saying so.
        hinted = any("handling a signal" in s.get("message", "") for s in warning.get("suggestions", []))
        return not hinted and (name in CONTEXT_PROPERTIES or name in ids)
    return bool(re.match(r'^Property "\w+" not found on type "QQuickItem"$', message)) and ".itemAt(" in line


def main():
    qmllint = sys.argv[1] if len(sys.argv) > 1 else QMLLINT
    source = open(PANEL, encoding="utf-8").read()
    lines, ids = source.split("\n"), set(re.findall(r"^\s*id: (\w+)$", source, re.M))
    done = subprocess.run([qmllint, "--bare", "--json", "-", "-I", STAND_INS, "-I", QT_QML, PANEL], capture_output=True, text=True,
                          cwd=os.path.dirname(PANEL))
    try:
        warnings = [w for f in json.loads(done.stdout)["files"] for w in f["warnings"]]
    except (ValueError, KeyError):
        sys.exit(f"shotcut lint: FAILED: qmllint gave no report (status {done.returncode}): {done.stderr.strip()}")
    left = [w for w in warnings if not excused(w, lines, ids)]
    for w in left:
        hints = "; ".join(s["message"].strip() for s in w.get("suggestions", []))
        print(f"ui.qml:{w.get('line', '?')}:{w.get('column', '?')}: {w['message']}" + (f" ({hints})" if hints else ""))
    if left:
        sys.exit(f"shotcut lint: FAILED: {len(left)} warnings from qmllint on ui.qml")
    print(f"shotcut lint: ui.qml is clean under {qmllint} ({len(warnings)} warnings excused as above)")


if __name__ == "__main__":
    main()
