#!/usr/bin/python3
# Makes expected-display.png with Pillow from the built-in font's drawing: the text objects of
# main.qvs where it shows them. Run it in this folder after changing them.
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..'))
from glyphs import BLUE, WHITE, Picture, grown, ink, scaled  # noqa: E402

p = Picture(64, 64)
p.paint(ink('Hi', 0, 0), WHITE)
p.paint(ink('ab', 0, 10), WHITE)
p.paint(ink('Hi', 24, 0), WHITE)
p.paint(scaled(ink('Hi', 0, 20), 0, 20, 2), WHITE)
p.paint(grown(ink('i', 41, 41), 1), BLUE)
p.paint(ink('i', 41, 41), WHITE)
# Moved to its end only: the clean picture comes back wherever it passed.
p.paint(ink('H', 48, 30), WHITE)
p.save(HERE, 'expected-display.png')
