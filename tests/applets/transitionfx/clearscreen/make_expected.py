#!/usr/bin/python3
# Makes the expected pictures of main.qvs independently of the player (Pillow). Run it in this
# folder after changing the script.
from PIL import Image, ImageDraw

for name, colour in (('red', (255, 0, 0)), ('red-window', (255, 0, 0)), ('blue', (0, 0, 255))):
    Image.new('RGB', (36, 20), colour).save('expected-' + name + '.png')
black = Image.new('RGB', (36, 20), (0, 0, 0))
ImageDraw.Draw(black).rectangle((2, 2, 5, 5), fill=(255, 255, 255))
black.save('expected-black.png')
black.save('expected-black-window.png')
