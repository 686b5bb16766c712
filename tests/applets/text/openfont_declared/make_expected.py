#!/usr/bin/python3
# Makes expected-display.png with Pillow, independently of the player: the rows of the fixture
# fonts (tests/fixtures/fonts/*.txt, written with the fonts by make_font_fixtures.py) pasted where
# main.qvs draws them, each glyph moved by its kerning before it and the pen by its spacing after.
# Run it in this folder after changing them.
import os
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, '..', '..', '..', 'fixtures', 'fonts')


def rows(name):
    return [line.rstrip('\n') for line in open(os.path.join(FIXTURES, name))]


PROP, COLOUR = rows('prop-7.txt'), rows('colour-6.txt')
# The proportional font: (first column, width, spacing, kerning) of A, B, C and the substitute.
PROP_GLYPHS = {'A': (0, 5, 6, 0), 'B': (5, 4, 5, 0), 'C': (9, 3, 4, -1), None: (12, 4, 5, 0)}
PALETTE = {'1': (255, 0, 0), '2': (0, 255, 0), '3': (0, 0, 255)}

im = Image.new('RGB', (32, 24), (0, 0, 0))


def put(x, y, colour):
    if 0 <= x < 32 and 0 <= y < 24:
        im.putpixel((x, y), colour)


def prop_text(text, x, y, colour):
    for ch in text:
        first, width, spacing, kerning = PROP_GLYPHS.get(ch, PROP_GLYPHS[None])
        x += kerning
        for j, row in enumerate(PROP):
            for i in range(width):
                if row[first + i] == '#':
                    put(x + i, y + j, colour)
        x += spacing


def colour_text(text, x, y):
    # "a", "b", then the substitute, 4 columns each, 5 pixels apart (the nominal width).
    for ch in text:
        first = {'a': 0, 'b': 4}.get(ch, 8)
        for j, row in enumerate(COLOUR):
            for i in range(4):
                if row[first + i] in PALETTE:
                    put(x + i, y + j, PALETTE[row[first + i]])
        x += 5


prop_text('ABCZ', 1, 0, (255, 255, 255))
colour_text('ab~', 0, 8)
prop_text('CBA', 1, 16, (0, 255, 0))
prop_text('CBA', 17, 16, (0, 255, 0))
im.save(os.path.join(HERE, 'expected-display.png'))
