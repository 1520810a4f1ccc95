#!/usr/bin/env python3
# png_rgba.py INPUT.png OUTPUT.rgba - the pixels of an 8-bit RGBA PNG (what rsvg-convert
# writes) as raw bytes, row after row, for the window icon built into the program; png_ico.py
# reads its PNGs with read_rgba.
# Standard library only: an image library for one 64 px icon is a large install, while python3
# comes with the build's other tools anyway (SDL2's development files bring it through GLib's,
# and Emscripten runs on it).
# Anything but non-interlaced 8-bit RGBA is refused with a message, not guessed at.
import struct
import sys
import zlib


def fail(message, path):
    sys.exit(f"png_rgba: {path}: {message}")


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(data, width, height, refuse):
    stride = width * 4
    rows = []
    above = bytearray(stride)
    at = 0
    for _ in range(height):
        kind = data[at]
        row = bytearray(data[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = row[i - 4] if i >= 4 else 0
            up = above[i]
            corner = above[i - 4] if i >= 4 else 0
            if kind == 0:
                add = 0
            elif kind == 1:
                add = left
            elif kind == 2:
                add = up
            elif kind == 3:
                add = (left + up) // 2
            elif kind == 4:
                add = paeth(left, up, corner)
            else:
                refuse(f"unknown row filter {kind}")
            row[i] = (row[i] + add) & 0xFF
        rows.append(row)
        above = row
    return b"".join(rows)


def read_rgba(path):
    """(width, height, RGBA bytes row after row) of the 8-bit RGBA PNG at path."""
    def refuse(message):
        fail(message, path)

    with open(path, "rb") as f:
        png = f.read()
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        refuse("not a PNG file")
    at = 8
    header = None
    compressed = bytearray()
    while at + 8 <= len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        body = png[at + 8:at + 8 + length]
        if len(body) != length:
            refuse("truncated")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
        at += 12 + length
    else:
        refuse("truncated: no IEND chunk")
    if header is None:
        refuse("no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        refuse(f"bit depth {depth}, colour type {colour}, interlace {interlace}: only 8-bit RGBA, not interlaced")
    try:
        data = zlib.decompress(bytes(compressed))
    except zlib.error as e:
        refuse(f"image data: {e}")
    if len(data) != height * (1 + width * 4):
        refuse(f"{len(data)} bytes of image data for {width} x {height}")
    return width, height, unfilter(data, width, height, refuse)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: png_rgba.py INPUT.png OUTPUT.rgba")
    _, _, rgba = read_rgba(sys.argv[1])
    with open(sys.argv[2], "wb") as f:
        f.write(rgba)


if __name__ == "__main__":
    main()
