#!/usr/bin/env python3
"""make bench: Tavrin beside memcpy, OpenCV filter2D and FFmpeg's convolution filter, in one run.

Tavrin and memcpy are timed by `tavrin-host bench` (the real DLL under Wine, the host's persistent
pool, memcpy of the same frame on the same threads in the same process). The peers run natively in
their own processes. Everything runs in one go so that the machine's noise is shared; every figure
is a median of repeated runs, with the 25th and 75th percentiles beside it. Each figure is taken
twice: with every call on the next frame of a ring (at least 384 MB, or four times the last-level
cache where that is larger: tools/bench/ring.h), as a video brings a new frame to every call (the figures
the targets are read from), and with one frame used again and again, which then stays cached. Then
tavrin.so, natively: f0r_update timed by a small harness that loads it with dlopen, beside a memcpy
of the same RGBA frames on the same threads and Debian's frei0r sobel and sharpness; and FFmpeg's
frei0r route with all three against its own convolution. The floor of tavrin.so's rows is the
faster of a plain and a streamed copy of the same frames by a team of as many threads that take
pieces of 256 KB as they come (tools/bench/copy_team.h); beside them, the processor time the
instance's pool spends in a 100 ms pause after a run of frames, and the first frame after it. With
--baseline, another build tree's tavrin.so takes turns with this one's in the same rounds, and its
editor's DLL with this one's in alternate runs of the stand-in host's bench. Then melt with Tavrin's
own MLT filter beside frei0r.tavrin, MLT's brightness and no filter (tools/bench/melt_native.py). Writes
tools/bench/results.md and tools/bench/results.png. Last, the OBS module's async filter on BGRA, RGBA and I420
frames beside a copy of the same frames (tests/obs_filter_bench.cpp: it reaches into the module, which tools may not),
and its GPU filter on llvmpipe beside a copy there (the headless OBS test's bench, under xvfb-run).
"""
import argparse
import os
import platform
import re
import statistics
import subprocess
import sys

import melt_native

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SIZES = [(1920, 1080), (3840, 2160)]
# Debian's frei0r-plugins: 3x3 filters of its own beside Tavrin (make bench installs the package).
FREI0R_PLUGINS = "/usr/lib/frei0r-1"
FREI0R_PEERS = ["sobel", "sharpness"]


PLAYGROUND_HEADING = "## The playground in the browser"
# tools/bench/frei0r_update.cpp's row of tavrin.so at amount 0.5 (1920x1080), beside amount 1.
AMOUNT_ROW = "f0r_update amount 0.5"
# Its row of the other build's tavrin.so (--baseline), and the suffixes of the pause's rows.
BASELINE_ROW = "f0r_update baseline"
PAUSE_ROWS = [("cpu per frame", "processor time per frame ms"), ("cpu in pause", "processor time in the pause ms"),
              ("after pause", "first frame after it ms")]
# The stand-in host's row of the path a user gets (the editor's DLL has no 512-bit twins: its
# AVX-512 rows time the AVX2 ones), and how many runs each DLL gets, taking turns.
EDITOR_ROW = "Tavrin AVX-512 Y+CbCr"
EDITOR_RUNS = 3


def log(message):
    print(message, file=sys.stderr, flush=True)


def run(cmd, **kw):
    done = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if done.returncode != 0:
        sys.exit(f"bench: {os.path.basename(cmd[0])} failed (status {done.returncode}): {done.stderr.strip()}")
    return done.stdout


def thread_counts(processors):
    counts = [1, 2, 4, 8, processors]
    return sorted({c for c in counts if c <= processors})


def tavrin_rows(build, threads, repeats, cached, plugin=None, sizes=SIZES):
    """Rows (name, width, height, threads, median, p25, p75), the per-frame notes, and the ring's size
    in MB (None for the cached frame). `plugin`: another build's DLL, timed by this build's host."""
    out = run([os.path.join(ROOT, "scripts/tavrin-host"), "bench", plugin or os.path.join(build, "tavrin.auf"),
               "--sizes", ",".join(f"{w}x{h}" for w, h in sizes), "--threads", ",".join(map(str, threads)),
               "--repeats", str(repeats)] + (["--cached"] if cached else []),
              env=dict(os.environ, TAVRIN_HOST_EXE=os.path.join(build, "host/tavrin-host.exe"),
                       WINEPREFIX=os.path.join(build, "wineprefix")))
    rows, notes, ring = [], [], None
    for line in out.splitlines():
        m = re.match(r"^(\d+)x(\d+)\s+(.+?)\s+(\d+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)$", line)
        r = re.match(r"^frames: a ring of (\d+) MB", line)
        if m:
            w, h, path, t = int(m[1]), int(m[2]), m[3], int(m[4])
            name = "memcpy" if path == "memcpy" else f"Tavrin {path}"
            rows.append((name, w, h, t, float(m[5]), float(m[7]), float(m[8])))
        elif r:
            ring = int(r[1])
        elif line.startswith("16x16") or line.startswith("processor time"):
            notes.append(line)
    return rows, notes, ring


def peer_rows(out, prefix=""):
    """The rows a native harness or peer script prints (peer, variant, width, height, threads, median,
    p25, p75) as (name, width, height, threads, median, p25, p75), and its rings as {(width, height): MB}."""
    rows, rings = [], {}
    for line in out.splitlines():
        _, v, w, h, t, ms, p25, p75 = line.split("\t")
        if v == "ring":
            rings[(int(w), int(h))] = float(ms)
        else:
            rows.append((prefix + v, int(w), int(h), int(t), float(ms), float(p25), float(p75)))
    return rows, rings


def native_harness(name, source, flags):
    """build/bench-peers/NAME from SOURCE (relative to the root), built again when it or the shared
    ring rule is newer than the program."""
    exe = os.path.join(ROOT, "build/bench-peers", name)
    source = os.path.join(ROOT, source)
    newest = max(os.path.getmtime(source), os.path.getmtime(os.path.join(ROOT, "tools/bench/ring.h")))
    if not os.path.exists(exe) or os.path.getmtime(exe) < newest:
        os.makedirs(os.path.dirname(exe), exist_ok=True)
        run(["g++", "-O2", "-std=c++17", source, "-o", exe] + flags)
    return exe


def opencv_rows(threads, repeats, cached):
    exe = native_harness("opencv_filter2d", "tools/bench/peers/opencv_filter2d.cpp",
                         run(["pkg-config", "--cflags", "--libs", "opencv4"]).split())
    out = run([exe, str(repeats), ",".join(map(str, threads))] + (["cached"] if cached else []))
    return peer_rows(out, "OpenCV ")


def ffmpeg_rows(threads, repeats):
    out = run([os.path.join(ROOT, "tools/bench/peers/ffmpeg_convolution.sh"), str(repeats), "40", ",".join(map(str, threads))])
    return peer_rows(out, "FFmpeg ")[0]


def frei0r_update_rows(frei0r, threads, repeats, baseline=None):
    exe = native_harness("frei0r_update", "tools/bench/frei0r_update.cpp", ["-Wall", "-Wextra", "-Werror", "-ldl", "-pthread"])
    out = run([exe, os.path.join(frei0r, "tavrin.so"), str(repeats), ",".join(map(str, threads)),
               ",".join(f"{w}x{h}" for w, h in SIZES)] + (["--baseline", baseline] if baseline else []) +
              [os.path.join(FREI0R_PLUGINS, f"{p}.so") for p in FREI0R_PEERS])
    return peer_rows(out)


def obs_rows(frei0r, threads, repeats):
    """The OBS module's async filter (tests/obs_filter_bench.cpp, built in the frei0r tree) at 1920x1080."""
    out = run([os.path.join(frei0r, "obs", "obs_bench_filter"), str(repeats), ",".join(map(str, threads)), "1920x1080"])
    return peer_rows(out)[0]


def obs_gpu_rows(frei0r, repeats):
    """The GPU filter on llvmpipe beside a copy there (the headless test program's bench, under xvfb-run)."""
    env = dict(os.environ, TAVRIN_OBS_BENCH=str(repeats), TAVRIN_OBS_PLUGINS=os.path.join(frei0r, "obs-plugins"),
               TAVRIN_FREI0R_SO=os.path.join(frei0r, "tavrin.so"), LIBGL_ALWAYS_SOFTWARE="1")
    out = run(["xvfb-run", "-a", "-s", "-screen 0 640x480x24", os.path.join(frei0r, "obs", "obs_test"),
               "--gtest_filter=ObsBench.*"], env=env)
    return peer_rows("\n".join(l for l in out.splitlines() if l.startswith("obs\t")))[0]


def obs_lines(rows):
    """The OBS module's section: each layout's ms per frame beside the copy of the same frames."""
    table = {(n, w, h, t): (ms, p25, p75) for n, w, h, t, ms, p25, p75 in rows}
    lines = ["", "## The OBS module's async filter", "",
             "tavrin-obs.so's frame routine (the one its filter_video hands every frame to) on the next frame of a "
             "ring, filtered in place as OBS hands it over, with the weighted blur: BGRA (red and blue swapped into "
             "place and back around the RGBA pipeline), RGBA, and I420 (the Y4M rule). x copy: time over a copy of the "
             "same frames by a team of as many threads, in the same rounds. The GPU filter (threads: GPU) is timed on "
             "Mesa's llvmpipe, the processor standing in for a GPU under Xvfb, not on a GPU: a 1920x1080 texture drawn "
             "through its effect into a texture and read back, beside the same texture drawn through OBS's default "
             "effect (copy on llvmpipe).", "",
             "| size | frames | threads | ms | p25–p75 | x copy |", "|---|---|---:|---:|---:|---:|"]
    for (name, w, h, t), (ms, p25, p75) in sorted(table.items(), key=lambda kv: (kv[0][0].startswith("copy"), kv[0][0], kv[0][3])):
        if name.startswith("copy"):
            continue  # the floors, shown as the ratios
        floor = table.get((f"copy {name}", w, h, t)) or table.get(("copy on llvmpipe", w, h, t))
        threads = t if t else "GPU"
        lines.append(f"| {w}x{h} | {name} | {threads} | {ms:.3f} | {spread(p25, p75)} | {ms / floor[0]:.1f} |" if floor else
                     f"| {w}x{h} | {name} | {threads} | {ms:.3f} | {spread(p25, p75)} | - |")
    return lines


def editor_turns(build, baseline_auf, threads, repeats):
    """The editor's DLL of this build and of the baseline, EDITOR_RUNS runs of the stand-in host's
    bench each, taking turns: {(which, width, height, threads): [medians of the runs]}."""
    got = {}
    for _ in range(EDITOR_RUNS):
        for which, plugin in (("new", None), ("old", baseline_auf)):
            rows = tavrin_rows(build, threads, repeats, cached=False, plugin=plugin)[0]
            for n, w, h, t, ms, _, _ in rows:
                if n == EDITOR_ROW:
                    got.setdefault((which, w, h, t), []).append(ms)
    return got


def ffmpeg_frei0r_rows(frei0r, repeats):
    out = run([os.path.join(ROOT, "tools/bench/peers/ffmpeg_frei0r.sh"), frei0r, os.path.join(ROOT, "build/bench-peers"),
               str(repeats), "120", FREI0R_PLUGINS])
    return peer_rows(out)[0]


def spread(p25, p75):
    return f"{p25:.3f}–{p75:.3f}"


def rings_line(what, rings):
    return f"{what}: " + ", ".join(f"{w}x{h} {mb:.0f} MB" for (w, h), mb in sorted(rings.items())) + "."


def floors(table, w, h, t):
    """memcpy, the streamed copy and the floor (the faster) of a size and thread count; None each if
    the harness printed none."""
    memcpy, streamed = table.get(("memcpy", w, h, t)), table.get(("streamed copy", w, h, t))
    if not memcpy or not streamed:
        return None, None, None
    return memcpy[0], streamed[0], min(memcpy[0], streamed[0])


def frei0r_lines(update_rows, update_rings, ffmpeg_rows, processors):
    """The frei0r section of the results: its tables and their targets."""
    table = {(n, w, h, t): (ms, p25, p75) for n, w, h, t, ms, p25, p75 in update_rows}
    lines = ["", "## tavrin.so (frei0r, native x86-64)", "",
             "f0r_update as a host calls it: the library loaded with dlopen by tools/bench/frei0r_update.cpp, the weighted "
             "blur, every call on the next RGBA frame of the ring, the mapping RGBA <-> YcPixel included; f0r_update at "
             "the widest width this processor has, and f0r_update AVX2 with TAVRIN_MAX_ISA=avx2 (where the processor "
             "has AVX-512), in the same rounds; the floor (below) of the same frames on the same number of threads in the "
             "same process, the baseline's tavrin.so where one is named, and on one thread Debian's "
             f"frei0r-plugins {' and '.join(FREI0R_PEERS)} (default parameters; they have no threads of their own), "
             "all in the same rounds; at 1920x1080 tavrin.so once more at amount 0.5 (the blend of the filtered values "
             "with the unfiltered ones). Median of the rounds, p25–p75 beside it.", "",
             rings_line("Ring", update_rings), "",
             "The floor: the faster of memcpy and a streamed copy (stores that skip the caches) of the same frames, each "
             "by a team of as many threads that spin between frames and take pieces of 256 KB as they come "
             "(tools/bench/copy_team.h).", "",
             "| size | filter | threads | memcpy ms | streamed copy ms | floor ms | ms | p25–p75 | Mpixel/s | x memcpy | x floor |",
             "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for w, h in SIZES:
        for t in sorted({t for (_, ww, hh, t) in table if (ww, hh) == (w, h)}):
            memcpy, streamed, floor = floors(table, w, h, t)
            for name in ["f0r_update", BASELINE_ROW, "f0r_update AVX2", AMOUNT_ROW] + FREI0R_PEERS:
                got = table.get((name, w, h, t))
                if floor and got:
                    shown = f"Tavrin {name}" if name.startswith("f0r_update") else f"frei0r {name}"
                    lines.append(f"| {w}x{h} | {shown} | {t} | {memcpy:.3f} | {streamed:.3f} | {floor:.3f} | {got[0]:.3f} | "
                                 f"{spread(got[1], got[2])} | {w * h / got[0] / 1000:.0f} | {got[0] / memcpy:.2f} | "
                                 f"{got[0] / floor:.2f} |")
    lines += ["", "A pause of 100 ms after each round's calls: the processor time of the whole process "
              "in it (every thread of the instance's pool), beside that of one of the frames before it, and the "
              "time of the first frame after it (whose pool had blocked).", "",
              "| size | filter | threads | " + " | ".join(f"{title} | p25–p75" for _, title in PAUSE_ROWS) + " |",
              "|---|---|---:|" + "---:|---:|" * len(PAUSE_ROWS)]
    for w, h in SIZES:
        for t in sorted({t for (_, ww, hh, t) in table if (ww, hh) == (w, h)}):
            for name in ["f0r_update", BASELINE_ROW]:
                cells = [table.get((f"{name} {suffix}", w, h, t)) for suffix, _ in PAUSE_ROWS]
                if all(cells):
                    lines.append(f"| {w}x{h} | Tavrin {name} | {t} | " +
                                 " | ".join(f"{c[0]:.3f} | {spread(c[1], c[2])}" for c in cells) + " |")
    overhead = [(n, t, v) for (n, w, h, t), v in table.items() if n.startswith("16x16")]
    lines += ["", "Per-frame cost of tavrin.so on a 16x16 frame (f0r_update, the instance's pool, one cached frame):", ""]
    lines += [f"- {n} on {t} threads: {v[0]:.1f} us (p25–p75 {v[1]:.1f}–{v[2]:.1f})" for n, t, v in overhead]

    ff = {n: (ms, p25, p75) for n, _, _, _, ms, p25, p75 in ffmpeg_rows}
    lines += ["", "FFmpeg decoding a 1080p H.264 clip with default threads to `-f null`, ms per frame minus a `-vf null` "
              "run (tools/bench/peers/ffmpeg_frei0r.sh; the spread is that of the filter's runs); x convolution: over "
              "`format=yuv444p,convolution`, which filters the same full-resolution Y, Cb and Cr as Tavrin, its "
              "conversion included. The frei0r filters all pay FFmpeg's conversion to RGBA and back.", "",
              "| route | ms per frame | p25–p75 | x convolution |", "|---|---:|---:|---:|"]
    reference = ff.get("convolution yuv444p", (None,))[0]
    for name, (ms, p25, p75) in ff.items():
        lines.append(f"| {name} | {ms:.3f} | {spread(p25, p75)} | {ms / reference:.2f} |" if reference else
                     f"| {name} | {ms:.3f} | {spread(p25, p75)} | - |")

    def get(name, w, h, t):
        return table.get((name, w, h, t), (None,))[0]

    def ratio(a, b):
        return a / b if a and b else None

    tavrin_route = ff.get("frei0r tavrin", (None,))[0]
    avx512, avx2, sse2 = (get(f"16x16 {isa}", 16, 16, processors) for isa in ("AVX-512", "AVX2", "SSE2"))
    checks = [(f"f0r_update, {processors} threads, 1920x1080: x floor",
               ratio(get("f0r_update", 1920, 1080, processors), floors(table, 1920, 1080, processors)[2]), "<=", 1.5),
              ("f0r_update, 1 thread, 1920x1080: x memcpy", ratio(get("f0r_update", 1920, 1080, 1), get("memcpy", 1920, 1080, 1)),
               "<=", 3.0),
              (f"f0r_update, {processors} threads, 1920x1080: processor time in a 100 ms pause x one frame's work "
               "(the processor time of a frame on 1 thread)",
               ratio(get("f0r_update cpu in pause", 1920, 1080, processors), get("f0r_update cpu per frame", 1920, 1080, 1)),
               "<=", 1.0),
              ("f0r_update, 1 thread, 1920x1080: faster than capped at AVX2 by",
               ratio(get("f0r_update AVX2", 1920, 1080, 1), get("f0r_update", 1920, 1080, 1)), ">=", 1.4),
              (f"f0r_update, {processors} threads, 1920x1080: faster than capped at AVX2 by",
               ratio(get("f0r_update AVX2", 1920, 1080, processors), get("f0r_update", 1920, 1080, processors)), ">=", 1.0),
              (f"f0r_update, {processors} threads, 1920x1080: amount 0.5 x amount 1",
               ratio(get(AMOUNT_ROW, 1920, 1080, processors), get("f0r_update", 1920, 1080, processors)), "<=", 1.1),
              (f"f0r_update, 16x16, {processors} threads: AVX2 minus SSE2, us", avx2 - sse2 if avx2 and sse2 else None, "<=", 3.0),
              (f"f0r_update, 16x16, {processors} threads: AVX-512 minus SSE2, us", avx512 - sse2 if avx512 and sse2 else None, "<=", 3.0),
              ("FFmpeg frei0r route, 1920x1080: x convolution", ratio(tavrin_route, reference), "<=", 1.2),
              ("FFmpeg frei0r route, 1920x1080: faster than frei0r sobel by", ratio(ff.get("frei0r sobel", (None,))[0], tavrin_route),
               ">=", 15),
              ("FFmpeg frei0r route, 1920x1080: faster than frei0r sharpness by",
               ratio(ff.get("frei0r sharpness", (None,))[0], tavrin_route), ">=", 3)]
    lines += ["", "| figure | measured | target | |", "|---|---:|---:|---|"]
    for what, value, op, target in checks:
        shown = f"{value:.2f}" if value is not None else "-"
        ok = value is not None and (value >= target if op == ">=" else value <= target)
        lines.append(f"| {what} | {shown} | {op} {target} | {'met' if ok else 'missed' if value is not None else ''} |")
    return lines


def baseline_lines(update_rows, editor, processors):
    """The baseline's section: the old build beside this one, tavrin.so from the same rounds, the
    editor's DLL from alternate runs."""
    table = {(n, w, h, t): (ms, p25, p75) for n, w, h, t, ms, p25, p75 in update_rows}
    lines = ["", "## The baseline beside this build", "",
             "tavrin.so: the baseline's and this build's f0r_update in the same rounds of tools/bench/frei0r_update.cpp "
             "(median of the rounds, p25–p75). The editor's DLL: the stand-in host's bench (this build's host) of the "
             f"path a user gets, {EDITOR_RUNS} runs of each DLL taking turns; the median of the runs' medians, and "
             "their lowest and highest.", "",
             "| plug-in | size | threads | old ms | spread | new ms | spread | new / old |", "|---|---|---:|---:|---:|---:|---:|---:|"]
    for w, h in SIZES:
        for t in (1, processors):
            old, new = table.get((BASELINE_ROW, w, h, t)), table.get(("f0r_update", w, h, t))
            if old and new:
                lines.append(f"| tavrin.so | {w}x{h} | {t} | {old[0]:.3f} | {spread(old[1], old[2])} | {new[0]:.3f} | "
                             f"{spread(new[1], new[2])} | {new[0] / old[0]:.2f} |")
    for w, h in SIZES:
        for t in (1, processors):
            old, new = editor.get(("old", w, h, t)), editor.get(("new", w, h, t))
            if old and new:
                o, n = statistics.median(old), statistics.median(new)
                lines.append(f"| tavrin.auf | {w}x{h} | {t} | {o:.3f} | {spread(min(old), max(old))} | {n:.3f} | "
                             f"{spread(min(new), max(new))} | {n / o:.2f} |")
    return lines


def processor_name():
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return platform.processor()


ORDER = ["memcpy", "Tavrin AVX-512 Y+CbCr", "Tavrin AVX-512 Y", "Tavrin AVX-512 CbCr",
         "Tavrin AVX2 Y+CbCr", "Tavrin AVX2 Y", "Tavrin AVX2 CbCr",
         "Tavrin SSE2 Y+CbCr", "Tavrin SSE2 Y", "Tavrin SSE2 CbCr", "Tavrin integer Y+CbCr",
         "Tavrin integer Y+CbCr emboss", "Tavrin integer Y", "OpenCV filter2D", "OpenCV filter2D row bands", "FFmpeg convolution"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build/win32"))
    ap.add_argument("--frei0r", default=os.path.join(ROOT, "build/frei0r"), help="the build tree of tavrin.so")
    ap.add_argument("--repeats", type=int, default=15)
    ap.add_argument("--baseline", help="another build tree (its frei0r/tavrin.so and win32/tavrin.auf) timed beside this one")
    args = ap.parse_args()
    args.build, args.frei0r = os.path.abspath(args.build), os.path.abspath(args.frei0r)
    baseline_so = os.path.join(args.baseline, "frei0r/tavrin.so") if args.baseline else None
    baseline_auf = os.path.join(args.baseline, "win32/tavrin.auf") if args.baseline else None
    for path in (baseline_so, baseline_auf):
        if path and not os.path.exists(path):
            sys.exit(f"bench: --baseline: no {path}")

    processors = os.cpu_count()
    threads = thread_counts(processors)
    log(f"bench: {processor_name()}, {processors} threads; thread counts {threads}")
    log("bench: Tavrin and memcpy (under Wine), a new frame every call...")
    rows, notes, host_ring = tavrin_rows(args.build, threads, args.repeats, cached=False)
    log("bench: Tavrin and memcpy (under Wine), one cached frame...")
    cached_rows, _, _ = tavrin_rows(args.build, threads, args.repeats, cached=True)
    log("bench: OpenCV filter2D, both ways...")
    opencv, opencv_rings = opencv_rows(threads, args.repeats, cached=False)
    rows += opencv
    cached_rows += opencv_rows(threads, args.repeats, cached=True)[0]
    log("bench: FFmpeg convolution...")
    rows += ffmpeg_rows(threads, max(3, args.repeats // 3))
    log("bench: tavrin.so's f0r_update beside memcpy and frei0r's own filters (native)...")
    update_rows, update_rings = frei0r_update_rows(args.frei0r, [1, processors], args.repeats, baseline_so)
    editor = {}
    if baseline_auf:
        log("bench: the editor's DLL and the baseline's, taking turns (under Wine)...")
        editor = editor_turns(args.build, baseline_auf, [1, processors], max(3, args.repeats // 3))
    log("bench: FFmpeg's frei0r route and its convolution...")
    ffmpeg_route_rows = ffmpeg_frei0r_rows(args.frei0r, max(3, args.repeats // 3))
    log("bench: melt with the native MLT filter, frei0r.tavrin, brightness and none...")
    melt_lines = melt_native.section(args.frei0r)
    log("bench: the OBS module's async filter beside a copy of the frames (native)...")
    obs = obs_rows(args.frei0r, [1, processors], args.repeats) + obs_gpu_rows(args.frei0r, args.repeats)

    table = {(n, w, h, t): (ms, p25, p75) for n, w, h, t, ms, p25, p75 in rows}
    cached = {(n, w, h, t): (ms, p25, p75) for n, w, h, t, ms, p25, p75 in cached_rows}
    host_ring_text = f"Tavrin and memcpy (tavrin-host) {host_ring} MB per size; " if host_ring else ""
    lines = [f"# Benchmark", "",
             f"Processor: {processor_name()}, {processors} hardware threads. Kernel: the weighted blur "
             f"(1 2 1 / 2 4 2 / 1 2 1, divisor 16), except the emboss row (preset 10: 2 2 0 / 0 1 0 / 0 -2 -2), "
             f"since the integer path has a short form for kernels with equal corners and equal edges. Median of {args.repeats} runs per figure (FFmpeg: "
             f"{max(3, args.repeats // 3)} runs of 40 frames from its own source, minus a null filter run the same way), "
             "with the 25th and 75th percentiles beside it. "
             "x memcpy: time over the memcpy of the same frame on the same number of threads, in the "
             "32-bit process under Wine. The SSE2 rows run with TAVRIN_MAX_ISA=sse2, the AVX2 rows with "
             "TAVRIN_MAX_ISA=avx2, the AVX-512 rows with it unset; the host switches it between calls, so every "
             "twin is timed in the same rounds of one process. The editor's plug-in holds no AVX-512 twins (in "
             "32-bit code they did not pay), so its AVX-512 rows time the AVX2 twins once more.", "",
             "New frame: every call, of memcpy, Tavrin and OpenCV alike, takes the next frame of a ring of at least "
             "384 MB, or four times the last-level cache where that is larger, as a video brings a new frame to every "
             "call; the targets are read from these columns. Cached frame: one frame used again and again, so that it "
             "stays in the cache. FFmpeg makes its frames itself.", "",
             "Ring: " + host_ring_text + rings_line("OpenCV", opencv_rings), "",
             "| size | variant | threads | new frame: ms | p25–p75 | Mpixel/s | x memcpy | cached frame: ms | p25–p75 | x memcpy |",
             "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for w, h in SIZES:
        for t in sorted({t for (_, _, _, t) in table}):
            floor, cached_floor = table.get(("memcpy", w, h, t)), cached.get(("memcpy", w, h, t))
            for name in ORDER:
                got, got_cached = table.get((name, w, h, t)), cached.get((name, w, h, t))
                if got is None:
                    continue
                ratio = f"{got[0] / floor[0]:.2f}" if floor else "-"
                cached_cells = (f"{got_cached[0]:.3f} | {spread(got_cached[1], got_cached[2])} | {got_cached[0] / cached_floor[0]:.2f}"
                                if got_cached and cached_floor else "- | - | -")
                lines.append(f"| {w}x{h} | {name} | {t} | {got[0]:.3f} | {spread(got[1], got[2])} | {w * h / got[0] / 1000:.0f} | "
                             f"{ratio} | {cached_cells} |")
    lines += ["", "Per-frame overhead through the host's pool:", ""] + [f"- {n}" for n in notes]

    def ratio(a, b, w, h, ta, tb=None, source=table):
        x, y = source.get((a, w, h, ta)), source.get((b, w, h, tb or ta))
        return y[0] / x[0] if x and y else None

    all_t = processors
    # (figure, arguments of ratio(), comparison, target); FFmpeg has no cached-frame figure.
    checks = []
    for w, h in SIZES:
        for peer in ["OpenCV filter2D", "FFmpeg convolution"]:
            checks.append((f"SSE2, 1 thread, {w}x{h}: faster than {peer} by", ("Tavrin SSE2 Y+CbCr", peer, w, h, 1), ">=", 8))
    checks.append(("SSE2, 1 thread, 1920x1080: x memcpy", ("memcpy", "Tavrin SSE2 Y+CbCr", 1920, 1080, 1), "<=", 2.0))
    checks.append(("AVX2, 1 thread, 1920x1080: faster than SSE2 by", ("Tavrin AVX2 Y+CbCr", "Tavrin SSE2 Y+CbCr", 1920, 1080, 1), ">=", 1.5))
    checks.append(("AVX2, 1 thread, 1920x1080: x memcpy", ("memcpy", "Tavrin AVX2 Y+CbCr", 1920, 1080, 1), "<=", 1.6))
    for w, h in SIZES:
        checks.append((f"SSE2, {all_t} threads, {w}x{h}: faster than FFmpeg by", ("Tavrin SSE2 Y+CbCr", "FFmpeg convolution", w, h, all_t), ">=", 8))
        checks.append((f"SSE2, {all_t} threads, {w}x{h}: faster than OpenCV row bands by", ("Tavrin SSE2 Y+CbCr", "OpenCV filter2D row bands", w, h, all_t), ">=", 3))
    checks.append((f"SSE2, {all_t} threads, 3840x2160: x memcpy", ("memcpy", "Tavrin SSE2 Y+CbCr", 3840, 2160, all_t), "<=", 1.15))
    checks.append((f"AVX2, {all_t} threads, 3840x2160: x memcpy", ("memcpy", "Tavrin AVX2 Y+CbCr", 3840, 2160, all_t), "<=", 1.15))
    checks.append(("integer, 1 thread, 1920x1080: x memcpy", ("memcpy", "Tavrin integer Y+CbCr", 1920, 1080, 1), "<=", 15))
    checks.append((f"integer, {all_t} threads, 3840x2160: x memcpy", ("memcpy", "Tavrin integer Y+CbCr", 3840, 2160, all_t), "<=", 6))
    lines += ["", "Targets (new frame; the cached-frame figure beside it for comparison):", "",
              "| figure | measured | target | | cached frame |", "|---|---:|---:|---|---:|"]
    for what, args_, op, target in checks:
        value, value_cached = ratio(*args_), ratio(*args_, source=cached)
        ok = value is not None and (value >= target if op == ">=" else value <= target)
        shown = f"{value:.2f}" if value else "-"
        shown_cached = f"{value_cached:.2f}" if value_cached else "-"
        lines.append(f"| {what} | {shown} | {op} {target} | {'met' if ok else 'missed' if value else ''} | {shown_cached} |")
    if processors < 8:
        lines.append(f"\nThis machine has {processors} hardware threads; the all-thread targets assume 8 or more.")
    lines += frei0r_lines(update_rows, update_rings, ffmpeg_route_rows, processors)
    lines += melt_lines
    if args.baseline:
        lines += baseline_lines(update_rows, editor, processors)
    lines += obs_lines(obs)

    os.makedirs(os.path.join(ROOT, "bench"), exist_ok=True)
    md = os.path.join(ROOT, "tools/bench/results.md")
    # The playground's section is measured in the browser by its own test: it stays as it was.
    kept = ""
    if os.path.exists(md):
        with open(md) as f:
            old = f.read()
        at = old.find("\n" + PLAYGROUND_HEADING)
        kept = old[at:] if at >= 0 else ""
    with open(md, "w") as f:
        f.write("\n".join(lines) + "\n" + kept)
    print("\n".join(lines))

    # Throughput against thread count, one line per variant, one panel per size.
    png = os.path.join(ROOT, "tools/bench/results.png")
    script = ["set terminal pngcairo size 1400,560 font ',10'", f"set output '{png}'", "set multiplot layout 1,2",
              "set xlabel 'threads'", "set ylabel 'Mpixel/s'", "set logscale y", "set key outside right", "set grid"]
    for w, h in SIZES:
        data = os.path.join(ROOT, f"build/bench-peers/results-{w}x{h}.dat")
        names = []
        with open(data, "w") as f:
            for name in ORDER:
                pts = sorted((t, w * h / v[0] / 1000) for (n, ww, hh, t), v in table.items() if n == name and (ww, hh) == (w, h))
                if pts:
                    names.append(name)
                    f.write("".join(f"{t} {v:.1f}\n" for t, v in pts) + "\n\n")
        script.append(f"set title '{w}x{h}, a new frame every call'")
        script.append("plot " + ", ".join(
            f"'{data}' index {i} using 1:2 with linespoints lw {3 if n == 'memcpy' else 1} title '{n}'" for i, n in enumerate(names)))
    script.append("unset multiplot")
    subprocess.run(["gnuplot"], input="\n".join(script), text=True, check=True)
    log(f"bench: wrote {md} and {png}")


if __name__ == "__main__":
    main()
