#!/usr/bin/python3
# Makes the expected pictures of main.qvs independently of the player (Pillow): the navy display
# with a brush at the position each frame puts it, worked out here from the move's rule (the
# driving axis by the speed, the other spreading its distance over the steps, the first
# (distance mod steps) steps one pixel further). Run it in this folder after changing the script.
from PIL import Image

NAVY, RED, GREEN = (0, 0, 128), (255, 0, 0), (0, 255, 0)
W, H = 40, 24


def brush1(x, y):  # 10 x 6, the left 4 columns green
    return GREEN if x < 4 else RED


def brush2(x, y):  # 4 x 8, the top 3 rows green
    return GREEN if y < 3 else RED


def picture(name, placed):
    img = Image.new('RGB', (W, H), NAVY)
    for (bx, by, bw, bh, colour) in placed:
        for y in range(bh):
            for x in range(bw):
                if 0 <= bx + x < W and 0 <= by + y < H:
                    img.putpixel((bx + x, by + y), colour(x, y))
    img.save('expected-' + name + '.png')


def path(start, end, size, speed):
    (x0, y0), (x1, y1), (w, h) = start, end, size
    dx, dy = x1 - x0, y1 - y0
    sx, sy = (1 if dx > 0 else -1), (1 if dy > 0 else -1)
    ax, ay = abs(dx), abs(dy)
    by_x = w > h
    n = -(-(ax if by_x else ay) // speed)
    other = ay if by_x else ax
    q, r = divmod(other, n)
    points = []
    for k in range(1, n + 1):
        driven = min(k * speed, ax if by_x else ay)
        spread = k * q + min(k, r)
        points.append((x0 + sx * (driven if by_x else spread), y0 + sy * (spread if by_x else driven)))
    return points


nw = path((-10, -6), (12, 8), (10, 6), 5)
assert nw == [(-5, -3), (0, 0), (5, 3), (10, 6), (12, 8)]
picture('nw1', [nw[0] + (10, 6, brush1)])
picture('nw3', [nw[2] + (10, 6, brush1)])
picture('nw5', [nw[4] + (10, 6, brush1)])
picture('nw5-window', [nw[4] + (10, 6, brush1)])
se = path((40, 24), (21, 5), (4, 8), 6)
assert se == [(35, 18), (30, 12), (25, 6), (21, 5)]
picture('se2', [se[1] + (4, 8, brush2)])
# SCROLLWEST and SCROLLLEFT at speed 7 from x -10 to 4: -3, then 4.
picture('west1', [(-3, 3, 10, 6, brush1)])
picture('left1', [(-3, 3, 10, 6, brush1)])
picture('left-finished', [(4, 3, 10, 6, brush1)])
picture('zero', [])
# The layer at (6, 4) hidden to the right by 5: 11, then 16.
picture('hide2', [(16, 4, 10, 6, brush1)])
picture('hidden', [])
# Shown from the bottom (y 24) by 4: 20, 16, ..., 4 (5 frames); completed after two.
picture('show2', [(6, 16, 10, 6, brush1)])
picture('cut', [(6, 4, 10, 6, brush1)])
# Shown from the north-east (40, -6) to (6, 4) by 4: x drives (9 steps), y spreads 10 rows.
ne = path((40, -6), (6, 4), (10, 6), 4)
assert len(ne) == 9 and ne[-1] == (6, 4)
picture('seek3', [ne[2] + (10, 6, brush1)])
picture('seek4', [ne[3] + (10, 6, brush1)])
picture('ended', [(6, 4, 10, 6, brush1)])
