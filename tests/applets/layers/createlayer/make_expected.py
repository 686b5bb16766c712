#!/usr/bin/env python3
"""Paints the pictures the CreateLayer test expects: the visible layers as plain rectangles (the
cleared ones show nothing), a black one of the default colour, then the bare background."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from rect_pictures import GREEN, RED, write_png  # noqa: E402

YELLOW = (255, 255, 0)
BLACK = (0, 0, 0)
write_png("expected-created.png", [(2, 2, 8, 8, RED), (12, 2, 8, 8, GREEN),
                                   (2, 12, 8, 8, YELLOW), (20, 14, 4, 4, BLACK)])
write_png("expected-display.png", [(2, 2, 8, 8, RED), (12, 2, 8, 8, GREEN),
                                   (2, 12, 8, 8, YELLOW), (20, 14, 4, 4, BLACK)])
write_png("expected-freed.png", [])
