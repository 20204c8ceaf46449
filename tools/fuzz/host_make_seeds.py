#!/usr/bin/env python3
"""Writes the host parser fuzzer's seeds, fuzz/host_corpus/: one input each, laid out the way
host_parsers.cpp reads it (a byte choosing the parser, then that parser's input). The JPEG seed
is made by ffmpeg. The fuzzer grows its own corpus from these in the build tree; rerun this only
when the table or the input layout changes."""
import os
import random
import struct
import subprocess
import zlib

Y4M, OPTIONS, PICTURE = b"\0", b"\1", b"\2"
rng = random.Random(7)


def noise(n):
    return bytes(rng.randrange(256) for _ in range(n))


def y4m(header, frame_bytes, frames=2, frame_line=b"FRAME"):
    return Y4M + header + b"\n" + b"".join(frame_line + b"\n" + noise(frame_bytes) for _ in range(frames))


def words(*w):
    return OPTIONS + b"\0".join(w)


def png(width, height, colour_type, channels):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\0" + noise(width * channels) for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def bmp(width, height):
    stride = (3 * width + 3) & ~3
    pixels = b"".join(noise(3 * width) + b"\0" * (stride - 3 * width) for _ in range(height))
    return (b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0) + pixels)


def jpeg(width, height):
    return subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                           f"{width}x{height}", "-i", "-", "-frames:v", "1", "-f", "image2pipe", "-c:v", "mjpeg", "-"],
                          input=noise(3 * width * height), capture_output=True, check=True).stdout


SEEDS = {
    "y4m-444": y4m(b"YUV4MPEG2 W7 H5 F25:1 Ip A1:1 C444 XYSCSS=444", 3 * 35),
    "y4m-444-full-range": y4m(b"YUV4MPEG2 W4 H3 C444 XCOLORRANGE=FULL", 3 * 12),
    "y4m-420-odd": y4m(b"YUV4MPEG2 W9 H7 C420jpeg", 63 + 2 * 20, frame_line=b"FRAME Ixyz"),
    "y4m-420-no-colour-space": y4m(b"YUV4MPEG2 W3 H3", 9 + 2 * 4),
    "y4m-444p16": y4m(b"YUV4MPEG2 W3 H2 C444p16", 2 * 3 * 6),
    "y4m-420p16-full-range": y4m(b"YUV4MPEG2 W5 H3 C420p16 XCOLORRANGE=FULL", 2 * (15 + 2 * 6)),
    "y4m-1x1": y4m(b"YUV4MPEG2 W1 H1 C444", 3, frames=4),
    "y4m-cut": y4m(b"YUV4MPEG2 W4 H4 C420", 24)[:-7],
    "y4m-too-large": Y4M + b"YUV4MPEG2 W65535 H65535 C444\nFRAME\n",
    "options-kernel": words(b"in.y4m", b"--kernel", b"1,2,1,2,4,2,1,2,1", b"--divisor=16", b"-", b"--no-cbcr"),
    "options-preset": words(b"--preset", b"4", b"--no-sse2", b"--threads=8", b"a", b"b", b"c"),
    "options-numbers": words(b"--divisor", b"-2147483648", b"--threads", b"+256", b"2147483648", b" 1", b"0x10"),
    "options-repeated": words(b"--y", b"--no-y", b"--no-auto-divisor", b"--kernel=1,1,1,1,1,1,1,1"),
    "picture-png-rgb": PICTURE + png(5, 4, 2, 3),
    "picture-png-rgba": PICTURE + png(3, 3, 6, 4),
    "picture-png-grey": PICTURE + png(4, 2, 0, 1),
    "picture-bmp": PICTURE + bmp(5, 3),
    "picture-jpeg": PICTURE + jpeg(9, 7),
    # Found by the fuzzer: a BMP of no rows, which the decoder takes.
    "picture-bmp-no-rows": PICTURE + bmp(5, 0),
    # Found by the fuzzer: a Huffman table of 16 x 255 codes, which the decoder stores unchecked.
    "picture-jpeg-huffman-overflow": PICTURE + b"\xff\xd8\xff\xc4\x10\x13\x00" + b"\xff" * 16 + bytes(4080),
}

if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "host_corpus")
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
