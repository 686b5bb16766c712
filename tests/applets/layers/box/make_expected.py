#!/usr/bin/env python3
"""Paints the pictures the box-layer test expects: the boxes' rectangles in the list's order."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from rect_pictures import GREEN, RED, write_png  # noqa: E402

write_png("expected-boxes.png", [(2, 2, 8, 8, RED), (6, 4, 8, 8, GREEN)])
write_png("expected-moved.png", [(6, 4, 8, 8, GREEN), (12, 12, 8, 8, RED)])
write_png("expected-ended.png", [(6, 4, 8, 8, GREEN), (12, 12, 8, 8, RED), (20, 2, 6, 4, RED)])
