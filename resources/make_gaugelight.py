#!/usr/bin/env python3
"""Writes gaugelight.png: the gauge's light spot, a 60 x 20 soft white glow.

The glow is brightest in the middle (about 35 % opaque), fades to fully transparent at the left and
right ends and softens a little towards the top and bottom. Only the standard library is used.
Run from this folder: python3 make_gaugelight.py
"""
import math
import struct
import zlib

WIDTH, HEIGHT = 60, 20
PEAK_ALPHA = 0.35


def alpha_at(x, y):
    along = math.sin(math.pi * (x + 0.5) / WIDTH) ** 2
    across = 0.75 + 0.25 * math.sin(math.pi * (y + 0.5) / HEIGHT)
    return round(255 * PEAK_ALPHA * along * across)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_bytes():
    rows = bytearray()
    for y in range(HEIGHT):
        rows.append(0)  # no filter
        for x in range(WIDTH):
            rows += bytes((255, 255, 255, alpha_at(x, y)))
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
            chunk(b"IEND", b""))


if __name__ == "__main__":
    with open("gaugelight.png", "wb") as out:
        out.write(png_bytes())
