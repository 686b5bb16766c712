#!/usr/bin/env python3
"""Paints the pictures the SelectLayer test expects: the box with the outline of a square drawn
into it (the draw library's style draws outlines), the brush layer with its drawn square."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from rect_pictures import GREEN, RED, write_png  # noqa: E402

YELLOW = (255, 255, 0)
rects = [(2, 2, 10, 8, YELLOW), (2, 2, 4, 4, GREEN), (3, 3, 2, 2, YELLOW), (16, 2, 8, 8, GREEN), (17, 3, 2, 2, RED)]
write_png("expected-drawn.png", rects)
write_png("expected-display.png", rects)
