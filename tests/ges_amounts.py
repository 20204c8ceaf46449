#!/usr/bin/python3
"""The value GStreamer gives frei0r-filter-tavrin's amount at each frame from a binding as an .xges
keeps it: the host's own interpolation and its direct binding, run on the element itself (Debian's
python3, which has GObject introspection).

Usage: tests/ges_amounts.py MODE VALUES FRAMES FPS   MODE and VALUES as in the binding
(`mode='1'`, `values=' 0:0 480000000:1 '`); prints FRAMES values (at n / FPS seconds) as JSON."""
import json
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstController", "1.0")
from gi.repository import Gst, GstController  # noqa: E402


def main():
    mode, values, frames, fps = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    Gst.init(None)
    element = Gst.ElementFactory.make("frei0r-filter-tavrin")
    if element is None:
        sys.exit("ges_amounts: GStreamer has no frei0r-filter-tavrin")
    source = GstController.InterpolationControlSource()
    source.set_property("mode", GstController.InterpolationMode(mode))
    for point in values.split():
        time, value = point.split(":")
        source.set(int(time), float(value))
    element.add_control_binding(GstController.DirectControlBinding.new(element, "amount", source))
    amounts = []
    for n in range(frames):
        element.sync_values(n * Gst.SECOND // fps)
        amounts.append(element.get_property("amount"))
    print(json.dumps(amounts))


if __name__ == "__main__":
    main()
