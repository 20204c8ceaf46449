#!/usr/bin/python3
"""One string property of frei0r-filter-tavrin set on an element that is already running, the way
Pitivi's fields set it, against the same value set before the element started.

Usage (Debian's python3, which has GObject introspection): tests/gst_live.py WORK NAME VALUE
Pushes the same seeded RGBA frame twice through appsrc ! frei0r-filter-tavrin ! appsink, setting
NAME to VALUE between the two; then once through a new pipeline with NAME set first. Writes the
frames as WORK/first.rgba, WORK/live.rgba and WORK/before.rgba."""
import os
import random
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

WIDTH, HEIGHT = 451, 300
FRAME = random.Random(7).randbytes(WIDTH * HEIGHT * 4)
CAPS = f"video/x-raw,format=RGBA,width={WIDTH},height={HEIGHT},framerate=25/1"


def filtered(frames, name, value, live):
    """The outputs for `frames` pushed one at a time; NAME is set before the first or after it."""
    pipeline = Gst.parse_launch(f"appsrc name=src caps={CAPS} format=time ! frei0r-filter-tavrin name=tavrin "
                                "! appsink name=sink sync=false")
    tavrin, src, sink = (pipeline.get_by_name(n) for n in ("tavrin", "src", "sink"))
    if not live:
        tavrin.set_property(name, value)
    if pipeline.set_state(Gst.State.PLAYING) == Gst.StateChangeReturn.FAILURE:
        sys.exit("gst_live: the pipeline does not start")
    outputs = []
    for i in range(frames):
        buffer = Gst.Buffer.new_wrapped(FRAME)
        buffer.pts, buffer.duration = i * Gst.SECOND // 25, Gst.SECOND // 25
        src.emit("push-buffer", buffer)
        sample = sink.emit("pull-sample")
        if sample is None:
            sys.exit("gst_live: no frame came out")
        out = sample.get_buffer()
        ok, mapped = out.map(Gst.MapFlags.READ)
        outputs.append(bytes(mapped.data))
        out.unmap(mapped)
        if live and i == 0:
            # The instance exists once the first frame has passed: this is the running element.
            tavrin.set_property(name, value)
    pipeline.set_state(Gst.State.NULL)
    return outputs


def main():
    work, name, value = sys.argv[1:4]
    Gst.init(None)
    first, live = filtered(2, name, value, live=True)
    (before,) = filtered(1, name, value, live=False)
    for file, data in (("first", first), ("live", live), ("before", before)):
        with open(os.path.join(work, file + ".rgba"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
