#!/usr/bin/python3
# Makes expected-window.png with Pillow from the built-in font's drawing: the layers of main.qvs
# from the bottom up (the navy brush, the freed "Hi" and the unscaled "ab" its layers kept, the
# text output and the print). Run it in this folder after changing main.qvs.
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..'))
from glyphs import WHITE, Picture, ink  # noqa: E402

p = Picture(48, 48)
p.paint({(i, j) for i in range(48) for j in range(20)}, (0, 0, 128))
p.paint(ink('Hi', 0, 0), WHITE)
p.paint(ink('ab', 0, 10), WHITE)
p.paint(ink('Hi', 0, 24), WHITE)
p.paint(ink('ab', 16, 34), WHITE)
p.save(HERE, 'expected-window.png')
