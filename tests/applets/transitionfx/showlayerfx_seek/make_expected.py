#!/usr/bin/python3
# Makes the expected pictures of main.qvs independently of the player (Pillow): each frame of
# the layer (as the script paints it) coming over the navy BGPic by the geometry of its effect.
# Run it in this folder after changing the script.
from PIL import Image, ImageDraw

NAVY = (0, 0, 128)
W, H = 31, 23
new = Image.new('RGB', (W, H), (255, 0, 0))
d = ImageDraw.Draw(new)
d.rectangle((0, 0, 9, 22), fill=(0, 255, 0))
d.rectangle((10, 15, 30, 22), fill=(0, 0, 255))


def picture(names, shows):
    """shows(x, y): the layer's pixel (x, y) the window shows there, or None for navy."""
    img = Image.new('RGB', (W, H), NAVY)
    for y in range(H):
        for x in range(W):
            at = shows(x, y)
            if at is not None:
                img.putpixel((x, y), new.getpixel(at))
    for name in names:
        img.save('expected-' + name + '.png')


def push_left(p):
    # The new picture at (p - W, 0), the old (navy) at (p, 0).
    return lambda x, y: (x - p + W, y) if x < p else None


picture(['push3-inarow', 'push3-seek'], push_left(15))
picture(['push4'], push_left(20))


# HOPENGATE at speed 2 on 23 rows: the old halves (navy) move apart from row u = 12, by 2 a
# frame from the second frame on; frame 3: rows 8-15 show the layer.
picture(['hopengate3-inarow', 'hopengate3-seek'], lambda x, y: (x, y) if 8 <= y < 16 else None)


# VCLOSEGATE at speed 4 on 31 columns: halves of 15 and 16 columns come in by 4 a frame; frame 3:
# the left half's columns 3-14 at 0-11, the right half's 15-26 at 19-30.
def close_gate(x, y):
    if x < 12:
        return (x + 3, y)
    if x >= 19:
        return (x - 4, y)
    return None


picture(['vclosegate3-inarow', 'vclosegate3-seek'], close_gate)

# HFLOWTOP at speed 5: frame n shows rows 0 .. 5n - 1, the rows below repeat row 5n - 1.
picture(['hflowtop2-inarow', 'hflowtop2-seek'], lambda x, y: (x, min(y, 9)))
picture(['hflowtop3'], lambda x, y: (x, min(y, 14)))
picture(['ended'], lambda x, y: (x, y))
