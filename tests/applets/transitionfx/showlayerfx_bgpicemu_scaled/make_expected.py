#!/usr/bin/env python3
"""Paints the pictures the scaled bgpicemu test expects, at the display's scale of 2 (64 x 48):
the layer of BGPic 2's part at (16, 12), 32 x 24; after two frames of HSTRIPES (bands of 3 rows
of the scaled layer, 2 columns a frame) the bands revealed so far of BGPic 2 with the red brush
layer it got at (0, 2), rendered at the same scale: columns 0-7, rows 4-11 of the layer."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
import rect_pictures  # noqa: E402
from rect_pictures import GREEN, RED, write_png  # noqa: E402

rect_pictures.W, rect_pictures.H = 64, 48
part = [(16, 12, 32, 24, GREEN)]
write_png("expected-part.png", part)
rects = []
for top in range(0, 24, 6):
    rects.append((16, 12 + top, 4, 3, GREEN))       # even bands: columns 0-3 from the left
    rects.append((16 + 28, 15 + top, 4, 3, GREEN))  # odd bands: columns 28-31 from the right
# The brush: rows 6-8 of the second even band, columns 0-3.
rects.append((16, 12 + 6, 4, 3, RED))
write_png("expected-frame2.png", rects)
write_png("expected-ended.png", part)
