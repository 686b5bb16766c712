#!/usr/bin/env python3
"""Paints the picture the anim-layer test expects: each anim layer on the frame it ends with (red,
green, blue 4x4 frames; one scaled twice; one frame drawn into), the CreateLayer anim and the
brush of the frames on top."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from rect_pictures import GREEN, RED, write_png  # noqa: E402

BLUE, YELLOW, WHITE = (0, 0, 255), (255, 255, 0), (255, 255, 255)
rects = [
    (8, 2, 4, 4, RED),  # the freed anim's layer, stepped after the free
    (14, 2, 8, 8, GREEN),  # scaled, on its second frame
    (24, 2, 4, 4, BLUE),  # played to its last frame
    (2, 14, 4, 4, RED),  # NEXTFRAME2 to frame 1, drawn into
    (2, 14, 2, 2, WHITE),
    (14, 14, 4, 4, RED),  # moved three steps, one frame a step
    (26, 14, 4, 4, YELLOW),  # CreateLayer's anim
    (26, 8, 4, 4, (4, 2, 252)),  # a disk anim's blue, as its GIF holds it
    (20, 20, 4, 4, RED),  # the brush
    (24, 20, 4, 4, GREEN),
    (28, 20, 4, 4, BLUE),
]
write_png("expected-window.png", rects)
write_png("expected-display.png", rects)
