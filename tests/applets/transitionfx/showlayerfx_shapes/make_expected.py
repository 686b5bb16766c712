#!/usr/bin/env python3
"""Paints the pictures the layer transition test of the second effect families expects: the
navy background, the red 8 x 8 layer at (20, 10) as far as each frame shows it, and the layer of
the whole display (green upper left, blue upper right, red lower half) as slides and cards move
it."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from rect_pictures import GREEN, RED, write_png  # noqa: E402

BLUE, YELLOW = (0, 0, 255), (255, 255, 0)


def rows(top, count, at):
    """Rows top .. top + count - 1 of the display's layer drawn from row `at` on."""
    rects = []
    upper = max(0, min(top + count, 12) - top)
    if upper > 0:
        rects += [(0, at, 16, upper, GREEN), (16, at, 16, upper, BLUE)]
    if count > upper:
        rects.append((0, at + upper, 32, count - upper, RED))
    return rects


# DIAGONAL at speed 2 after two frames: band 0 (rows 10-11) 4 columns, band 1 (rows 12-13) 2.
write_png("expected-diagonal-seek2.png", [(20, 10, 4, 2, RED), (20, 12, 2, 2, RED)])
# STRETCHRIGHT hiding at speed 2: the layer in the 6 columns from 22, then gone.
write_png("expected-stretch1.png", [(22, 10, 6, 8, RED)])
write_png("expected-stretch4.png", [])
# SLIDELEFT at speed 4 with yellow: frame 3 (p = 12) yellow columns 0-11 and the old picture
# moved right; frame 10 (p = 40) the new picture's columns 0-7 at 24.
write_png("expected-slide3.png", [(0, 0, 12, 24, YELLOW)])
write_png("expected-slide3-again.png", [(0, 0, 12, 24, YELLOW)])
write_png("expected-slide10.png",
          [(0, 0, 24, 24, YELLOW), (24, 0, 8, 12, GREEN), (24, 12, 8, 12, RED)])
# CARDTOP at speed 3 on 24 rows: frame 3 (p = 9, the first half) the new rows 9-17 at the top
# over the old picture moved down by 9; frame 6 (p = 18, q = 6) the new rows 6-23 at the top;
# frame 7 (q = 3) the new rows 3-23.
write_png("expected-card3.png", rows(9, 9, 0))
write_png("expected-card6.png", rows(6, 18, 0))
write_png("expected-card7.png", rows(3, 21, 0))
write_png("expected-ended.png", rows(0, 24, 0))
# SPIRAL at speed 10: the first side runs down the column at x = 30 (cut to 2 columns), 10 rows a
# frame; two frames show rows 0-19.
write_png("expected-spiral-seek2.png", [(30, 0, 2, 12, BLUE), (30, 12, 2, 8, RED)])
