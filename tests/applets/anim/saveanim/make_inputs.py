#!/usr/bin/python3
# three.png: a 6x2 picture of exactly three colours (red, green, blue in pairs), none of them
# black. Saved with "colors" 4, all three fit the palette beside the spare entry that the GIF
# writer marks transparent; a saver that let a real colour take that entry would turn one of them
# transparent. Run in this folder: /usr/bin/python3 make_inputs.py
from PIL import Image

im = Image.new("RGB", (6, 2))
for x in range(6):
    for y in range(2):
        im.putpixel((x, y), [(255, 0, 0), (0, 255, 0), (0, 0, 255)][x // 2])
im.save("three.png")
