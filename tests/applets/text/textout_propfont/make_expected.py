#!/usr/bin/python3
# Makes expected-display.png with Pillow, independently of the player: the rows of the fixture's
# proportional font (tests/fixtures/fonts/prop-7.txt) placed with their kerning and spacing, and
# each software style drawn from them as main.qvs asks for it. Run it in this folder after
# changing them.
import os
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS = [line.rstrip('\n') for line in open(os.path.join(HERE, '..', '..', '..', 'fixtures',
                                                        'fonts', 'prop-7.txt'))]
HEIGHT, BASELINE = 7, 5
# (first column, width, spacing, kerning) of A, B, C and the substitute.
GLYPHS = {'A': (0, 5, 6, 0), 'B': (5, 4, 5, 0), 'C': (9, 3, 4, -1), None: (12, 4, 5, 0)}
WHITE, BLUE, RED, BLACK = (255, 255, 255), (0, 0, 255), (255, 0, 0), (0, 0, 0)
W, H = 64, 40
im = Image.new('RGB', (W, H), BLACK)


def shape(text):
    """The set pixels of the text, pen-relative (x from the pen, y from the line's top), and its
    advance."""
    points, pen = set(), 0
    for ch in text:
        first, width, spacing, kerning = GLYPHS.get(ch, GLYPHS[None])
        pen += kerning
        for y, row in enumerate(ROWS):
            for i in range(width):
                if row[first + i] == '#':
                    points.add((pen + i, y))
        pen += spacing
    return points, pen


def paint(points, x, y, colour):
    for (i, j) in points:
        if 0 <= x + i < W and 0 <= y + j < H:
            im.putpixel((x + i, y + j), colour)


def bold(points):
    return points | {(i + 1, j) for (i, j) in points}


def italic(points):
    # Row r leans right by baseline / 2 - r / 2 (rows above the baseline right, below it left).
    return {(i + BASELINE // 2 - j // 2, j) for (i, j) in points}


def underline(advance):
    # Two rows below the baseline: one row thick (a third of them, at least one), one row down.
    below = HEIGHT - BASELINE
    thickness = max(1, below // 3)
    top = BASELINE if below == 0 else BASELINE + 1 if below == 1 else BASELINE + thickness
    return {(i, j) for i in range(advance) for j in range(top, top + thickness)}


def grown(points, e):
    r = range(-e, e + 1)
    return {(i + di, j + dj) for (i, j) in points for di in r for dj in r}


text, advance = shape('ABCZ')
paint(bold(text), 2, 1, WHITE)
paint(italic(text), 26, 1, WHITE)
ab, ab_advance = shape('AB')
paint(ab | underline(ab_advance), 42, 1, WHITE)
paint(grown(text, 2), 3, 16, BLUE)
paint(text, 3, 16, WHITE)
paint(text, 32, 16 + 2, RED)  # direction 4: straight down by the size
paint(text, 32, 16, WHITE)
im.save(os.path.join(HERE, 'expected-display.png'))
