#!/usr/bin/python3
# Prints expected.txt from the ILBM's own CMAP chunk, read here without the player.
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import bgpic_pictures as p  # noqa: E402

pens = p.ilbm_palette(p.fixture('pictures', 'ilbm_8planes.ilbm'))
for pen in (0, 199, 1, 100):
    print('GetPen(%d) %d' % (pen, pens[pen]))
print('GetPen(1) 4294967295')
print('GetPen(199) %d' % pens[199])
