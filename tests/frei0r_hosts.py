#!/usr/bin/env python3
"""tavrin.so inside the real hosts, Debian's ffmpeg and melt, found through FREI0R_PATH (and HOME
pointed at the work directory, so that no copy in ~/.frei0r-1/lib can stand in for the build).
Every comparison is of whole RGBA frames, byte for byte:

  ffmpeg-host  the sample cropped to 448x300 (4 x width a multiple of 64, so FFmpeg hands the
               plug-in unpadded rows), with an alpha ramp, through `-vf frei0r`, against
               `tavrin-host apply` on the same picture;
  melt-host    a one-frame lossless RGBA clip of the whole sample (451x300: melt does not pad)
               through melt's frei0r.tavrin, against `tavrin-host apply` on the picture;
  melt-ffmpeg  a 100-frame lossless pan (320x240) through both hosts, frame by frame; melt once
               more with four rendering threads (real_time=-4), filtering several frames at once;
               and a bad preset in melt, reported once over the 100 frames, which stay unchanged.

Each runs every setting of SETTINGS (melt-ffmpeg the first two), and fails on any differing byte,
on a host's error, and on any line the plug-in prints about a bad value.
Usage: tests/frei0r_hosts.py CHECK --plugin-dir DIR --win32 BUILD_DIR --work DIR"""
import argparse
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLE = os.path.join(ROOT, "samples", "chelsea.png")
QUIET = ["-hide_banner", "-loglevel", "error", "-nostdin", "-y"]

# The parameters in the plug-in's order with their defaults; FFmpeg takes them by position.
PARAMS = [("preset", ""), ("kernel", "0 0 0 0 1 0 0 0 0"), ("divisor", "auto"), ("y", True), ("chroma", True),
          ("vector", True), ("workers", "")]

# (name, the plug-in's parameters that differ from the defaults, the same as tavrin-host's options)
SETTINGS = [
    ("preset 4", {"preset": "4"}, ["--preset", "4"]),
    ("free kernel, divisor 7, integer rule, 3 workers",
     {"kernel": "1 -2 3 0 5 0 -1 2 1", "divisor": "7", "vector": False, "workers": "3"},
     ["--kernel", "1,-2,3,0,5,0,-1,2,1", "--divisor", "7", "--no-auto-divisor", "--no-sse2"]),
    ("preset 10, Y alone", {"preset": "10", "chroma": False}, ["--preset", "10", "--no-cbcr"]),
    ("weighted blur, chroma alone", {"kernel": "1 2 1 2 4 2 1 2 1", "y": False},
     ["--kernel", "1,2,1,2,4,2,1,2,1", "--no-y"]),
]

# An alpha that varies from pixel to pixel, so that its passing through unchanged shows.
ALPHA_RAMP = "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='mod(3*X+5*Y,256)'"


class Failure(Exception):
    pass


def run(cmd, env=None, what=None):
    done = subprocess.run(cmd, capture_output=True, env=env)
    if done.returncode != 0:
        raise Failure(f"{what or os.path.basename(cmd[0])} failed (status {done.returncode}): "
                      f"{done.stderr.decode(errors='replace').strip()}")
    return done


def host_env(work, plugin_dir):
    return dict(os.environ, FREI0R_PATH=plugin_dir, HOME=work)


def check_plugin_quiet(stderr, what):
    lines = [l for l in stderr.decode(errors="replace").splitlines() if l.startswith("tavrin:")]
    if lines:
        raise Failure(f"{what}: the plug-in reported a bad value: {lines[0]}")


def ffmpeg_params(values):
    cells = []
    for name, default in PARAMS[:-1] if "workers" not in values else PARAMS:
        v = values.get(name, default)
        cells.append(("y" if v else "n") if isinstance(default, bool) else v)
    return "|".join(cells)


def melt_properties(values):
    return [f"{name}={('1' if v else '0') if isinstance(v, bool) else v}" for name, v in values.items()]


def rgba_of(path, work, name):
    """A picture's pixels as raw RGBA (alpha 255 where the picture has none)."""
    out = os.path.join(work, name + ".rgba")
    run(["ffmpeg"] + QUIET + ["-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", out])
    return open(out, "rb").read()


def tavrin_host(win32, picture, out, options):
    env = dict(os.environ, TAVRIN_HOST_EXE=os.path.join(win32, "host", "tavrin-host.exe"),
               WINEPREFIX=os.path.join(win32, "wineprefix"))
    run([os.path.join(ROOT, "scripts", "tavrin-host"), "apply", os.path.join(win32, "tavrin.auf"), picture, out] + options,
        env=env, what="tavrin-host apply")


def ffmpeg_frei0r(source, out, values, work, plugin_dir):
    done = run(["ffmpeg"] + QUIET + ["-i", source, "-vf", f"frei0r=filter_name=tavrin:filter_params={ffmpeg_params(values)}",
                                     "-f", "rawvideo", "-pix_fmt", "rgba", out], env=host_env(work, plugin_dir), what="ffmpeg")
    check_plugin_quiet(done.stderr, "ffmpeg")
    return open(out, "rb").read()


def melt_frei0r(source, out, width, height, values, work, plugin_dir, consumer=(), reports=None):
    """The frames melt wrote; the plug-in's bad-value lines go to `reports` if given, else fail."""
    profile = os.path.join(work, f"profile-{width}x{height}")
    with open(profile, "w") as f:
        f.write(f"description={width}x{height}\nframe_rate_num=25\nframe_rate_den=1\nwidth={width}\nheight={height}\n"
                f"progressive=1\nsample_aspect_num=1\nsample_aspect_den=1\ndisplay_aspect_num={width}\n"
                f"display_aspect_den={height}\ncolorspace=601\n")
    done = run(["melt", "-quiet", "-profile", profile, source, "-filter", "frei0r.tavrin"] + melt_properties(values) +
               ["-consumer", f"avformat:{out}", "f=rawvideo", "pix_fmt=rgba", *consumer], env=host_env(work, plugin_dir),
               what="melt")
    err = done.stderr.decode(errors="replace")
    if "frei0r.tavrin" in err:  # melt goes on without a filter it cannot load
        raise Failure(f"melt: {err.strip()}")
    if reports is None:
        check_plugin_quiet(done.stderr, "melt")
    else:
        reports += [l for l in err.splitlines() if l.startswith("tavrin:")]
    return open(out, "rb").read()


def compare(actual, expected, width, height, what):
    """Fails with the first differing pixels of the first differing frame."""
    frame = 4 * width * height
    if len(actual) != len(expected):
        raise Failure(f"{what}: {len(actual) // frame} frames ({len(actual)} bytes), {len(expected) // frame} expected")
    if actual == expected:
        return
    for n in range(len(expected) // frame):
        a, e = actual[n * frame:(n + 1) * frame], expected[n * frame:(n + 1) * frame]
        if a != e:
            pixels = [i for i in range(width * height) if a[4 * i:4 * i + 4] != e[4 * i:4 * i + 4]]
            shown = "; ".join(f"({i % width},{i // width}) {tuple(a[4 * i:4 * i + 4])} != {tuple(e[4 * i:4 * i + 4])}"
                              for i in pixels[:4])
            raise Failure(f"{what}: frame {n + 1}: {len(pixels)} of {width * height} pixels differ: {shown}")


def check_ffmpeg_host(args):
    width, height = 448, 300
    picture = os.path.join(args.work, "crop.png")
    run(["ffmpeg"] + QUIET + ["-i", SAMPLE, "-vf", f"crop={width}:{height}:0:0,{ALPHA_RAMP}", "-pix_fmt", "rgba", picture])
    for n, (name, values, options) in enumerate(SETTINGS):
        expected_png = os.path.join(args.work, f"host-{n}.png")
        tavrin_host(args.win32, picture, expected_png, options)
        expected = rgba_of(expected_png, args.work, f"host-{n}")
        actual = ffmpeg_frei0r(picture, os.path.join(args.work, f"ffmpeg-{n}.rgba"), values, args.work, args.plugin_dir)
        compare(actual, expected, width, height, f"ffmpeg -vf frei0r, {name}")
        print(f"frei0r_hosts: {width}x{height}, {name}: ffmpeg -vf frei0r = tavrin-host apply")


def check_melt_host(args):
    width, height = 451, 300
    picture, clip = os.path.join(args.work, "sample.png"), os.path.join(args.work, "sample.mkv")
    # 8 bits a sample in both: left to itself FFmpeg stores this RGBA as 16-bit samples, which
    # tavrin-host's picture decoder and melt's conversion bring to 8 bits each in its own way.
    run(["ffmpeg"] + QUIET + ["-i", SAMPLE, "-vf", ALPHA_RAMP, "-pix_fmt", "rgba", picture])
    run(["ffmpeg"] + QUIET + ["-i", picture, "-c:v", "ffv1", "-pix_fmt", "bgra", clip])
    for n, (name, values, options) in enumerate(SETTINGS):
        expected_png = os.path.join(args.work, f"host-{n}.png")
        tavrin_host(args.win32, picture, expected_png, options)
        expected = rgba_of(expected_png, args.work, f"host-{n}")
        actual = melt_frei0r(clip, os.path.join(args.work, f"melt-{n}.rgba"), width, height, values, args.work, args.plugin_dir)
        compare(actual, expected, width, height, f"melt frei0r.tavrin, {name}")
        print(f"frei0r_hosts: {width}x{height}, {name}: melt frei0r.tavrin = tavrin-host apply")


def check_melt_ffmpeg(args):
    width, height, frames = 320, 240, 100
    clip = os.path.join(args.work, "pan.mkv")
    run(["ffmpeg"] + QUIET + ["-loop", "1", "-framerate", "25", "-i", SAMPLE, "-frames:v", str(frames), "-vf",
                              f"crop={width}:{height}:x='(iw-ow)*n/{frames - 1}':y='(ih-oh)*n/{frames - 1}',format=rgb24",
                              "-c:v", "ffv1", clip])
    source = rgba_of(clip, args.work, "pan")
    for n, (name, values, _) in enumerate(SETTINGS[:2]):
        by_ffmpeg = ffmpeg_frei0r(clip, os.path.join(args.work, f"ffmpeg-{n}.rgba"), values, args.work, args.plugin_dir)
        by_melt = melt_frei0r(clip, os.path.join(args.work, f"melt-{n}.rgba"), width, height, values, args.work, args.plugin_dir)
        compare(by_melt, by_ffmpeg, width, height, f"melt against ffmpeg, {name}")
        if by_melt == source:
            raise Failure(f"{name}: neither host changed the frames")
        print(f"frei0r_hosts: {frames} frames of {width}x{height}, {name}: melt = ffmpeg, frame by frame")
        # Four rendering threads of melt's consumer, which run the filter on several frames at once.
        parallel = melt_frei0r(clip, os.path.join(args.work, f"melt-parallel-{n}.rgba"), width, height, values, args.work,
                               args.plugin_dir, consumer=["real_time=-4"])
        compare(parallel, by_ffmpeg, width, height, f"melt with four rendering threads against ffmpeg, {name}")
        print(f"frei0r_hosts: {frames} frames of {width}x{height}, {name}: melt with four rendering threads = ffmpeg")
    # melt sets every parameter before every frame: a bad value is reported once, and the frames
    # keep the previous value (here no preset, the identity).
    reports = []
    kept = melt_frei0r(clip, os.path.join(args.work, "melt-bad-preset.rgba"), width, height, {"preset": "14"}, args.work,
                       args.plugin_dir, reports=reports)
    compare(kept, source, width, height, "melt with preset 14 against the unfiltered frames")
    if len(reports) != 1 or '"14"' not in reports[0]:
        raise Failure(f"melt with preset 14: {len(reports)} bad-value lines over {frames} frames, one expected: {reports[:2]}")
    print(f"frei0r_hosts: {frames} frames of {width}x{height}, preset 14 in melt: one line, frames unchanged")


CHECKS = {"ffmpeg-host": check_ffmpeg_host, "melt-host": check_melt_host, "melt-ffmpeg": check_melt_ffmpeg}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("check", choices=sorted(CHECKS))
    ap.add_argument("--plugin-dir", required=True, help="the directory of the built tavrin.so")
    ap.add_argument("--win32", required=True, help="the win32 build tree (tavrin.auf, host/tavrin-host.exe)")
    ap.add_argument("--work", required=True, help="a scratch directory, emptied first")
    args = ap.parse_args()
    args.plugin_dir, args.win32, args.work = map(os.path.abspath, (args.plugin_dir, args.win32, args.work))
    for needed in [os.path.join(args.plugin_dir, "tavrin.so"), os.path.join(args.win32, "tavrin.auf"),
                   os.path.join(args.win32, "host", "tavrin-host.exe")]:
        if not os.path.exists(needed):
            sys.exit(f"frei0r_hosts: {needed} is missing (make build frei0r)")
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    try:
        CHECKS[args.check](args)
    except Failure as e:
        sys.exit(f"frei0r_hosts: FAILED: {e}")


if __name__ == "__main__":
    main()
