#!/usr/bin/python3
# Makes expected-start.png with Pillow: the 40 x 10 background with the 4 x 4 red sprite at its
# start point (2, 3). Run it in this folder.
from PIL import Image

im = Image.new('RGB', (40, 10), (0x33, 0x66, 0x99))
for y in range(3, 7):
    for x in range(2, 6):
        im.putpixel((x, y), (255, 0, 0))
im.save('expected-start.png')
