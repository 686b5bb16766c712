#!/usr/bin/python3
# Makes the expected pictures of main.qvs independently of the player (Pillow): each frame of the
# layer (as the script paints it) over the navy BGPic by the geometry of its effect. The scaled
# pictures take the nearest pixel as the image engine's scaler does without smoothing: column i
# of n from a width w is (i x trunc(w / n x 65536)) >> 16 and row j the integer part of j sums of
# h / n, both ratios in single precision. Run it in this folder after changing the script.
import struct

from PIL import Image, ImageDraw

NAVY, YELLOW, MAGENTA = (0, 0, 128), (255, 255, 0), (255, 0, 255)
W, H = 31, 23
new = Image.new('RGB', (W, H), (255, 0, 0))
d = ImageDraw.Draw(new)
d.rectangle((0, 0, 9, 22), fill=(0, 255, 0))
d.rectangle((10, 15, 30, 22), fill=(0, 0, 255))


def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]


def columns(w, n):
    step = int(f32(f32(w / n) * 65536.0))
    return [min((i * step) >> 16, w - 1) for i in range(n)]


def rows(h, n):
    ratio, s, out = f32(h / n), f32(0.0), []
    for _ in range(n):
        out.append(min(int(s), h - 1))
        s = f32(s + ratio)
    return out


def save(img, *names):
    for name in names:
        img.save('expected-' + name + '.png')


def frame(fill=NAVY):
    return Image.new('RGB', (W, H), fill)


def scaled_into(img, part, to):
    """The layer's rectangle part = (x, y, w, h) scaled into to = (x, y, w, h) of img."""
    px, py, pw, ph = part
    tx, ty, tw, th = to
    cs, rs = columns(pw, tw), rows(ph, th)
    for j in range(th):
        for i in range(tw):
            img.putpixel((tx + i, ty + j), new.getpixel((px + cs[i], py + rs[j])))
    return img


def combs(p):
    """HSTRANGEPUSH at p columns from each edge: odd rows the layer's last p columns at the left,
    even rows its first p columns at the right, over the navy."""
    img = frame()
    for y in range(H):
        for x in range(W):
            if y % 2 == 1 and x < p:
                img.putpixel((x, y), new.getpixel((x + W - p, y)))
            if y % 2 == 0 and x >= W - p:
                img.putpixel((x, y), new.getpixel((x - (W - p), y)))
    return img


# Hidden through HSTRANGEPUSH at speed 8: 23, 15, 7 columns, then nothing.
save(combs(23), 'hide1')
save(combs(7), 'hide3')
save(frame(), 'hide4', 'hidden')
save(new, 'reshown', 'ended')


def centred(p, m=W):
    """The centred rectangle at p: d = |p - M| on the longer side, the other trunc(ratio d + 1)."""
    dd = max(abs(p - m), 1)
    h = max(int(H / W * dd + 1.0), 1)
    return ((W - dd) // 2, (H - h) // 2, dd, h)


# ZOOMIN at speed 6 (M = 31): frame 3 (p = 18) the navy picture in the centred 13 x 10
# rectangle, yellow round it; frame 6 (p = 36) the layer scaled into 5 x 4.
img = frame(YELLOW)
x, y, w, h = centred(18)
img.paste(NAVY, (x, y, x + w, y + h))
save(img, 'zoomin3-inarow', 'zoomin3-seek')
save(scaled_into(frame(YELLOW), (0, 0, W, H), centred(36)), 'zoomin6')
# ZOOMOUT at speed 6: frame 6 (p = 36) the layer's centred 5 x 4 rectangle scaled to the whole.
save(scaled_into(frame(), centred(36), (0, 0, W, H)), 'zoomout6-inarow', 'zoomout6-seek')
# CRUSHLEFT at speed 5: frame 3 the layer squeezed into 15 columns, the navy in the rest.
save(scaled_into(frame(), (0, 0, W, H), (0, 0, 15, H)), 'crush3-inarow', 'crush3-seek')
# VFLIPCOIN at speed 4 on 23 rows: frame 5 (p = 20) the navy 3 rows high at row 10, magenta
# round it; frame 6 (p = 24) the layer 1 row high at row 11, the navy gone.
img = frame(MAGENTA)
img.paste(NAVY, (0, 10, W, 13))
save(img, 'flip5-inarow', 'flip5-seek')
save(scaled_into(frame(MAGENTA), (0, 0, W, H), (0, 11, W, 1)), 'flip6')
# HSTRANGEPUSH at speed 4: frame 2 shows 8 columns from each edge.
save(combs(8), 'push2-inarow', 'push2-seek')
