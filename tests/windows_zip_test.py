#!/usr/bin/env python3
"""The zip for Shotcut and Kdenlive on 64-bit Windows, and its install.cmd under wine64's cmd.

The zip, made twice by scripts/make-dist-windows-x64 into two folders, is the same bytes; its
SHA256SUMS holds; its editors' files are editors/'s. Then install.cmd, run from the unpacked zip in
the build tree's private Wine prefix against scratch folders laid out like each editor's install:
found in Program Files and in this user's %LOCALAPPDATA%\Programs with no folder named, and named
ones whose paths hold & ^ ! ( ) and spaces, with no error line; each file lands where that install
reads it, equal to the zip's, an earlier install.cmd's description in %APPDATA% goes, and a
second install changes nothing; an install that cannot write every target, or that misses a file
beside it, is one line on stderr and changes nothing; /uninstall takes out exactly those files,
leaves the user's own and another Kdenlive's, and names what it could not remove.

This is Wine 8's cmd, not Windows' cmd.exe: Wine's drops a % from every argument and variable it
expands, so a folder named with % is not tried here.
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
from windows_editors import (ROOT, SHOTCUT_FILES, SHOTCUT_PANEL, DLL, KDENLIVE_EFFECTS, VERSION, lay_out,  # noqa: E402
                             make_dist, placed, same_file, sources, touch, windows_path)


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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--win64", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)

    # ---- The zip -----------------------------------------------------------------------------------
    first, second = make_dist(args.win64, os.path.join(args.work, "a")), make_dist(args.win64, os.path.join(args.work, "b-c"))
    for a, b in zip(first, second):
        if not same_file(a, b):
            raise Failure(f"two runs of the same inputs give two {os.path.basename(a)}")
    first = first[0]
    # Unpacked where a browser's second download would land: spaces and parentheses in the path.
    with zipfile.ZipFile(first) as z:
        z.extractall(os.path.join(args.work, "My Downloads (1)"))
    top = os.path.join(args.work, "My Downloads (1)", f"tavrin-{VERSION}-windows-x64")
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
    for name, source in sources(args.win64).items():
        if not same_file(os.path.join(top, name), source):
            raise Failure(f"the zip's {name} is not {source}")
    if b"\r\n" not in open(os.path.join(top, "install.cmd"), "rb").read():
        raise Failure("install.cmd has no CRLF line ends")
    print(f"windows zip: the zip and the setup the same bytes twice ({hashlib.sha256(open(first, 'rb').read()).hexdigest()[:16]}...), "
          "SHA256SUMS holds, the editors' files are editors/'s")

    install_cmd_cases(top, args.win64, args.work, os.environ["WINEPREFIX"])


def check_placed(what, files):
    for target, source in files.items():
        if not os.path.isfile(target) or not same_file(target, source):
            raise Failure(f"{what}: {target} is not the zip's")


def snapshot(*folders):
    return {d: tree(d) for d in folders}


def install_cmd_cases(top, win64, work, prefix):
    user = os.path.join(prefix, "drive_c", "users", getpass.getuser())
    programs = os.path.join(prefix, "drive_c", "Program Files")
    user_programs = os.path.join(user, "AppData", "Local", "Programs")
    old_effects = os.path.join(user, "AppData", "Roaming", "kdenlive", "effects")
    scratch = [os.path.join(programs, "Shotcut"), os.path.join(programs, "kdenlive"),
               os.path.join(user_programs, "Shotcut"), os.path.join(user_programs, "Kdenlive"), old_effects]
    for folder in scratch:
        shutil.rmtree(folder, ignore_errors=True)
    try:
        # Without any editor: one line, a failure, nothing written.
        _, err = install_cmd(top, fails=True)
        if len(err) != 1 or "found neither Shotcut nor Kdenlive" not in err[0]:
            raise Failure(f"no editor: {err}")

        # The default folders: Shotcut for all users, Kdenlive for this user only (its installer's
        # per-user folder); an earlier install.cmd's description in this user's %APPDATA%.
        shotcut, kdenlive = scratch[0], scratch[3]
        lay_out("shotcut", shotcut)
        lay_out("kdenlive", kdenlive)
        touch(os.path.join(old_effects, "frei0r_tavrin.xml"))
        touch(os.path.join(old_effects, "mine.xml"))
        before = snapshot(shotcut, kdenlive)
        files = {**placed("shotcut", shotcut, win64), **placed("kdenlive", kdenlive, win64)}
        out, _ = install_cmd(top)
        if sum("copied" in line for line in out) != len(files) or \
                not any(line.startswith("Kdenlive in C:\\") and line.endswith("\\AppData\\Local\\Programs\\Kdenlive:") for line in out):
            raise Failure(f"install.cmd said: {out}")
        check_placed("install.cmd", files)
        if tree(old_effects) != ["mine.xml"]:
            raise Failure(f"the earlier description in %APPDATA% stays: {tree(old_effects)}")

        def only_tavrin(what):
            added = sum(len(tree(d)) - len(before[d]) for d in before)
            if added != len(files) + 1:  # the files and Shotcut's tavrin folder
                raise Failure(f"{what}: the folders now hold {snapshot(*before)}")
        only_tavrin("install.cmd")
        install_cmd(top)
        check_placed("install.cmd a second time", files)
        only_tavrin("install.cmd a second time")
        install_cmd(top, "/uninstall")
        if snapshot(*before) != before:
            raise Failure(f"/uninstall left {snapshot(*before)}")
        out, _ = install_cmd(top, "/uninstall")
        if out.count("  nothing of Tavrin's there") != 2:
            raise Failure(f"/uninstall of nothing said: {out}")

        # Named folders whose names cmd would take for commands: & ^ ! ( ) and spaces, one given
        # with a trailing backslash; two Kdenlives, each with its own description.
        named = os.path.join(work, "R&D (x86)")
        editors = {"shotcut": os.path.join(named, "Shotcut ^25!"), "kdenlive": os.path.join(named, "Kdenlive (portable) & co"),
                   "kdenlive2": os.path.join(named, "Kdenlive 2")}
        for kind, folder in editors.items():
            lay_out(kind.rstrip("2"), folder)
        touch(os.path.join(editors["shotcut"], SHOTCUT_PANEL, "notes.txt"))
        named_before = tree(named)
        files = {t: s for kind, folder in editors.items() for t, s in placed(kind.rstrip("2"), folder, win64).items()}
        out, _ = install_cmd(top, windows_path(editors["shotcut"]) + "\\", *map(windows_path, list(editors.values())[1:]))
        for folder in editors.values():
            if not any(line.endswith(f" in {windows_path(folder)}:") for line in out):
                raise Failure(f"install.cmd does not name {windows_path(folder)}: {out}")
        check_placed("install.cmd FOLDER...", files)
        # Every folder was there: the files are all that is new.
        if tree(named) != sorted(named_before + [os.path.relpath(t, named) for t in files]):
            raise Failure(f"install.cmd FOLDER... wrote {sorted(set(tree(named)) - set(named_before))}")
        # One Kdenlive's uninstall leaves the other's DLL and description.
        install_cmd(top, "/uninstall", windows_path(editors["kdenlive"]))
        check_placed("another Kdenlive's uninstall", placed("kdenlive", editors["kdenlive2"], win64))
        install_cmd(top, "/uninstall", windows_path(editors["shotcut"]), windows_path(editors["kdenlive2"]))
        left = sorted(set(tree(named)) - set(named_before))
        if any(not p.endswith("/") for p in left) or set(named_before) - set(tree(named)):
            raise Failure(f"/uninstall FOLDER... left {left}")

        # All or nothing: with one target that cannot be written (a file where Kdenlive's data
        # folder would be: root may write anywhere, but not there), one line names it, and the
        # Shotcut beside it is left as it was too.
        blocked = os.path.join(work, "blocked")
        shutil.rmtree(blocked, ignore_errors=True)
        lay_out("shotcut", os.path.join(blocked, "Shotcut"))
        lay_out("kdenlive", os.path.join(blocked, "Kdenlive"))
        shutil.rmtree(os.path.join(blocked, "Kdenlive", "bin", "data"))
        touch(os.path.join(blocked, "Kdenlive", "bin", "data"))
        blocked_before = tree(blocked)
        _, err = install_cmd(top, windows_path(os.path.join(blocked, "Shotcut")), windows_path(os.path.join(blocked, "Kdenlive")), fails=True)
        effects = windows_path(os.path.join(blocked, "Kdenlive", KDENLIVE_EFFECTS))
        if len(err) != 1 or f"cannot write {effects} " not in err[0] or "nothing was copied" not in err[0] or tree(blocked) != blocked_before:
            raise Failure(f"a refused install: {err}, and the folders hold {sorted(set(tree(blocked)) - set(blocked_before))}")
        # A folder without the rights to write it, as Program Files is without an administrator's
        # prompt (root may write anywhere: then only the case above is tried).
        if os.geteuid() != 0:
            shotcut_lib = os.path.join(blocked, "Shotcut", "lib", "frei0r-1")
            os.chmod(shotcut_lib, 0o555)
            try:
                _, err = install_cmd(top, windows_path(os.path.join(blocked, "Shotcut")), fails=True)
            finally:
                os.chmod(shotcut_lib, 0o755)
            if len(err) != 1 or f"cannot write {windows_path(shotcut_lib)} " not in err[0] or tree(blocked) != blocked_before:
                raise Failure(f"an install without the rights to a folder: {err}")
        # A file missing beside install.cmd: one line names it, nothing copied.
        partial = os.path.join(work, "partial")
        shutil.rmtree(partial, ignore_errors=True)
        shutil.copytree(top, partial)
        os.remove(os.path.join(partial, "shotcut", "tavrin", "ui.qml"))
        shutil.rmtree(os.path.join(blocked, "Kdenlive"))
        blocked_before = tree(blocked)
        _, err = install_cmd(partial, windows_path(os.path.join(blocked, "Shotcut")), fails=True)
        if len(err) != 1 or "missing beside install.cmd: shotcut\\tavrin\\ui.qml:" not in err[0] or tree(blocked) != blocked_before:
            raise Failure(f"a file missing beside install.cmd: {err}")

        # An uninstall that cannot remove a file names it and fails; what it could remove goes. A
        # folder named tavrin.dll (which del would empty) stands for a file Windows keeps.
        shotcut = os.path.join(blocked, "Shotcut")
        install_cmd(top, windows_path(shotcut))
        os.remove(os.path.join(shotcut, DLL))
        touch(os.path.join(shotcut, DLL, "keep.txt"))
        out, err = install_cmd(top, "/uninstall", windows_path(shotcut), fails=True)
        if len(err) != 1 or f"could not remove {windows_path(os.path.join(shotcut, DLL))} " not in err[0] or \
                not os.path.isfile(os.path.join(shotcut, DLL, "keep.txt")) or os.path.exists(os.path.join(shotcut, SHOTCUT_PANEL)):
            raise Failure(f"an uninstall that cannot remove a file: {out}, {err}")

        # A folder with no editor in it: one line, a failure, nothing written.
        nothing = os.path.join(work, "nothing here")
        os.makedirs(nothing)
        _, err = install_cmd(top, windows_path(nothing), fails=True)
        if len(err) != 1 or "holds neither Shotcut" not in err[0] or tree(nothing):
            raise Failure(f"a folder without an editor: {err}, {tree(nothing)}")
        print("windows zip: install.cmd under wine64's cmd: the default folders (for all users and for this one), "
              "named ones with & ^ ! ( ), two Kdenlives, /uninstall, all or nothing, and the errors")
    finally:
        for folder in scratch:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print(f"windows zip: FAILED: {e}", file=sys.stderr)
        sys.exit(1)
