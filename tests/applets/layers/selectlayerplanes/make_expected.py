#!/usr/bin/env python3
"""Paints the pictures the SelectMask and SelectAlphaChannel layer test expects: the red layer
with its top-left 4x4 square made invisible through its new mask, the green layer with its right
half made transparent through its new alpha channel."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from rect_pictures import GREEN, NAVY, RED, write_png  # noqa: E402

rects = [(2, 2, 8, 8, RED), (2, 2, 4, 4, NAVY), (16, 2, 8, 8, GREEN), (20, 2, 4, 8, NAVY)]
write_png("expected-window.png", rects)
write_png("expected-display.png", rects)
