#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus, fuzz/corpus/, from the table below: one round each, laid out
the way fuzz_frame.cpp decodes its input. The fuzzer grows its own corpus from these in the build
tree; rerun this only when the table or the input layout changes."""
import os
import struct

TRACK_MIN = [-256] * 9 + [1, 0]
TRACK_MAX = [256] * 9 + [2560, 13]
DEFAULT_TRACKS = [0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0]
DEFAULT_CHECKS = [1, 0, 1, 1, 1]
UNUSUAL = ["below", "above", 0, -1, "INT_MIN", "INT_MAX", -32768, 32767, -32769, 32768, 65536, -65536]
STATUS_OTHER = [0x1000B, 0x30005, 0xFFFF, 0, -1, -(2**31)]


def track(i, value):
    """In range: kind 0 and the offset from the minimum; anything else: a raw word."""
    if isinstance(value, str):
        return bytes([200 + UNUSUAL.index(value)])
    if TRACK_MIN[i] <= value <= TRACK_MAX[i]:
        return bytes([0]) + struct.pack("<H", value - TRACK_MIN[i])
    return bytes([255]) + struct.pack("<i", value)


def check(value):
    return bytes([value]) if value in (0, 1) else bytes([3]) + struct.pack("<i", value)


def status(value):
    if 0x10000 <= value <= 0x1000A:
        return bytes([value - 0x10000])
    if value in STATUS_OTHER:
        return bytes([11 + STATUS_OTHER.index(value)])
    return bytes([255]) + struct.pack("<i", value)


def mxcsr(rounding=0, ftz=False, daz=False):
    return bytes([rounding | (4 if ftz else 0) | (8 if daz else 0)])


def round_bytes(width, height, stride, shift=0, seed=1, extreme=10, tracks=(), checks=(), status_value=0,
                executor=15, count=4, index=1, fp=mxcsr()):
    t = list(DEFAULT_TRACKS)
    for i, v in dict(tracks).items():
        t[i] = v
    c = list(DEFAULT_CHECKS)
    for i, v in dict(checks).items():
        c[i] = v
    out = bytes([width, height, stride - width + 2, shift]) + struct.pack("<I", seed) + bytes([extreme])
    out += b"".join(track(i, v) for i, v in enumerate(t))
    out += b"".join(check(v) for v in c)
    out += status(status_value) + bytes([executor, count + 4, index + 4]) + fp
    return out


def kernel(*values):
    return list(enumerate(values))


SEEDS = {
    "defaults-identity": round_bytes(8, 6, 8),
    "width3-tails": round_bytes(3, 7, 3, tracks=kernel(1, 2, 3, 4, -5, 6, 7, 8, 9)),
    "width4-tails": round_bytes(4, 5, 6, shift=1, tracks=kernel(-1, -1, -1, -1, 9, -1, -1, -1, -1)),
    "width5-tails": round_bytes(5, 9, 20, shift=3, tracks=kernel(0, 1, 0, 1, -4, 1, 0, 1, 0), checks={4: 0}),
    "width10-one-24-word-step": round_bytes(10, 4, 10, checks={3: 0}, tracks=kernel(2, 2, 0, 0, 1, 0, 0, -2, -2)),
    "width13-masked-cycle": round_bytes(13, 12, 14, checks={2: 0}, tracks=kernel(1, 1, 1, 1, 1, 1, 1, 1, 1)),
    "width18-two-24-word-steps": round_bytes(18, 3, 72, checks={3: 0}, count=8, index=2),
    "width64-extremes": round_bytes(64, 64, 256, extreme=100, tracks=kernel(*[-256] * 9), checks={0: 0},
                                    fp=mxcsr(rounding=3)),
    "saturation-divisor1": round_bytes(31, 5, 31, extreme=100, tracks=kernel(0, 0, 0, 0, 256, 0, 0, 0, 0) + [(9, 1)],
                                       checks={0: 0}, status_value=0x30005),
    "half-way-divisor2": round_bytes(17, 8, 17, tracks=[(9, 2)], checks={0: 0}, fp=mxcsr(rounding=1, ftz=True, daz=True)),
    "preset-picked": round_bytes(12, 10, 12, tracks=[(10, 5)], status_value=0x1000A),
    "preset-every-frame": round_bytes(9, 9, 11, tracks=[(10, 13)], checks={1: 7}, status_value=0),
    "divisor-moved-by-hand": round_bytes(7, 7, 7, tracks=[(9, 2560)], checks={1: 1}, status_value=0x10009),
    "coefficient-moved": round_bytes(6, 11, 6, tracks=[(4, 200)], checks={1: 1}, status_value=0x10004),
    "no-executor": round_bytes(20, 6, 21, executor=0, count=1, index=0),
    "more-threads-than-rows": round_bytes(5, 3, 5, executor=70, count=8, index=2),
    "surplus-index": round_bytes(6, 4, 6, count=8, index=5),
    "negative-index-and-count": round_bytes(6, 6, 6, count=-3, index=-1),
    "width2-unfilterable": round_bytes(2, 9, 2),
    "height2-unfilterable": round_bytes(9, 2, 9),
    "stride-below-width": round_bytes(8, 8, 6),
    "divisor0": round_bytes(8, 8, 8, tracks=[(9, 0)], checks={0: 0}),
    "divisor-negative": round_bytes(8, 8, 8, tracks=[(9, -7)], checks={0: 0}),
    "empty-frame": round_bytes(0, 0, 0),
    "coefficients-out-of-range": round_bytes(11, 7, 11, tracks=kernel(*["INT_MAX"] * 4, "INT_MIN", 32768, -32769, 65536,
                                                                     -65536), checks={0: 0}),
    "coefficients-out-of-range-auto-divisor": round_bytes(9, 6, 10, tracks=kernel("INT_MAX", "INT_MAX", "above", 300,
                                                                                  1000, 0, 0, 0, 0)),
    "preset-out-of-range": round_bytes(8, 5, 8, tracks=[(10, "above")], checks={1: 1}),
    "preset-negative": round_bytes(8, 5, 8, tracks=[(10, "INT_MIN")], status_value=0x1000A),
    "check-values-odd": round_bytes(14, 6, 14, checks={0: -1, 1: 0, 2: 9, 3: -2147483648, 4: 5}),
}


def main():
    corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(corpus, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
