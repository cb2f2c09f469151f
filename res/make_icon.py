#!/usr/bin/env python3
"""Writes quenlark.ico: the application icon, a blue tile holding a short list
(three lines, each with a bullet), at 48, 32 and 16 pixels, each in 16 colours,
256 colours and 24-bit colour. Standard library only.

    python3 res/make_icon.py [OUTPUT]      (default: quenlark.ico next to this script)
"""
import os
import struct
import sys

SIZES = (48, 32, 16)
DEPTHS = (4, 8, 24)

# The 16-colour images use the standard VGA colours.
VGA = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]

ROWS = (0.30, 0.50, 0.70)  # centres of the list lines, as fractions of the size


def inside_tile(u, v):
    """True for points of the rounded square 0.06..0.94 with corner radius 0.18."""
    lo, hi, r = 0.06, 0.94, 0.18
    if not (lo <= u <= hi and lo <= v <= hi):
        return False
    cu = min(max(u, lo + r), hi - r)
    cv = min(max(v, lo + r), hi - r)
    return (u - cu) ** 2 + (v - cv) ** 2 <= r * r


def draw(size, depth):
    """Rows of pixels, top row first: an (r, g, b) colour, or None where transparent."""
    half_line = max(0.06, 0.75 / size)
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            u, v = (x + 0.5) / size, (y + 0.5) / size
            if not inside_tile(u, v):
                row.append(None)
                continue
            on_row = any(abs(v - c) <= half_line for c in ROWS)
            if on_row and 0.17 <= u <= 0.29:
                colour = (255, 255, 0) if depth == 4 else (255, 176, 32)
            elif on_row and 0.37 <= u <= 0.83:
                colour = (255, 255, 255)
            elif depth == 4:
                colour = (0, 0, 128)
            else:
                # A top-to-bottom shade; 16 steps keep the 256-colour palette small.
                step = int(v * 16) / 15.0 if depth == 8 else v
                colour = (int(48 - 28 * step), int(110 - 60 * step), int(210 - 70 * step))
            row.append(colour)
        pixels.append(row)
    return pixels


def row_bytes(bits):
    return (bits + 31) // 32 * 4


def bitmap(size, depth):
    """The icon image: BITMAPINFOHEADER, palette, colour bits, mask bits."""
    pixels = draw(size, depth)
    palette = []
    if depth == 4:
        palette = list(VGA)
    elif depth == 8:
        palette = list(VGA)
        for row in pixels:
            for colour in row:
                if colour is not None and colour not in palette:
                    palette.append(colour)
        assert len(palette) <= 256
        palette += [(0, 0, 0)] * (256 - len(palette))

    colour_stride = row_bytes(size * depth)
    mask_stride = row_bytes(size)
    colour_bits = bytearray()
    mask_bits = bytearray()
    for row in reversed(pixels):  # bottom-up
        line = bytearray(colour_stride)
        mask = bytearray(mask_stride)
        for x, colour in enumerate(row):
            if colour is None:
                mask[x // 8] |= 0x80 >> (x % 8)
                continue
            if depth == 24:
                line[3 * x:3 * x + 3] = bytes((colour[2], colour[1], colour[0]))
            elif depth == 8:
                line[x] = palette.index(colour)
            else:
                line[x // 2] |= palette.index(colour) << (0 if x % 2 else 4)
        colour_bits += line
        mask_bits += mask

    header = struct.pack('<IiiHHIIiiII', 40, size, 2 * size, 1, depth, 0,
                         len(colour_bits) + len(mask_bits), 0, 0, 0, 0)
    table = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in palette)
    return header + table + bytes(colour_bits) + bytes(mask_bits)


def icon():
    images = [(size, depth, bitmap(size, depth)) for size in SIZES for depth in DEPTHS]
    directory = struct.pack('<HHH', 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries, data = b'', b''
    for size, depth, image in images:
        colours = 16 if depth == 4 else 0
        entries += struct.pack('<BBBBHHII', size, size, colours, 0, 1, depth, len(image), offset)
        offset += len(image)
        data += image
    return directory + entries + data


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, 'quenlark.ico')
    with open(out, 'wb') as f:
        f.write(icon())


if __name__ == '__main__':
    main()
