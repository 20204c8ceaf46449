#!/usr/bin/env python3
"""make bench: Tavrin beside memcpy, OpenCV filter2D and FFmpeg's convolution filter, in one run.

Tavrin and memcpy are timed by `tavrin-host bench` (the real DLL under Wine, the host's persistent
pool, memcpy of the same frame on the same threads in the same process). The peers run natively in
their own processes. Everything runs in one go so that the machine's noise is shared; every figure
is a median of repeated runs. Each figure is taken twice: with every call on the next frame of a ring
four times the size of the last-level cache, as a video brings a new frame to every call (the
figures the targets are read from), and with one frame used again and again, which then stays
cached. Then tavrin.so, natively: f0r_update timed by a small harness that loads it with dlopen,
beside a memcpy of the same RGBA frames on the same threads; and FFmpeg's frei0r route against its
own convolution. Writes bench/results.md and bench/results.png.
"""
import argparse
import os
import platform
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIZES = [(1920, 1080), (3840, 2160)]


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


def tavrin_rows(build, threads, repeats, cached):
    out = run([os.path.join(ROOT, "scripts/tavrin-host"), "bench", os.path.join(build, "tavrin.auf"),
               "--sizes", ",".join(f"{w}x{h}" for w, h in SIZES), "--threads", ",".join(map(str, threads)),
               "--repeats", str(repeats)] + (["--cached"] if cached else []),
              env=dict(os.environ, TAVRIN_HOST_EXE=os.path.join(build, "host/tavrin-host.exe"),
                       WINEPREFIX=os.path.join(build, "wineprefix")))
    rows, notes = [], []
    for line in out.splitlines():
        m = re.match(r"^(\d+)x(\d+)\s+(.+?)\s+(\d+)\s+([\d.]+)\s+([\d.]+)$", line)
        if m:
            w, h, path, t, ms = int(m[1]), int(m[2]), m[3], int(m[4]), float(m[5])
            name = "memcpy" if path == "memcpy" else f"Tavrin {path}"
            rows.append((name, w, h, t, ms))
        elif line.startswith("16x16") or line.startswith("processor time"):
            notes.append(line)
    return rows, notes


def native_harness(name, source, flags):
    """build/bench-peers/NAME from SOURCE (relative to the root), built again when it or the shared
    ring rule is newer than the program."""
    exe = os.path.join(ROOT, "build/bench-peers", name)
    source = os.path.join(ROOT, source)
    newest = max(os.path.getmtime(source), os.path.getmtime(os.path.join(ROOT, "bench/ring.h")))
    if not os.path.exists(exe) or os.path.getmtime(exe) < newest:
        os.makedirs(os.path.dirname(exe), exist_ok=True)
        run(["g++", "-O2", "-std=c++17", source, "-o", exe] + flags)
    return exe


def opencv_rows(threads, repeats, cached):
    exe = native_harness("opencv_filter2d", "bench/peers/opencv_filter2d.cpp",
                         run(["pkg-config", "--cflags", "--libs", "opencv4"]).split())
    out = run([exe, str(repeats), ",".join(map(str, threads))] + (["cached"] if cached else []))
    return [(f"OpenCV {v}", int(w), int(h), int(t), float(ms))
            for _, v, w, h, t, ms in (line.split("\t") for line in out.splitlines())]


def ffmpeg_rows(threads, repeats):
    out = run([os.path.join(ROOT, "bench/peers/ffmpeg_convolution.sh"), str(repeats), "40", ",".join(map(str, threads))])
    return [(f"FFmpeg {v}", int(w), int(h), int(t), float(ms))
            for _, v, w, h, t, ms in (line.split("\t") for line in out.splitlines())]


def frei0r_update_rows(frei0r, threads, repeats):
    exe = native_harness("frei0r_update", "bench/frei0r_update.cpp", ["-Wall", "-Wextra", "-Werror", "-ldl", "-pthread"])
    out = run([exe, os.path.join(frei0r, "tavrin.so"), str(repeats), ",".join(map(str, threads)),
               ",".join(f"{w}x{h}" for w, h in SIZES)])
    return [(v, int(w), int(h), int(t), float(ms)) for _, v, w, h, t, ms in (line.split("\t") for line in out.splitlines())]


def ffmpeg_frei0r_rows(frei0r, repeats):
    out = run([os.path.join(ROOT, "bench/peers/ffmpeg_frei0r.sh"), frei0r, os.path.join(ROOT, "build/bench-peers"),
               str(repeats)])
    return [(v, int(w), int(h), int(t), float(ms)) for _, v, w, h, t, ms in (line.split("\t") for line in out.splitlines())]


def frei0r_lines(update_rows, ffmpeg_rows, processors):
    """The frei0r section of the results: its two tables and their targets."""
    table = {(n, w, h, t): ms for n, w, h, t, ms in update_rows}
    lines = ["", "## tavrin.so (frei0r, native x86-64)", "",
             "f0r_update as a host calls it: the library loaded with dlopen by bench/frei0r_update.cpp, the weighted "
             "blur, every call on the next RGBA frame of a ring four times the last-level cache, the mapping "
             "RGBA <-> YcPixel included; memcpy of the same frames on the same number of threads in the same "
             "process, in alternating rounds. Median of the rounds.", "",
             "| size | threads | memcpy ms | f0r_update ms | Mpixel/s | x memcpy |", "|---|---:|---:|---:|---:|---:|"]
    for w, h in SIZES:
        for t in sorted({t for (_, ww, hh, t) in table if (ww, hh) == (w, h)}):
            floor, ms = table.get(("memcpy", w, h, t)), table.get(("f0r_update", w, h, t))
            if floor and ms:
                lines.append(f"| {w}x{h} | {t} | {floor:.3f} | {ms:.3f} | {w * h / ms / 1000:.0f} | {ms / floor:.2f} |")
    ff = {n: ms for n, _, _, _, ms in ffmpeg_rows}
    lines += ["", "FFmpeg decoding a 1080p H.264 clip with default threads to `-f null`, ms per frame minus a `-vf null` "
              "run (bench/peers/ffmpeg_frei0r.sh); x convolution: over `format=yuv444p,convolution`, which filters "
              "the same full-resolution Y, Cb and Cr as Tavrin, its conversion included.", "",
              "| route | ms per frame | x convolution |", "|---|---:|---:|"]
    reference = ff.get("convolution yuv444p")
    for name, ms in ff.items():
        lines.append(f"| {name} | {ms:.3f} | {ms / reference:.2f} |" if reference else f"| {name} | {ms:.3f} | - |")
    update = table.get(("f0r_update", 1920, 1080, processors))
    floor = table.get(("memcpy", 1920, 1080, processors))
    checks = [(f"f0r_update, {processors} threads, 1920x1080: x memcpy", update / floor if update and floor else None, 3.0),
              ("FFmpeg frei0r route, 1920x1080: x convolution",
               ff["frei0r tavrin"] / reference if reference and "frei0r tavrin" in ff else None, 1.2)]
    lines += ["", "| figure | measured | target | |", "|---|---:|---:|---|"]
    for what, value, target in checks:
        shown = f"{value:.2f}" if value else "-"
        lines.append(f"| {what} | {shown} | <= {target} | {'met' if value and value <= target else 'missed' if value else ''} |")
    return lines


def processor_name():
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return platform.processor()


ORDER = ["memcpy", "Tavrin AVX2 Y+CbCr", "Tavrin AVX2 Y", "Tavrin AVX2 CbCr",
         "Tavrin SSE2 Y+CbCr", "Tavrin SSE2 Y", "Tavrin SSE2 CbCr", "Tavrin integer Y+CbCr",
         "Tavrin integer Y+CbCr emboss", "Tavrin integer Y", "OpenCV filter2D", "OpenCV filter2D row bands", "FFmpeg convolution"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build/win32"))
    ap.add_argument("--frei0r", default=os.path.join(ROOT, "build/frei0r"), help="the build tree of tavrin.so")
    ap.add_argument("--repeats", type=int, default=15)
    args = ap.parse_args()
    args.build, args.frei0r = os.path.abspath(args.build), os.path.abspath(args.frei0r)

    processors = os.cpu_count()
    threads = thread_counts(processors)
    log(f"bench: {processor_name()}, {processors} threads; thread counts {threads}")
    log("bench: Tavrin and memcpy (under Wine), a new frame every call...")
    rows, notes = tavrin_rows(args.build, threads, args.repeats, cached=False)
    log("bench: Tavrin and memcpy (under Wine), one cached frame...")
    cached_rows, _ = tavrin_rows(args.build, threads, args.repeats, cached=True)
    log("bench: OpenCV filter2D, both ways...")
    rows += opencv_rows(threads, args.repeats, cached=False)
    cached_rows += opencv_rows(threads, args.repeats, cached=True)
    log("bench: FFmpeg convolution...")
    rows += ffmpeg_rows(threads, max(3, args.repeats // 3))
    log("bench: tavrin.so's f0r_update beside memcpy (native)...")
    update_rows = frei0r_update_rows(args.frei0r, [1, processors], args.repeats)
    log("bench: FFmpeg's frei0r route and its convolution...")
    ffmpeg_route_rows = ffmpeg_frei0r_rows(args.frei0r, max(3, args.repeats // 3))

    table = {(n, w, h, t): ms for n, w, h, t, ms in rows}
    cached = {(n, w, h, t): ms for n, w, h, t, ms in cached_rows}
    lines = [f"# Benchmark", "",
             f"Processor: {processor_name()}, {processors} hardware threads. Kernel: the weighted blur "
             f"(1 2 1 / 2 4 2 / 1 2 1, divisor 16), except the emboss row (preset 10: 2 2 0 / 0 1 0 / 0 -2 -2), "
             f"since the integer path has a short form for kernels with equal corners and equal edges. Median of {args.repeats} runs per figure (FFmpeg: "
             f"{max(3, args.repeats // 3)} runs of 40 frames from its own source, minus a null filter run the same way). "
             "x memcpy: time over the memcpy of the same frame on the same number of threads, in the "
             "32-bit process under Wine. The SSE2 rows run with TAVRIN_MAX_ISA=sse2, the AVX2 rows with it "
             "unset; the host switches it between calls, so both twins are timed in the same rounds of one "
             "process.", "",
             "New frame: every call, of memcpy, Tavrin and OpenCV alike, takes the next frame of a ring four "
             "times the size of the last-level cache, as a video brings a new frame to every call; the targets "
             "are read from these columns. Cached frame: one frame used again and again, so that it stays in "
             "the cache.", "",
             "| size | variant | threads | new frame: ms | Mpixel/s | x memcpy | cached frame: ms | x memcpy |",
             "|---|---|---:|---:|---:|---:|---:|---:|"]
    for w, h in SIZES:
        for t in sorted({t for (_, _, _, t) in table}):
            floor, cached_floor = table.get(("memcpy", w, h, t)), cached.get(("memcpy", w, h, t))
            for name in ORDER:
                ms, cached_ms = table.get((name, w, h, t)), cached.get((name, w, h, t))
                if ms is None:
                    continue
                ratio = f"{ms / floor:.2f}" if floor else "-"
                cached_cells = f"{cached_ms:.3f} | {cached_ms / cached_floor:.2f}" if cached_ms and cached_floor else "- | -"
                lines.append(f"| {w}x{h} | {name} | {t} | {ms:.3f} | {w * h / ms / 1000:.0f} | {ratio} | {cached_cells} |")
    lines += ["", "Per-frame overhead through the host's pool:", ""] + [f"- {n}" for n in notes]

    def ratio(a, b, w, h, ta, tb=None, source=table):
        x, y = source.get((a, w, h, ta)), source.get((b, w, h, tb or ta))
        return y / x if x and y else None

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
    lines += frei0r_lines(update_rows, ffmpeg_route_rows, processors)

    os.makedirs(os.path.join(ROOT, "bench"), exist_ok=True)
    md = os.path.join(ROOT, "bench/results.md")
    with open(md, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))

    # Throughput against thread count, one line per variant, one panel per size.
    png = os.path.join(ROOT, "bench/results.png")
    script = ["set terminal pngcairo size 1400,560 font ',10'", f"set output '{png}'", "set multiplot layout 1,2",
              "set xlabel 'threads'", "set ylabel 'Mpixel/s'", "set logscale y", "set key outside right", "set grid"]
    for w, h in SIZES:
        data = os.path.join(ROOT, f"build/bench-peers/results-{w}x{h}.dat")
        names = []
        with open(data, "w") as f:
            for name in ORDER:
                pts = sorted((t, w * h / ms / 1000) for (n, ww, hh, t), ms in table.items() if n == name and (ww, hh) == (w, h))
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
