#!/usr/bin/python3
# Makes expected-window.png and expected-display.png with Pillow: the 8 x 6 display's background,
# the 4 x 4 red sprite at (3, 1) with holes at its (1, 1) and (2, 3), the green points plotted
# through the holes; without the sprite, the two green points alone. Run it in this folder.
from PIL import Image

background, red, green = (0x33, 0x66, 0x99), (255, 0, 0), (0, 255, 0)
holes = [(3 + 1, 1 + 1), (3 + 2, 1 + 3)]
window = Image.new('RGB', (8, 6), background)
for y in range(1, 5):
    for x in range(3, 7):
        window.putpixel((x, y), green if (x, y) in holes else red)
window.save('expected-window.png')
display = Image.new('RGB', (8, 6), background)
for p in holes:
    display.putpixel(p, green)
display.save('expected-display.png')
