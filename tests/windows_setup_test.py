#!/usr/bin/env python3
"""The setup for Shotcut and Kdenlive on 64-bit Windows, under wine64 in a fresh prefix.

Shotcut is laid out in Program Files and registered for the machine as its Inno Setup does it
(Shotcut_is1, InstallLocation with a trailing backslash), Kdenlive in this user's Programs and
registered for this user as KDE Craft's NSIS setup does it (Kdenlive, a quoted UninstallString
and no InstallLocation). Then, each time with the folders' trees compared file by file:
- an older Tavrin's setup /S, then this one's over it: exactly the listed files, equal to the
  zip's, and Tavrin's uninstaller; one entry in Apps & features, with this DisplayVersion;
- the QuietUninstallString that entry registers: exactly those files go, the user's own stay;
- /SHOTCUT= (Shotcut left out), /KDENLIVE= a folder named with spaces and parentheses, /D= its
  own folder: only that Kdenlive, the uninstaller where /D= says; and uninstalled again;
- with Shotcut's mutex held (Shotcut running), or a kdenlive.exe running, /S waits and writes
  nothing until it ends;
- over an older Tavrin whose entry is this user's, an install for the machine leaves one entry;
- a named folder without its editor: exit status 2, nothing written.
Wine gives every program an administrator's rights, so the relaunch with them is not tried here.
Usage: tests/windows_setup_test.py --win64 BUILD_DIR --hold-mutex EXE --work DIR   (TAVRIN_WINE set)"""
import argparse
import getpass
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from frei0r_hosts import Failure, tree  # noqa: E402
from windows_editors import ROOT, lay_out, make_dist, placed, same_file, windows_path  # noqa: E402

UNINSTALL = r"Software\Microsoft\Windows\CurrentVersion\Uninstall"
ENTRY = UNINSTALL + r"\Tavrin"
SHOTCUT_MUTEX = "Meltytech Shotcut Running Mutex"


def wine(*args, check=True, **kwargs):
    done = subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), *args], capture_output=True, text=True,
                          errors="replace", timeout=300, **kwargs)
    if check and done.returncode != 0:
        raise Failure(f"{' '.join(args)} exited {done.returncode}: {done.stdout}{done.stderr}")
    return done


def wait_until(done, what):
    """An NSIS uninstaller runs on from a copy of itself after it has exited: waits for DONE()."""
    for _ in range(1500):
        if done():
            return
        time.sleep(0.2)
    raise Failure(f"{what} did not end")


def reg_values(root):
    """Tavrin's entry in ROOT (HKLM or HKCU), 64-bit view: {name: value}, {} where there is none."""
    done = wine("reg", "query", f"{root}\\{ENTRY}", "/reg:64", check=False)
    values = {}
    for line in done.stdout.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2] if len(parts) == 3 else ""
    return values


def register(root, name, value_name, value):
    wine("reg", "add", f"{root}\\{UNINSTALL}\\{name}", "/v", value_name, "/d", value, "/reg:64", "/f")


def setup(exe, *args, status=0):
    """Runs EXE with ARGS as cmd would hand them over: a switch's folder in quotes after its =."""
    run_line(" ".join([f'"{windows_path(exe)}"', *args]), status)


def run_line(line, status=0):
    """Runs the command LINE as cmd runs it, and checks its exit status."""
    batch = os.path.join(os.environ["WINEPREFIX"], "..", "run.cmd")
    with open(batch, "w", newline="\r\n") as f:
        f.write(f"@{line}\n")
    done = wine("cmd", "/c", windows_path(batch), check=False)
    if done.returncode != status:
        raise Failure(f"{line} exited {done.returncode}, not {status}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--win64", required=True)
    parser.add_argument("--hold-mutex", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    prefix = os.environ["WINEPREFIX"] = os.path.join(work, "wineprefix")
    if os.path.exists(work):
        subprocess.run(["wineserver", "-k"], check=False)
        shutil.rmtree(work)
    os.makedirs(work)
    try:
        run(args, work, prefix)
    finally:
        subprocess.run(["wineserver", "-k"], check=False)


def run(args, work, prefix):
    _, older = make_dist(args.win64, os.path.join(work, "older"), "0.0.1")
    _, current = make_dist(args.win64, os.path.join(work, "current"))
    wine("cmd", "/c", "exit")
    drive = os.path.join(prefix, "drive_c")
    user_programs = os.path.join(drive, "users", getpass.getuser(), "AppData", "Local", "Programs")
    shotcut, kdenlive = os.path.join(drive, "Program Files", "Shotcut"), os.path.join(user_programs, "Kdenlive")
    own = os.path.join(drive, "Program Files", "Tavrin")
    lay_out("shotcut", shotcut)
    lay_out("kdenlive", kdenlive)
    register("HKLM", "Shotcut_is1", "InstallLocation", "C:\\Program Files\\Shotcut\\")
    def c_path(path):
        return "C:" + windows_path(path)[len(windows_path(drive)):]
    register("HKCU", "Kdenlive", "UninstallString", f'"{c_path(kdenlive)}\\uninstall.exe"')
    before = {d: tree(d) for d in (shotcut, kdenlive)}
    files = {**placed("shotcut", shotcut, args.win64), **placed("kdenlive", kdenlive, args.win64)}

    def check_installed(what, version):
        for target, source in files.items():
            if not os.path.isfile(target) or not same_file(target, source):
                raise Failure(f"{what}: {target} is not the build's")
        new = sorted(os.path.join(d, p) for d in before for p in set(tree(d)) - set(before[d]) if not p.endswith("/"))
        if new != sorted(files) or tree(own) != ["uninstall.exe"]:
            raise Failure(f"{what}: the setup wrote {new} and {tree(own)}")
        machine, users = reg_values("HKLM"), reg_values("HKCU")
        if users or machine.get("DisplayVersion") != version or \
                machine.get("ShotcutFolder") != "C:\\Program Files\\Shotcut" or \
                machine.get("KdenliveFolder") != c_path(kdenlive):
            raise Failure(f"{what}: the entries are {machine} (machine) and {users} (user)")
        return machine

    setup(older, "/S")
    check_installed("the older setup", "0.0.1")
    setup(current, "/S")
    entry = check_installed("the setup over an older one", "0.0.0")
    print("windows setup: found Shotcut from its machine entry and Kdenlive from its user entry; over an older "
          "Tavrin, exactly the listed files and one entry")

    # The uninstaller Apps & features runs, as its entry names it.
    if entry["QuietUninstallString"] != '"C:\\Program Files\\Tavrin\\uninstall.exe" /S':
        raise Failure(f"QuietUninstallString is {entry['QuietUninstallString']}")

    def uninstall(folder):
        run_line(reg_values("HKLM")["QuietUninstallString"])
        wait_until(lambda: not os.path.exists(folder), "the uninstaller")
    uninstall(own)
    if {d: tree(d) for d in before} != before or os.path.exists(own) or reg_values("HKLM"):
        raise Failure(f"the uninstaller left {[tree(d) for d in before]}, {os.path.exists(own)}, {reg_values('HKLM')}")
    print("windows setup: the registered uninstaller took out exactly those files and its entry")

    # The switches: no Shotcut, a Kdenlive of the user's choosing, its own folder.
    named = os.path.join(work, "My Apps (x86)", "Kdenlive 24")
    lay_out("kdenlive", named)
    named_before = tree(named)
    mine = os.path.join(work, "Tavrin here")
    setup(current, "/S", "/SHOTCUT=", f'/KDENLIVE="{windows_path(named)}"', f"/D={windows_path(mine)}")
    wanted = sorted(os.path.relpath(t, named) for t in placed("kdenlive", named, args.win64))
    if sorted(set(tree(named)) - set(named_before)) != wanted or tree(mine) != ["uninstall.exe"] or \
            {d: tree(d) for d in before} != before:
        raise Failure(f"/SHOTCUT= /KDENLIVE= /D=: wrote {sorted(set(tree(named)) - set(named_before))}, {tree(mine)}")
    uninstall(mine)
    if tree(named) != named_before or os.path.exists(mine):
        raise Failure(f"uninstalling /KDENLIVE= left {tree(named)}")
    print("windows setup: /SHOTCUT= /KDENLIVE=FOLDER /D=FOLDER, and its uninstaller")

    # While Shotcut runs (its mutex held), or Kdenlive (its kdenlive.exe running, which Windows
    # keeps from being written), the setup waits, with nothing written; once it ends, it goes on.
    kdenlive_exe = os.path.join(kdenlive, "bin", "kdenlive.exe")
    shutil.copyfile(args.hold_mutex, kdenlive_exe)
    for what, program, mutex in (("Shotcut", args.hold_mutex, SHOTCUT_MUTEX),
                                 ("Kdenlive", kdenlive_exe, "Tavrin's test: Kdenlive runs")):
        ready, stop = os.path.join(work, f"ready-{what}"), os.path.join(work, f"stop-{what}")
        holder = subprocess.Popen([os.path.join(ROOT, "scripts", "wine-run"), program, mutex,
                                   windows_path(ready), windows_path(stop)])
        try:
            while not os.path.exists(ready):
                if holder.poll() is not None:
                    raise Failure(f"the stand-in for {what} exited {holder.returncode}")
                time.sleep(0.1)
            waiting = subprocess.Popen([os.path.join(ROOT, "scripts", "wine-run"), current, "/S"])
            time.sleep(3)
            if waiting.poll() is not None or {d: tree(d) for d in before} != before:
                raise Failure(f"the setup went on while {what} ran")
            open(stop, "w").close()
            if waiting.wait(timeout=300) != 0:
                raise Failure(f"the setup exited {waiting.returncode} once {what} ended")
        finally:
            open(stop, "w").close()
            holder.wait(timeout=60)
        check_installed(f"the setup after {what} ended", "0.0.0")
        uninstall(own)
    print("windows setup: waits while Shotcut or Kdenlive runs, then installs")

    # Over an older Tavrin installed for this user only (its entry the user's, its uninstaller in
    # the user's Programs), an install for the machine leaves one entry, the machine's.
    user_own = os.path.join(user_programs, "Tavrin")
    setup(older, "/S", f"/D={c_path(user_own)}")
    for name, value in reg_values("HKLM").items():
        if not name.startswith("No"):
            register("HKCU", "Tavrin", name, value)
    wine("reg", "delete", f"HKLM\\{ENTRY}", "/reg:64", "/f")
    setup(current, "/S")
    check_installed("the setup over an older one of this user's", "0.0.0")
    if os.path.exists(user_own):
        raise Failure(f"the older uninstaller stays: {tree(user_own)}")
    uninstall(own)
    print("windows setup: over an older Tavrin of this user's, one entry, the machine's")

    # A named folder that holds no such editor: refused, nothing written.
    setup(current, "/S", f'/SHOTCUT="{windows_path(named)}"', status=2)
    if tree(named) != named_before or reg_values("HKLM") or os.path.exists(own):
        raise Failure("a refused setup wrote something")
    print("windows setup: a folder without its editor is refused")


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print(f"windows setup: FAILED: {e}", file=sys.stderr)
        sys.exit(1)
