#!/usr/bin/python3
# Makes the expected pictures of main.qvs independently of the player (Pillow): the display
# (navy, its right half grey) with each brush pushed in by the combs of HSTRANGEPUSH and
# VSTRANGEPUSH: after a frame at p columns (rows) from each edge, a row of odd parity shows the
# brush's last p columns at the left edge, a row of even parity its first p columns at the right
# edge (vertically: the brush's last p rows at the top where the brush's row is odd, its first p
# rows at the bottom where the brush's row is even); elsewhere, and under a keyed pixel, the old
# picture. Run it in this folder after changing the script.
from PIL import Image

NAVY, GREY = (0, 0, 128), (128, 128, 128)
RED, GREEN, BLUE, YELLOW = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)


def old(x, y):
    return GREY if x >= 16 else NAVY


def brush1(x, y):
    if y < 3:
        return YELLOW
    return GREEN if x < 5 else BLUE if x >= 9 else RED


def brush2(x, y):
    return GREEN if x < 2 else BLUE if x >= 5 else RED


def brush3(x, y):
    return None if 5 <= x < 9 else brush1(x, y)


def source(horizontal, w, h, p, x, y):
    """The brush pixel (x, y) of the area shows at p, or None for the old picture."""
    if horizontal:
        if y % 2 == 1 and x < p:
            return (x + w - p, y)
        if y % 2 == 0 and x >= w - p:
            return (x - (w - p), y)
    else:
        if y < p and (y + h - p) % 2 == 1:
            return (x, y + h - p)
        if y >= h - p and (y - (h - p)) % 2 == 0:
            return (x, y - (h - p))
    return None


def picture(name, brush, w, h, bx, by, horizontal, p):
    img = Image.new('RGB', (32, 20))
    for y in range(20):
        for x in range(32):
            img.putpixel((x, y), old(x, y))
    for y in range(h):
        for x in range(w):
            at = source(horizontal, w, h, p, x, y)
            colour = brush(*at) if at is not None else None
            if colour is not None:
                img.putpixel((bx + x, by + y), colour)
    img.save('expected-' + name + '.png')


# HSTRANGEPUSH at speed 4 on 14 columns: 4, 8, 12 and 14 (cut) from each edge.
picture('h1', brush1, 14, 8, 4, 3, True, 4)
picture('h2', brush1, 14, 8, 4, 3, True, 8)
picture('h4', brush1, 14, 8, 4, 3, True, 14)
# Speed 3 becomes a step of 4: 4 and then 7 columns on a brush 7 wide.
picture('narrow1', brush2, 7, 5, 4, 3, True, 4)
picture('narrow2', brush2, 7, 5, 4, 3, True, 7)
# VSTRANGEPUSH at speed 2 on 8 rows: the third frame shows 6 rows from each edge.
picture('v3', brush1, 14, 8, 4, 3, False, 6)
# The keyed brush at (10, 6) over the navy and grey halves.
for n in range(1, 5):
    picture('keyed%d' % n, brush3, 14, 8, 10, 6, True, min(4 * n, 14))
