#!/usr/bin/env python3
# png_ico.py OUTPUT.ico INPUT.png... - a Windows icon holding each 8-bit RGBA PNG (the sizes
# rsvg-convert renders from data/attractor.svg), for the program's icon resource. Sizes below
# 256 go in as 32-bit bitmaps, which every part of Windows reads; 256 as the PNG itself, as
# Windows keeps its largest icons. Standard library only, reading with png_rgba.py.
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_rgba import read_rgba  # noqa: E402


def bitmap(width, height, rgba):
    # A DIB of twice the height (the colour rows, then the AND mask's), rows bottom-up,
    # pixels B, G, R, A; the mask is all zeros: the alpha channel says what shows.
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0, 0, 0, 0, 0, 0)
    stride = width * 4
    rows = []
    for y in reversed(range(height)):
        row = bytearray(rgba[y * stride:(y + 1) * stride])
        row[0::4], row[2::4] = row[2::4], row[0::4]
        rows.append(bytes(row))
    mask_stride = (width + 31) // 32 * 4
    return header + b"".join(rows) + bytes(mask_stride * height)


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: png_ico.py OUTPUT.ico INPUT.png...")
    images = []
    for path in sys.argv[2:]:
        width, height, rgba = read_rgba(path)
        if width != height or width > 256:
            sys.exit(f"png_ico: {path}: {width} x {height}: icons are square, at most 256 pixels")
        if width == 256:
            with open(path, "rb") as f:
                data = f.read()
        else:
            data = bitmap(width, height, rgba)
        images.append((width, data))
    images.sort(key=lambda image: image[0])
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for width, data in images:
        side = width % 256  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1] + ".tmp", "wb") as f:
        f.write(directory + entries + b"".join(data for _, data in images))
    os.replace(sys.argv[1] + ".tmp", sys.argv[1])


main()
