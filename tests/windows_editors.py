"""Scratch installs of Shotcut and Kdenlive for Windows, as their installers lay them out, and the
files Tavrin puts into each: what the tests of install.cmd and of the setup share."""
import os
import subprocess

from frei0r_hosts import Failure

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHOTCUT_FILES = ["meta.qml", "tables.js", "ui.qml"]
SHOTCUT_PANEL = os.path.join("share", "shotcut", "qml", "filters", "tavrin")
KDENLIVE_EFFECTS = os.path.join("bin", "data", "kdenlive", "effects")
DLL = os.path.join("lib", "frei0r-1", "tavrin.dll")
VERSION = "0.0.0"


def make_dist(win64, out, version=VERSION):
    """scripts/make-dist-windows-x64 into OUT: (the zip, the setup)."""
    done = subprocess.run([os.path.join(ROOT, "scripts", "make-dist-windows-x64"), win64, version, out],
                          env=dict(os.environ, SOURCE_DATE_EPOCH="315532800"), capture_output=True, text=True)
    if done.returncode != 0:
        raise Failure(f"make-dist-windows-x64: {done.stderr}")
    name = os.path.join(out, f"tavrin-{version}-windows-x64")
    return name + ".zip", name + "-setup.exe"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def touch(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "w").close()


def lay_out(kind, folder):
    """An editor's folder as its installer leaves it, with a file of its own where Tavrin's go."""
    if kind == "shotcut":
        touch(os.path.join(folder, "shotcut.exe"))
        touch(os.path.join(folder, "share", "shotcut", "qml", "filters", "blur", "meta.qml"))
        touch(os.path.join(folder, "lib", "frei0r-1", "blur.dll"))
    else:
        touch(os.path.join(folder, "bin", "kdenlive.exe"))
        touch(os.path.join(folder, KDENLIVE_EFFECTS, "frei0r_blur.xml"))
        touch(os.path.join(folder, "lib", "frei0r-1", "blur.dll"))


def sources(win64):
    """Each of Tavrin's files by its path in the zip, and where the build keeps it."""
    out = {"tavrin.dll": os.path.join(win64, "tavrin.dll"),
           "kdenlive/frei0r_tavrin.xml": os.path.join(ROOT, "editors", "kdenlive", "frei0r_tavrin.xml")}
    out.update({f"shotcut/tavrin/{f}": os.path.join(ROOT, "editors", "shotcut", "tavrin", f) for f in SHOTCUT_FILES})
    return out


def placed(kind, folder, win64):
    """Where Tavrin's files go in the editor installed in FOLDER: {target: source}."""
    src = sources(win64)
    out = {os.path.join(folder, DLL): src["tavrin.dll"]}
    if kind == "shotcut":
        out.update({os.path.join(folder, SHOTCUT_PANEL, f): src[f"shotcut/tavrin/{f}"] for f in SHOTCUT_FILES})
    else:
        out[os.path.join(folder, KDENLIVE_EFFECTS, "frei0r_tavrin.xml")] = src["kdenlive/frei0r_tavrin.xml"]
    return out
