#!/usr/bin/env python3
# png_rgba.py INPUT.png OUTPUT.rgba - the pixels of an 8-bit RGBA PNG (what rsvg-convert
# writes) as raw bytes, row after row, for the window icon built into the program.
# Standard library only: an image library for one 64 px icon is a large install, while python3
# comes with the build's other tools anyway (SDL2's development files bring it through GLib's,
# and Emscripten runs on it).
# Anything but non-interlaced 8-bit RGBA is refused with a message, not guessed at.
import struct
import sys
import zlib


def fail(message):
    sys.exit(f"png_rgba: {sys.argv[1]}: {message}")


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(data, width, height):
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
                fail(f"unknown row filter {kind}")
            row[i] = (row[i] + add) & 0xFF
        rows.append(row)
        above = row
    return b"".join(rows)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: png_rgba.py INPUT.png OUTPUT.rgba")
    with open(sys.argv[1], "rb") as f:
        png = f.read()
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        fail("not a PNG file")
    at = 8
    header = None
    compressed = bytearray()
    while at + 8 <= len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        body = png[at + 8:at + 8 + length]
        if len(body) != length:
            fail("truncated")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
        at += 12 + length
    else:
        fail("truncated: no IEND chunk")
    if header is None:
        fail("no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        fail(f"bit depth {depth}, colour type {colour}, interlace {interlace}: only 8-bit RGBA, not interlaced")
    try:
        data = zlib.decompress(bytes(compressed))
    except zlib.error as e:
        fail(f"image data: {e}")
    if len(data) != height * (1 + width * 4):
        fail(f"{len(data)} bytes of image data for {width} x {height}")
    with open(sys.argv[2], "wb") as f:
        f.write(unfilter(data, width, height))


main()
