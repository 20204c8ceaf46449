#!/usr/bin/env python3
"""tavrin-rawrgba against tavrin.so (TAVRIN_SO), frame for frame through frei0r: the fixture host's
own test, which the one row runs as tests/rawrgba_test.py.
Usage: rawrgba_test.py PROGRAM"""
import ctypes
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import editors_test  # noqa: E402

program = sys.argv[1]
W, H = editors_test.WIDTH, editors_test.HEIGHT
frames = random.Random(7).randbytes(W * H * 4 * 2)
for params in ({"preset": "4"}, {"kernel": "1 -2 3 0 5 0 -1 2 1", "chroma": "0", "amount": "0.4"}):
    out = subprocess.run([program, str(W), str(H)] + [f"{k}={v}" for k, v in params.items()],
                         input=frames, capture_output=True, check=True).stdout
    plugin = editors_test.Plugin(os.environ["TAVRIN_SO"])
    plugin.lib.f0r_update.argtypes = [ctypes.c_void_p, ctypes.c_double, ctypes.c_char_p, ctypes.c_void_p]
    for name, value in params.items():
        plugin.set(name, value)
    expected = b""
    for n in range(0, len(frames), W * H * 4):
        target = ctypes.create_string_buffer(W * H * 4)
        plugin.lib.f0r_update(plugin.instance, 0.0, frames[n:n + W * H * 4], target)
        expected += target.raw
    if out != expected:
        sys.exit(f"rawrgba: {params}: differs from tavrin.so")
print("rawrgba: the same bytes as tavrin.so")
