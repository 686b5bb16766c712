#!/usr/bin/env python3
"""Paints the pictures the Flip-with-layers test expects: the red layer where it stood until the
first flip, then moved; the green layer only once the selection ends."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from rect_pictures import GREEN, RED, write_png  # noqa: E402

write_png("expected-recorded.png", [(2, 2, 8, 8, RED)])
write_png("expected-flipped.png", [(12, 6, 8, 8, RED)])
write_png("expected-hidden.png", [])
write_png("expected-ended.png", [(24, 16, 6, 6, GREEN)])
