#!/usr/bin/env python3
"""The zip for Shotcut and Kdenlive on 64-bit Windows, and its install.cmd under wine64's cmd.

The zip, made twice by scripts/make-dist-windows-x64 into two folders, is the same bytes; its
SHA256SUMS holds; its editors' files are editors/'s. Then install.cmd, run from the unpacked zip in
the build tree's private Wine prefix against scratch folders laid out like each editor's install
(Shotcut's and Kdenlive's in the prefix's Program Files, and named ones elsewhere, with spaces and
parentheses in their paths): each file lands where the editor reads it, equal to the zip's; a second
install changes nothing; /uninstall takes out exactly those files and leaves the user's own; a
folder that holds no editor, or no editor at all, is one line on stderr and a failure.

This is Wine 8's cmd, not Windows' cmd.exe.
Usage: tests/windows_zip_test.py --win64 BUILD_DIR --work DIR   (WINEPREFIX and TAVRIN_WINE set)"""
import argparse
import getpass
import hashlib
import os
import shutil
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from frei0r_hosts import Failure, tree  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHOTCUT_FILES = ["meta.qml", "tables.js", "ui.qml"]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def install_cmd(folder, *args, fails=False):
    """Runs the unpacked zip's install.cmd under wine64's cmd; returns (stdout lines, stderr lines)."""
    done = subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), "cmd", "/c", "install.cmd", *args],
                          cwd=folder, capture_output=True, text=True, errors="replace", timeout=120)
    out = [line.rstrip("\r") for line in done.stdout.splitlines()]
    err = [line.rstrip("\r") for line in done.stderr.splitlines() if line.strip()]
    print(f"$ install.cmd {' '.join(args)}   (exit {done.returncode})")
    for line in out:
        print("  " + line)
    for line in err:
        print("  stderr: " + line)
    if (done.returncode != 0) != fails or (err and not fails):
        raise Failure(f"install.cmd {' '.join(args)} exited {done.returncode}" + (f", saying {err}" if err else ""))
    return out, err


def make_zip(win64, out):
    done = subprocess.run([os.path.join(ROOT, "scripts", "make-dist-windows-x64"), win64, "0", out],
                          env=dict(os.environ, SOURCE_DATE_EPOCH="315532800"), capture_output=True, text=True)
    if done.returncode != 0:
        raise Failure(f"make-dist-windows-x64: {done.stderr}")
    return os.path.join(out, "tavrin-0-windows-x64.zip")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--win64", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    prefix = os.environ["WINEPREFIX"]
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)

    # ---- The zip -----------------------------------------------------------------------------------
    first, second = make_zip(args.win64, os.path.join(args.work, "a")), make_zip(args.win64, os.path.join(args.work, "b-c"))
    if not same_file(first, second):
        raise Failure("two zips of the same inputs differ")
    # Unpacked where a browser's second download would land: spaces and parentheses in the path.
    with zipfile.ZipFile(first) as z:
        z.extractall(os.path.join(args.work, "My Downloads (1)"))
    top = os.path.join(args.work, "My Downloads (1)", "tavrin-0-windows-x64")
    expected_zip = ["LICENSE", "README.ja.md", "README.md", "SHA256SUMS", "install.cmd", "kdenlive/",
                    "kdenlive/frei0r_tavrin.xml", "readme.txt", "shotcut/", "shotcut/tavrin/"] + \
                   [f"shotcut/tavrin/{f}" for f in SHOTCUT_FILES] + ["tavrin.dll"]
    docs = [p for p in tree(top) if p.startswith("docs/")]
    if tree(top) != sorted(expected_zip + docs) or "docs/windows-editors.md" not in docs:
        raise Failure(f"the zip holds {tree(top)}")
    for line in open(os.path.join(top, "SHA256SUMS")):
        digest, name = line.split(None, 1)
        if hashlib.sha256(open(os.path.join(top, name.strip()), "rb").read()).hexdigest() != digest:
            raise Failure(f"SHA256SUMS: {name.strip()} does not match")
    sources = {"tavrin.dll": os.path.join(args.win64, "tavrin.dll"),
               "kdenlive/frei0r_tavrin.xml": os.path.join(ROOT, "editors", "kdenlive", "frei0r_tavrin.xml")}
    sources.update({f"shotcut/tavrin/{f}": os.path.join(ROOT, "editors", "shotcut", "tavrin", f) for f in SHOTCUT_FILES})
    for name, source in sources.items():
        if not same_file(os.path.join(top, name), source):
            raise Failure(f"the zip's {name} is not {source}")
    if b"\r\n" not in open(os.path.join(top, "install.cmd"), "rb").read():
        raise Failure("install.cmd has no CRLF line ends")
    print(f"windows zip: the same bytes twice ({hashlib.sha256(open(first, 'rb').read()).hexdigest()[:16]}...), "
          "SHA256SUMS holds, the editors' files are editors/'s")

    # ---- install.cmd against scratch installs ----------------------------------------------------
    programs = os.path.join(prefix, "drive_c", "Program Files")
    appdata = os.path.join(prefix, "drive_c", "users", getpass.getuser(), "AppData", "Roaming")
    shotcut, kdenlive = os.path.join(programs, "Shotcut"), os.path.join(programs, "kdenlive")
    effects = os.path.join(appdata, "kdenlive", "effects")
    for scratch in (shotcut, kdenlive, effects):
        shutil.rmtree(scratch, ignore_errors=True)
    try:
        # Without any editor: one line, a failure, nothing written.
        _, err = install_cmd(top, fails=True)
        if len(err) != 1 or "found neither Shotcut nor Kdenlive" not in err[0]:
            raise Failure(f"no editor: {err}")

        # Each editor's folder with something of its own in it.
        os.makedirs(os.path.join(shotcut, "share", "shotcut", "qml", "filters", "blur"))
        os.makedirs(os.path.join(shotcut, "lib", "frei0r-1"))
        open(os.path.join(shotcut, "lib", "frei0r-1", "blur.dll"), "w").close()
        os.makedirs(os.path.join(kdenlive, "bin"))
        os.makedirs(os.path.join(kdenlive, "lib", "frei0r-1"))
        open(os.path.join(kdenlive, "bin", "kdenlive.exe"), "w").close()
        os.makedirs(effects)
        open(os.path.join(effects, "mine.xml"), "w").close()
        before = {d: tree(d) for d in (shotcut, kdenlive, effects)}
        placed = {os.path.join(shotcut, "lib", "frei0r-1", "tavrin.dll"): sources["tavrin.dll"],
                  os.path.join(kdenlive, "lib", "frei0r-1", "tavrin.dll"): sources["tavrin.dll"],
                  os.path.join(effects, "frei0r_tavrin.xml"): sources["kdenlive/frei0r_tavrin.xml"]}
        placed.update({os.path.join(shotcut, "share", "shotcut", "qml", "filters", "tavrin", f):
                       sources[f"shotcut/tavrin/{f}"] for f in SHOTCUT_FILES})

        def check_installed(what):
            for target, source in placed.items():
                if not os.path.isfile(target) or not same_file(target, source):
                    raise Failure(f"{what}: {target} is not the zip's")
            added = sum(len(tree(d)) - len(before[d]) for d in before)
            if added != len(placed) + 1:  # the files and Shotcut's tavrin folder
                raise Failure(f"{what}: the folders now hold {[tree(d) for d in before]}")

        out, _ = install_cmd(top)
        if sum("copied" in line for line in out) != len(placed):
            raise Failure(f"install.cmd said: {out}")
        check_installed("install.cmd")
        install_cmd(top)
        check_installed("install.cmd a second time")
        install_cmd(top, "/uninstall")
        if {d: tree(d) for d in before} != before:
            raise Failure(f"/uninstall left {[tree(d) for d in before]}")
        out, _ = install_cmd(top, "/uninstall")
        if out.count("  nothing of Tavrin's there") != 2:
            raise Failure(f"/uninstall of nothing said: {out}")

        # Named folders, with spaces and parentheses, one given with a trailing backslash; a
        # file of the user's own in Tavrin's panel folder stays, and so does the folder.
        named = os.path.join(args.work, "My Apps (x86)")
        named_shotcut, named_kdenlive = os.path.join(named, "Shotcut 25"), os.path.join(named, "Kdenlive (portable)")
        os.makedirs(os.path.join(named_shotcut, "share", "shotcut", "qml", "filters", "tavrin"))
        open(os.path.join(named_shotcut, "share", "shotcut", "qml", "filters", "tavrin", "notes.txt"), "w").close()
        os.makedirs(os.path.join(named_kdenlive, "bin"))
        open(os.path.join(named_kdenlive, "bin", "kdenlive.exe"), "w").close()
        named_before = tree(named)
        install_cmd(top, windows_path(named_shotcut) + "\\", windows_path(named_kdenlive))
        wanted = sorted(named_before + [
            "Shotcut 25/lib/", "Shotcut 25/lib/frei0r-1/", "Shotcut 25/lib/frei0r-1/tavrin.dll",
            "Kdenlive (portable)/lib/", "Kdenlive (portable)/lib/frei0r-1/", "Kdenlive (portable)/lib/frei0r-1/tavrin.dll"] +
            [f"Shotcut 25/share/shotcut/qml/filters/tavrin/{f}" for f in SHOTCUT_FILES])
        if tree(named) != wanted:
            raise Failure(f"install.cmd FOLDER FOLDER wrote {sorted(set(tree(named)) - set(named_before))}")
        if not os.path.isfile(os.path.join(effects, "frei0r_tavrin.xml")):
            raise Failure("install.cmd KDENLIVE-FOLDER did not write Kdenlive's description")
        install_cmd(top, "/uninstall", windows_path(named_shotcut), windows_path(named_kdenlive))
        left = sorted(set(tree(named)) - set(named_before))
        if any(not p.endswith("/") for p in left) or set(named_before) - set(tree(named)) or tree(effects) != before[effects]:
            raise Failure(f"/uninstall FOLDER FOLDER left {left} and {tree(effects)}")

        # A folder with no editor in it: one line, a failure, nothing written.
        nothing = os.path.join(args.work, "nothing here")
        os.makedirs(nothing)
        _, err = install_cmd(top, windows_path(nothing), fails=True)
        if len(err) != 1 or "holds neither Shotcut" not in err[0] or tree(nothing):
            raise Failure(f"a folder without an editor: {err}, {tree(nothing)}")
        print("windows zip: install.cmd under wine64's cmd: the default and the named folders, "
              "/uninstall, and the errors")
    finally:
        for scratch in (shotcut, kdenlive, effects):
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print(f"windows zip: FAILED: {e}", file=sys.stderr)
        sys.exit(1)
