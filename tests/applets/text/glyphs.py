"""The built-in font's glyphs read from its drawing (text/builtin_font.txt), for the expected
pictures that the text applet tests paint with Pillow, independently of the player."""
import os

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
DRAWING = os.path.join(HERE, '..', '..', '..', 'text', 'builtin_font.txt')

GLYPHS, _code = {}, None
for _line in open(DRAWING):
    _line = _line.rstrip('\n')
    if not _line or _line.startswith(';'):
        continue
    if _line.startswith('char '):
        _code = int(_line[5:])
        GLYPHS[_code] = []
    elif _line == 'substitute':
        _code = None
    elif _code is not None:
        GLYPHS[_code].append(_line)

WHITE, BLUE, BLACK = (255, 255, 255), (0, 0, 255), (0, 0, 0)


def ink(text, x, y):
    """The set pixels of the text with its line's top at (x, y), 8 pixels a character."""
    points = set()
    for n, ch in enumerate(text):
        for row, bits in enumerate(GLYPHS[ord(ch)]):
            for col, bit in enumerate(bits):
                if bit == '#':
                    points.add((x + 8 * n + col, y + row))
    return points


def grown(points, e):
    """Every pixel grown to its (2e + 1) square: an edge of size e."""
    r = range(-e, e + 1)
    return {(i + di, j + dj) for (i, j) in points for di in r for dj in r}


def scaled(points, x, y, f):
    """The pixels of a text drawn at (x, y), scaled f times about that corner."""
    return {(x + f * (i - x) + di, y + f * (j - y) + dj)
            for (i, j) in points for di in range(f) for dj in range(f)}


class Picture:
    def __init__(self, width, height, background=BLACK):
        self.image = Image.new('RGB', (width, height), background)

    def paint(self, points, colour):
        w, h = self.image.size
        for (i, j) in points:
            if 0 <= i < w and 0 <= j < h:
                self.image.putpixel((i, j), colour)

    def save(self, folder, name):
        self.image.save(os.path.join(folder, name))
