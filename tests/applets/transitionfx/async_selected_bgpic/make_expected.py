#!/usr/bin/env python3
"""Paints the window the async-selected-BGPic test expects at the end: the navy BGPic with the red
brush layer the effect showed at (8, 6) and the green one drawn between two frames at (20, 10)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from rect_pictures import GREEN, RED, write_png  # noqa: E402

write_png("expected-ended.png", [(8, 6, 4, 4, RED), (20, 10, 2, 2, GREEN)])
