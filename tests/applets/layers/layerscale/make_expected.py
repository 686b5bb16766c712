#!/usr/bin/env python3
"""Paints the pictures the layer-scale test expects: a navy picture with the 8x8 brush (a blue
stripe two pixels wide on its left, red elsewhere) at each layer's place, every size and place
multiplied by the display's factor."""
import struct
import zlib

NAVY, RED, BLUE = (0, 0, 128), (255, 0, 0), (0, 0, 255)


def write_png(name, width, height, factor, places):
    pixels = [[NAVY] * width for _ in range(height)]
    for px, py in places:
        for y in range(py * factor, (py + 8) * factor):
            for x in range(px * factor, (px + 8) * factor):
                if 0 <= x < width and 0 <= y < height:
                    pixels[y][x] = BLUE if x < (px + 2) * factor else RED
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    with open(name, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw)))
        f.write(chunk(b"IEND", b""))


write_png("expected-scaled.png", 64, 48, 2, [(2, 2), (20, 10)])
write_png("expected-moved.png", 64, 48, 2, [(2, 2), (22, 12)])
write_png("expected-resized.png", 64, 48, 4, [(2, 2), (22, 12)])
write_png("expected-unscaled.png", 16, 12, 1, [(2, 2), (22, 12)])
write_png("expected-rescaled.png", 32, 24, 2, [(2, 2), (22, 12)])
write_png("expected-off.png", 16, 12, 1, [(2, 2), (22, 12)])
