#!/usr/bin/env python3
"""The Linux editors' descriptions of frei0r.tavrin, the install script, and the editors' own projects.

  descriptions  editors/ is what editors/generate writes; Kdenlive's XML is well-formed; both panels
                name the parameters as the built tavrin.so's f0r_get_param_info does, offer only
                values it takes without a word (each list entry, each default, each preset row the
                Shotcut grid writes, both ends of every number box), and default to its defaults
  install       scripts/install-linux into a fresh home: the files land, --uninstall leaves
                nothing; an unwritable folder gives one error and changes nothing; the Shotcut
                folder only with --shotcut; a portable Shotcut's tree with --shotcut-portable
  kdenlive      the project Kdenlive 22.12 saved (tests/editors/kdenlive-22.12.kdenlive: preset 4 on
                one clip, a free kernel on Y alone on the other), rendered under Xvfb as Kdenlive
                renders it (by melt, and by kdenlive_render with the consumer Kdenlive adds), equals
                `tavrin-host apply` frame for frame; the saved filters hold the values as set
  shotcut       the same for the project Shotcut 22.12 saved (tests/editors/shotcut-22.12.mlt);
                both also for a project of each with the amount keyframed, linear and smooth, each
                frame against the reference model at the amount MLT interpolates for it
  pitivi        the project Pitivi 2022.06 saved with the amount keyframed (linear and cubic),
                rendered by ges-launch-1.0, each frame against the reference model at the amount
                GStreamer gives the element
  desktop       Kdenlive and a scratch copy of Shotcut under Xvfb, each with a fresh home: Kdenlive
                counts all of Tavrin's parameters, Shotcut's log has the panel's line; bad values
                typed into Kdenlive's panel are reported once each and leave it running; a
                screenshot of each panel (make try-editors); with --installed, the package's files
                and the system's Shotcut, nothing installed by the test

The editors' clips are 450 wide: neither editor keeps an odd width.
Usage: tests/editors_test.py CHECK --plugin-dir DIR [--win32 BUILD_DIR] --work DIR [--shots DIR]"""
import argparse
import ctypes
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editors_lock import editors_lock  # noqa: E402
from frei0r_hosts import (QUIET, SAMPLE, Failure, check_plugin_quiet, compare, gst_env, melt_render,  # noqa: E402
                          reference_frames, rgba_of, run, run_check, tavrin_host_frame, tree)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EDITORS = os.path.join(ROOT, "editors")
FIXTURES = os.path.join(ROOT, "tests", "editors")
KDENLIVE_XML = os.path.join(EDITORS, "kdenlive", "frei0r_tavrin.xml")
DESCRIPTION = os.path.join(ROOT, "pipeline", "description.json")
SHOTCUT_DIR = os.path.join(EDITORS, "shotcut", "tavrin")
WIDTH, HEIGHT, CLIP_FRAMES = 450, 300, 125

# What each editor's project holds, frame by frame: (frame to render, the filter's saved values,
# the same as tavrin-host's options).
PRESET_4 = ({"preset": "4", "chroma": "1"}, ["--preset", "4"])
FREE_Y = ({"preset": "", "kernel": "1 -2 3 0 5 0 -1 2 1", "divisor": "auto", "chroma": "0"},
          ["--kernel", "1,-2,3,0,5,0,-1,2,1", "--no-cbcr"])
PROJECTS = {
    "kdenlive": ("kdenlive-22.12.kdenlive", [(2, *PRESET_4), (360, *FREE_Y)]),
    "shotcut": ("shotcut-22.12.mlt", [(2, *PRESET_4), (130, *FREE_Y)]),
}
# The same two clips with the amount keyframed over their first 25 frames, 0% -> 100% -> 0%:
# linear on the first clip, smooth on the second (which overshoots to 112.5%); each saved by its
# editor. (The first frame of each clip on the timeline, the reference model's settings.)
KEYFRAMED = {
    "kdenlive": ("kdenlive-22.12-keyframes.kdenlive", [(0, PRESET_4[0]), (354, FREE_Y[0])]),
    "shotcut": ("shotcut-22.12-keyframes.mlt", [(0, PRESET_4[0]), (125, FREE_Y[0])]),
}
KEYFRAMED_FRAMES, FPS = 25, 25
# Pitivi 2022.06's project of the picture, two clips of a second each, the amount keyframed on
# each: linear (0 -> 1 -> 0), and cubic, which GStreamer's binding holds to 0..1. (The reference
# model's settings of each clip, in order.)
PITIVI_PROJECT = ("pitivi-2022.06-keyframes.xges", [PRESET_4[0], FREE_Y[0]])


# --- tavrin.so through ctypes, as a frei0r host sees it -------------------------------------------

class ParamInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("type", ctypes.c_int), ("explanation", ctypes.c_char_p)]


class PluginInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("author", ctypes.c_char_p), ("plugin_type", ctypes.c_int),
                ("color_model", ctypes.c_int), ("frei0r_version", ctypes.c_int), ("major_version", ctypes.c_int),
                ("minor_version", ctypes.c_int), ("num_params", ctypes.c_int), ("explanation", ctypes.c_char_p)]


F0R_PARAM_BOOL, F0R_PARAM_DOUBLE, F0R_PARAM_STRING = 0, 1, 4


class Plugin:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.f0r_init()
        self.lib.f0r_construct.restype = ctypes.c_void_p
        self.lib.f0r_construct.argtypes = [ctypes.c_uint, ctypes.c_uint]
        self.lib.f0r_destruct.argtypes = [ctypes.c_void_p]
        self.lib.f0r_set_param_value.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
        self.lib.f0r_get_param_value.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
        info = PluginInfo()
        self.lib.f0r_get_plugin_info(ctypes.byref(info))
        self.params = []
        for i in range(info.num_params):
            p = ParamInfo()
            self.lib.f0r_get_param_info(ctypes.byref(p), i)
            self.params.append((p.name.decode(), p.type))
        self.instance = self.lib.f0r_construct(WIDTH, HEIGHT)

    def index(self, name):
        return [n for n, _ in self.params].index(name)

    def get(self, name):
        i = self.index(name)
        if self.params[i][1] == F0R_PARAM_STRING:
            text = ctypes.c_char_p()
            self.lib.f0r_get_param_value(self.instance, ctypes.byref(text), i)
            return text.value.decode()
        value = ctypes.c_double()
        self.lib.f0r_get_param_value(self.instance, ctypes.byref(value), i)
        return value.value

    def set(self, name, value):
        i = self.index(name)
        if self.params[i][1] == F0R_PARAM_STRING:
            text = ctypes.c_char_p(str(value).encode())
            self.lib.f0r_set_param_value(self.instance, ctypes.byref(text), i)
        else:
            self.lib.f0r_set_param_value(self.instance, ctypes.byref(ctypes.c_double(float(value))), i)

    def complaints(self, settings):
        """The lines the plug-in writes on stderr while taking each (name, value) in turn."""
        with tempfile.TemporaryFile() as err:
            sys.stderr.flush()
            saved = os.dup(2)
            os.dup2(err.fileno(), 2)
            try:
                for name, value in settings:
                    self.set(name, value)
            finally:
                os.dup2(saved, 2)
                os.close(saved)
            err.seek(0)
            return [l for l in err.read().decode(errors="replace").splitlines() if l.startswith("tavrin:")]


# --- the descriptions -----------------------------------------------------------------------------

def kdenlive_parameters():
    try:
        effect = ET.parse(KDENLIVE_XML).getroot()
    except ET.ParseError as e:
        raise Failure(f"{KDENLIVE_XML} is not well-formed XML: {e}")
    if effect.get("tag") != "frei0r.tavrin":
        raise Failure(f"{KDENLIVE_XML}: the effect's tag is {effect.get('tag')!r}, not frei0r.tavrin")
    params = {}
    for p in effect.iter("parameter"):
        offered = p.get("paramlist").split(";") if p.get("type") == "list" else []
        labels = (p.findtext("paramlistdisplay") or "").split(",") if offered else []
        if offered and len(labels) != len(offered):
            raise Failure(f"Kdenlive's {p.get('name')}: {len(offered)} values, {len(labels)} labels")
        params[p.get("name")] = {"type": p.get("type"), "default": p.get("default"), "offered": offered,
                                 "range": [p.get(k) for k in ("min", "max", "factor")],
                                 "labels": labels, "label": p.findtext("name") or "", "comment": p.findtext("comment") or ""}
    return params


def js_value(source, name):
    m = re.search(r"^var " + name + r" = (.*?);$", source, re.M | re.S)
    if not m:
        raise Failure(f"tables.js has no {name}")
    text = m.group(1).replace("'", '"')
    text = re.sub(r"(\{|, )(\w+):", r'\1"\2":', text)
    return json.loads(re.sub(r",\s*\]", "]", text))


def shotcut_description():
    tables = open(os.path.join(SHOTCUT_DIR, "tables.js"), encoding="utf-8").read()
    ui = open(os.path.join(SHOTCUT_DIR, "ui.qml"), encoding="utf-8").read()
    meta = open(os.path.join(SHOTCUT_DIR, "meta.qml"), encoding="utf-8").read()
    if "mlt_service: 'frei0r.tavrin'" not in meta or "qml: 'ui.qml'" not in meta:
        raise Failure("shotcut/tavrin/meta.qml does not name frei0r.tavrin and ui.qml")
    if "property var parameterNames: Tables.parameterNames" not in ui:
        raise Failure("shotcut/tavrin/ui.qml does not take its parameters' names from tables.js")
    keyframed = re.search(r"simpleProperties: \[(.*?)\]", meta)
    curves = re.findall(r"property: '(\w+)'\s+isCurve: true\s+minimum: (\S+)\s+maximum: (\S+)", meta)
    return {"names": js_value(tables, "parameterNames"), "defaults": js_value(tables, "defaults"),
            "keyframed": re.findall(r"'(\w+)'", keyframed.group(1)) if keyframed else [],
            "curves": {n: [float(lo), float(hi)] for n, lo, hi in curves},
            "rows": js_value(tables, "presetRows"), "entries": js_value(tables, "presetEntries"),
            "coefficients": js_value(tables, "coefficientRange"), "divisors": js_value(tables, "divisorRange"),
            "set_names": set(re.findall(r"filter\.set\('(\w+)'", ui))}


def check_descriptions(args):
    generated = os.path.join(args.work, "generated")
    run([sys.executable, os.path.join(EDITORS, "generate"), generated], what="editors/generate")
    for top, _, files in os.walk(generated):
        for f in files:
            rel = os.path.relpath(os.path.join(top, f), generated)
            if open(os.path.join(top, f), "rb").read() != open(os.path.join(ROOT, rel), "rb").read():
                raise Failure(f"{rel} is not what editors/generate writes: run editors/generate")
    print("editors: editors/ is what editors/generate writes from pipeline/description.json")

    plugin = Plugin(os.path.join(args.plugin_dir, "tavrin.so"))
    names = [n for n, _ in plugin.params]
    kinds = {n: t for n, t in plugin.params}
    kdenlive, shotcut = kdenlive_parameters(), shotcut_description()
    if list(kdenlive) != names:
        raise Failure(f"Kdenlive's description names {list(kdenlive)}, the plug-in {names}")
    if shotcut["names"] != names or not shotcut["set_names"] <= set(names):
        raise Failure(f"Shotcut's panel names {shotcut['names']} and sets {sorted(shotcut['set_names'])}, "
                      f"the plug-in has {names}")
    for name, p in kdenlive.items():
        if (p["type"] == "bool") != (kinds[name] == F0R_PARAM_BOOL):
            raise Failure(f"Kdenlive's {name} is a {p['type']}, the plug-in's is frei0r type {kinds[name]}")
    # Every number is keyframable, over the whole range of a frei0r double: Kdenlive's animated
    # type, shown times its factor; Shotcut's curve in the Keyframes panel.
    numbers = [n for n in names if kinds[n] == F0R_PARAM_DOUBLE]
    for name in numbers:
        lo, hi, factor = (float(v) for v in kdenlive[name]["range"])
        if kdenlive[name]["type"] != "animated" or [lo / factor, hi / factor] != [0, 1]:
            raise Failure(f"Kdenlive's {name} is {kdenlive[name]['type']} over {lo}..{hi} / {factor}, not animated over 0..1")
    if shotcut["keyframed"] != numbers or set(shotcut["curves"]) != set(numbers) or \
            any(r != [0, 1] for r in shotcut["curves"].values()):
        raise Failure(f"Shotcut's keyframes are {shotcut['keyframed']} with curves {shotcut['curves']}, "
                      f"not {numbers} over 0..1")
    print(f"editors: keyframable in both panels over 0..1: {' '.join(numbers)}")
    print(f"editors: both panels name the plug-in's parameters: {' '.join(names)}")

    # Defaults: the plug-in's own, before anything is set.
    for name in names:
        actual = plugin.get(name)
        for editor, default in (("Kdenlive", kdenlive[name]["default"]), ("Shotcut", shotcut["defaults"][name])):
            same = default == actual if kinds[name] == F0R_PARAM_STRING else float(default) == actual
            if not same:
                raise Failure(f"{editor}'s default for {name} is {default!r}, the plug-in's {actual!r}")
    print("editors: both panels' defaults are the plug-in's")

    # Kdenlive shows the kernel's field whatever the preset: its label and comment name the preset
    # list's entry that lets it apply.
    none = kdenlive["preset"]["labels"][kdenlive["preset"]["offered"].index("")]
    kernel = kdenlive["kernel"]
    if f"preset {none}" not in kernel["label"] or "preset overrides" not in kernel["comment"]:
        raise Failure(f"Kdenlive's kernel ({kernel['label']!r}, {kernel['comment']!r}) does not say that a preset "
                      f"overrides it and that {none!r} lets it apply")
    print(f"editors: Kdenlive's kernel says that a preset overrides it and {none!r} lets it apply")

    # Every value the panels can write, each taken without a word.
    lo, hi = shotcut["coefficients"]
    offered = [("preset", v) for v in kdenlive["preset"]["offered"]]
    offered += [(n, p["default"]) for n, p in kdenlive.items()]
    offered += [("preset", str(n)) for n in range(len(shotcut["rows"]))] + [("preset", "")]
    offered += [("kernel", " ".join(map(str, row[:9]))) for row in shotcut["rows"]]
    offered += [("divisor", str(row[9])) for row in shotcut["rows"]]
    offered += [("kernel", " ".join([str(lo)] * 9)), ("kernel", " ".join([str(hi)] * 9))]
    offered += [("divisor", str(d)) for d in shotcut["divisors"]] + [("divisor", "auto")]
    offered += [(n, v) for n in ("y", "chroma", "vector") for v in (0, 1)] + [("amount", v) for v in (0, 1)]
    presets = len(json.load(open(DESCRIPTION, encoding="utf-8"))["presets"])
    if len(kdenlive["preset"]["offered"]) != len(shotcut["entries"]) or len(shotcut["rows"]) != presets:
        raise Failure(f"the two preset lists differ in length, or do not hold the description's {presets} presets")
    lines = plugin.complaints(offered)
    if lines:
        raise Failure(f"the plug-in refused a value a panel offers: {lines[0]}")
    # The capture itself: a value the plug-in must refuse is heard.
    if len(plugin.complaints([("kernel", "1 2 3")])) != 1:
        raise Failure("a refused kernel printed no line: the capture of the plug-in's stderr is broken")
    print(f"editors: all {len(offered)} values the panels offer are taken without a warning")


# --- the install script ---------------------------------------------------------------------------

def as_nobody(cmd):
    """Root may write anywhere: the unwritable case runs as an ordinary user where there is one."""
    if os.geteuid() != 0:
        return cmd
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + cmd


def install_linux(home, *options, env_extra=None, user=False, expect_fail=False, script=None):
    env = dict(os.environ, HOME=home)
    env.pop("XDG_DATA_HOME", None)
    env.update(env_extra or {})
    cmd = [script or os.path.join(ROOT, "scripts", "install-linux"), *options]
    done = subprocess.run(as_nobody(cmd) if user else cmd, capture_output=True, env=env, text=True)
    if (done.returncode != 0) != expect_fail:
        raise Failure(f"install-linux {' '.join(options)}: status {done.returncode}: {done.stderr.strip()}")
    return done


def check_install(args):
    so = os.path.join(args.plugin_dir, "tavrin.so")
    built = os.path.join(ROOT, "build", "frei0r", "tavrin.so")
    if os.path.realpath(os.path.dirname(so)) != os.path.realpath(os.path.dirname(built)):
        raise Failure(f"install-linux installs {built}; this test was given {so}")
    home = os.path.join(args.work, "home")
    os.makedirs(home)
    install_linux(home)
    installed = tree(home)
    expected = [".frei0r-1/", ".frei0r-1/lib/", ".frei0r-1/lib/tavrin.so", ".local/", ".local/share/",
                ".local/share/kdenlive/", ".local/share/kdenlive/effects/",
                ".local/share/kdenlive/effects/frei0r_tavrin.xml", ".local/share/tavrin-installed"]
    if installed != sorted(expected):
        raise Failure(f"install-linux wrote {installed}, not {sorted(expected)}")
    for got, source in ((".frei0r-1/lib/tavrin.so", so), (".local/share/kdenlive/effects/frei0r_tavrin.xml", KDENLIVE_XML)):
        if open(os.path.join(home, got), "rb").read() != open(source, "rb").read():
            raise Failure(f"~/{got} differs from {source}")
    install_linux(home)  # again, over the first
    install_linux(home, "--uninstall")
    if tree(home):
        raise Failure(f"install-linux --uninstall left {tree(home)}")
    print("editors: install-linux into a fresh home, then --uninstall: nothing left")

    # A folder of the user's own that was there before stays, with what else it holds.
    os.makedirs(os.path.join(home, ".frei0r-1", "lib"))
    open(os.path.join(home, ".frei0r-1", "lib", "other.so"), "w").close()
    install_linux(home)
    install_linux(home, "--uninstall")
    if tree(home) != [".frei0r-1/", ".frei0r-1/lib/", ".frei0r-1/lib/other.so"]:
        raise Failure(f"install-linux --uninstall beside another plug-in left {tree(home)}")
    shutil.rmtree(os.path.join(home, ".frei0r-1"))

    # An unwritable data folder: one line, and nothing changed, not even the writable folder. Root
    # may write anywhere, so as root this runs as nobody, from a copy laid out as the tarball is, in
    # a folder that nobody can reach wherever the source tree lives.
    scratch, locked = tempfile.mkdtemp(prefix="tavrin-install-"), None
    try:
        os.chmod(scratch, 0o755)
        kit = os.path.join(scratch, "kit")
        os.makedirs(os.path.join(kit, "kdenlive"))
        for source, rel in ((os.path.join(ROOT, "scripts", "install-linux"), "install-linux"), (so, "tavrin.so"),
                            (KDENLIVE_XML, os.path.join("kdenlive", "frei0r_tavrin.xml"))):
            shutil.copy(source, os.path.join(kit, rel))
        user_home, locked = os.path.join(scratch, "home"), os.path.join(scratch, "locked")
        os.makedirs(user_home)
        os.makedirs(locked)
        os.chmod(user_home, 0o777)
        os.chmod(locked, 0o555)
        done = install_linux(user_home, env_extra={"XDG_DATA_HOME": os.path.join(locked, "share")}, user=True,
                             expect_fail=True, script=os.path.join(kit, "install-linux"))
        errors = done.stderr.strip().splitlines()
        if len(errors) != 1 or "cannot write to" not in errors[0] or tree(user_home) or tree(locked):
            raise Failure(f"install-linux with an unwritable folder: {errors}; the home holds {tree(user_home)}")
    finally:
        if locked:
            os.chmod(locked, 0o755)
        shutil.rmtree(scratch)
    print(f"editors: install-linux with an unwritable folder: one line ({errors[0]}), nothing changed")

    # Shotcut's folder: only with --shotcut, given as a folder here; --uninstall takes it back out.
    filters = os.path.join(args.work, "shotcut", "share", "shotcut", "qml", "filters")
    os.makedirs(os.path.join(filters, "blur"))
    install_linux(home, "--shotcut", filters)
    if tree(filters) != ["blur/", "tavrin/", "tavrin/meta.qml", "tavrin/tables.js", "tavrin/ui.qml"] or tree(home):
        raise Failure(f"install-linux --shotcut wrote {tree(filters)} and {tree(home)} in the home")
    install_linux(home, "--uninstall", "--shotcut", filters)
    if tree(filters) != ["blur/"]:
        raise Failure(f"install-linux --uninstall --shotcut left {tree(filters)}")
    print("editors: install-linux --shotcut DIR, then --uninstall --shotcut DIR: only the tavrin folder came and went")

    # An unpacked portable Shotcut, laid out as its tarball is: the plug-in and the panel into the
    # tree (whose launcher points FREI0R_PATH at its lib/frei0r-1), then exactly those out again.
    portable = os.path.join(args.work, "Shotcut.app")
    for d in ("bin", os.path.join("lib", "frei0r-1"), os.path.join("lib", "mlt-7"),
              os.path.join("share", "shotcut", "qml", "filters", "blur")):
        os.makedirs(os.path.join(portable, d))
    for f in ("shotcut", os.path.join("bin", "shotcut"), os.path.join("lib", "frei0r-1", "other.so"),
              os.path.join("lib", "mlt-7", "libmltcore.so")):
        open(os.path.join(portable, f), "w").close()
    before = tree(portable)
    install_linux(home, "--shotcut-portable", portable)
    added = sorted(set(tree(portable)) - set(before))
    panel = "share/shotcut/qml/filters/tavrin/"
    if added != ["lib/frei0r-1/tavrin.so", "lib/mlt-7/libmlttavrin.so", panel,
                 *(panel + f for f in ("meta.qml", "tables.js", "ui.qml"))] or tree(home):
        raise Failure(f"install-linux --shotcut-portable added {added} and {tree(home)} in the home")
    module = os.path.join(args.plugin_dir, "mlt", "libmlttavrin.so")
    for copy, built in ((os.path.join("lib", "frei0r-1", "tavrin.so"), so), (os.path.join("lib", "mlt-7", "libmlttavrin.so"), module)):
        if open(os.path.join(portable, copy), "rb").read() != open(built, "rb").read():
            raise Failure(f"install-linux --shotcut-portable: the tree's {copy} differs from the build's")
    install_linux(home, "--uninstall", "--shotcut-portable", portable)
    if tree(portable) != before:
        raise Failure(f"install-linux --uninstall --shotcut-portable left {tree(portable)}, not {before}")
    done = install_linux(home, "--shotcut-portable", filters, expect_fail=True)
    if "is not an unpacked portable Shotcut" not in done.stderr or tree(filters) != ["blur/"]:
        raise Failure(f"install-linux --shotcut-portable on a folder that is not one: {done.stderr.strip()}")
    print("editors: install-linux --shotcut-portable TREE, then --uninstall: the plug-in, the module and the panel came and went")

    # The same script from the Linux tarball, which carries what it installs beside it.
    if not args.win32:
        return
    dist = os.path.join(args.work, "dist")
    run([os.path.join(ROOT, "scripts", "make-dist"), args.win32, args.plugin_dir, "0", "0", dist],
               env=dict(os.environ, SOURCE_DATE_EPOCH="315532800"), what="make-dist")
    unpacked = os.path.join(args.work, "unpacked")
    os.makedirs(unpacked)
    run(["tar", "-xzf", os.path.join(dist, "tavrin-0-linux-x86_64.tar.gz"), "-C", unpacked], what="tar")
    top = os.path.join(unpacked, "tavrin-0-linux-x86_64")
    check = subprocess.run(["sha256sum", "--quiet", "-c", "SHA256SUMS"], cwd=top, capture_output=True, text=True)
    if check.returncode != 0:
        raise Failure(f"the tarball's SHA256SUMS: {check.stdout}{check.stderr}")
    install_linux(home, script=os.path.join(top, "install-linux"))
    if tree(home) != sorted(expected):
        raise Failure(f"the tarball's install-linux wrote {tree(home)}")
    install_linux(home, "--shotcut", filters, script=os.path.join(top, "install-linux"))
    for f in ("meta.qml", "tables.js", "ui.qml"):
        if open(os.path.join(filters, "tavrin", f), "rb").read() != open(os.path.join(SHOTCUT_DIR, f), "rb").read():
            raise Failure(f"the tarball's Shotcut folder: {f} differs from editors/")
    install_linux(home, "--uninstall", script=os.path.join(top, "install-linux"))
    install_linux(home, "--uninstall", "--shotcut", filters, script=os.path.join(top, "install-linux"))
    if tree(home) or tree(filters) != ["blur/"]:
        raise Failure(f"the tarball's install-linux --uninstall left {tree(home)} and {tree(filters)}")
    print("editors: the tarball's install-linux: the same files, and --uninstall leaves nothing")


# --- the editors under Xvfb -----------------------------------------------------------------------

class Display:
    """An Xvfb of our own, on the first free display from :51, ended by its process id."""

    def __init__(self):
        for n in range(51, 100):
            if os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
                continue
            self.name = f":{n}"
            self.process = subprocess.Popen(["Xvfb", self.name, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(100):
                if self.process.poll() is not None:
                    break  # another server took the number first
                if os.path.exists(f"/tmp/.X11-unix/X{n}"):
                    return
                time.sleep(0.1)
            self.close()
        raise Failure("no X display from :51 to :99 could be started")

    def close(self):
        # SIGTERM, so that Xvfb removes its socket and lock file.
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def make_clip(work):
    """The sample's left 450 columns as a lossless 5 s clip, and the same as a picture."""
    picture, clip = os.path.join(work, "picture.png"), os.path.join(work, "clip.mkv")
    run(["ffmpeg"] + QUIET + ["-i", SAMPLE, "-vf", f"crop={WIDTH}:{HEIGHT}:0:0,format=rgba", picture])
    run(["ffmpeg"] + QUIET + ["-loop", "1", "-framerate", "25", "-i", picture, "-frames:v", str(CLIP_FRAMES),
                              "-c:v", "ffv1", "-pix_fmt", "bgra", clip])
    return picture, clip


def saved_filters(project):
    """The Tavrin filters of a saved project, in order, as {property: value}."""
    filters = []
    for f in ET.parse(project).getroot().iter("filter"):
        props = {p.get("name"): p.text or "" for p in f.findall("property")}
        if props.get("mlt_service") == "frei0r.tavrin":
            filters.append(props)
    return filters


def copy_project(fixture, work):
    """The fixture in WORK beside the clip; an absolute root (Kdenlive writes the folder it saved
    in) becomes WORK, as Kdenlive makes it when it opens a project that was moved."""
    project = os.path.join(work, fixture)
    text = open(os.path.join(FIXTURES, fixture), encoding="utf-8").read()
    open(project, "w", encoding="utf-8").write(re.sub(r'(<mlt [^>]*root=")[^"]*"', rf'\g<1>{work}"', text, count=1))
    return project


def host_amounts(text, length):
    done = run(["/usr/bin/python3", os.path.join(ROOT, "tests", "mlt_amounts.py"), text, str(KEYFRAMED_FRAMES),
                str(length), str(FPS)], what="mlt_amounts.py")
    return json.loads(done.stdout)


def check_keyframes(args, editor, picture, env):
    """Each frame of the keyframed project as melt renders it equals the reference model at the
    amount MLT interpolates for that frame from the saved keyframes."""
    fixture, clips = KEYFRAMED[editor]
    project = copy_project(fixture, args.work)
    filters = saved_filters(project)
    if len(filters) != len(clips):
        raise Failure(f"{fixture}: {len(filters)} Tavrin filters, {len(clips)} expected")
    source = rgba_of(picture, args.work, "picture")
    frame_bytes = 4 * WIDTH * HEIGHT
    for props, (start, values) in zip(filters, clips):
        amounts = host_amounts(props.get("amount", ""), CLIP_FRAMES)
        smooth = "~=" in props.get("amount", "")
        if amounts[0] != 0 or max(amounts) < 1 or amounts[-1] != 0 or smooth != (max(amounts) > 1):
            raise Failure(f"{fixture}: the saved amount {props.get('amount')!r} is not 0 -> 1 -> 0 "
                          f"(overshooting where smooth): {amounts}")
        out = os.path.join(args.work, f"keyframes-{editor}-{start}.rgba")
        done = melt_render([project, f"in={start}", f"out={start + KEYFRAMED_FRAMES - 1}"], out, env)
        # The overshoot is clamped by the plug-in, with its one line for each value above 1.
        lines = [l for l in done.stderr.decode(errors="replace").splitlines() if l.startswith("tavrin:")]
        over = sorted({a for a in amounts if a > 1})
        if len(lines) != len(over) or any("amount" not in l for l in lines):
            raise Failure(f"melt {fixture}: the plug-in said {lines}, one line for each of {over} expected")
        rendered = open(out, "rb").read()
        if len(rendered) != KEYFRAMED_FRAMES * frame_bytes:
            raise Failure(f"melt {fixture}: {len(rendered) // frame_bytes} frames, {KEYFRAMED_FRAMES} expected")
        table = compare_keyframed(rendered, amounts, values, source, args, f"melt {fixture}, frames from {start}")
        print(f"editors: {fixture}, frames {start}..{start + KEYFRAMED_FRAMES - 1} ({values}): melt's render "
              f"= the reference at MLT's amount for each frame, 0 pixels differ; frame:amount {table}")


def compare_keyframed(rendered, amounts, values, picture, args, what):
    """Each frame of `rendered` against the reference model at its amount; the table's cells."""
    frames = os.path.join(args.work, "frames.rgba")
    open(frames, "wb").write(picture * len(amounts))
    compare(rendered, reference_frames(args, frames, WIDTH, HEIGHT, values, amounts), WIDTH, HEIGHT,
            f"{what} (amounts {amounts})")
    return " ".join(f"{n}:{a:.4g}" for n, a in enumerate(amounts))


def check_pitivi(args):
    """The project Pitivi saved, rendered by ges-launch-1.0 (Pitivi's engine), frame by frame
    against the reference model at the amount GStreamer gives the element at each frame."""
    fixture, clips = PITIVI_PROJECT
    picture, _ = make_clip(args.work)
    source = rgba_of(picture, args.work, "picture")
    # Pitivi saves its media by absolute address: the picture's, here.
    text = open(os.path.join(FIXTURES, fixture), encoding="utf-8").read()
    text = re.sub(r"file://[^']*/picture\.png", pathlib.Path(picture).as_uri(), text)
    project = os.path.join(args.work, fixture)
    open(project, "w", encoding="utf-8").write(text)
    # (start, duration, the amount's bindings) of each clip's Tavrin, in the timeline's order.
    tavrins = [(int(c.get("start")), int(c.get("duration")), [b for b in e.iter("binding") if b.get("property") == "amount"])
               for c in ET.parse(project).getroot().iter("clip") for e in c.iter("effect")
               if e.get("asset-id") == "frei0r-filter-tavrin"]
    if len(tavrins) != len(clips) or any(len(b) != 1 for _, _, b in tavrins):
        raise Failure(f"{fixture}: {len(tavrins)} Tavrin effects with {[len(b) for _, _, b in tavrins]} amount "
                      f"bindings, {len(clips)} with one each expected")
    movie = os.path.join(args.work, "pitivi.mov")
    env = gst_env(args.work, args.plugin_dir)
    done = run(["ges-launch-1.0", "--no-interactive", "--track-types=video", "-l", pathlib.Path(project).as_uri(),
                "-f", "video/quicktime:image/png", "-o", pathlib.Path(movie).as_uri()], env=env, what="ges-launch-1.0")
    check_plugin_quiet(done.stderr, f"ges-launch-1.0 {fixture}")
    rendered = rgba_of(movie, args.work, "pitivi")
    frame_bytes = 4 * WIDTH * HEIGHT
    for (start, duration, (binding,)), values in zip(tavrins, clips):
        first, frames = start * FPS // 1_000_000_000, duration * FPS // 1_000_000_000
        # The last frame of the timeline is not rendered: ges-launch-1.0 stops a frame short.
        frames = min(frames, len(rendered) // frame_bytes - first)
        done = run(["/usr/bin/python3", os.path.join(ROOT, "tests", "ges_amounts.py"), binding.get("mode"),
                    binding.get("values"), str(frames), str(FPS)], env=env, what="ges_amounts.py")
        amounts = json.loads(done.stdout)
        if amounts[0] != 0 or max(amounts) != 1:
            raise Failure(f"{fixture}: the amount's binding {binding.get('values')!r} does not go 0 -> 1: {amounts}")
        table = compare_keyframed(rendered[first * frame_bytes:(first + frames) * frame_bytes], amounts, values,
                                  source, args, f"ges-launch-1.0 {fixture}, frames from {first}")
        print(f"editors: {fixture}, frames {first}..{first + frames - 1} ({values}, binding mode "
              f"{binding.get('mode')}): ges-launch-1.0's render = the reference at GStreamer's amount for each frame, "
              f"0 pixels differ; frame:amount {table}")


def check_project(args, editor):
    fixture, frames = PROJECTS[editor]
    picture, _ = make_clip(args.work)
    project = os.path.join(args.work, fixture)
    shutil.copy(os.path.join(FIXTURES, fixture), project)
    filters = saved_filters(project)
    if len(filters) != len(frames):
        raise Failure(f"{fixture}: {len(filters)} Tavrin filters, {len(frames)} expected")
    for props, (_, values, _) in zip(filters, frames):
        wrong = {k: props.get(k) for k, v in values.items() if props.get(k) != v}
        if wrong:
            raise Failure(f"{fixture}: the saved filter holds {wrong}, not {values}")
    home = os.path.join(args.work, "home")
    os.makedirs(home)
    env = dict(os.environ, FREI0R_PATH=args.plugin_dir, HOME=home)
    with Display() as display:
        env["DISPLAY"] = display.name
        for n, (frame, values, options) in enumerate(frames):
            out = os.path.join(args.work, f"{editor}-{frame}.rgba")
            # The range is needed: the black track of a Kdenlive project never ends.
            done = melt_render([project, f"in={frame}", f"out={frame}"], out, env)
            check_plugin_quiet(done.stderr, f"melt {fixture}")
            expected = tavrin_host_frame(args.win32, picture, args.work, f"host-{n}", options)
            actual = open(out, "rb").read()
            compare(actual, expected, WIDTH, HEIGHT, f"{fixture} frame {frame}")
            if actual == rgba_of(picture, args.work, "picture"):
                raise Failure(f"{fixture} frame {frame}: the frame is unfiltered")
            print(f"editors: {fixture}, frame {frame} ({' '.join(options)}): melt's render = tavrin-host apply")
            if editor == "kdenlive":
                # Kdenlive's own render step: the project with the consumer its render dialog adds.
                render = os.path.join(args.work, f"render-{frame}.mlt")
                target = os.path.join(args.work, f"kdenlive_render-{frame}.rgba")
                text = open(project, encoding="utf-8").read().replace(
                    "</mlt>", f'<consumer mlt_service="avformat" target="{target}" in="{frame}" out="{frame}" '
                              'f="rawvideo" pix_fmt="rgba"/>\n</mlt>')
                open(render, "w", encoding="utf-8").write(text)
                run(["kdenlive_render", shutil.which("melt"), render, target], env=env, what="kdenlive_render")
                compare(open(target, "rb").read(), expected, WIDTH, HEIGHT, f"kdenlive_render {fixture} frame {frame}")
                print(f"editors: {fixture}, frame {frame}: kdenlive_render = tavrin-host apply")
        check_keyframes(args, editor, picture, env)


# --- the desktop check ----------------------------------------------------------------------------

class Editor:
    """An editor started in its own process group, ended by that group's id (neither editor exits
    on SIGTERM)."""

    def __init__(self, cmd, env, cwd, log):
        self.log = log
        with open(log, "wb") as err:
            self.process = subprocess.Popen(cmd, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=err,
                                            start_new_session=True)

    def running(self):
        return self.process.poll() is None

    def close(self):
        if self.running():
            os.killpg(self.process.pid, 9)
        self.process.wait()

    def text(self):
        return open(self.log, "rb").read().decode(errors="replace")


def wait_for(what, found, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if found():
            return
        time.sleep(0.5)
    raise Failure(f"{what}: not seen within {seconds} s")


def xdo(env, *steps):
    for step in steps:
        subprocess.run(["xdotool", *step], env=env, check=True)
        time.sleep(0.4)


def click(x, y):
    return ("mousemove", str(x), str(y), "click", "1")


def type_into(env, x, y, value):
    """Replaces the text of the field at (x, y) with `value` and presses Return; the plug-in then
    has two seconds to hear of it."""
    xdo(env, click(x, y), ("key", "ctrl+a"), ("type", "--delay", "2", "--", value), ("key", "Return"))
    time.sleep(2)


def screenshot(env, path, crop=None):
    cmd = ["import", "-window", "root"] + (["-crop", crop, "+repage"] if crop else []) + [path]
    run(cmd, env=env, what="import")


def desktop_kdenlive(args, display, shots):
    work = os.path.join(args.work, "kdenlive")
    home = os.path.join(work, "home")
    os.makedirs(home)
    make_clip(work)
    project = copy_project(KEYFRAMED["kdenlive"][0], work)
    if not args.installed:
        install_linux(home)
    # The parameter count is one of Kdenlive's debug lines. Kdenlive keeps a start-up lock in the
    # temporary folder, which a killed Kdenlive leaves behind: a folder of our own.
    tmp = short_tmp("kdenlive")
    env = dict(os.environ, HOME=home, DISPLAY=display.name, QT_LOGGING_RULES="*.debug=true;qt.*.debug=false",
               TMPDIR=tmp)
    env.pop("FREI0R_PATH", None)
    editor = Editor(["dbus-run-session", "kdenlive", project], env, work, os.path.join(work, "kdenlive.err"))
    try:
        counts = lambda: re.findall(r'END parsing of\s+"frei0r.tavrin"\s*\. Number of found parameters (\d+)', editor.text())
        # The clip is made anew here, so Kdenlive offers to reload it: OK (Return) until the
        # project's effects are built.
        wait_for("Kdenlive opening the project", lambda: "Opening a document" in editor.text(), 90)
        deadline = time.time() + 60
        while len(counts()) < 2 and time.time() < deadline:
            time.sleep(3)
            if len(counts()) < 2:
                xdo(env, ("key", "Return"))
        count = str(len(json.load(open(DESCRIPTION, encoding="utf-8"))["parameters"]))
        if len(counts()) < 2 or set(counts()) != {count}:
            raise Failure(f"Kdenlive found {counts()} parameters of frei0r.tavrin, two effects of {count} expected")
        print(f"editors: Kdenlive loaded the project: {len(counts())} Tavrin effects with {count} parameters each")
        time.sleep(3)
        # The second clip, its effect stack, and the playhead on it, so that its frame is rendered.
        xdo(env, click(369, 640), click(369, 486))
        time.sleep(3)
        before = len([l for l in editor.text().splitlines() if l.startswith("tavrin:")])
        bad = [("kernel", "1 2 3", (841, 523)), ("kernel", "a b c", (841, 523)), ("kernel", "7" * 1000, (841, 523)),
               ("divisor", "0", (841, 590))]
        for name, value, (x, y) in bad:
            type_into(env, x, y, value)
        lines = [l for l in editor.text().splitlines() if l.startswith("tavrin:")][before:]
        for name, value, _ in bad:
            said = [l for l in lines if l.startswith(f'tavrin: {name}: "{value[:80]}')]
            if len(said) != 1:
                raise Failure(f"Kdenlive, {name} {value[:20]!r}: {len(said)} lines from the plug-in, one expected: {lines}")
        if not editor.running():
            raise Failure("Kdenlive ended after the bad values")
        print("editors: Kdenlive, bad values typed into the panel: one line each, Kdenlive still running")
        if shots:
            # The effect stack scrolled to its end: the amount's keyframes and slider, the playhead
            # between the second and third keyframes, where the smooth curve overshoots.
            xdo(env, ("mousemove", "1000", "620"), *[("click", "5")] * 6)
            time.sleep(2)
            xdo(env, click(706, 604))
            time.sleep(3)
            screenshot(env, os.path.join(shots, "kdenlive-panel.png"), "1044x760+0+0")
    finally:
        editor.close()
        shutil.rmtree(tmp, ignore_errors=True)


def short_tmp(editor):
    """An editor's TMPDIR: under /tmp, not the work folder, since the editors make sockets there and a
    socket's path holds at most 108 bytes wherever the checkout lies."""
    return tempfile.mkdtemp(prefix=f"tavrin-{editor}-", dir="/tmp")


EXPORT_PROGRAMS = ["melt-7", "ffmpeg", "ffprobe"]
# Where Shotcut 22.12 shows what the desktop check uses, in its 1600x1000 window with the panel of
# the project's first clip open.
SHOTCUT_AT = {"position": (691, 674), "keyframes tab": (46, 984), "keyframes fit": (521, 765), "amount": (449, 632),
              "cell": (182, 378), "kernel reset": (531, 377), "save settings": (452, 320), "workers": (323, 605),
              "export": (1071, 52), "presets search": (130, 132), "quicktime animation": (131, 188),
              "export file": (301, 683)}
# The panel's rows built from tables.js, a row each (its switches, then its lines of text: the
# workers' first), were placed with three switches: each further switch moves the workers' line and
# the amount down by a row, and each further line of text the amount.
ROW, ROWS_PLACED = 34, {"workers": 3, "amount": 4}
_PARAMETERS = json.load(open(DESCRIPTION, encoding="utf-8"))["parameters"]
_ROWS = {"workers": sum(p["type"] == "bool" for p in _PARAMETERS)}
_ROWS["amount"] = _ROWS["workers"] + sum(p["type"] == "string" and not p["tracks"] for p in _PARAMETERS)
for _name, _placed in ROWS_PLACED.items():
    SHOTCUT_AT[_name] = (SHOTCUT_AT[_name][0], SHOTCUT_AT[_name][1] + ROW * (_ROWS[_name] - _placed))
DEFAULT_KERNEL = "0 0 0 0 1 0 0 0 0"


def scratch_shotcut(work):
    """Shotcut copied so that it reads its share folder from beside itself: the system's folders
    linked, and our filter folder installed among the system's filters."""
    scratch = os.path.join(work, "scratch")
    exe = os.path.realpath(shutil.which("shotcut"))
    share = os.path.join(os.path.dirname(os.path.dirname(exe)), "share", "shotcut")
    os.makedirs(os.path.join(scratch, "bin"))
    shutil.copy(exe, os.path.join(scratch, "bin", "shotcut"))
    # Shotcut runs its export and its probes from beside itself.
    for program in EXPORT_PROGRAMS:
        os.symlink(shutil.which(program), os.path.join(scratch, "bin", program))
    filters = os.path.join(scratch, "share", "shotcut", "qml", "filters")
    os.makedirs(filters)
    for name in os.listdir(share):
        if name != "qml":
            os.symlink(os.path.join(share, name), os.path.join(scratch, "share", "shotcut", name))
    for name in os.listdir(os.path.join(share, "qml")):
        if name != "filters":
            os.symlink(os.path.join(share, "qml", name), os.path.join(scratch, "share", "shotcut", "qml", name))
    for name in os.listdir(os.path.join(share, "qml", "filters")):
        os.symlink(os.path.join(share, "qml", "filters", name), os.path.join(filters, name))
    return os.path.join(scratch, "bin", "shotcut"), filters


def desktop_shotcut(args, display, shots):
    work = os.path.join(args.work, "shotcut")
    home = os.path.join(work, "home")
    os.makedirs(home)
    make_clip(work)
    if args.installed:
        exe = shutil.which("shotcut")
    else:
        exe, filters = scratch_shotcut(work)
        install_linux(home, "--shotcut", filters)
        install_linux(home)
    project = os.path.join(work, "tavrin.mlt")
    shutil.copy(os.path.join(FIXTURES, KEYFRAMED["shotcut"][0]), project)
    tmp = short_tmp("shotcut")
    env = dict(os.environ, HOME=home, DISPLAY=display.name, TMPDIR=tmp)
    env.pop("FREI0R_PATH", None)
    data = os.path.join(home, ".local", "share", "Meltytech", "Shotcut")
    log = os.path.join(data, "shotcut-log.txt")
    read_log = lambda: open(log, encoding="utf-8", errors="replace").read() if os.path.exists(log) else ""

    def saved():
        """Saves the project (Ctrl+S) and returns the first clip's Tavrin as saved."""
        before = os.stat(project).st_mtime_ns
        xdo(env, ("key", "ctrl+s"))
        wait_for("Shotcut saving the project", lambda: os.stat(project).st_mtime_ns != before, 20)
        time.sleep(1)
        return saved_filters(project)[0]

    # A session bus of its own, ended with it: without one Qt starts a bus daemon that outlives it.
    editor = Editor(["dbus-run-session", exe, project], env, work, os.path.join(work, "shotcut.err"))
    try:
        wait_for("Shotcut's 'added filter \"Tavrin\"'", lambda: 'added filter "Tavrin"' in read_log(), 90)
        time.sleep(4)
        for w in subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Shotcut"], env=env,
                                capture_output=True, text=True).stdout.split():
            xdo(env, ("windowmove", w, "0", "0"), ("windowsize", w, "1600", "1000"))
        time.sleep(2)
        # The first clip on the timeline, then the Filters tab: the panel loads (a click that came
        # too early is given again).
        loaded = lambda: "<onCompleted> tavrin: Shotcut panel loaded" in read_log()
        for _ in range(3):
            if not loaded():
                xdo(env, click(202, 864), click(103, 709))
                time.sleep(5)
        wait_for("the panel's line from Component.onCompleted in Shotcut's log", loaded, 30)
        print("editors: Shotcut listed Tavrin and loaded its panel (its onCompleted line is in the log)")
        time.sleep(2)
        # The player at the amount's peak (frame 12), the Keyframes panel with its curve, zoomed to fit.
        type_into(env, *SHOTCUT_AT["position"], "00:00:00:12")
        xdo(env, click(*SHOTCUT_AT["keyframes tab"]), click(*SHOTCUT_AT["keyframes fit"]))
        time.sleep(2)
        if shots:
            screenshot(env, os.path.join(shots, "shotcut-panel.png"), "1600x1000+0+0")

        # The amount set at the player's position adds a keyframe there.
        type_into(env, *SHOTCUT_AT["position"], "00:00:00:18")
        type_into(env, *SHOTCUT_AT["amount"], "25")
        amount = saved().get("amount", "")
        if "00:00:00.720=0.25" not in amount:
            raise Failure(f"Shotcut: 25% set at frame 18 saved the amount as {amount!r}, no keyframe 00:00:00.720=0.25")
        print(f"editors: Shotcut, the amount set at frame 18: a keyframe there ({amount})")

        # The grid: a Tab goes to the next cell's text, numbers beyond the range are limited to it.
        typed = ["1", "2", "3", "4", "999", "6", "7", "8", "-999"]
        xdo(env, click(*SHOTCUT_AT["cell"]), ("key", "ctrl+a"))
        for value in typed:
            xdo(env, ("type", "--delay", "30", "--", value), ("key", "Tab"))
        filt = saved()
        if (filt.get("preset"), filt.get("kernel")) != ("", "1 2 3 4 256 6 7 8 -256"):
            raise Failure(f"Shotcut, {' Tab '.join(typed)} typed into the grid: preset {filt.get('preset')!r}, "
                          f"kernel {filt.get('kernel')!r} saved, not none and 1 2 3 4 256 6 7 8 -256")
        print(f"editors: Shotcut, {' Tab '.join(typed)} typed into the grid: kernel 1 2 3 4 256 6 7 8 -256")
        xdo(env, click(*SHOTCUT_AT["kernel reset"]))
        if saved().get("kernel") != DEFAULT_KERNEL:
            raise Failure("Shotcut: the kernel's reset button did not bring back the identity kernel")
        print("editors: Shotcut, the kernel's reset button: the identity kernel")

        # The workers field is free text: bad values are reported once each.
        bad = ["a b c", "9" * 1000]
        for value in bad:
            type_into(env, *SHOTCUT_AT["workers"], value)
        said = [l for l in editor.text().splitlines() if l.startswith("tavrin: workers:")]
        if [l.split('"')[1][:20] for l in said] != [v[:20] for v in bad]:
            raise Failure(f"Shotcut, bad workers typed into the panel: the plug-in said {said}, one line each expected")
        if not editor.running():
            raise Failure("Shotcut ended after the bad values")
        print("editors: Shotcut, bad workers typed into the panel: one line each, Shotcut still running")

        # Shotcut's bar of saved settings.
        xdo(env, click(*SHOTCUT_AT["save settings"]))
        time.sleep(2)
        xdo(env, ("type", "--delay", "30", "tavrin-test"), ("key", "Return"))
        time.sleep(2)
        kept = [os.path.join(top, f) for top, _, files in os.walk(data) for f in files if f == "tavrin-test"]
        kept_text = open(kept[0], encoding="utf-8", errors="replace").read() if kept else ""
        # Shotcut leaves out empty values; the panel sets every default before it loads saved settings.
        filt = saved_filters(project)[0]
        missing = [n for n, _ in Plugin(os.path.join(args.plugin_dir, "tavrin.so")).params
                   if filt.get(n) and f"{n}: " not in kept_text]
        if not kept or missing:
            raise Failure(f"Shotcut's saved settings 'tavrin-test': {kept or 'no file'}, without {missing}")
        print(f"editors: Shotcut's saved settings keep every parameter that is not empty ({os.path.relpath(kept[0], home)})")

        # Shotcut's own Export, from the scratch copy, in an RGB codec: the same frames as melt's.
        xdo(env, click(*SHOTCUT_AT["export"]), click(*SHOTCUT_AT["presets search"]),
            ("type", "--delay", "30", "quicktime"))
        time.sleep(2)
        xdo(env, click(*SHOTCUT_AT["quicktime animation"]), click(*SHOTCUT_AT["export file"]))
        time.sleep(3)
        movie = os.path.join(work, "export.mov")
        xdo(env, ("key", "ctrl+a"), ("type", "--delay", "30", "export.mov"), ("key", "Return"))
        wait_for("Shotcut's export job", lambda: "<AbstractJob::onFinished>" in read_log(), 120)
        if "job succeeeded" not in read_log() and "job succeeded" not in read_log():
            raise Failure(f"Shotcut's export failed: {read_log().splitlines()[-1]}")
        exported = rgba_of(movie, work, "export")
        melted = os.path.join(work, "melt.rgba")
        melt_render([project], melted, dict(env, FREI0R_PATH=args.plugin_dir))
        compare(exported, open(melted, "rb").read(), WIDTH, HEIGHT, "Shotcut's Export (Quicktime Animation)")
        print(f"editors: Shotcut's own Export (Quicktime Animation, RGB) = melt on the saved project, "
              f"{len(exported) // (4 * WIDTH * HEIGHT)} frames")

    finally:
        editor.close()
        shutil.rmtree(tmp, ignore_errors=True)


def check_desktop(args):
    shots = os.path.abspath(args.shots) if args.shots else None
    if shots:
        os.makedirs(shots, exist_ok=True)
    with Display() as display:
        desktop_kdenlive(args, display, shots)
        desktop_shotcut(args, display, shots)
    if shots:
        print(f"editors: screenshots: {shots}/kdenlive-panel.png, {shots}/shotcut-panel.png")


CHECKS = {"descriptions": check_descriptions, "install": check_install,
          "kdenlive": lambda a: check_project(a, "kdenlive"), "shotcut": lambda a: check_project(a, "shotcut"),
          "pitivi": check_pitivi, "desktop": check_desktop}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("check", choices=sorted(CHECKS))
    ap.add_argument("--plugin-dir", required=True, help="the directory of the built tavrin.so")
    ap.add_argument("--win32", help="the win32 build tree (tavrin.auf, host/tavrin-host.exe)")
    ap.add_argument("--work", required=True, help="a scratch directory, emptied first")
    ap.add_argument("--shots", help="where the desktop check saves its screenshots")
    ap.add_argument("--installed", action="store_true",
                    help="desktop: the package's files as installed, nothing installed by the test and the system's "
                         "Shotcut (the package test, which holds the editors' lock, asks for this)")
    args = ap.parse_args()
    args.plugin_dir, args.work = map(os.path.abspath, (args.plugin_dir, args.work))
    needed = [os.path.join(args.plugin_dir, "tavrin.so")]
    if args.check in ("kdenlive", "shotcut"):
        if not args.win32:
            sys.exit("editors: --win32 is needed for the project checks")
        args.win32 = os.path.abspath(args.win32)
        needed += [os.path.join(args.win32, "tavrin.auf"), os.path.join(args.win32, "host", "tavrin-host.exe")]
    if args.check in ("kdenlive", "shotcut", "pitivi"):
        needed.append(os.path.join(args.plugin_dir, "frei0r", "frei0r_reference_frames"))
    if args.installed:
        run_check("editors", CHECKS[args.check], args, [])
        return
    with editors_lock("editors", exclusive=False):
        run_check("editors", CHECKS[args.check], args, needed)


if __name__ == "__main__":
    main()
