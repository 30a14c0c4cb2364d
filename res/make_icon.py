#!/usr/bin/env python3
"""Draws the program's icons: a blue rounded tile with a white "Z" and a status dot at its
bottom right, whose colour tells the servers' state:

    zorbel.ico        grey dot    no server runs (also the program's own icon)
    running_all.ico   green dot   every configured server runs
    running_some.ico  amber dot   some, not all, run
    busy.ico          blue dot with three white points: a start or stop is under way

Each icon holds 16, 20, 24, 32 and 48 px images (the small-icon sizes at 100 % to 200 %, and
the shell's large sizes), 32-bit colour with alpha, anti-aliased by 8 x 8 supersampling. The
images are stored PNG-compressed, as icon files may hold them since Windows Vista: the four
icons then cost a few KiB of the exe instead of some 80.

    res/make_icon.py [folder]      writes the four files into folder (default: res/)
"""
import struct
import sys
import zlib
from pathlib import Path

SIZES = (16, 20, 24, 32, 48)
SAMPLES = 8  # per pixel and axis

TILE = (0x1F, 0x5F, 0xBF)
TILE_EDGE = (0x10, 0x30, 0x70)
WHITE = (0xFF, 0xFF, 0xFF)
RING = (0x10, 0x20, 0x40)  # the dot's outline, dark so that it stands off the tile

DOTS = {
    "zorbel.ico": ((0x9A, 0xA3, 0xAE), False),
    "running_all.ico": ((0x2E, 0xCC, 0x40), False),
    "running_some.ico": ((0xFF, 0xB0, 0x20), False),
    "busy.ico": ((0x3A, 0xA8, 0xFF), True),
}

# Shapes on a 32-unit grid, y from the top.
TILE_RADIUS = 5.0
DOT_CENTER = (24.5, 24.5)
DOT_RADIUS = 6.0
RING_WIDTH = 1.6


def in_tile(u, v):
    cx = min(max(u, TILE_RADIUS), 32 - TILE_RADIUS)
    cy = min(max(v, TILE_RADIUS), 32 - TILE_RADIUS)
    return (u - cx) ** 2 + (v - cy) ** 2 <= TILE_RADIUS ** 2


def in_tile_edge(u, v):
    """The tile's one-unit darker border."""
    r = TILE_RADIUS - 1.0
    cx = min(max(u, TILE_RADIUS), 32 - TILE_RADIUS)
    cy = min(max(v, TILE_RADIUS), 32 - TILE_RADIUS)
    return (u - cx) ** 2 + (v - cy) ** 2 > r ** 2 or not (1 <= u <= 31 and 1 <= v <= 31)


def in_z(u, v):
    if 6 <= u <= 22 and 5.5 <= v <= 10:  # top bar
        return True
    if 6 <= u <= 16.5 and 21.5 <= v <= 26:  # bottom bar, short of the dot
        return True
    if 9 <= v <= 23:  # diagonal from the top bar's right end to the bottom bar's left end
        t = (v - 9) / 14.0
        xd = 20.5 - t * 13.0
        return abs(u - xd) <= 2.4
    return False


def colour_at(u, v, dot, busy):
    """Colour and opacity (0 or 1) at one sample point."""
    du, dv = u - DOT_CENTER[0], v - DOT_CENTER[1]
    d2 = du * du + dv * dv
    if d2 <= DOT_RADIUS ** 2:
        if busy:
            for px in (-3.0, 0.0, 3.0):  # three points in a row
                if (du - px) ** 2 + dv * dv <= 1.1 ** 2:
                    return WHITE, 1
        return dot, 1
    if d2 <= (DOT_RADIUS + RING_WIDTH) ** 2:
        return RING, 1
    if not in_tile(u, v):
        return (0, 0, 0), 0
    if in_z(u, v):
        return WHITE, 1
    return (TILE_EDGE if in_tile_edge(u, v) else TILE), 1


def pixels(size, dot, busy):
    """Rows top to bottom of (r, g, b, a), colour premultiplied for averaging, then undone."""
    scale = 32.0 / size
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    u = (x + (sx + 0.5) / SAMPLES) * scale
                    v = (y + (sy + 0.5) / SAMPLES) * scale
                    (cr, cg, cb), ca = colour_at(u, v, dot, busy)
                    r += cr * ca
                    g += cg * ca
                    b += cb * ca
                    a += ca
            n = SAMPLES * SAMPLES
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
        rows.append(row)
    return rows


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def icon_file(dot, busy):
    images = [(size, png(size, pixels(size, dot, busy))) for size in SIZES]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, img in images:
        data += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    return data + b"".join(img for _, img in images)


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent
    for name, (dot, busy) in DOTS.items():
        (folder / name).write_bytes(icon_file(dot, busy))


if __name__ == "__main__":
    main()
