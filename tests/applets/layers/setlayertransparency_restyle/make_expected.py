#!/usr/bin/env python3
"""Paints the pictures the restyle test expects, with the transparency and tint computed here:
a layer pixel s over the background d at transparency t is s + (((d - s) t) >> 8) per channel,
a tint of colour c at level l takes a channel p to p + (((c - p) l) >> 8)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from rect_pictures import GREEN, NAVY, RED, write_png  # noqa: E402

YELLOW = (255, 255, 0)


def over(s, d, t):
    return tuple(a + (((b - a) * t) >> 8) for a, b in zip(s, d))


def tint(p, c, level):
    return tuple(a + (((b - a) * level) >> 8) for a, b in zip(p, c))


def invert(p):
    return tuple(255 - a for a in p)


a = (2, 2, 8, 8)
b = (14, 2, 8, 8)
c = (2, 14, 8, 4)
half_red = over(RED, NAVY, 128)
blue_green = tint(GREEN, (0, 0, 255), 128)
write_png("expected-transparency.png", [a + (half_red,), b + (GREEN,), c + (YELLOW,)])
write_png("expected-tint.png", [a + (half_red,), b + (blue_green,), c + (YELLOW,)])
write_png("expected-filtered.png",
          [a + (over(invert(RED), NAVY, 128),), b + (blue_green,), c + (YELLOW,)])
write_png("expected-cleared.png", [a + (half_red,), b + (GREEN,), c + (YELLOW,)])
write_png("expected-scaled.png", [a + (RED,), b + (GREEN,), (2, 14, 16, 8, YELLOW)])
write_png("expected-transformed.png", [a + (RED,), b + (GREEN,), (2, 14, 8, 8, YELLOW)])
# Anchored at the middle: the anchor point (2, 14) stays, the corner goes to (-2, 10).
write_png("expected-anchored.png", [a + (RED,), b + (GREEN,), (0, 10, 6, 8, YELLOW)])
