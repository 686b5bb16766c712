#!/usr/bin/python3
# Makes expected-display.png with Pillow from the built-in font's drawing: the brushes of main.qvs
# made from text objects, where it shows them. Run it in this folder after changing them.
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'text'))
from glyphs import BLUE, WHITE, Picture, grown, ink, scaled  # noqa: E402

p = Picture(64, 32)
p.paint(ink('Hi', 0, 0), WHITE)
p.paint(scaled(ink('ab', 0, 12), 0, 12, 2), WHITE)
p.paint(grown(ink('i', 42, 2), 1), BLUE)
p.paint(ink('i', 42, 2), WHITE)
p.save(HERE, 'expected-display.png')
