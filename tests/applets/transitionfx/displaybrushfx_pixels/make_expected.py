#!/usr/bin/python3
# Makes the expected pictures of main.qvs independently of the player (Pillow): the navy display,
# the brush (green left 12 columns, blue the lower half of the rest, red the upper half, a yellow
# 5 x 3 box at (19, 2)) at (4, 3), and what each frame shows of it. DISSOLVE's noise is the C
# standard's sample rand seeded with QV_RANDOM_SEED (env.txt), modulo 255, one byte a pixel row by
# row; frame n shows the pixels whose noise lies below 4 n. PIXELZOOM1's frame n shows blocks of
# 25 - n, each the colour of its top-left pixel. Run it in this folder after changing the script.
from PIL import Image

NAVY, RED, GREEN = (0, 0, 128), (255, 0, 0), (0, 255, 0)
BLUE, YELLOW = (0, 0, 255), (255, 255, 0)
BX, BY, BW, BH = 4, 3, 30, 16
SEED = 4242


def colour(x, y):
    if 19 <= x < 24 and 2 <= y < 5:
        return YELLOW
    return GREEN if x < 12 else BLUE if y >= 8 else RED


def picture(name, shows):
    """shows(x, y): the brush pixel the area shows at (x, y), or None for the navy beneath."""
    img = Image.new('RGB', (48, 24), NAVY)
    for y in range(BH):
        for x in range(BW):
            c = shows(x, y)
            if c is not None:
                img.putpixel((BX + x, BY + y), c)
    img.save('expected-' + name + '.png')


def rand(seed):
    state = seed
    while True:
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        yield (state >> 16) % 32768


draws = rand(SEED)
noise = [[next(draws) % 255 for x in range(BW)] for y in range(BH)]


def dissolve(frame):
    level = min(4 * frame, 256)
    return lambda x, y: colour(x, y) if noise[y][x] < level else None


for n in (1, 20, 63, 64):
    picture('dissolve%d' % n, dissolve(n))


def pixelzoom(frame):
    block = max(25 - frame, 1)
    return lambda x, y: colour(x - x % block, y - y % block)


for n in (1, 12, 24, 25):
    picture('pixelzoom%d' % n, pixelzoom(n))
