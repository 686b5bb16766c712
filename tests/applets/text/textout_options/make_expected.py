#!/usr/bin/python3
# Makes expected-display.png with Pillow from the built-in font's drawing: "Hi" twice its size,
# turned a quarter (counter-clockwise, the 16 x 9 block becoming 9 x 16), and half transparent
# over red. Run it in this folder after changing main.qvs.
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..'))
from glyphs import WHITE, Picture, ink, scaled  # noqa: E402

p = Picture(48, 48)
p.paint(scaled(ink('Hi', 0, 0), 0, 0, 2), WHITE)
# A quarter turn of the block: its pixel (i, j) goes to (j, 15 - i).
p.paint({(36 + j, 15 - i) for (i, j) in ink('Hi', 0, 0)}, WHITE)
p.paint({(i, j) for i in range(16) for j in range(30, 39)}, (255, 0, 0))
# Half transparency: the blit mixes 127 of 255 of white into red, (255 x 127) >> 8 a channel.
p.paint(ink('Hi', 0, 30), (255, 126, 126))
p.save(HERE, 'expected-display.png')
