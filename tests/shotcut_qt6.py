#!/usr/bin/env python3
"""Shotcut's panel (editors/shotcut/tavrin/ui.qml) run by Qt 6's qmltestrunner, as Shotcut since
23.02 runs it: tests/editors/qt6/tst_shotcut_panel.qml loads it, chooses a preset and reads what
the panel set on the filter. Qt 6 still runs a handler whose signal's parameter is injected, and only
warns, so every warning Qt prints fails here too, whatever the test cases said.
Usage: tests/shotcut_qt6.py [QMLTESTRUNNER]"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TEST = os.path.join(ROOT, "tests", "editors", "qt6", "tst_shotcut_panel.qml")
SHOTCUT_CONTROLS = os.path.join(ROOT, "tests", "editors", "qml", "Shotcut")
QMLTESTRUNNER = "/usr/lib/qt6/bin/qmltestrunner"
# Qt's warnings: testlib's own lines for those inside a test function, and Qt's message format
# (a QML location, or Qt's category) for those outside one.
WARNING = re.compile(r"^(QWARN|QCRITICAL|QFATAL)\b|^(qrc|file):\S*:\d+(:\d+)?:? |^QML \w+|\bWarning: |\bnot declared\b|\bdeprecated\b")


def main():
    runner = sys.argv[1] if len(sys.argv) > 1 else QMLTESTRUNNER
    with tempfile.TemporaryDirectory() as work:
        # Shotcut's controls alone: the stand-ins of Qt's own modules beside them are for qmllint,
        # and here Qt's real QtQuick.Controls run the panel.
        imports = os.path.join(work, "imports")
        os.mkdir(imports)
        os.symlink(SHOTCUT_CONTROLS, os.path.join(imports, "Shotcut"))
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime, 0o700)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("QML", "QT_"))}
        env["XDG_RUNTIME_DIR"] = runtime
        done = subprocess.run([runner, "-platform", "offscreen", "-import", imports, "-input", TEST],
                              capture_output=True, text=True, env=env, cwd=work)
    output = done.stdout + done.stderr
    print(output, end="")
    warnings = [line for line in output.splitlines() if WARNING.search(line)]
    if done.returncode != 0 or warnings:
        sys.exit(f"shotcut qt6: FAILED: status {done.returncode}, {len(warnings)} warnings from Qt:\n" + "\n".join(warnings))
    if "tavrin: Shotcut panel loaded" not in output or "PASS   : qmltestrunner::ShotcutPanel::test_choosePreset()" not in output:
        sys.exit("shotcut qt6: FAILED: the panel's test case did not run")
    print(f"shotcut qt6: ui.qml loads under {runner} and takes a preset, with no warning")


if __name__ == "__main__":
    main()
