#!/usr/bin/env python3
"""Writes main.qvs and expected.txt of the refresh oracle: a seeded sequence of layer operations
on a display with layers, some of them made while the display's BGPic is the layers' target and
shown when the selection ends, first on a plain display, then on one that scales its layers
(SCALED_STEPS more). After each step (and after each selection's end) the script
compares the window with SNAPDISPLAY, the picture composed afresh from the background and every
layer: the two PNG files must be equal byte for byte, so every check prints 1."""
import os
import random

SEED = 20261211
STEPS = 200
# Then the display scales its layers (twice the size) and the sequence goes on.
SCALED_STEPS = 100
WIDTH, HEIGHT = 96, 72
# Brushes: 1 opaque, 2 masked, 3 alpha, 4 small opaque; their sizes.
BRUSHES = {1: (12, 10), 2: (10, 10), 3: (12, 8), 4: (6, 6)}
FILTERS = [
    '{name = "invert"}',
    '{name = "grayscale"}',
    '{name = "tint", args = {0x00FF80, 100}}',
    '{name = "xflip"}',
    '{name = "yflip"}',
    '{name = "modulate", args = {120, 80, 100}}',
    '{name = "tint", priority = 5}',
    '{name = "blur", args = {2}}',
]
SHADOW_DIRS = ["#SHDWSOUTHEAST", "#SHDWNORTHWEST", "#SHDWEAST", "#SHDWSOUTH"]

rng = random.Random(SEED)
lines = []
expected = []
count = 0  # layers on the display's BGPic
check = 0


def emit(line):
    lines.append(line)


def add_check():
    global check
    check += 1
    emit(f"Check({check})")
    expected.append(f"Check({check}) 1")


def pos():
    return rng.randint(1, count)


def colour():
    return "0x%06X" % rng.randrange(0x1000000)


def brush_options():
    keys = []
    if rng.random() < 0.3:
        keys.append(f"transparency = {rng.choice([64, 128, 200])}")
    if rng.random() < 0.2:
        keys.append(f"tint = {rng.choice([80, 160, 255])}, tintcolor = {colour()}")
    if rng.random() < 0.25:
        chosen = rng.sample(FILTERS, rng.randint(1, 2))
        keys.append("filters = {" + ", ".join(chosen) + "}")
    if rng.random() < 0.2:
        keys.append(
            f"shadow = 1, shadowcolor = 0x{rng.choice([0x80000000, 0x40FF0000]):08X}, "
            f"shadowsize = {rng.randint(1, 5)}, shadowradius = {rng.randint(1, 4)}, "
            f'shadowdir = GetConstant("{rng.choice(SHADOW_DIRS)}")'
        )
    if rng.random() < 0.2:
        keys.append(
            f"border = 1, bordercolor = 0x{rng.choice([0xFFFFFFFF, 0x80FFFFFF, 0xFF00FFFF]):08X}, "
            f"bordersize = {rng.randint(1, 3)}"
        )
    if rng.random() < 0.25:
        keys.append(f"anchorx = {rng.choice([0, 0.5, 1])}, anchory = {rng.choice([0, 0.5, 1])}")
    transform = rng.random()
    if transform < 0.15:
        keys.append(f"scalex = {rng.choice([0.5, 1.5, 2])}, scaley = {rng.choice([0.75, 1.5])}")
    elif transform < 0.3:
        keys.append(f"rotate = {rng.choice([30, 45, 90, 135, 200, 300])}")
    elif transform < 0.35:
        keys.append(f"rotate = {rng.choice([20, 70])}, scalex = 1.5, scaley = 1.5")
    if count > 0 and rng.random() < 0.15:
        keys.append(f"insertpos = {rng.randint(1, count + 2)}")
    if rng.random() < 0.08:
        keys.append("hidden = 1")
    return ", {" + ", ".join(keys) + "}" if keys else ""


def place(size):
    return rng.randint(-size // 2, WIDTH - size // 2), rng.randint(-size // 2, HEIGHT - size // 2)


def show_brush():
    global count
    brush = rng.choice(list(BRUSHES))
    w, h = BRUSHES[brush]
    x, y = place(max(w, h))
    if rng.random() < 0.2:
        sx, sy = rng.randint(0, w // 2), rng.randint(0, h // 2)
        pw, ph = rng.randint(2, w - sx), rng.randint(2, h - sy)
        emit(f"do DisplayBrushPart({brush}, {sx}, {sy}, {x}, {y}, {pw}, {ph}{brush_options()})")
    else:
        emit(f"do DisplayBrush({brush}, {x}, {y}{brush_options()})")
    count += 1


def operation():
    """One layer operation; the layer count chooses what is possible."""
    global count
    if count < 3:
        show_brush()
        return
    kind = rng.choices(
        ["show", "insert", "hide", "showlayer", "translate", "swap", "front", "back", "zpos",
         "remove", "shadow", "border", "free"],
        [6, 2, 3, 3, 5, 2, 1, 1, 2, 2, 2, 2, 0.4],
    )[0]
    if kind == "show":
        show_brush()
    elif kind == "insert":
        brush = rng.choice(list(BRUSHES))
        x, y = place(12)
        emit(f'do InsertLayer({rng.randint(1, count + 1)}, brush, {brush}, {x}, {y})')
        count += 1
    elif kind == "hide":
        emit(f"do HideLayer({pos()})")
    elif kind == "showlayer":
        if rng.random() < 0.5:
            emit(f"do ShowLayer({pos()})")
        else:
            x, y = place(12)
            emit(f"do ShowLayer({pos()}, {x}, {y})")
    elif kind == "translate":
        emit(f"do TranslateLayer({pos()}, {rng.randint(-20, 20)}, {rng.randint(-20, 20)})")
    elif kind == "swap":
        a, b = rng.sample(range(1, count + 1), 2)
        emit(f"do SwapLayers({a}, {b})")
    elif kind == "front":
        emit(f"do LayerToFront({pos()})")
    elif kind == "back":
        emit(f"do LayerToBack({pos()})")
    elif kind == "zpos":
        layer, to = rng.sample(range(1, count + 1), 2)
        emit(f"do SetLayerZPos({layer}, {to if to < count or rng.random() < 0.5 else 0})")
    elif kind == "remove":
        emit(f"do RemoveLayer({pos()})")
        count -= 1
    elif kind == "shadow":
        if rng.random() < 0.3:
            emit(f"do SetLayerShadow({pos()}, 0)")
        else:
            emit(
                f"do SetLayerShadow({pos()}, 1, 0x80000000, {rng.randint(1, 4)}, "
                f'{rng.randint(1, 6)}, GetConstant("{rng.choice(SHADOW_DIRS)}"))'
            )
    elif kind == "border":
        if rng.random() < 0.3:
            emit(f"do SetLayerBorder({pos()}, 0)")
        else:
            emit(f"do SetLayerBorder({pos()}, 1, {colour()}, {rng.randint(1, 3)})")
    elif kind == "free":
        emit("do FreeLayers()")
        count = 0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    emit("; Written by make_script.py (seed %d): do not edit by hand." % SEED)
    emit("; After every step the window equals SNAPDISPLAY, the picture composed afresh; the last")
    emit("; %d steps on a display that scales its layers." % SCALED_STEPS)
    emit('png = GetConstant("#IMGFMT_PNG")')
    emit('window = GetConstant("#SNAPWINDOW")')
    emit('display = GetConstant("#SNAPDISPLAY")')
    emit('brush = GetConstant("#BRUSH")')
    emit("function Check(step)")
    emit('  do SaveSnapshot("window.png", window, png)')
    emit('  do SaveSnapshot("display.png", display, png)')
    emit('  return CountStr(MD5("window.png"), MD5("display.png"))')
    emit("end")
    emit("check = @Check")
    # A background with detail, so that a layer drawn one pixel off shows.
    emit(f"do CreateBrush(10, {WIDTH}, {HEIGHT}, 0x203040)")
    emit("do SelectBrush(10)")
    for i in range(12):
        emit(f"do Box({i * 8}, {(i * 5) % 40}, 6, 30, 0x{(0x401000 + i * 0x0A0C10):06X})")
    emit("do EndSelect()")
    emit("do BrushToBGPic(10, 1)")
    emit("do DisplayBGPic(1)")
    # 1 opaque with a stripe, 2 masked with a hole, 3 alpha in steps, 4 small opaque.
    emit("do CreateBrush(1, 12, 10, 0xFF0000)")
    emit("do SelectBrush(1)")
    emit("do Box(0, 0, 4, 10, 0x0000FF)")
    emit("do EndSelect()")
    emit("do CreateBrush(2, 10, 10, 0x00FF00, {mask = 1})")
    emit("do SelectMask(2)")
    emit("do Box(3, 3, 4, 4, 0)")
    emit("do EndSelect()")
    emit("do CreateBrush(3, 12, 8, 0xFFFF00, {alphachannel = 1})")
    emit("do SelectAlphaChannel(3)")
    for i, level in enumerate([40, 100, 180, 255]):
        emit(f"do Box({i * 3}, 0, 3, 8, 0x{level:02X}{level:02X}{level:02X})")
    emit("do EndSelect()")
    emit("do CreateBrush(4, 6, 6, 0xE0E0E0)")
    emit("do EnableLayers()")
    # The steps go into functions of about twenty each: one function has room for 256 constants.
    steps = 0
    chunk = 0
    while steps < STEPS + SCALED_STEPS:
        if steps == STEPS:
            emit(f"do SetDisplayAttributes({{scalemode = 2, scalewidth = {2 * WIDTH}, "
                 f"scaleheight = {2 * HEIGHT}}})")
            add_check()
        if steps >= chunk * 20:
            if chunk > 0:
                emit("end")
            chunk += 1
            emit(f"function Steps{chunk}()")
        if count >= 2 and rng.random() < 0.08:
            # Layers made and changed while the display's BGPic is the target show at the end.
            emit("do SelectBGPic(1)")
            for _ in range(rng.randint(1, 4)):
                operation()
                steps += 1
            emit("do EndSelect()")
        else:
            operation()
            steps += 1
        add_check()
    emit("end")
    for i in range(1, chunk + 1):
        emit(f"steps{i} = @Steps{i}")
        emit(f"do Steps{i}()")
    with open(os.path.join(here, "main.qvs"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(here, "expected.txt"), "w") as f:
        f.write("\n".join(expected) + "\n")


main()
