#!/usr/bin/python3
# Makes the expected pictures with Pillow from the built-in font's drawing: the text object where
# main.qvs shows it. Run it in this folder after changing them.
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'text'))
from glyphs import WHITE, Picture, ink  # noqa: E402

off = Picture(64, 32)
off.paint(ink('Hi', 4, 2), WHITE)
off.save(HERE, 'expected-off.png')
on = Picture(64, 32)
on.paint(ink('Hi', 4, 2), WHITE)
on.paint(ink('Hi', 64 - 16, 2), WHITE)
on.paint(ink('Hi', 30, 16), WHITE)
on.save(HERE, 'expected-on.png')
