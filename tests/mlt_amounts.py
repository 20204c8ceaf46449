#!/usr/bin/python3
"""The value MLT interpolates at each frame from an animated property's saved text, as melt hands
it to a filter: the host's own interpolation (linear, smooth, discrete), read through MLT's Python
binding (Debian's python3-mlt, for Debian's python3).

Usage: tests/mlt_amounts.py TEXT FRAMES LENGTH FPS   prints FRAMES values (frames 0..FRAMES-1) as
JSON, for a filter LENGTH frames long, at FPS frames a second."""
import json
import sys

import mlt7


def main():
    text, frames, length, fps = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    mlt7.Factory().init()
    profile = mlt7.Profile()
    profile.set_frame_rate(fps, 1)
    # Any service carries its profile, which time values need; a plain one of MLT's core.
    service = mlt7.Filter(profile, "brightness")
    service.set("value", text)
    print(json.dumps([service.anim_get_double("value", n, length) for n in range(frames)]))


if __name__ == "__main__":
    main()
