#!/usr/bin/env python3
"""Draws the program icon: a blue rounded tile with a white "Z" and a green status dot.
Writes res/zorbel.ico with a 32 x 32 and a 16 x 16 image, 8 bits per pixel (256 colours)."""
import struct
import sys
from pathlib import Path

PALETTE = [(0, 0, 0), (0x1f, 0x5f, 0xbf), (0xff, 0xff, 0xff), (0x2e, 0xcc, 0x40), (0x10, 0x30, 0x70)]


def pixel(x, y, size):
    """Palette index and opacity of one pixel, on a grid of the given size (y from the top)."""
    s = size / 32.0
    r = 5 * s
    # rounded square
    cx = min(max(x + 0.5, r), size - r)
    cy = min(max(y + 0.5, r), size - r)
    if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 > r * r:
        return 0, False
    u, v = (x + 0.5) / s, (y + 0.5) / s  # back to 32-unit coordinates
    # status dot, bottom right
    if (u - 25) ** 2 + (v - 25) ** 2 <= 16:
        return 3, True
    # the Z: top bar, bottom bar, diagonal
    if 7 <= u <= 23 and 6 <= v <= 10:
        return 2, True
    if 7 <= u <= 20 and 22 <= v <= 26:
        return 2, True
    if 6 <= v <= 26:
        t = (v - 8) / 16.0
        xd = 21 - t * 12
        if abs(u - xd) <= 2.6 and 8 <= v <= 24:
            return 2, True
    edge = x == 0 or y == 0 or x == size - 1 or y == size - 1
    return (4 if edge else 1), True


def image(size):
    row_xor = size  # 8 bpp, already a multiple of 4 for 16 and 32
    row_and = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 8, 0, row_xor * size + row_and * size, 0, 0, 256, 0)
    pal = b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in PALETTE + [(0, 0, 0)] * (256 - len(PALETTE)))
    xor, mask = b"", b""
    for y in reversed(range(size)):  # bottom-up
        bits = 0
        row = bytearray()
        for x in range(size):
            idx, opaque = pixel(x, y, size)
            row.append(idx)
            bits = (bits << 1) | (0 if opaque else 1)
        xor += bytes(row)
        mask += bits.to_bytes(size // 8, "big") + b"\0" * (row_and - size // 8)
    return header + pal + xor + mask


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("zorbel.ico")
    images = [(32, image(32)), (16, image(16))]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, img in images:
        data += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 8, len(img), offset)
        offset += len(img)
    data += b"".join(img for _, img in images)
    out.write_bytes(data)


if __name__ == "__main__":
    main()
