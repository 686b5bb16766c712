#!/usr/bin/python3
# Makes the expected pictures of main.qvs independently of the player (Pillow): the navy display,
# a brush (green left 12 columns, blue the lower half of the rest, red the upper half) at (9, 9),
# and the pixels each frame has revealed by the shapes of ../reveal_shapes.py. Run it in this
# folder after changing the script; it prints each effect's frame count.
import os
import sys

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from reveal_shapes import clock, frames, growing, star, sun  # noqa: E402

NAVY, RED, GREEN, BLUE = (0, 0, 128), (255, 0, 0), (0, 255, 0), (0, 0, 255)
BX, BY, W, H = 9, 9, 30, 22


def colour(x, y):
    return GREEN if x < 12 else BLUE if y >= 11 else RED


def pictures(name, polygons, chosen):
    shown = frames(W, H, polygons)
    for n in chosen:
        n = len(shown) - 1 if n == 'end' else n
        img = Image.new('RGB', (48, 40), NAVY)
        for y in range(H):
            for x in range(W):
                if shown[n][y][x]:
                    img.putpixel((BX + x, BY + y), colour(x, y))
        img.save('expected-%s%d.png' % (name, n))
    print(name, len(shown) - 1)


pictures('clockwipe', clock(W, H, 10), [1, 4, 7, 'end'])
pictures('star', growing(W, H, star, 6), [3, 8, 12, 'end'])
pictures('sun', growing(W, H, sun, 5), [2, 5, 'end'])
