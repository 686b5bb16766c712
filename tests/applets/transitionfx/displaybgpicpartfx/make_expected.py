#!/usr/bin/python3
# Makes the expected pictures of main.qvs independently of the player (Pillow). Run it in this
# folder after changing the script.
from PIL import Image, ImageDraw

bgpic = Image.new('RGB', (40, 24), (255, 0, 0))
ImageDraw.Draw(bgpic).rectangle((0, 0, 19, 23), fill=(0, 255, 0))
img = Image.new('RGB', (40, 24), (0, 0, 128))
img.paste(bgpic.crop((15, 3, 28, 12)), (15, 3))
img.paste(bgpic.crop((0, 0, 7, 5)), (20, 2))
ImageDraw.Draw(img).rectangle((2, 14, 10, 20), fill=(255, 255, 0))
img.save('expected-shown.png')
img.save('expected-shown-window.png')
