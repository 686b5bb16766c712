#!/usr/bin/python3
# Makes the expected pictures of main.qvs independently of the player (Pillow): the navy display,
# the brush (green left 12 columns, red the rest) at (4, 3), and for each saved frame the colour
# each pixel of the brush's area shows by the geometry of its effect. Run it in this folder after
# changing the script.
from PIL import Image

NAVY, RED, GREEN = (0, 0, 128), (255, 0, 0), (0, 255, 0)
BX, BY, W, H = 4, 3, 30, 16


def brush(x):
    return GREEN if x < 12 else RED


def picture(name, shows):
    """shows(x, y): the brush column whose colour the pixel shows, or None for the old navy."""
    img = Image.new('RGB', (40, 24), NAVY)
    for y in range(H):
        for x in range(W):
            column = shows(x, y)
            if column is not None:
                img.putpixel((BX + x, BY + y), brush(column))
    img.save('expected-' + name + '.png')


def new_where(test):
    return lambda x, y: x if test(x, y) else None


whole = new_where(lambda x, y: True)

# VOPENCURTAIN, bands of 2: after frame k the columns 16 - 2k .. 13 + 2k.
picture('vopencurtain2', new_where(lambda x, y: 12 <= x < 18))
picture('vopencurtain-end', whole)
# HCLOSECURTAIN, bands of 4 from the top and the bottom edge.
picture('hclosecurtain1', new_where(lambda x, y: y < 4 or y >= 12))
# VLINES: frames 1-15 the even columns 0-28, then 29 (twice), 27, 25, 23.
picture('vlines20', new_where(lambda x, y: x % 2 == 0 or x in (29, 27, 25, 23)))
# REVEALTOP: a step of 12 is cut to 8 (half of 16): the first band is rows 0-8.
picture('revealtop1', new_where(lambda x, y: y < 9))


def centred(size, length):
    """The lines a centred length covers: one more when the difference is odd."""
    start = (size - length) // 2
    return start, start + length + (size - length) % 2


def rect(d, anchor_x, anchor_y):
    """The rectangle for d along the longer side (30): the other side trunc(d * 16 / 30 + 1)."""
    w, h = d, int(d * (16 / 30) + 1.0)
    x0, x1 = {'centre': centred(W, w), 'east': (W - w, W)}[anchor_x]
    y0, y1 = {'centre': centred(H, h), 'north': (0, h)}[anchor_y]
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


picture('rectcenter1', new_where(rect(4, 'centre', 'centre')))
picture('rectcenter2', new_where(rect(8, 'centre', 'centre')))
old = rect(22, 'east', 'north')
picture('rectbacknortheast2', new_where(lambda x, y: not old(x, y)))

# VFLOWLEFT at speed 5: after frame k the columns 0 .. 5k - 1 are the brush's own, the others
# repeat column 5k - 1.
picture('vflowleft2', lambda x, y: min(x, 9))
picture('vflowleft3', lambda x, y: min(x, 14))
picture('vflowleft-end', whole)
