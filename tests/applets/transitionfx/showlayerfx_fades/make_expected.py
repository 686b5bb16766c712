#!/usr/bin/python3
# Makes the expected pictures of main.qvs independently of the player (Pillow): the navy BGPic
# with the layer of brush 1 (green left half, red right half, 16 x 12) at (8, 6), seen through
# its opacity: a channel mixed towards another by a level L is a + (((b - a) x L) >> 8), rounded
# down, the layer's pixels whole at an opacity of 255. Run it in this folder after changing the
# script.
from PIL import Image

NAVY, RED, GREEN, YELLOW = (0, 0, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0)


def mix(a, b, level):
    return tuple(x + (((y - x) * level) >> 8) for x, y in zip(a, b))


def brush(x, y):
    return GREEN if x < 8 else RED


def picture(name, layer):
    img = Image.new('RGB', (32, 24), NAVY)
    if layer is not None:
        for y in range(12):
            for x in range(16):
                img.putpixel((8 + x, 6 + y), layer(x, y))
    img.save('expected-' + name + '.png')


def seen(opacity, colour=brush):
    return lambda x, y: colour(x, y) if opacity == 255 else mix(NAVY, colour(x, y), opacity)


picture('crossfade13', seen(130))
picture('crossfade-seek5', seen(50))
picture('crossfade6', seen(60))
picture('shown', seen(255))
picture('blend2', lambda x, y: mix(brush(x, y), YELLOW, 200))
picture('blend3', seen(255 - 300 % 256, lambda x, y: YELLOW))
picture('hidden', None)
picture('fade2', seen(200, lambda x, y: YELLOW))
picture('fade3', lambda x, y: mix(brush(x, y), YELLOW, 255 - 300 % 256))
picture('fade-end', seen(255))
