#!/usr/bin/python3
# Makes the expected pictures of main.qvs independently of the player (Pillow): the navy display
# and the 46 x 44 brush at (4, 3) as the roll shows it. Line i of a band of d lines at position p
# shows the picture's line p + trunc(angle / (2 / d)), angle = asin(1 - 2i / d) + pi / 2; lines
# whose source lies beyond the picture are skipped, and the picture lies flat up to the first line
# the band shows (to its end when the band shows none); beyond the band the navy stays. The keyed
# brush shows navy at rows and columns 7k (+ 2 for the columns). Run it in this folder after
# changing the script.
import math

from PIL import Image

NAVY = (0, 0, 128)
BX, BY, BW, BH = 4, 3, 46, 44


def colour(x, y):
    return (5 * x, 5 * y, 0x40)


def keyed(x, y):
    return y % 7 == 0 or x % 7 == 2


def source(d, size, p, t):
    """The picture's line that line t shows with the band at p, or None (navy)."""
    if p >= size:
        return t

    def line(i):
        return p + int((math.asin(1.0 - 2.0 * i / d) + math.pi / 2) / (2.0 / d))

    flat_end = size
    for i in range(d):
        if p + i >= size:
            break
        if line(i) < size:
            flat_end = p + i
            break
    if t < flat_end:
        return t
    if t >= p + d or t >= size:
        return None
    return line(t - p)


def picture(name, d, p, columns=False, masked=False, gone=False):
    img = Image.new('RGB', (56, 52), NAVY)
    for y in range(BH):
        for x in range(BW):
            if gone:
                continue
            if columns:
                sx, sy = source(d, BW, p, x), y
            else:
                sx, sy = x, source(d, BH, p, y)
            if sx is None or sy is None or (masked and keyed(sx, sy)):
                continue
            img.putpixel((BX + x, BY + y), colour(sx, sy))
    img.save('expected-' + name + '.png')


# ROLLTOP at speed 10: 2 rows a frame, a band of 20.
picture('rolltop3', 20, 6)
picture('rolltop12', 20, 24)
picture('rolltop12-window', 20, 24)
picture('rolltop-end', 20, BH)
# WALLPAPERTOP at speed 15 over the keyed brush: 3 rows a frame, a band of 44 / 2.
picture('wallpapertop4', 22, 12, masked=True)
picture('wallpapertop9', 22, 27, masked=True)
picture('wallpapertop-end', 22, BH, masked=True)
# ROLLLEFT at speed 20 over the keyed brush: 4 columns a frame, a band of 20.
picture('rollleft3', 20, 12, columns=True, masked=True)
picture('rollleft8', 20, 32, columns=True, masked=True)
# WALLPAPERLEFT at speed 50: 8 columns a frame, a band of 46 / 2.
picture('wallpaperleft2', 23, 16, columns=True)
picture('wallpaperleft-end', 23, BW, columns=True)
# HideLayerFX with ROLLTOP at speed 10: the band runs back from row 44, 2 rows a frame.
picture('hide-rolltop5', 20, BH - 10)
picture('hide-rolltop16', 20, BH - 32)
picture('hide-rolltop-end', 20, 0, gone=True)
