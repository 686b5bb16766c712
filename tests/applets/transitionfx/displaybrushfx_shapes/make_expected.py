#!/usr/bin/python3
# Makes the expected pictures of main.qvs independently of the player (Pillow): the navy display,
# a brush (green left 12 columns, blue the lower half of the rest, red the upper half) at (4, 3),
# and the pixels each frame has revealed by the rules of its effect. PUZZLE's order comes from the
# 48-bit generator seeded with QV_RANDOM_SEED (env.txt), a taken piece number moving down to the
# next free one, or up from the first draw when none is free below. Run it in this folder after
# changing the script.
from PIL import Image

NAVY, RED, GREEN, BLUE = (0, 0, 128), (255, 0, 0), (0, 255, 0), (0, 0, 255)
BX, BY, BH = 4, 3, 16
SEED = 4242


def colour(x, y):
    return GREEN if x < 12 else BLUE if y >= 8 else RED


def picture(name, width, revealed):
    img = Image.new('RGB', (48, 24), NAVY)
    for y in range(BH):
        for x in range(width):
            if revealed(x, y):
                img.putpixel((BX + x, BY + y), colour(x, y))
    img.save('expected-' + name + '.png')


def random48(seed):
    state = (seed << 16) | 0x330E
    while True:
        state = (0x5DEECE66D * state + 0xB) & ((1 << 48) - 1)
        yield state / float(1 << 48)


def puzzle_order(count):
    draws = random48(SEED)
    order, taken = [], set()
    for _ in range(count):
        first = int(next(draws) * count)
        r, step = first, -1
        while r in taken:
            if step < 0 and r < 1:
                step, r = 1, first
            r += step
        taken.add(r)
        order.append(r)
    return order


# PUZZLE at speed 5 on 30 x 16: 7 x 4 pieces of 5 x 5.
order = puzzle_order(7 * 4)


def puzzle(frames):
    shown = set(order[:frames])
    return lambda x, y: (y // 5) * 7 + x // 5 in shown


picture('puzzle10', 30, puzzle(10))
picture('puzzle27', 30, puzzle(27))
picture('puzzle28', 30, lambda x, y: True)


# HSPLIT at speed 1 on 39 columns: halves of 19 (the second from column 20); after frame n the
# columns 10 - n .. 8 + n of each half; the 10th frame shows everything.
def hsplit(n):
    def revealed(x, y):
        at = x if x < 20 else x - 20
        return x != 19 and 10 - n <= at < 9 + n
    return revealed


picture('hsplit4', 39, hsplit(4))
picture('hsplit9', 39, hsplit(9))
picture('hsplit10', 39, lambda x, y: True)

# DIAGONAL at speed 4: after frame n row band j (rows 4j .. 4j + 3) shows 4 (n - j) columns.
picture('diagonal3', 30, lambda x, y: x < 4 * (3 - y // 4))


# SWISS at speed 3 on 30 x 16: corner rectangles d wide and trunc(16 / 30 d + 1) high.
def swiss(n):
    d = 3 * n
    w, h = d, int(16 / 30 * d + 1.0)
    return lambda x, y: (x < w or x >= 30 - w) and (y < h or y >= 16 - h)


picture('swiss2', 30, swiss(2))
picture('swiss5', 30, lambda x, y: True)
picture('stretch5', 30, lambda x, y: True)
Image.open('expected-stretch5.png').save('expected-stretch5-window.png')
