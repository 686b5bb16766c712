#!/usr/bin/python3
# Makes the expected pictures of main.qvs independently of the player (Pillow): the navy BGPic with
# a white 9 x 7 box at (2, 2) and a yellow 7 x 5 box at (20, 14), and the layer of the display's
# size (green, blue the upper right quarter, red the lower half, a magenta 3 x 4 box at (5, 15)) as
# each frame shows it: pixelated in blocks from the top-left (each block the colour of its corner
# pixel), or dissolved by the C standard's sample rand seeded with QV_RANDOM_SEED (env.txt),
# modulo 255, one byte a pixel row by row, the layer's pixel staying where its noise is at least
# 4 n after frame n. Run it in this folder after changing the script.
from PIL import Image

NAVY, WHITE, YELLOW = (0, 0, 128), (255, 255, 255), (255, 255, 0)
RED, GREEN, BLUE, MAGENTA = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 0, 255)
W, H = 32, 24
SEED = 4242


def bgpic(x, y):
    if 2 <= x < 11 and 2 <= y < 9:
        return WHITE
    if 20 <= x < 27 and 14 <= y < 19:
        return YELLOW
    return NAVY


def layer(x, y):
    if 5 <= x < 8 and 15 <= y < 19:
        return MAGENTA
    if y >= 12:
        return RED
    return BLUE if x >= 16 else GREEN


def picture(name, shows):
    img = Image.new('RGB', (W, H))
    for y in range(H):
        for x in range(W):
            img.putpixel((x, y), shows(x, y))
    img.save('expected-' + name + '.png')


def blocks(source, block):
    return lambda x, y: source(x - x % block, y - y % block)


# PIXELZOOM1 hiding: frame n shows the layer in blocks of n + 1; the 25th frame the BGPic alone.
for n in (1, 10, 24):
    picture('hide-zoom%d' % n, blocks(layer, n + 1))
picture('hide-zoom25', bgpic)
# PIXELZOOM2 showing: frames 1-23 the BGPic in blocks of n + 1, then the layer in blocks of 49 - n.
picture('zoom2-1', blocks(bgpic, 2))
picture('zoom2-4', blocks(bgpic, 5))
picture('zoom2-24', blocks(layer, 25))
picture('zoom2-48', layer)
picture('zoom2-49', layer)


def rand(seed):
    state = seed
    while True:
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        yield (state >> 16) % 32768


draws = rand(SEED)
noise = [[next(draws) % 255 for x in range(W)] for y in range(H)]


def dissolved(frame):
    level = min(4 * frame, 256)
    return lambda x, y: layer(x, y) if noise[y][x] >= level else bgpic(x, y)


picture('hide-dissolve30', dissolved(30))
picture('hide-dissolve10', dissolved(10))
picture('ended', bgpic)
