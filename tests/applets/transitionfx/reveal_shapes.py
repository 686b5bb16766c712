"""The shapes of CLOCKWIPE, STAR and SUN on an area of w x h, for the pictures the transitionfx
tests expect: the masks of the frames, each the union of the shapes so far (the last frame the
whole area). A polygon is scan-filled row by row: the crossings of the edges that span the row
(on the polygon's last row also of those ending on it) at x + 0.5 truncated, sorted, filled
pairwise with both ends; the star and the sun are cut to the area on its four sides first."""
import math


def tdiv(a, b):
    """Integer division truncated toward zero."""
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def lround(v):
    return int(math.copysign(math.floor(abs(v) + 0.5), v))


COS = [lround(1024 * math.cos(a * math.pi / 180)) for a in range(360)]
SIN = [lround(1024 * math.sin(a * math.pi / 180)) for a in range(360)]


def fill(mask, w, h, pts):
    if len(pts) < 3:
        return
    ys = [p[1] for p in pts]
    top, bottom = min(ys), max(ys)
    for y in range(max(top, 0), min(bottom, h - 1) + 1):
        xs = []
        for i in range(len(pts)):
            (xa, ya), (xb, yb) = pts[i - 1], pts[i]
            if ya == yb:
                continue
            if ya > yb:
                xa, ya, xb, yb = xb, yb, xa, ya
            if not (ya <= y < yb or (y == bottom and ya < y <= yb)):
                continue
            xs.append(math.trunc(float(xa) + float(xb - xa) * float(y - ya) / float(yb - ya) + 0.5))
        xs.sort()
        for k in range(0, len(xs) - 1, 2):
            for x in range(max(xs[k], 0), min(xs[k + 1], w - 1) + 1):
                mask[y][x] = True


def clip_edge(pts, c, kind):
    def inside(p):
        return (p[0] >= c, p[1] >= c, p[0] <= c, p[1] <= c)[kind]

    out = []
    for i in range(len(pts)):
        (x1, y1), (x2, y2) = pts[i], pts[(i + 1) % len(pts)]
        if inside((x1, y1)):
            out.append((x1, y1))
        if inside((x1, y1)) == inside((x2, y2)):
            continue
        dx, dy = float(x2 - x1), float(y2 - y1)
        if kind in (0, 2):
            out.append((c, y1 + math.trunc(dy / dx * (float(c) - x1))))
        else:
            out.append((x1 if x1 == x2 else x1 + math.trunc((float(c) - y1) / (dy / dx)), c))
    return out


def clip(pts, w, h):
    for c, kind in ((0, 0), (0, 1), (w - 1, 2), (h - 1, 3)):
        if pts:
            pts = clip_edge(pts, c, kind)
    return pts


def box(w, h, size, least):
    """The larger side the size, the other in the area's proportion plus one, at least `least`."""
    ratio = h / w if w >= h else w / h
    other = max(int(size * ratio + 1.0), least)
    return (size, other) if w >= h else (other, size)


def star(w, h, size):
    """The clipped star of the size, or None once its box is four times the width."""
    bw, bh = box(w, h, size, 1)
    if bw >= 4 * w:
        return None
    bx, by = tdiv(w - bw, 2), tdiv(h - bh, 2)
    ya = by + int(0.375 * bh)
    return clip([(bx, ya), (bx + int(0.4 * bw), ya), (bx + bw // 2, by),
                 (bx + bw - int(0.4 * bw), ya), (bx + bw - 1, ya),
                 (bx + bw - int(0.3 * bw), by + int(0.6 * bh)), (bx + bw - bw // 5, by + bh - 1),
                 (bx + bw // 2, by + bh - bh // 4), (bx + bw // 5, by + bh - 1),
                 (bx + int(0.3 * bw), by + int(0.6 * bh))], w, h)


def sun(w, h, size):
    """The clipped ellipse in the box of even sides round the centre, or None once it has only
    the area's corners."""
    bw, bh = box(w, h, size, 3)
    bw, bh = bw + bw % 2, bh + bh % 2
    rx, ry = bw // 2, bh // 2
    pts = [(rx + tdiv(COS[a % 360] * (2 * rx + 1), 2048) + w // 2 - rx,
            ry + tdiv(SIN[a % 360] * (2 * ry + 1), 2048) + h // 2 - ry) for a in range(361)]
    pts = clip(pts, w, h)
    if all(x in (0, w - 1) and y in (0, h - 1) for x, y in pts):
        return None
    return pts


def growing(w, h, shape, step):
    size = step + 10
    while True:
        pts = shape(w, h, size)
        if pts is None:
            return
        yield pts
        size += step


def clock(w, h, step):
    """The wedges: the centre, where the hand was, the corners it turned, where it is; the hand
    walks the border clockwise from the top centre and stops past w / 2 + 1 on the top edge."""
    right, bottom = w - 1, h - 1

    def move(x, y, side):
        d, corners = step, []
        while True:
            if side == 0:
                x += d
                if x <= right:
                    break
                d, x, side = x - right, right, 1
                corners.append((right, 0))
            elif side == 1:
                y += d
                if y <= bottom:
                    break
                d, y, side = y - bottom, bottom, 2
                corners.append((right, bottom))
            elif side == 2:
                x -= d
                if x >= 0:
                    break
                d, x, side = -x, 0, 3
                corners.append((0, bottom))
            elif side == 3:
                y -= d
                if y >= 0:
                    break
                d, y, side = -y, 0, 4
                corners.append((0, 0))
            else:
                x += d
                if x > w // 2 + 1:
                    side = 5
                break
        return x, y, side, corners

    was = (w // 2, 0)
    x, y, side, corners = move(w // 2, 0, 0)
    while side != 5:
        yield [(w // 2, h // 2), was] + corners + [(x, y)]
        was = (x, y)
        x, y, side, corners = move(x, y, side)


def frames(w, h, polygons):
    """The masks after frame 0 (nothing), 1, 2 ... and the last (all)."""
    mask = [[False] * w for _ in range(h)]
    out = [[row[:] for row in mask]]
    for pts in polygons:
        fill(mask, w, h, pts)
        out.append([row[:] for row in mask])
    out.append([[True] * w for _ in range(h)])
    return out
