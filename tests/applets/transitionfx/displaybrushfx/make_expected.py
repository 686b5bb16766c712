#!/usr/bin/python3
# Makes the expected pictures of main.qvs independently of the player (Pillow): the navy display,
# the brush (green left 12 columns, red the rest) at (4, 3), and the pixels of the brush that
# each frame has revealed by the bands of its effect. Run it in this folder after changing the
# script.
from PIL import Image

NAVY, RED, GREEN = (0, 0, 128), (255, 0, 0), (0, 255, 0)
BX, BY = 4, 3


def picture(name, width, revealed):
    img = Image.new('RGB', (40, 24), NAVY)
    for y in range(16):
        for x in range(width):
            if revealed(x, y):
                img.putpixel((BX + x, BY + y), GREEN if x < 12 else RED)
    img.save('expected-' + name + '.png')


# HSTRIPES8, step 7 on 30 columns: positions 0, 7, 14, 21, then 23; rows 0-7 grow from the left,
# rows 8-15 from the right.
def stripes(frame):
    reach = 7 * frame if frame < 5 else 30
    return lambda x, y: x < reach if y < 8 else x >= 30 - reach


picture('stripes0', 30, lambda x, y: False)
picture('stripes2', 30, stripes(2))
picture('stripes5', 30, stripes(5))
img = Image.open('expected-stripes5.png')
img.save('expected-stripes5-window.png')
picture('push2', 30, stripes(2))
picture('push-finished', 30, lambda x, y: True)

# VBLINDS16 at normal speed: blinds of 16 columns at 0 and 16 (the second cut to 14), 2 columns
# a frame.
picture('blinds3', 30, lambda x, y: x % 16 < 6)
picture('blinds8', 30, lambda x, y: True)


# BARS at speed 1 (counter c = 2 (k - 1) at frame k): while c <= 8 the column block 0-15 shows
# c + 1 columns and the rest block 16-29 whole; above 8 rows of c - 7 in the row block.
def bars(frame):
    c = 2 * (frame - 1)
    vertical = min(c, 8) + 1
    return lambda x, y: x >= 16 or x < vertical or (c > 8 and y < c - 7)


picture('bars2', 30, bars(2))
picture('bars6', 30, bars(6))
picture('bars13', 30, lambda x, y: True)


# QUARTERS on 31 x 16: halves of 15 columns and 8 rows, bands of 2 rows; the left side fills
# downwards, the right (with column 30) upwards.
def quarters(frame):
    reach = 2 * frame
    return lambda x, y: y % 8 < reach if x < 15 else 7 - y % 8 < reach


picture('quarters2', 31, quarters(2))
picture('quarters4', 31, lambda x, y: True)
