#!/usr/bin/python3
# Makes the expected pictures of main.qvs independently of the player (Pillow): the BGPic 2 as
# the script paints it. Run it in this folder after changing the script.
from PIL import Image, ImageDraw

img = Image.new('RGB', (33, 21), (255, 0, 0))
d = ImageDraw.Draw(img)
d.rectangle((0, 0, 9, 20), fill=(0, 255, 0))
d.rectangle((10, 15, 32, 20), fill=(0, 0, 255))
for name in ('shown', 'shown-window', 'again', 'again-window'):
    img.save('expected-' + name + '.png')
