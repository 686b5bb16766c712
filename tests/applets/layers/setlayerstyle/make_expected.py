#!/usr/bin/env python3
"""Paints the pictures the style test expects: a tint at the full level, p + (((c - p) 255) >> 8)
per channel, and a layer moved by "translatex" and "translatey" rather than to "x"."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from rect_pictures import GREEN, RED, write_png  # noqa: E402

blue = tuple(p + (((c - p) * 255) >> 8) for p, c in zip(RED, (0, 0, 255)))
write_png("expected-filters.png", [(2, 2, 8, 8, blue), (14, 2, 8, 8, GREEN)])
write_png("expected-moved.png", [(2, 2, 8, 8, blue), (16, 3, 8, 8, GREEN)])
