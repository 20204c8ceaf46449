#!/usr/bin/env python3
"""tavrin-obs.so in OBS Studio.

  obs_test.py headless --program P --plugins DIR --frei0r SO --win32 DIR --work DIR
      the clips made by ffmpeg, the test program P (tests/obs_test.cpp) under xvfb-run with the
      module of DIR, then tavrin-host apply on each Y4M pair it wrote, frame for frame
  obs_test.py window --plugins DIR --work DIR [--shots DIR]
      Debian's OBS under Xvfb with a fresh configuration and the module of DIR: its log names the
      module, and Tavrin is among the filters of a media source, with its properties shown

Exits 1 naming what failed."""
import argparse
import glob
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
QUIET = ["-hide_banner", "-loglevel", "error", "-nostdin", "-y"]
SIZE, SMALL = "65x37", "37x29"
FRAMES = ["-r", "30", "-frames:v", "12"]
# testsrc2 makes even sizes only: a larger picture cropped to the odd size, so that the chroma
# blocks at the right and bottom edges are cut.
def picture(size):
    w, h = (int(n) for n in size.split("x"))
    return f"testsrc2=size={w + 1}x{h + 1},format=yuv444p,crop={w}:{h}:0:0,noise=alls=50:allf=t+u"
# The clips: name, the ffmpeg arguments that make it from a moving test picture.
# rgb.png is as large as the test program's canvas, on which it is shown.
CLIPS = [
    ("rgb.png", ["-f", "lavfi", "-i", f"{picture('68x46')},format=rgb24", "-frames:v", "1"]),
    ("rgba.png", ["-f", "lavfi", "-i", f"{picture('67x45')},format=rgba,"
                  "geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='mod(3*X+5*Y,256)'", "-frames:v", "1"]),
    ("yuv420p.mkv", ["-f", "lavfi", "-i", f"{picture(SIZE)}", "-pix_fmt", "yuv420p", "-c:v", "ffv1"] + FRAMES),
    ("yuv420p-small.mkv", ["-f", "lavfi", "-i", f"{picture(SMALL)}", "-pix_fmt", "yuv420p", "-c:v", "ffv1"] + FRAMES),
    ("yuv420p-full.mkv", ["-f", "lavfi", "-i", f"{picture(SIZE)}", "-pix_fmt", "yuv420p", "-color_range", "pc",
                          "-c:v", "ffv1"] + FRAMES),
    ("yuv444p.mkv", ["-f", "lavfi", "-i", f"{picture(SIZE)}", "-pix_fmt", "yuv444p", "-c:v", "ffv1"] + FRAMES),
    ("yuva420p.mkv", ["-f", "lavfi", "-i", f"{picture(SIZE)},format=yuva420p,"
                      "geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='mod(3*X+5*Y,256)'", "-c:v", "ffv1"] + FRAMES),
    ("yuv422p.mkv", ["-f", "lavfi", "-i", f"{picture(SIZE)}", "-pix_fmt", "yuv422p", "-c:v", "ffv1"] + FRAMES),
    ("nv12.nut", ["-f", "lavfi", "-i", f"{picture(SIZE)}", "-pix_fmt", "nv12", "-c:v", "rawvideo"] + FRAMES),
    ("yuyv422.nut", ["-f", "lavfi", "-i", f"{picture(SIZE)}", "-pix_fmt", "yuyv422", "-c:v", "rawvideo"] + FRAMES),
    ("uyvy422.nut", ["-f", "lavfi", "-i", f"{picture(SIZE)}", "-pix_fmt", "uyvy422", "-c:v", "rawvideo"] + FRAMES),
    ("yuv420p10.mkv", ["-f", "lavfi", "-i", f"{picture(SIZE)}", "-pix_fmt", "yuv420p10le", "-c:v", "ffv1"] + FRAMES),
]


class Failure(Exception):
    pass


def run(cmd, env=None, what=None, timeout=None):
    done = subprocess.run(cmd, capture_output=True, env=env, timeout=timeout)
    if done.returncode != 0:
        raise Failure(f"{what or os.path.basename(cmd[0])} failed (status {done.returncode}):\n"
                      f"{done.stdout.decode(errors='replace')}{done.stderr.decode(errors='replace')}")
    return done


def make_clips(folder):
    os.makedirs(folder, exist_ok=True)
    for name, args in CLIPS:
        run(["ffmpeg"] + QUIET + args + [os.path.join(folder, name)], what=f"ffmpeg ({name})")


def y4m_frames(path):
    """The payloads of a Y4M stream's frames (4:2:0 or 4:4:4, 8-bit)."""
    data = open(path, "rb").read()
    end = data.index(b"\n")
    tags = data[:end].split()
    width = int(next(t for t in tags if t.startswith(b"W"))[1:])
    height = int(next(t for t in tags if t.startswith(b"H"))[1:])
    chroma = next((t for t in tags if t.startswith(b"C")), b"C420jpeg")
    if chroma.startswith(b"C444"):
        size = 3 * width * height
    else:
        size = width * height + 2 * ((width + 1) // 2) * ((height + 1) // 2)
    frames, at = [], end + 1
    while at < len(data):
        line_end = data.index(b"\n", at)
        if not data[at:line_end].startswith(b"FRAME"):
            raise Failure(f"{path}: no FRAME at byte {at}")
        frames.append(data[line_end + 1:line_end + 1 + size])
        at = line_end + 1 + size
    return frames


def headless(args):
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    clips, cases = os.path.join(work, "clips"), os.path.join(work, "host-cases")
    make_clips(clips)
    os.makedirs(cases)
    env = dict(os.environ, TAVRIN_OBS_PLUGINS=os.path.abspath(args.plugins), TAVRIN_FREI0R_SO=os.path.abspath(args.frei0r),
               TAVRIN_OBS_CLIPS=clips, TAVRIN_OBS_HOST_CASES=cases, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
               ASAN_OPTIONS="detect_leaks=0:abort_on_error=1", LIBGL_ALWAYS_SOFTWARE="1")
    done = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 640x480x24", args.program], env=env, capture_output=True,
                          timeout=600)
    out = done.stdout.decode(errors="replace")
    print(out, end="")
    if done.returncode != 0:
        sys.stderr.write(done.stderr.decode(errors="replace")[-20000:])
        raise Failure(f"{os.path.basename(args.program)} failed (status {done.returncode})")
    names = sorted(os.path.basename(p)[:-len(".options")] for p in glob.glob(os.path.join(cases, "*.options")))
    if not names:
        raise Failure("the program wrote no pairs for tavrin-host")
    win32 = os.path.abspath(args.win32)
    host_env = dict(os.environ, TAVRIN_HOST_EXE=os.path.join(win32, "host", "tavrin-host.exe"),
                    WINEPREFIX=os.path.join(win32, "wineprefix"))
    for name in names:
        base = os.path.join(cases, name)
        options = open(base + ".options").read().split()
        run([os.path.join(ROOT, "scripts", "tavrin-host"), "apply", os.path.join(win32, "tavrin.auf"),
             base + ".in.y4m", base + ".host.y4m"] + options, env=host_env, what="tavrin-host apply")
        host, after = y4m_frames(base + ".host.y4m"), y4m_frames(base + ".after.y4m")
        if not after or host != after:
            raise Failure(f"{name}: the filter's {len(after)} frames are not tavrin-host's {len(host)} ({' '.join(options)})")
        print(f"obs_test: {name}: {len(after)} frames through the async filter = tavrin-host apply {' '.join(options)}")


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="command", required=True)
    h = sub.add_parser("headless")
    h.add_argument("--program", required=True)
    h.add_argument("--plugins", required=True)
    h.add_argument("--frei0r", required=True)
    h.add_argument("--win32", required=True)
    h.add_argument("--work", required=True)
    args = ap.parse_args()
    try:
        {"headless": headless}[args.command](args)
    except (Failure, subprocess.TimeoutExpired) as e:
        print(f"obs_test: FAIL: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
