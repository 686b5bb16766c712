#!/usr/bin/env python3
"""Paints the pictures the bgpicemu test expects: the navy BGPic, the layer of BGPic 2's part at
(8, 6), and after two frames of HSTRIPES (bands of 3 rows, 2 columns a frame) the bands revealed
so far of BGPic 2 with the red brush layer it got at (2, 2)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from rect_pictures import GREEN, RED, write_png  # noqa: E402

part = (8, 6, 16, 12, GREEN)
write_png("expected-part.png", [part])
rects = []
for top in range(0, 12, 6):
    rects.append((8, 6 + top, 4, 3, GREEN))       # even bands: columns 0-3 from the left
    rects.append((8 + 12, 9 + top, 4, 3, GREEN))  # odd bands: columns 12-15 from the right
# The brush layer of BGPic 2 at (2, 2), 4 x 4: row 2 of the first even band, columns 2-3.
rects.append((8 + 2, 6 + 2, 2, 1, RED))
write_png("expected-frame2.png", rects)
write_png("expected-ended.png", [part])
write_png("expected-removed.png", [])
