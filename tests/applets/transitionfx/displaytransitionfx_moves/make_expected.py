#!/usr/bin/python3
# Makes the expected pictures of main.qvs independently of the player (Pillow): the BGPic 2 as
# the script paints it, the navy BGPic 3, and the two frames of the hidden layers. Run it in
# this folder after changing the script.
from PIL import Image, ImageDraw

NAVY = (0, 0, 128)
W, H = 31, 23
new = Image.new('RGB', (W, H), (255, 0, 0))
d = ImageDraw.Draw(new)
d.rectangle((0, 0, 9, 22), fill=(0, 255, 0))
d.rectangle((10, 15, 30, 22), fill=(0, 0, 255))
navy = Image.new('RGB', (W, H), NAVY)
for name in ('pushright', 'hopengate', 'vclosegate', 'hflowbottom'):
    new.save('expected-' + name + '.png')
    new.save('expected-' + name + '-window.png')
for name in ('pushbottom-back', 'hclosegate-back', 'vopengate-back', 'vflowright-back',
             'hide-rect-end', 'hide-flow-end'):
    navy.save('expected-' + name + '.png')
new.save('expected-reshown.png')

# RECTBACKCENTER at speed 4 on 31 x 23: after two frames d = 31 - 8 = 23 wide and
# trunc(23 * 23 / 31 + 1) = 18 high; centred, the width difference 8 even (columns 4-26), the
# height difference 5 odd (rows 2-20, one more).
w, h = 23, int(23 * 23 / 31 + 1.0)
x0, y0 = (W - w) // 2, (H - h) // 2
x1, y1 = x0 + w + (W - w) % 2, y0 + h + (H - h) % 2
img = navy.copy()
img.paste(new.crop((x0, y0, x1, y1)), (x0, y0))
img.save('expected-hide-rect2.png')

# HFLOWTOP reversed at speed 5: the front at 23 - 5, then 13; rows 0-12 the layer's own, every
# row below a copy of row 12.
img = Image.new('RGB', (W, H))
for y in range(H):
    img.paste(new.crop((0, min(y, 12), W, min(y, 12) + 1)), (0, y))
img.save('expected-hide-flow2.png')
