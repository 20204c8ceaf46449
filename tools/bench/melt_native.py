#!/usr/bin/env python3
"""make bench's melt section: Debian's melt rendering FFV1 clips (yuv420p, 60 frames a second, 1080p
and 4K) into its null consumer with Tavrin's own MLT filter `tavrin`, with frei0r.tavrin, with MLT's
brightness and with no filter, on one rendering thread and on four (real_time=-1, -4); frames a
second from one run each, the four filters taking turns at each size and thread count. The module is
found through MLT_REPOSITORY (a folder of links to Debian's modules and ours), tavrin.so through
FREI0R_PATH.

Run alone (tools/bench/melt_native.py --frei0r build/frei0r), it replaces its section of
tools/bench/results.md; tools/bench/run.py takes its lines into the whole run."""
import argparse
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HEADING = "## melt: the native MLT filter beside frei0r.tavrin"
# (label, frames of the clip)
SIZES = [((1920, 1080), 600), ((3840, 2160), 240)]
THREADS = ["-1", "-4"]
# (name, melt's filter arguments)
FILTERS = [("no filter", []), ("brightness", ["-filter", "brightness", "level=1.2"]),
           ("tavrin (native)", ["-filter", "tavrin", "preset=4"]), ("frei0r.tavrin", ["-filter", "frei0r.tavrin", "preset=4"])]
TARGET = ("tavrin (native)", "brightness", (3840, 2160), "-1", 0.9)


def log(message):
    print(message, file=sys.stderr, flush=True)


def run(cmd, **kw):
    done = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if done.returncode != 0:
        sys.exit(f"bench: {' '.join(cmd[:3])} failed: {done.stderr.strip()}")
    return done


def module_dir(frei0r, work):
    """A folder of links to Debian's MLT modules and libmlttavrin.so."""
    modules = run(["pkg-config", "--variable=moduledir", "mlt-framework-7"]).stdout.strip()
    folder = os.path.join(work, "mlt-7")
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    for name in os.listdir(modules):
        if name == "libmlttavrin.so":  # the package's, where it is installed: the build's stands in
            continue
        os.symlink(os.path.join(modules, name), os.path.join(folder, name))
    os.symlink(os.path.join(frei0r, "mlt", "libmlttavrin.so"), os.path.join(folder, "libmlttavrin.so"))
    return folder


def clip(work, width, height, frames):
    """The FFV1 clip, made once: a moving test picture, 4:2:0, with slices so that it decodes on threads."""
    path = os.path.join(work, f"clip-{width}x{height}-{frames}.mkv")
    if not os.path.exists(path):
        run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
             f"testsrc2=size={width}x{height}:rate=60", "-frames:v", str(frames), "-pix_fmt", "yuv420p", "-c:v", "ffv1",
             "-level", "3", "-slices", "24", path + ".part.mkv"])
        os.rename(path + ".part.mkv", path)
    profile = os.path.join(work, f"profile-{width}x{height}")
    with open(profile, "w") as f:
        f.write(f"description={width}x{height} 60\nframe_rate_num=60\nframe_rate_den=1\nwidth={width}\nheight={height}\n"
                f"progressive=1\nsample_aspect_num=1\nsample_aspect_den=1\ndisplay_aspect_num=16\ndisplay_aspect_den=9\n"
                "colorspace=709\n")
    return path, profile


def fps(env, profile, path, frames, filter_args, threads):
    # terminate_on_pause: the null consumer stops at the clip's end, as a file's consumer does.
    start = time.monotonic()
    run(["melt", "-quiet", "-profile", profile, path] + filter_args +
        ["-consumer", "null", f"real_time={threads}", "terminate_on_pause=1"], env=env)
    return frames / (time.monotonic() - start)


def section(frei0r):
    """The section's lines, measured now."""
    frei0r = os.path.abspath(frei0r)
    work = os.path.join(ROOT, "build", "bench-peers", "melt")
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, MLT_REPOSITORY=module_dir(frei0r, work), FREI0R_PATH=frei0r)
    query = run(["melt", "-query", "filter=tavrin"], env=env).stdout
    if "identifier: tavrin" not in query:
        sys.exit(f"bench: melt finds no filter tavrin in {env['MLT_REPOSITORY']}")
    got = {}
    for (width, height), frames in SIZES:
        path, profile = clip(work, width, height, frames)
        for threads in THREADS:
            log(f"bench: melt, {width}x{height}, real_time={threads}...")
            for name, args in FILTERS:
                got[(name, (width, height), threads)] = fps(env, profile, path, frames, args, threads)
    lines = ["", HEADING, "",
             "Debian's melt 7.12 rendering an FFV1 clip (yuv420p, 60 frames a second; 600 frames at 1080p, 240 at 4K) "
             "into its null consumer, which asks for packed 4:2:2: frames a second from one run each, the filters taking "
             "turns. `tavrin` is the native filter (libmlttavrin.so), filtering MLT's 4:2:2 frame in place; "
             "`frei0r.tavrin` is tavrin.so, which MLT hands RGBA frames; both with preset 4 and every processor; "
             "`brightness` is MLT's own, at level 1.2.", "",
             "| filter | " + " | ".join(f"{w}x{h}, real_time={t}" for (w, h), _ in SIZES for t in THREADS) + " |",
             "|---|" + "---:|" * (len(SIZES) * len(THREADS))]
    for name, _ in FILTERS:
        lines.append(f"| {name} | " + " | ".join(f"{got[(name, (w, h), t)]:.1f}" for (w, h), _ in SIZES for t in THREADS) + " |")
    a, b, size, threads, target = TARGET
    ratio = got[(a, size, threads)] / got[(b, size, threads)]
    lines += ["", "| figure | measured | target | |", "|---|---:|---:|---|",
              f"| {a} against {b}, {size[0]}x{size[1]}, real_time={threads} | {ratio:.2f}x | >= {target}x | "
              f"{'met' if ratio >= target else 'missed'} |"]
    for (w, h), _ in SIZES:
        lines.append(f"| {a} against frei0r.tavrin, {w}x{h}, real_time=-1 | "
                     f"{got[(a, (w, h), '-1')] / got[('frei0r.tavrin', (w, h), '-1')]:.2f}x | | |")
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--frei0r", default=os.path.join(ROOT, "build/frei0r"), help="the build tree of tavrin.so and the module")
    args = ap.parse_args()
    lines = section(args.frei0r)
    md = os.path.join(ROOT, "tools/bench/results.md")
    old = open(md).read() if os.path.exists(md) else "# Benchmark\n"
    at = old.find("\n" + HEADING)
    if at >= 0:
        after = old.find("\n## ", at + 1)
        old = old[:at] + (old[after:] if after >= 0 else "\n")
    # Before the playground's section, which its own test writes, where there is one.
    playground = old.find("\n## The playground in the browser")
    text = "\n".join(lines) + "\n"
    new = old[:playground] + text + old[playground:] if playground >= 0 else old.rstrip("\n") + "\n" + text
    with open(md, "w") as f:
        f.write(new)
    print("\n".join(lines))


if __name__ == "__main__":
    main()
