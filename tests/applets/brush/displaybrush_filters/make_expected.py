#!/usr/bin/python3
# Makes the fixture picture of main.qvs (a 12 x 8 pattern, with Pillow) and the expected display
# from the filter formulas in ../filter_formulas.py. Run it in this folder.
import os
import sys

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import filter_formulas as f

W, H = 12, 8
GROUND = (0x33, 0x66, 0x99)

picture = Image.new('RGB', (W, H))
for y in range(H):
    for x in range(W):
        picture.putpixel((x, y), ((x * 37 + y * 11) % 256, (x * 5 + y * 53) % 256,
                                  (x * y * 29 + 80) % 256))
picture.save('picture.bmp')

px, _ = f.load('picture.bmp')


def flip(px):
    return [list(reversed(row)) for row in reversed(px)]


def blend(px, a):
    # The alpha blit: d + (((s - d) * a) >> 8) per channel, the shift toward minus infinity.
    return [[[g + (((c - g) * a) >> 8) for c, g in zip(p, GROUND)] for p in row] for row in px]


display = [[list(GROUND) for _ in range(3 * W)] for _ in range(2 * H)]


def put(px, left, top):
    for y in range(H):
        for x in range(W):
            display[top + y][left + x] = px[y][x]


# invert runs first (priority 5), then solarize (priority 0)
put(f.solarize(f.invert(px), 100), 0, 0)
put(f.convolve('b', px, None, 2.0, 2.0 / 3.0)[0], W, 0)
put(px, 2 * W, 0)
put(blend(f.gray(px), 255 - 128), 0, H)
put(flip(px), W, H)
f.save('expected-off.png', display)
