#!/usr/bin/python3
# Makes the expected pictures of main.qvs independently of the player (Pillow): the navy display,
# brush 1 (green left 12 columns, red the rest) at (4, 3), brush 3 (16 x 8, green left half, red
# right half; alpha 96 in columns 0-3, 0 in 4-7, 255 in 8-15) at (20, 8), and each frame's pixels
# by the rule of its effect: a channel mixed towards another by a level L is
# a + (((b - a) x L) >> 8), rounded down. FADE's random colour is the standard sample generator's
# first number from the seed of env.txt. Run it in this folder after changing the script.
import math

from PIL import Image

NAVY, RED, GREEN = (0, 0, 128), (255, 0, 0), (0, 255, 0)
SEED = 4242
TWO_PI = 6.283185307179586


def mix(a, b, level):
    return tuple(x + (((y - x) * level) >> 8) for x, y in zip(a, b))


def brush1(x, y):
    return GREEN if x < 12 else RED


def brush3(x, y):
    return GREEN if x < 8 else RED


def alpha3(x, y):
    return 96 if x < 4 else 0 if x < 8 else 255


def picture(name, shown, at=(4, 3), size=(30, 16)):
    img = Image.new('RGB', (48, 24), NAVY)
    for y in range(size[1]):
        for x in range(size[0]):
            img.putpixel((at[0] + x, at[1] + y), shown(x, y))
    img.save('expected-' + name + '.png')


def crossfade(level):
    return lambda x, y: brush1(x, y) if level == 255 else mix(NAVY, brush1(x, y), level)


picture('crossfade1', crossfade(10))
picture('crossfade13', crossfade(130))
picture('crossfade25', crossfade(250))
picture('crossfade26', crossfade(255))
picture('crossfade-fast6', crossfade(120))
picture('crossfade-slow3', crossfade(15))
picture('crossfade-500-2', crossfade(240))


def tint(level):
    return level if level < 256 else 255 - level % 256


# FADE at speed 64 towards yellow: L of frame k is 64 k; the old picture up to 255, then the new.
def fade(level, colour=(255, 255, 0)):
    def shown(x, y):
        source = NAVY if level <= 255 else brush1(x, y)
        t = tint(level)
        return source if t == 0 else mix(source, colour, t)
    return shown


picture('fade2', fade(128))
picture('fade5', fade(320))
picture('fade8', fade(511))


def rand(seed):
    seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
    return (seed >> 16) % 32768


r = rand(SEED)
picture('fade-random1', fade(255, ((r >> 16) & 0xFF, (r >> 8) & 0xFF, r & 0xFF)))


# BLEND and FADE of the alpha brush at speed 100 towards cyan, composed through its alpha.
def through_alpha(effect, level):
    def shown(x, y):
        source = NAVY if effect == 'fade' and level <= 255 else brush3(x, y)
        t = tint(level)
        tinted = source if t == 0 else mix(source, (0, 255, 255), t)
        a = alpha3(x, y)
        return tinted if a == 255 else mix(NAVY, tinted, a)
    return shown


picture('blend-alpha2', through_alpha('blend', 200), (20, 8), (16, 8))
picture('blend-alpha4', through_alpha('blend', 400), (20, 8), (16, 8))
picture('blend-alpha6', through_alpha('blend', 511), (20, 8), (16, 8))
picture('fade-alpha2', through_alpha('fade', 200), (20, 8), (16, 8))
picture('water50', brush1)
picture('strudel90', brush1)


# WATER1 at normal speed (25 frames a half) on brush 1: frame s moves each pixel to a source
# position by the ripple of wavelength 32 and height 0.05 min(s, 50 - s) from the centre (15, 8),
# and shows the navy old picture there blended towards the brush by s x 255 / 50.
def ripple_source(x, y, step, half=25, wavelength=32.0, w=30, h=16):
    cx, cy = w // 2, h // 2
    radius = max(cx, cy, 1)
    d = math.isqrt((x - cx) ** 2 + (y - cy) ** 2)
    amplitude = min(step, 2 * half - step) * 0.05
    angle = math.fmod(d / wavelength * TWO_PI - step, TWO_PI)
    if angle < 0:
        angle += TWO_PI
    index = min(max(int(angle / 0.001), 0), 6299)
    k = (radius - d) / radius * math.sin(index * 0.001) * amplitude
    if d != 0:
        k *= wavelength / d

    def hold(v, size):
        return 0 if not v >= 0 else size - 1 if v >= size - 1 else int(v)
    return hold((x - cx) * k + x, w), hold((y - cy) * k + y, h)


def water(step):
    def shown(x, y):
        sx, sy = ripple_source(x, y, step)
        return mix(NAVY, brush1(sx, sy), step * 255 // 50)
    return shown


picture('water10', water(10))
picture('water25', water(25))
