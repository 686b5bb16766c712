#!/usr/bin/env python3
"""Paints the pictures the layer transition test expects: the background and the layers'
rectangles in the list's order; the sought frame's bands of the red layer at (20, 10)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from rect_pictures import RED, write_png  # noqa: E402

YELLOW = (255, 255, 0)

a = (2, 2, 8, 8, RED)
c = (6, 4, 8, 8, YELLOW)
a2 = (20, 10, 8, 8, RED)
c2 = (2, 14, 8, 8, YELLOW)
write_png("expected-shown.png", [a, c])
write_png("expected-hidden.png", [c])
write_png("expected-reshown.png", [a, c])
write_png("expected-undone.png", [c, a2])
write_png("expected-removed.png", [a2])
# HSTRIPES with bands of 2 rows at speed 1 on 8 columns, after five frames: rows 0-1 and 4-5 of
# the layer show columns 0-4 (from the left), rows 2-3 and 6-7 columns 3-7 (from the right).
bands = []
for top in range(0, 8, 4):
    bands.append((20, 10 + top, 5, 2, RED))
    bands.append((23, 12 + top, 5, 2, RED))
write_png("expected-seek5.png", [c2] + bands)
write_png("expected-ended.png", [a2, c2])
write_png("expected-display.png", [a2, c2])
