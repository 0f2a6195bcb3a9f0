#!/usr/bin/env python3
"""Draws the application icon (32 and 16 pixels, 16 colours) and writes the
PNG files next to this script: a maintenance sheet dropping into an inbound
tray. Needs only the Python standard library; run it again after a change."""
import os
import struct
import zlib

# The 16-colour palette the icon uses (RGBA).
CLEAR = (0, 0, 0, 0)
INK = (0, 0, 0, 255)
NAVY = (0, 0, 128, 255)
BLUE = (0, 0, 255, 255)
TEAL = (0, 128, 128, 255)
GREY = (128, 128, 128, 255)
SILVER = (192, 192, 192, 255)
WHITE = (255, 255, 255, 255)
GREEN = (0, 128, 0, 255)
LIME = (0, 255, 0, 255)
YELLOW = (255, 255, 0, 255)
OLIVE = (128, 128, 0, 255)
MAROON = (128, 0, 0, 255)


def blank(size):
    return [[CLEAR] * size for _ in range(size)]


def rect(img, x0, y0, x1, y1, colour):
    """Fills the rectangle from (x0, y0) to (x1, y1), both inclusive."""
    for y in range(max(y0, 0), min(y1, len(img) - 1) + 1):
        for x in range(max(x0, 0), min(x1, len(img) - 1) + 1):
            img[y][x] = colour


def frame(img, x0, y0, x1, y1, colour):
    rect(img, x0, y0, x1, y0, colour)
    rect(img, x0, y1, x1, y1, colour)
    rect(img, x0, y0, x0, y1, colour)
    rect(img, x1, y0, x1, y1, colour)


def arrow(img, cx, top, shaft_half, head_top, head_half, tip, fill, edge):
    """A downward arrow centred on column cx."""
    rect(img, cx - shaft_half, top, cx + shaft_half, head_top - 1, fill)
    for i, y in enumerate(range(head_top, tip + 1)):
        half = head_half - i
        if half < 0:
            break
        rect(img, cx - half, y, cx + half, y, fill)
        img[y][cx - half] = edge
        img[y][cx + half] = edge
    for y in range(top, head_top):
        img[y][cx - shaft_half - 1] = edge
        img[y][cx + shaft_half + 1] = edge
    rect(img, cx - shaft_half - 1, top, cx + shaft_half + 1, top, edge)


def draw(size):
    img = blank(size)
    s = size / 32.0

    def p(v):
        return int(round(v * s))

    # The sheet: white paper with a folded corner and text lines.
    rect(img, p(7), p(1), p(22), p(19), WHITE)
    frame(img, p(7), p(1), p(22), p(19), INK)
    rect(img, p(18), p(1), p(22), p(5), SILVER)
    frame(img, p(18), p(1), p(22), p(5), GREY)
    if size >= 32:
        for y in (8, 11, 14):
            rect(img, 10, y, 19, y, TEAL)
        rect(img, 10, 5, 15, 5, NAVY)
    else:
        rect(img, 5, 5, 9, 5, TEAL)
        rect(img, 5, 7, 9, 7, TEAL)

    # The tray: an open box at the bottom.
    rect(img, p(2), p(21), p(29), p(30), NAVY)
    rect(img, p(4), p(21), p(27), p(25), BLUE)
    rect(img, p(10), p(24), p(21), p(26), SILVER)
    frame(img, p(2), p(21), p(29), p(30), INK)

    # The arrow: into the tray.
    if size >= 32:
        arrow(img, 24, 9, 1, 15, 5, 21, YELLOW, OLIVE)
    else:
        arrow(img, 12, 3, 1, 7, 3, 10, YELLOW, OLIVE)
    return img


def png(img):
    size = len(img)
    raw = b"".join(b"\x00" + b"".join(bytes(px) for px in row) for row in img)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for size in (32, 16):
        with open(os.path.join(here, "vexilo-%d.png" % size), "wb") as out:
            out.write(png(draw(size)))


if __name__ == "__main__":
    main()
