#!/usr/bin/env python3
"""Writes the seed faces of the outline_face fuzz target: a minimal TrueType face of three glyphs
(an empty .notdef, a triangle on "A", a square with a hole on "B"), a pair kerning of A and B, and
the same face inside a collection. Each seed starts with the harness's four bytes (size, style,
scale, code count) and its codes. Run from the corpus folder."""
import struct


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def glyph(contours):
    points = [p for c in contours for p in c]
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    out = struct.pack(">hhhhh", len(contours), min(xs), min(ys), max(xs), max(ys))
    end = -1
    for c in contours:
        end += len(c)
        out += struct.pack(">H", end)
    out += struct.pack(">H", 0)  # no instructions
    out += bytes([1] * len(points))  # on curve, two-byte coordinates
    last = 0
    for x, _ in points:
        out += struct.pack(">h", x - last)
        last = x
    last = 0
    for _, y in points:
        out += struct.pack(">h", y - last)
        last = y
    return out + b"\0" * (-len(out) % 2)


def face():
    glyphs = [b"", glyph([[(50, 0), (300, 700), (550, 0)]]),
              glyph([[(60, 0), (60, 700), (540, 700), (540, 0)],
                     [(160, 100), (440, 100), (440, 600), (160, 600)]])]
    glyf = b"".join(glyphs)
    loca = b""
    at = 0
    for g in glyphs + [b""]:
        loca += struct.pack(">H", at // 2)
        at += len(g)
    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x10000, 0x10000, 0, 0x5F0F3CF5, 0, 1000, 0, 0,
                       0, -200, 600, 800, 0, 8, 2, 0, 0)
    hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x10000, 800, -200, 0, 600, 0, 0, 600, 0, 1, 0,
                       0, 0, 0, 0, 0, 3)
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x10000, 3, 8, 2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
    hmtx = struct.pack(">HhHhHh", 600, 0, 600, 50, 600, 60)
    # cmap format 4: A..B to glyphs 1..2, and the closing segment.
    seg = struct.pack(">HHHHHHHHHHHHHHH", 4, 0, 0, 4, 4, 1, 0, 0x42, 0xFFFF, 0, 0x41, 0xFFFF,
                      (1 - 0x41) & 0xFFFF, 1, 0) + struct.pack(">H", 0)
    seg = seg[:2] + struct.pack(">H", len(seg)) + seg[4:]
    cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + seg
    kern = struct.pack(">HHHHHHHHH", 0, 1, 0, 6 + 8 + 6, 1, 1, 6, 0, 0) + struct.pack(">HHh", 1, 2, -80)
    name_text = "Seed".encode("utf-16-be")
    name = struct.pack(">HHH", 0, 1, 18) + struct.pack(">HHHHHH", 3, 1, 0x409, 1, len(name_text),
                                                       0) + name_text
    post = struct.pack(">IIhhIIIII", 0x30000, 0, -100, 50, 0, 0, 0, 0, 0)
    tables = {b"cmap": cmap, b"glyf": glyf, b"head": head, b"hhea": hhea, b"hmtx": hmtx,
              b"kern": kern, b"loca": loca, b"maxp": maxp, b"name": name, b"post": post}
    count = len(tables)
    out = struct.pack(">IHHHH", 0x10000, count, 128, 3, count * 16 - 128)
    offset = 12 + 16 * count
    body = b""
    for tag in sorted(tables):
        data = tables[tag]
        out += struct.pack(">4sIII", tag, checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return out + body


def seed(path, size, style, scale, codes, data):
    with open(path, "wb") as f:
        f.write(bytes([size, style, scale, len(codes)]))
        for c in codes:
            f.write(struct.pack(">H", c))
        f.write(data)


ttf = face()
ttc = struct.pack(">4sIII", b"ttcf", 0x10000, 1, 16)
# The collection's face at offset 16: its table offsets move by 16.
moved = bytearray(ttf)
for i in range(struct.unpack(">H", ttf[4:6])[0]):
    at = 12 + 16 * i + 8
    moved[at:at + 4] = struct.pack(">I", struct.unpack(">I", ttf[at:at + 4])[0] + 16)
seed("plain_ab", 20, 0, 16, [0x41, 0x42, 0x20, 0x42, 0x41], ttf)
seed("antialias_scaled", 40, 0xFF, 40, [0x41, 0x42, 0x263A], ttf)
seed("collection", 9, 1, 3, [0x42, 0x41], ttc + bytes(moved))
seed("cut", 30, 2, 16, [0x41], ttf[:200])
