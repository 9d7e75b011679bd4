#!/usr/bin/env python3
"""Draws the program's icon and writes it as win/zanpiku.ico (16, 32, 48 and 256 pixels) for
Windows, and as doc/icons/zanpiku-SIZE.png (the same sizes and 128) for the Linux desktop.

The picture: a page on a blue tile, with an orange hook pulling an address line out of it.
Each size is drawn at its own resolution, with 4x4 samples a pixel for smooth edges.
Run it again after changing the drawing: python3 win/make_icon.py
"""
import os
import struct
import zlib

BLUE = (32, 84, 160, 255)
PAGE = (250, 250, 246, 255)
LINE = (150, 160, 178, 255)
HOOK = (240, 140, 20, 255)


def rounded_box(x, y, x0, y0, x1, y1, r):
    """True when (x, y) lies in the box with corners rounded by r (all in units of the icon)."""
    if not (x0 <= x <= x1 and y0 <= y <= y1):
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def colour_at(x, y):
    """The colour at (x, y) in a unit square, or None where the icon is transparent."""
    colour = None
    if rounded_box(x, y, 0.02, 0.02, 0.98, 0.98, 0.18):
        colour = BLUE
    if rounded_box(x, y, 0.20, 0.12, 0.68, 0.88, 0.04):
        colour = PAGE
        for top in (0.26, 0.40, 0.54, 0.68):
            if rounded_box(x, y, 0.27, top, 0.61, top + 0.06, 0.03):
                colour = LINE
    # The address line pulled out to the right, and the hook that holds it.
    if rounded_box(x, y, 0.27, 0.40, 0.78, 0.46, 0.03):
        colour = HOOK
    d = ((x - 0.78) ** 2 + (y - 0.55) ** 2) ** 0.5
    if 0.09 <= d <= 0.15 and not (x < 0.78 and y < 0.55):
        colour = HOOK
    return colour


def render(size):
    """RGBA rows, top row first."""
    samples = 4
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    if c is not None:
                        for i in range(3):
                            total[i] += c[i] * c[3]
                        total[3] += c[3]
            n = samples * samples
            alpha = total[3] / n
            if alpha == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(total[i] / total[3]) for i in range(3)) + (round(alpha),))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def bmp(rows):
    """A 32-bit icon image: the header, BGRA rows from the bottom, and an empty AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + b"\0" * (mask_row * size)


# The sizes of the desktop's icon theme (hicolor) that the Linux packages install.
ICON_SIZES = (16, 32, 48, 128, 256)


def main():
    images = [(size, png(render(size)) if size == 256 else bmp(render(size))) for size in (16, 32, 48, 256)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "zanpiku.ico"), "wb") as f:
        f.write(out)
    icons = os.path.join(here, os.pardir, "doc", "icons")
    os.makedirs(icons, exist_ok=True)
    for size in ICON_SIZES:
        with open(os.path.join(icons, "zanpiku-%d.png" % size), "wb") as f:
            f.write(png(render(size)))


if __name__ == "__main__":
    main()
