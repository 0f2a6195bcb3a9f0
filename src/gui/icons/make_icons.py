#!/usr/bin/env python3
"""Draws the application icon and writes it next to this script: a
maintenance sheet dropping into an inbound tray, in 16 colours. The PNG files
come in the desktop's usual sizes (16 to 256 pixels; 16 has its own simpler
drawing) and vexilo.svg is the same drawing as a scalable picture. Needs only
the Python standard library; run it again after a change."""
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
            rect(img, p(10), p(y), p(19), p(y + 1) - 1, TEAL)
        rect(img, p(10), p(5), p(15), p(6) - 1, NAVY)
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
        arrow(img, p(24), p(9), p(1), p(15), p(5), p(21), YELLOW, OLIVE)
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


def svg():
    """The 32-pixel drawing as vectors on a 32-unit canvas: each filled pixel
    rectangle of the bitmap becomes a rectangle, so the two agree."""
    img = draw(32)
    parts = []
    for y, row in enumerate(img):
        x = 0
        while x < len(row):
            colour = row[x]
            run = 1
            while x + run < len(row) and row[x + run] == colour:
                run += 1
            if colour[3]:
                parts.append('<rect x="%d" y="%d" width="%d" height="1" fill="#%02x%02x%02x"/>'
                             % (x, y, run, colour[0], colour[1], colour[2]))
            x += run
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32" '
            'shape-rendering="crispEdges">\n' + "\n".join(parts) + "\n</svg>\n")


SIZES = (16, 32, 48, 64, 128, 256)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for size in SIZES:
        with open(os.path.join(here, "vexilo-%d.png" % size), "wb") as out:
            out.write(png(draw(size)))
    with open(os.path.join(here, "vexilo.svg"), "w") as out:
        out.write(svg())


if __name__ == "__main__":
    main()
