#!/usr/bin/python3
# Makes the expected pictures of main.qvs independently of the player (Pillow): the layer (as
# the script paints it) over the navy BGPic where the shapes of ../reveal_shapes.py have revealed
# it, the same picture for n frames in a row and for a seek to frame n; hidden, navy where
# the shapes have cleared it. Run it in this folder after changing the script; it prints each
# effect's frame count.
import os
import sys

from PIL import Image, ImageDraw

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from reveal_shapes import clock, frames, growing, star, sun  # noqa: E402

NAVY = (0, 0, 128)
W, H = 31, 23
layer = Image.new('RGB', (W, H), (255, 0, 0))
d = ImageDraw.Draw(layer)
d.rectangle((0, 0, 9, 22), fill=(0, 255, 0))
d.rectangle((10, 15, 30, 22), fill=(0, 0, 255))


def pictures(polygons, chosen, hidden=False):
    shown = frames(W, H, polygons)
    for names, n in chosen:
        img = Image.new('RGB', (W, H), NAVY)
        for y in range(H):
            for x in range(W):
                if shown[n][y][x] != hidden:
                    img.putpixel((x, y), layer.getpixel((x, y)))
        for name in names:
            img.save('expected-' + name + '.png')
    return len(shown) - 1


print('clockwipe', pictures(clock(W, H, 7), [(['clockwipe5-inarow', 'clockwipe5-seek'], 5),
                                             (['clockwipe6'], 6)]))
print('star', pictures(growing(W, H, star, 4), [(['star9-inarow', 'star9-seek'], 9),
                                                (['star10'], 10)]))
print('sun', pictures(growing(W, H, sun, 3), [(['sun4-inarow', 'sun4-seek'], 4), (['sun5'], 5)]))
print('hidden star', pictures(growing(W, H, star, 9), [(['star-hidden3'], 3)], hidden=True))
Image.new('RGB', (W, H), NAVY).save('expected-hidden.png')
