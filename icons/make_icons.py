#!/usr/bin/env python3
"""Draws the application icons (a rounded teal tile with a white "t") as PNG files.

Run once from this folder; the PNGs are committed, so the build needs no image tools.
"""
import struct
import zlib


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def coverage(size, x, y):
    """Fraction of the pixel (x, y) inside the tile and inside the letter, 4×4 supersampled."""
    tile = letter = 0
    radius = size * 0.22
    for sy in range(4):
        for sx in range(4):
            px = (x + (sx + 0.5) / 4) / size
            py = (y + (sy + 0.5) / 4) / size
            r = radius / size
            cx = min(max(px, r), 1 - r)
            cy = min(max(py, r), 1 - r)
            if (px - cx) ** 2 + (py - cy) ** 2 <= r * r:
                tile += 1
                stem = 0.42 <= px <= 0.56 and 0.2 <= py <= 0.8
                bar = 0.28 <= px <= 0.72 and 0.36 <= py <= 0.47
                foot = 0.42 <= px <= 0.7 and 0.7 <= py <= 0.8
                if stem or bar or foot:
                    letter += 1
    return tile / 16, letter / 16


def icon(size):
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            tile, letter = coverage(size, x, y)
            t = y / max(size - 1, 1)
            bg = (int(20 + 20 * t), int(140 - 40 * t), int(150 - 30 * t))
            rgb = [round(bg[i] * (1 - letter / max(tile, 1e-9)) + 255 * (letter / max(tile, 1e-9))) if tile else 0 for i in range(3)]
            row += rgb + [round(255 * tile)]
        rows.append(row)
    return png(size, size, rows)


for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)):
    with open(name, "wb") as f:
        f.write(icon(size))
