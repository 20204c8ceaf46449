#!/usr/bin/env python3
"""The arm64 tavrin.so inside Debian's own arm64 ffmpeg and melt, run under qemu-user in an arm64
root that scripts/arm64-root makes (apt with state folders of its own, dpkg -x; no binfmt, nothing
of the machine's dpkg changed), against the x86-64 tavrin.so in the machine's ffmpeg and melt:

  by FREI0R_PATH  every setting below through ffmpeg (raw RGBA frames in and out) and melt (a
                  lossless clip of the same frames, raw RGBA out) on both architectures: the same
                  bytes, and not the frames that went in;
  the package     tavrin-frei0r_VERSION_arm64.deb unpacked into the root with dpkg -x: melt and
                  ffmpeg there, with no FREI0R_PATH and a fresh home, find it where the package
                  put it and render as the x86-64 build does; the package's files leave the root
                  again on every way out.

The root needs Debian's archive the first time (about 650 MB unpacked, under a minute); a run
that cannot reach it fails and says so. Usage:
  tests/arm64_hosts.py --arm64-dir DIR --x86-dir DIR --work DIR"""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from frei0r_hosts import (ALPHA_RAMP, QUIET, SAMPLE, SETTINGS, Failure, compare, ffmpeg_params,  # noqa: E402
                          melt_profile, melt_properties, run, run_check)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# 4 x width a multiple of 64: FFmpeg hands the plug-in unpadded rows only then (frei0r has no stride).
WIDTH, HEIGHT, FRAMES = 448, 300, 3
# Beyond the hosts' table: the vector rule on every processor with an amount, and one worker.
CASES = SETTINGS + [
    ("preset 7, amount 0.37, every processor", {"preset": "7", "amount": 0.37}, None),
    ("free kernel, divisor 10, one worker", {"kernel": "-1 2 -3 4 9 -4 3 -2 1", "divisor": "10", "workers": "1"}, None),
]
# dpkg -x sets up no alternatives: the libraries behind them are found by their own folders.
GUEST_LIBRARY_PATH = "/usr/lib/aarch64-linux-gnu/blas:/usr/lib/aarch64-linux-gnu/lapack"


def arm64_root():
    done = subprocess.run([os.path.join(ROOT, "scripts", "arm64-root")], capture_output=True, text=True)
    if done.returncode != 0:
        raise Failure(f"no arm64 root (scripts/arm64-root): {done.stderr.strip()}")
    return done.stdout.strip()


def in_root(root, program):
    """PROGRAM of the arm64 root, run by qemu-user with the root as the loader's prefix."""
    return ["qemu-aarch64", "-L", root, "-E", f"LD_LIBRARY_PATH={GUEST_LIBRARY_PATH}", os.path.join(root, program)]


def env_for(work, plugin_dir):
    env = {k: v for k, v in os.environ.items() if k != "FREI0R_PATH" and not k.startswith("XDG_")}
    env["HOME"] = work
    if plugin_dir:
        env["FREI0R_PATH"] = plugin_dir
    return env


def quiet_plugin(done, what):
    err = done.stderr.decode(errors="replace")
    if "frei0r.tavrin" in err or any(l.startswith("tavrin:") for l in err.splitlines()):
        raise Failure(f"{what}: {err.strip()}")


def ffmpeg(command, source, out, values, env, what):
    done = run(command + QUIET + ["-f", "rawvideo", "-pix_fmt", "rgba", "-s", f"{WIDTH}x{HEIGHT}", "-r", "25", "-i",
                                  source, "-vf", f"frei0r=filter_name=tavrin:filter_params={ffmpeg_params(values)}",
                                  "-f", "rawvideo", "-pix_fmt", "rgba", out], env=env, what=what)
    quiet_plugin(done, what)
    return open(out, "rb").read()


def melt(command, clip, out, values, work, env, what):
    done = run(command + ["-quiet", "-profile", melt_profile(WIDTH, HEIGHT, work), clip, "-filter", "frei0r.tavrin",
                          *melt_properties(values), "-consumer", f"avformat:{out}", "f=rawvideo", "pix_fmt=rgba",
                          "real_time=-1"], env=env, what=what)
    quiet_plugin(done, what)
    if not os.path.exists(out):
        raise Failure(f"{what} wrote no frames: {done.stderr.decode(errors='replace').strip()}")
    return open(out, "rb").read()


def inputs(work):
    """FRAMES raw RGBA frames of the sample with an alpha ramp, panned, and a lossless clip of them
    for melt, both made by the machine's ffmpeg: the arm64 hosts only read them."""
    raw, clip = os.path.join(work, "in.rgba"), os.path.join(work, "in.mkv")
    run(["ffmpeg"] + QUIET + ["-loop", "1", "-i", SAMPLE, "-frames:v", str(FRAMES), "-vf",
                              f"pad={WIDTH + 8}:{HEIGHT}:0:0,crop={WIDTH}:{HEIGHT}:x='4*n':y=0,{ALPHA_RAMP}",
                              "-f", "rawvideo", "-pix_fmt", "rgba", raw])
    run(["ffmpeg"] + QUIET + ["-f", "rawvideo", "-pix_fmt", "rgba", "-s", f"{WIDTH}x{HEIGHT}", "-r", "25", "-i", raw,
                              "-c:v", "ffv1", "-pix_fmt", "bgra", clip])
    return raw, clip


def package_files(deb):
    """The files the package unpacks, relative to a root."""
    listing = run(["dpkg-deb", "-c", deb]).stdout.decode().splitlines()
    return [line.split(None, 5)[5][2:] for line in listing if not line.startswith("d")]


def remove_package(root, files):
    for f in files:
        path = os.path.join(root, f)
        if os.path.lexists(path):
            os.remove(path)
    # The folders only the package made, deepest first.
    for folder in sorted({os.path.dirname(f) for f in files}, key=len, reverse=True):
        while folder:
            path = os.path.join(root, folder)
            if not os.path.isdir(path) or os.listdir(path):
                break
            os.rmdir(path)
            folder = os.path.dirname(folder)


def check(args):
    root = arm64_root()
    work = args.work
    raw, clip = inputs(work)
    source = open(raw, "rb").read()
    deb = run([os.path.join(ROOT, "scripts", "make-deb"), args.arm64_dir, args.version, os.path.join(work, "deb"),
               "arm64"], what="make-deb").stdout.decode().splitlines()[0]
    files = package_files(deb)
    remove_package(root, files)  # what a run that was killed may have left
    x86, arm64 = env_for(work, args.x86_dir), env_for(work, args.arm64_dir)
    hosts = [("ffmpeg", ffmpeg, raw), ("melt", melt, clip)]
    expected = {}
    for n, (name, values, _) in enumerate(CASES):
        for host, render, given in hosts:
            out = os.path.join(work, f"{host}-{n}")
            if host == "ffmpeg":
                want = render(["ffmpeg"], given, out + "-x86.rgba", values, x86, f"x86 ffmpeg, {name}")
                got = render(in_root(root, "usr/bin/ffmpeg"), given, out + "-arm64.rgba", values, arm64,
                             f"arm64 ffmpeg, {name}")
            else:
                want = render(["melt"], given, out + "-x86.rgba", values, work, x86, f"x86 melt, {name}")
                got = render(in_root(root, "usr/bin/melt"), given, out + "-arm64.rgba", values, work, arm64,
                             f"arm64 melt, {name}")
            if want == source:
                raise Failure(f"x86 {host}, {name}: the frames came out as they went in")
            compare(got, want, WIDTH, HEIGHT, f"arm64 {host} against x86 {host}, {name}")
            expected[host, n] = want
            print(f"arm64_hosts: {FRAMES} frames of {WIDTH}x{HEIGHT}, {name}: arm64 {host} under qemu = x86 {host}")

    run(["dpkg-deb", "-x", deb, root])
    try:
        fresh = os.path.join(work, "home")
        os.makedirs(fresh)
        plain = env_for(fresh, None)
        name, values, _ = CASES[0]
        got = ffmpeg(in_root(root, "usr/bin/ffmpeg"), raw, os.path.join(work, "ffmpeg-package.rgba"), values, plain,
                     "arm64 ffmpeg with the package")
        compare(got, expected["ffmpeg", 0], WIDTH, HEIGHT, f"arm64 ffmpeg with the package, {name}")
        got = melt(in_root(root, "usr/bin/melt"), clip, os.path.join(work, "melt-package.rgba"), values, work, plain,
                   "arm64 melt with the package")
        compare(got, expected["melt", 0], WIDTH, HEIGHT, f"arm64 melt with the package, {name}")
        print(f"arm64_hosts: {os.path.basename(deb)} unpacked in the root: arm64 ffmpeg and melt, no FREI0R_PATH, "
              f"a fresh home, find /usr/lib/frei0r-1/tavrin.so and render as x86 does")
    finally:
        remove_package(root, files)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--arm64-dir", required=True, help="the arm64 build tree (its tavrin.so)")
    ap.add_argument("--x86-dir", required=True, help="the frei0r build tree (the x86-64 tavrin.so)")
    ap.add_argument("--version", required=True, help="tavrin.so's version, the package's")
    ap.add_argument("--work", required=True, help="a scratch directory, emptied first")
    args = ap.parse_args()
    args.arm64_dir, args.x86_dir, args.work = map(os.path.abspath, (args.arm64_dir, args.x86_dir, args.work))
    run_check("arm64_hosts", check, args, [os.path.join(args.arm64_dir, "tavrin.so"),
                                            os.path.join(args.x86_dir, "tavrin.so")])


if __name__ == "__main__":
    main()
