#!/usr/bin/python3
# Makes the expected pictures of main.qvs independently of the player (Pillow): every effect ends
# on its new picture whole, in the display and the window. Run it in this folder after changing
# the script.
from PIL import Image, ImageDraw

NAVY = (0, 0, 128)
new = Image.new('RGB', (31, 23), (255, 0, 0))
d = ImageDraw.Draw(new)
d.rectangle((0, 0, 9, 22), fill=(0, 255, 0))
d.rectangle((10, 15, 30, 22), fill=(0, 0, 255))
back = Image.new('RGB', (31, 23), NAVY)
for name in ('zoomin', 'zoomin-window', 'zoomout', 'zoomout-window', 'crushleft', 'vflipcoin',
             'vflipcoin-window'):
    new.save('expected-' + name + '.png')
for name in ('zoomout-back', 'zoomin-back', 'crushbottom-back', 'hlowflipcoin-back'):
    back.save('expected-' + name + '.png')
