#!/usr/bin/env python3
"""Paints the pictures the clip-transform test expects: the doubled red layer (2, 2, 8 x 8) cut
to the scaled region, to the region as it is, then whole; the green layer outside the region."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from rect_pictures import RED, write_png  # noqa: E402

write_png("expected-scaled.png", [(4, 4, 6, 6, RED)])
write_png("expected-kept.png", [(2, 2, 6, 6, RED)])
write_png("expected-lifted.png", [(2, 2, 8, 8, RED)])
