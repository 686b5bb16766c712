#!/usr/bin/env python3
"""Paints the pictures the move-list test expects: the background and the shown layers'
rectangles in the list's order."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from rect_pictures import GREEN, RED, write_png  # noqa: E402

YELLOW = (255, 255, 0)

write_png("expected-again.png", [(2, 2, 8, 8, RED)])
write_png("expected-list.png", [(14, 16, 8, 8, YELLOW), (10, 12, 8, 8, GREEN)])
write_png("expected-failed.png", [(14, 16, 8, 8, YELLOW), (2, 2, 8, 8, GREEN)])
write_png("expected-hidden.png", [(20, 14, 8, 8, RED)])
write_png("expected-display.png", [(20, 14, 8, 8, RED)])
