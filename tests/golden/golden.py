#!/usr/bin/env python3
"""Golden outputs: the SHA-256 of every output each form of Tavrin makes of fixed inputs, held to
the record tests/golden/outputs.txt, so that a change meant to change no output bit is shown to.

  record   runs every case on the given build trees and writes "<digest>  <case>" lines (to --out,
           else to standard output)
  compare  runs every case and holds each digest to the record's: fails naming each case whose
           output differs, each case of the record that was not produced (a host that failed, a
           case that dropped out of the tables) and each case produced that the record lacks

The cases, one table per host, all on inputs that are the sample picture or made from a fixed seed:
  tavrin.auf    `tavrin-host apply` under Wine: presets on both rules, free kernels with manual and
                automatic divisors, Y alone, Cb/Cr alone, thread counts, TAVRIN_MAX_ISA; on the
                sample, a noise PNG with alpha, a noise BMP, and noise Y4M streams (4:2:0 and 4:4:4,
                8 and 16 bits, limited and full range)
  tavrin.so,    loaded by path by tests/golden/frei0r_outputs.cpp (built here with g++, and with
  tavrin.dll    mingw-w64 for wine64): presets, kernels, divisors, both rules, y or chroma off,
                amounts, workers, TAVRIN_MAX_ISA, sizes from 2x2 to 1920x1080; each case two frames
                of seeded noise on one instance, in place and apart
  web           `node apply.mjs` (build/web/tavrin.js) and web_outputs.mjs with both modules
  hosts         gst-launch-1.0 (frei0r-filter-tavrin), ffmpeg -vf frei0r and melt's frei0r.tavrin
  projects      the Kdenlive and Shotcut projects of tests/editors rendered by melt (and
                kdenlive_render), the Pitivi one by ges-launch-1.0, as tests/editors_test.py does
Each digest is of the bytes a host writes (a PNG, a Y4M stream, raw RGBA frames), or for a
container that carries a time (GES's QuickTime) of its frames decoded to RGBA.

Usage: tests/golden/golden.py record|compare [--tree CHECKOUT] [--win32 DIR] [--frei0r DIR]
           [--win64 DIR] [--web DIR] [--wine-prefixes DIR] --work DIR [--record FILE] [--out FILE]
The build trees default to CHECKOUT/build/{win32,frei0r,win64,web} (CHECKOUT: this one); the Wine
prefixes to each Windows tree's own wineprefix (--wine-prefixes DIR: DIR/win32 and DIR/win64, for
build trees that are not to be written to)."""
import argparse
import concurrent.futures
import hashlib
import json
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from editors_lock import editors_lock  # noqa: E402
from editors_test import (FIXTURES, KEYFRAMED, KEYFRAMED_FRAMES, PITIVI_PROJECT, PROJECTS, Display,  # noqa: E402
                          copy_project, make_clip)
from frei0r_hosts import (ALPHA_RAMP, MELT_RENDER_AHEAD, QUIET, ROOT, SAMPLE, Failure,  # noqa: E402
                          check_plugin_quiet, ffmpeg_frei0r, ffmpeg_params, gst_env, gst_properties, melt_frei0r,
                          melt_properties, melt_render, rgba_of, rgba_sample, run)

RECORD = os.path.join(HERE, "outputs.txt")
SEED = 7

# --- the inputs made here -------------------------------------------------------------------------


def noise(seed, size):
    """SIZE bytes that depend on SEED alone (SHA-256 in counter mode)."""
    out = bytearray()
    for i in range((size + 31) // 32):
        out += hashlib.sha256(f"tavrin golden {seed} {i}".encode()).digest()
    return bytes(out[:size])


def png(width, height, rgba):
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                struct.pack(">I", zlib.crc32(kind + data)))
    rows = b"".join(b"\0" + rgba[4 * width * y:4 * width * (y + 1)] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def bmp(width, height, bgr):
    """24 bits, bottom up, each row padded to 4 bytes."""
    pad = b"\0" * (-3 * width % 4)
    rows = b"".join(bgr[3 * width * y:3 * width * (y + 1)] + pad for y in reversed(range(height)))
    return (b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0) + rows)


# (file, width, height, Y4M colour tag, extra header words): odd sizes, so that the 4:2:0 edges
# average fewer samples.
Y4M_STREAMS = [("noise-67x41-420.y4m", "C420jpeg", ""), ("noise-67x41-444.y4m", "C444", ""),
               ("noise-67x41-420p16.y4m", "C420p16", ""), ("noise-67x41-444-full.y4m", "C444", " XCOLORRANGE=FULL")]
Y4M_SIZE, Y4M_FRAMES = (67, 41), 3


def y4m(colour, extra, seed):
    width, height = Y4M_SIZE
    sub = 2 if "420" in colour else 1
    samples = width * height + 2 * ((width + sub - 1) // sub) * ((height + sub - 1) // sub)
    frame = samples * (2 if "p16" in colour else 1)
    header = f"YUV4MPEG2 W{width} H{height} F25:1 Ip A1:1 {colour}{extra}\n".encode()
    return header + b"".join(b"FRAME\n" + noise(f"{seed} {n}", frame) for n in range(Y4M_FRAMES))


def make_inputs(work):
    """The pictures and streams tavrin-host and apply.mjs take, by name."""
    folder = os.path.join(work, "inputs")
    os.makedirs(folder)
    made = {"chelsea.png": SAMPLE}
    files = {"noise-97x61-rgba.png": png(97, 61, noise(SEED, 97 * 61 * 4)),
             "noise-53x29.bmp": bmp(53, 29, noise(SEED + 1, 53 * 29 * 3))}
    files.update({name: y4m(colour, extra, n) for n, (name, colour, extra) in enumerate(Y4M_STREAMS)})
    for name, data in files.items():
        made[name] = os.path.join(folder, name)
        open(made[name], "wb").write(data)
    return made


# --- the case tables ------------------------------------------------------------------------------

FREE = "1,-2,3,0,5,0,-1,2,1"
BLUR = "1,2,1,2,4,2,1,2,1"
NO_SSE2 = ["--no-sse2"]

# tavrin-host apply's options on the sample picture (with TAVRIN_MAX_ISA, or None).
HOST_PICTURE = [(None, ["--preset", str(p)] + rule) for p in range(14) for rule in ([], NO_SSE2)] + [(None, o) for o in [
    ["--kernel", FREE, "--divisor", "7", "--no-auto-divisor"],
    ["--kernel", FREE, "--divisor", "7", "--no-auto-divisor"] + NO_SSE2,
    ["--kernel", BLUR],
    ["--kernel", BLUR] + NO_SSE2,
    ["--kernel", "-1,-1,-1,-1,8,-1,-1,-1,-1"],
    ["--kernel", "3,-7,11,-2,9,5,-1,4,-6", "--divisor", "3"],
    ["--kernel", ",".join(["256"] * 9), "--divisor", "1", "--no-auto-divisor"] + NO_SSE2,
    ["--kernel", "-256,256,-256,256,256,256,-256,256,-256", "--divisor", "1", "--no-auto-divisor"],
    ["--preset", "4", "--no-cbcr"],
    ["--preset", "4", "--no-y"],
    ["--preset", "10", "--no-cbcr"] + NO_SSE2,
    ["--kernel", BLUR, "--no-y"] + NO_SSE2,
    ["--preset", "4", "--no-y", "--no-cbcr"],
    ["--preset", "4", "--threads", "1"],
    ["--preset", "4", "--threads", "1"] + NO_SSE2,
    ["--preset", "4", "--threads", "3"],
    ["--preset", "10", "--threads", "7"] + NO_SSE2,
]] + [("sse2", ["--preset", "4"]), ("avx2", ["--preset", "4"]), ("sse2", ["--kernel", FREE, "--no-cbcr", "--threads", "2"])]
# On the other pictures and the Y4M streams.
HOST_OTHER = [(None, o) for o in [
    ["--preset", "4"],
    ["--preset", "9"] + NO_SSE2,
    ["--kernel", FREE, "--divisor", "7", "--no-auto-divisor", "--threads", "1"],
    ["--kernel", FREE, "--divisor", "7", "--no-auto-divisor"] + NO_SSE2,
    ["--kernel", BLUR, "--no-y"],
    ["--preset", "4", "--no-cbcr", "--threads", "5"] + NO_SSE2,
]] + [("sse2", ["--preset", "13", "--threads", "3"])]


def host_cases(inputs):
    """(case, input, options, TAVRIN_MAX_ISA)."""
    cases = []
    for name, path in inputs.items():
        for isa, options in HOST_PICTURE if name == "chelsea.png" else HOST_OTHER:
            case = f"tavrin.auf {name} {' '.join(options)}" + (f" TAVRIN_MAX_ISA={isa}" if isa else "")
            cases.append((case, path, options, isa))
    return cases


F_FREE = "1 -2 3 0 5 0 -1 2 1"
# tavrin.so and tavrin.dll: (width, height, the parameters in the order set, TAVRIN_MAX_ISA).
FREI0R_CASES = [(37, 19, {"preset": str(p), "vector": v}, None) for p in range(14) for v in ("1", "0")] + [
    (2, 2, {"preset": "4"}, None),
    (3, 3, {"preset": "4"}, None),
    (3, 3, {"kernel": F_FREE, "divisor": "7", "vector": "0"}, None),
    (17, 5, {"kernel": F_FREE, "divisor": "7", "vector": "0"}, None),
    (17, 5, {"kernel": F_FREE, "divisor": "7"}, None),
    (17, 5, {"kernel": "1,2,1,2,4,2,1,2,1", "divisor": "auto"}, None),
    (17, 5, {"kernel": "-1 -1 -1 -1 8 -1 -1 -1 -1"}, None),
    (19, 7, {"kernel": " ".join(["256"] * 9), "divisor": "1", "vector": "0"}, None),
    (19, 7, {"kernel": "-256 256 -256 256 256 256 -256 256 -256", "divisor": "1"}, None),
    (33, 17, {"preset": "2", "chroma": "0"}, None),
    (33, 17, {"preset": "10", "y": "0", "vector": "0"}, None),
    (9, 9, {"preset": "4", "y": "0", "chroma": "0"}, None),
    (451, 23, {"preset": "4", "amount": "0.37"}, None),
    (451, 23, {"preset": "4", "amount": "0.5", "vector": "0"}, None),
    (37, 19, {"preset": "7", "chroma": "0", "vector": "0", "amount": "0.999755859375"}, None),
    (37, 19, {"preset": "4", "amount": "0"}, None),
    (37, 19, {"preset": "4", "amount": "1.5"}, None),
    (31, 29, {"preset": "1", "workers": "1"}, None),
    (11, 200, {"preset": "13", "workers": "7", "vector": "0"}, None),
    (64, 3, {"preset": "0", "workers": "16"}, None),
    (1283, 31, {"preset": "4", "workers": "1"}, None),
    (1283, 31, {"kernel": F_FREE, "divisor": "7", "vector": "0", "workers": "4", "amount": "0.37"}, None),
    (1283, 500, {"preset": "4", "workers": "1"}, None),
    (8190, 7, {"preset": "10", "workers": "3", "vector": "0"}, None),
    (1920, 1080, {"preset": "4"}, None),
    (1920, 1080, {"preset": "4", "workers": "1", "amount": "0.37"}, None),
    (1920, 1080, {"kernel": "3 -7 11 -2 9 5 -1 4 -6", "divisor": "7", "vector": "0", "y": "0", "workers": "4",
                  "amount": "0.5"}, None),
    # Refused values: each parameter keeps its default.
    (23, 15, {"kernel": "1 2 3", "divisor": "0", "preset": "14", "workers": "many"}, None),
    (451, 23, {"preset": "4"}, "sse2"),
    (451, 23, {"preset": "4", "amount": "0.375"}, "sse2"),
    (1920, 1080, {"kernel": F_FREE, "divisor": "auto", "workers": "4"}, "avx2"),
    (1920, 1080, {"preset": "4", "amount": "0.37"}, "sse2"),
]
PLACES = ["apart", "inplace"]


def shown(values):
    return " ".join(f'{k}="{v}"' if " " in v or not v else f"{k}={v}" for k, v in values.items())


def frei0r_cases(library):
    """(case, the loader's line)."""
    cases = []
    for width, height, values, isa in FREI0R_CASES:
        for place in PLACES:
            case = f"{library} {width}x{height} {place} {shown(values)}" + (f" TAVRIN_MAX_ISA={isa}" if isa else "")
            fields = [str(width), str(height), str(SEED), place, isa or "-"] + [f"{k}={v}" for k, v in values.items()]
            cases.append((case, "\t".join(fields)))
    return cases


# apply.mjs: the options, on the sample and the noise pictures.
APPLY = [["--preset", "4"], ["--preset", "10"] + NO_SSE2,
         ["--kernel", FREE, "--divisor", "7", "--no-auto-divisor"] + NO_SSE2, ["--kernel", BLUR],
         ["--preset", "4", "--no-cbcr"], ["--kernel", BLUR, "--no-y"], ["--preset", "4", "--threads", "3"]]
APPLY_OTHER = [["--preset", "4"], ["--kernel", FREE, "--no-cbcr"] + NO_SSE2]
# web_outputs.mjs: the page's settings by their frei0r names, as its address carries them.
WEB_MODULES = ["tavrin.js", "tavrin-threads.js"]
WEB_SETTINGS = [[["preset", "4"]], [["preset", "4"], ["amount", "0.37"]],
                [["kernel", "3 -7 11 -2 9 5 -1 4 -6"], ["divisor", "7"], ["vector", "0"], ["y", "0"]],
                [["preset", "10"], ["chroma", "0"], ["amount", "0.5"]],
                [["kernel", "1 2 1 2 4 2 1 2 1"], ["divisor", "auto"], ["vector", "0"], ["amount", "0.999755859375"]]]

# The frei0r hosts' values, as each host's helper in tests/frei0r_hosts.py spells them.
HOST_VALUES = [{"preset": "4"}, {"kernel": F_FREE, "divisor": "7", "vector": False, "workers": "3"},
               {"preset": "10", "chroma": False}, {"kernel": "1 2 1 2 4 2 1 2 1", "y": False},
               {"preset": "4", "amount": 0.37}, {"kernel": F_FREE, "amount": 0.5}]
# melt's keyframes over the pan, linear and smooth (which overshoots 1).
MELT_KEYFRAMES = [{"preset": "4", "amount": "0=0;12=1;24=0"},
                  {"kernel": F_FREE, "vector": False, "amount": "0~=0;10~=1;20~=1;30~=0"}]
PAN = (160, 120, 31)

# --- running them ---------------------------------------------------------------------------------


def digest(data):
    return hashlib.sha256(data).hexdigest()


def file_digest(path):
    with open(path, "rb") as f:
        return digest(f.read())


class Runner:
    """The cases' runs on the build trees: each returns its output's digest, or a table's by case."""

    def __init__(self, args):
        self.args = args
        self.work = args.work
        self.display = None  # the Xvfb kdenlive_render draws on
        self.gst_element = False  # whether GStreamer made frei0r-filter-tavrin of this tavrin.so
        prefixes = args.wine_prefixes
        self.prefix32 = os.path.join(prefixes, "win32") if prefixes else os.path.join(args.win32, "wineprefix")
        self.prefix64 = os.path.join(prefixes, "win64") if prefixes else os.path.join(args.win64, "wineprefix")

    def folder(self, *parts):
        path = os.path.join(self.work, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    # tavrin.auf
    def host(self, n, path, options, isa):
        out = os.path.join(self.folder("host"), f"{n}{'.y4m' if path.endswith('.y4m') else '.png'}")
        env = dict(os.environ, TAVRIN_HOST_EXE=os.path.join(self.args.win32, "host", "tavrin-host.exe"),
                   WINEPREFIX=self.prefix32, **({"TAVRIN_MAX_ISA": isa} if isa else {}))
        run([os.path.join(ROOT, "scripts", "tavrin-host"), "apply", os.path.join(self.args.win32, "tavrin.auf"), path, out]
            + options, env=env, what="tavrin-host apply")
        return file_digest(out)

    # tavrin.so, tavrin.dll
    def loader(self, windows):
        build = self.folder("loader", "windows" if windows else "linux")
        include = self.folder("loader", "windows" if windows else "linux", "include")
        # frei0r.h alone of the system's headers: the cross compiler must see none of the others.
        shutil.copy("/usr/include/frei0r.h", include)
        source = os.path.join(HERE, "frei0r_outputs.cpp")
        flags = ["-std=c++20", "-O2", "-Wall", "-Wextra", "-Werror", "-isystem", include]
        if windows:
            program = os.path.join(build, "frei0r_outputs.exe")
            run(["x86_64-w64-mingw32-g++-posix", *flags, "-static", "-o", program, source], what="x86_64-w64-mingw32-g++")
        else:
            program = os.path.join(build, "frei0r_outputs")
            run(["g++", *flags, "-o", program, source, "-ldl"], what="g++")
        return program

    def frei0r(self, windows):
        library = "tavrin.dll" if windows else "tavrin.so"
        path = os.path.join(self.args.win64 if windows else self.args.frei0r, library)
        cases = frei0r_cases(library)
        out = self.folder("frei0r", library)
        program = self.loader(windows)
        lines = "".join(line + "\n" for _, line in cases).encode()
        if windows:
            # Wine's Z: drive is the root of the Unix tree.
            as_windows = lambda p: "Z:" + p.replace("/", "\\")
            env = dict(os.environ, WINEPREFIX=self.prefix64, TAVRIN_WINE="/usr/lib/wine/wine64")
            cmd = [os.path.join(ROOT, "scripts", "wine-run"), program, as_windows(path), as_windows(out)]
        else:
            env, cmd = dict(os.environ), [program, path, out]
        done = subprocess.run(cmd, input=lines, capture_output=True, env=env)
        if done.returncode != 0:
            raise Failure(f"frei0r_outputs on {path}: status {done.returncode}: {done.stderr.decode(errors='replace').strip()}")
        return {case: file_digest(os.path.join(out, f"{n}.rgba")) for n, (case, _) in enumerate(cases)}

    # the playground
    def apply_mjs(self, n, path, options):
        out = os.path.join(self.folder("apply"), f"{n}.png")
        run(["node", os.path.join(self.args.web, "apply.mjs"), path, out] + options, what="node apply.mjs")
        return file_digest(out)

    def web(self, module):
        out = self.folder("web", module)
        jobs = [{"pairs": pairs, "out": os.path.join(out, f"{n}.rgba")} for n, pairs in enumerate(WEB_SETTINGS)]
        run(["node", os.path.join(HERE, "web_outputs.mjs"), self.args.web, module, SAMPLE, json.dumps(jobs)],
            what=f"web_outputs.mjs {module}")
        return {web_case(module, pairs): file_digest(job["out"]) for pairs, job in zip(WEB_SETTINGS, jobs)}

    # the frei0r hosts
    def gst(self, n, picture, values):
        out = os.path.join(self.folder("gst"), f"{n}.rgba")
        done = run(["gst-launch-1.0", "-q", "filesrc", f'location="{picture}"', "!", "pngdec", "!", "videoconvert", "!",
                    "video/x-raw,format=RGBA", "!", "frei0r-filter-tavrin"] + gst_properties(values) +
                   ["!", "filesink", f'location="{out}"'], env=gst_env(self.work, self.args.frei0r))
        check_plugin_quiet(done.stderr, "gst-launch-1.0")
        return file_digest(out)

    def ffmpeg(self, n, picture, values):
        return digest(ffmpeg_frei0r(picture, os.path.join(self.folder("ffmpeg"), f"{n}.rgba"), values, self.work,
                                    self.args.frei0r))

    def melt(self, n, clip, size, values, consumer):
        out = os.path.join(self.folder("melt"), f"{n}.rgba")
        # The smooth keyframes overshoot 1, which the plug-in clamps with a line: the frames show it.
        return digest(melt_frei0r(clip, out, *size, values, self.folder("melt", str(n)), self.args.frei0r,
                                  consumer=consumer, reports=[]))

    # the editors' projects
    def project_env(self):
        return dict(os.environ, FREI0R_PATH=self.args.frei0r, HOME=self.folder("projects", "home"), DISPLAY=self.display)

    def melt_project(self, project, first, last, out):
        melt_render([project, f"in={first}", f"out={last}"], out, self.project_env())
        return file_digest(out)

    def kdenlive_render(self, project, frame, out):
        render = out + ".mlt"
        text = open(project, encoding="utf-8").read().replace(
            "</mlt>", f'<consumer mlt_service="avformat" target="{out}" in="{frame}" out="{frame}" '
                      'f="rawvideo" pix_fmt="rgba"/>\n</mlt>')
        open(render, "w", encoding="utf-8").write(text)
        run(["kdenlive_render", shutil.which("melt"), render, out], env=self.project_env(), what="kdenlive_render")
        return file_digest(out)

    def pitivi(self, picture):
        fixture = PITIVI_PROJECT[0]
        # ges-launch-1.0 waits for ever on a project whose effect GStreamer cannot make.
        if not self.gst_element:
            raise Failure(f"GStreamer has no frei0r-filter-tavrin from {self.args.frei0r}: {fixture} not rendered")
        work = self.folder("projects", "pitivi")
        # Pitivi saves its media by absolute address: the picture's, here.
        text = open(os.path.join(FIXTURES, fixture), encoding="utf-8").read()
        project = os.path.join(work, fixture)
        open(project, "w", encoding="utf-8").write(re.sub(r"file://[^']*/picture\.png", pathlib.Path(picture).as_uri(), text))
        movie = os.path.join(work, "pitivi.mov")
        done = run(["ges-launch-1.0", "--no-interactive", "--track-types=video", "-l", pathlib.Path(project).as_uri(),
                    "-f", "video/quicktime:image/png", "-o", pathlib.Path(movie).as_uri()],
                   env=gst_env(self.work, self.args.frei0r), what="ges-launch-1.0")
        check_plugin_quiet(done.stderr, f"ges-launch-1.0 {fixture}")
        # The container carries the time it was written: its frames are what is recorded.
        return digest(rgba_of(movie, work, "pitivi"))


def web_case(module, pairs):
    return f"{module} chelsea.png {shown(dict(pairs))}"


def jobs(runner, inputs, hosts_inputs):
    """Every job as (the cases it produces, a function returning {case: digest})."""
    out = []

    def single(case, f, *a):
        out.append(([case], lambda: {case: f(*a)}))

    for n, (case, path, options, isa) in enumerate(host_cases(inputs)):
        single(case, runner.host, n, path, options, isa)
    for windows in (False, True):
        out.append(([c for c, _ in frei0r_cases("tavrin.dll" if windows else "tavrin.so")],
                    lambda windows=windows: runner.frei0r(windows)))
    pictures = ["chelsea.png", "noise-97x61-rgba.png", "noise-53x29.bmp"]
    apply = [(name, o) for name in pictures for o in (APPLY if name == "chelsea.png" else APPLY_OTHER)]
    for n, (name, options) in enumerate(apply):
        single(f"apply.mjs {name} {' '.join(options)}", runner.apply_mjs, n, inputs[name], options)
    for module in WEB_MODULES:
        out.append(([web_case(module, p) for p in WEB_SETTINGS], lambda module=module: runner.web(module)))

    picture, clip, crop, pan, project_picture = hosts_inputs
    for n, values in enumerate(HOST_VALUES):
        single(f"gst-launch-1.0 sample-alpha.png frei0r-filter-tavrin {' '.join(gst_properties(values))}",
               runner.gst, n, picture, values)
        single(f"ffmpeg crop-448x300-alpha.png -vf frei0r=filter_name=tavrin:filter_params={ffmpeg_params(values)}",
               runner.ffmpeg, n, crop, values)
        single(f"melt sample-alpha.mkv -filter frei0r.tavrin {' '.join(melt_properties(values))}",
               runner.melt, n, clip, (451, 300), values, MELT_RENDER_AHEAD)
    # A clip of frames: melt's keyframes, and melt's consumer on four threads, which filter several
    # frames at once.
    pan_runs = [(values, MELT_RENDER_AHEAD) for values in MELT_KEYFRAMES] + [(HOST_VALUES[1], ("real_time=-4",))]
    for n, (values, consumer) in enumerate(pan_runs):
        single(f"melt pan-160x120.mkv -filter frei0r.tavrin {' '.join(melt_properties(values))} -consumer {consumer[0]}",
               runner.melt, len(HOST_VALUES) + n, pan, PAN[:2], values, consumer)
    single(f"ffmpeg pan-160x120.mkv -vf frei0r=filter_name=tavrin:filter_params={ffmpeg_params(HOST_VALUES[1])}",
           runner.ffmpeg, len(HOST_VALUES), pan, HOST_VALUES[1])

    projects = runner.folder("projects")
    for editor, (fixture, frames) in PROJECTS.items():
        project = shutil.copy(os.path.join(FIXTURES, fixture), projects)
        for frame, _, _ in frames:
            single(f"melt {fixture} in={frame} out={frame}", runner.melt_project, project, frame, frame,
                   os.path.join(projects, f"{editor}-{frame}.rgba"))
            if editor == "kdenlive":
                single(f"kdenlive_render {fixture} in={frame} out={frame}", runner.kdenlive_render, project, frame,
                       os.path.join(projects, f"kdenlive_render-{frame}.rgba"))
    for editor, (fixture, clips) in KEYFRAMED.items():
        project = copy_project(fixture, projects)
        for start, _ in clips:
            last = start + KEYFRAMED_FRAMES - 1
            single(f"melt {fixture} in={start} out={last}", runner.melt_project, project, start, last,
                   os.path.join(projects, f"keyframes-{editor}-{start}.rgba"))
    single(f"ges-launch-1.0 {PITIVI_PROJECT[0]}", runner.pitivi, project_picture)
    return out


def host_inputs(runner):
    """The frei0r hosts' inputs, made by FFmpeg as the hosts' tests make them: the sample with an
    alpha ramp as a picture and a lossless clip, its crop to 448x300, a pan over it, and the
    editors' clip beside their projects."""
    work = runner.folder("inputs", "hosts")
    picture, clip = rgba_sample(work)
    crop = os.path.join(work, "crop.png")
    run(["ffmpeg"] + QUIET + ["-i", SAMPLE, "-vf", f"crop=448:300:0:0,{ALPHA_RAMP}", "-pix_fmt", "rgba", crop])
    width, height, frames = PAN
    pan = os.path.join(work, "pan.mkv")
    run(["ffmpeg"] + QUIET + ["-loop", "1", "-framerate", "25", "-i", SAMPLE, "-frames:v", str(frames), "-vf",
                              f"crop={width}:{height}:x='(iw-ow)*n/{frames - 1}':y='(ih-oh)*n/{frames - 1}',format=rgb24",
                              "-c:v", "ffv1", pan])
    project_picture, _ = make_clip(runner.folder("projects"))
    # GStreamer's registry made once, before the runs that read it start together.
    runner.gst_element = subprocess.run(["gst-inspect-1.0", "frei0r-filter-tavrin"], capture_output=True,
                                        env=gst_env(runner.work, runner.args.frei0r)).returncode == 0
    return picture, clip, crop, pan, project_picture


def produce(args):
    """{case: digest} of every job that ran, the failures, and the cases in the tables' order."""
    runner = Runner(args)
    inputs = make_inputs(args.work)
    with Display() as display:
        runner.display = display.name
        table = jobs(runner, inputs, host_inputs(runner))
        digests, failures = {}, []
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
            running = {pool.submit(f): cases for cases, f in table}
            for done in concurrent.futures.as_completed(running):
                try:
                    digests.update(done.result())
                except Exception as e:  # a job's failure, whatever it is, leaves its cases unproduced
                    failures.append((running[done], str(e) if isinstance(e, Failure) else f"{type(e).__name__}: {e}"))
    order = [c for cases, _ in table for c in cases]
    if len(set(order)) != len(order):
        raise Failure(f"two cases share a name: {sorted({c for c in order if order.count(c) > 1})}")
    return digests, failures, order


def read_record(path):
    if not os.path.exists(path):
        sys.exit(f"golden: no record {path} (tests/golden/golden.py record --out {path})")
    record = {}
    for n, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        m = re.fullmatch(r"([0-9a-f]{64})  (.+)", line)
        if not m or m.group(2) in record:
            sys.exit(f"golden: {path}:{n}: not a '<sha256>  <case>' line of a case of its own: {line!r}")
        record[m.group(2)] = m.group(1)
    return record


HEADER = """# The SHA-256 of each output of tests/golden/golden.py's cases, "<digest>  <case>": written by
# `tests/golden/golden.py record`, held to by `tests/golden/golden.py compare` (ctest golden_outputs).
# Recorded from the build trees of commit {commit}.
"""


def commit_of(tree):
    done = subprocess.run(["git", "-C", tree, "log", "-1", "--format=%h"], capture_output=True, text=True)
    return done.stdout.strip() if done.returncode == 0 and done.stdout.strip() else "(unknown)"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("mode", choices=["record", "compare"])
    ap.add_argument("--tree", default=ROOT, help="the checkout whose build/ holds the build trees")
    for tree in ("win32", "frei0r", "win64", "web"):
        ap.add_argument(f"--{tree}", help=f"the {tree} build tree (default: TREE/build/{tree})")
    ap.add_argument("--wine-prefixes", help="where the Wine prefixes go, instead of inside the Windows build trees")
    ap.add_argument("--work", required=True, help="a scratch directory, emptied first")
    ap.add_argument("--record", default=RECORD, help="compare: the record (default tests/golden/outputs.txt)")
    ap.add_argument("--out", help="record: the file to write (default: standard output)")
    args = ap.parse_args()
    for tree in ("win32", "frei0r", "win64", "web"):
        setattr(args, tree, os.path.abspath(getattr(args, tree) or os.path.join(args.tree, "build", tree)))
    args.work = os.path.abspath(args.work)
    if args.wine_prefixes:
        args.wine_prefixes = os.path.abspath(args.wine_prefixes)
    needed = [os.path.join(args.win32, "tavrin.auf"), os.path.join(args.win32, "host", "tavrin-host.exe"),
              os.path.join(args.frei0r, "tavrin.so"), os.path.join(args.win64, "tavrin.dll"),
              os.path.join(args.web, "apply.mjs"), *(os.path.join(args.web, m) for m in WEB_MODULES)]
    missing = [f for f in needed if not os.path.exists(f)]
    if missing:
        sys.exit(f"golden: {missing[0]} is missing (make build frei0r win64 web)")
    record = read_record(args.record) if args.mode == "compare" else None
    # The cases that cap the vector width say so themselves; every other runs at the widest.
    os.environ.pop("TAVRIN_MAX_ISA", None)
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    try:
        with editors_lock("golden", exclusive=False):
            digests, failures, order = produce(args)
    except Failure as e:
        sys.exit(f"golden: FAILED: {e}")
    for cases, message in failures:
        print(f"golden: FAILED ({len(cases)} case(s), from {cases[0]!r}): {message}", file=sys.stderr)

    if args.mode == "record":
        if failures:
            sys.exit(f"golden: {len(failures)} job(s) failed: nothing recorded")
        text = HEADER.format(commit=commit_of(args.tree)) + "".join(f"{digests[c]}  {c}\n" for c in order)
        if args.out:
            open(args.out, "w", encoding="utf-8").write(text)
            print(f"golden: {len(order)} cases recorded in {args.out}")
        else:
            sys.stdout.write(text)
        return

    differ = [c for c in order if c in record and c in digests and digests[c] != record[c]]
    dropped = [c for c in record if c not in digests]
    unrecorded = [c for c in order if c not in record]
    for c in differ:
        print(f"golden: DIFFERS: {c}: {digests[c]}, the record has {record[c]}")
    for c in dropped:
        print(f"golden: NOT PRODUCED: {c}" + ("" if c in order else " (no longer among the cases)"))
    for c in unrecorded:
        print(f"golden: NOT IN THE RECORD: {c}" + (f" ({digests[c]})" if c in digests else ""))
    same = len([c for c in record if digests.get(c) == record[c]])
    print(f"golden: {same} of {len(record)} recorded cases the same, {len(differ)} differ, {len(dropped)} not produced, "
          f"{len(unrecorded)} not in the record")
    if differ or dropped or unrecorded or failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
