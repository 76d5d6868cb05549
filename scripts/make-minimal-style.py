#!/usr/bin/env python3
# Draws the built-in "Minimal" transport button style (resources/Style/Minimal and
# its "2x"): nine symbols in four states, plain PNG written with zlib only.
import math
import os
import struct
import sys
import zlib

NAMES = ["play", "pause", "stop", "next", "prev", "break", "repeat", "shuffle", "repeatlist"]
CHECK = {"break", "repeat", "shuffle", "repeatlist"}
# (background, symbol) per state: normal, hover (_1), pressed and hovered (_2), down (_3).
STATES = {
    "": ((58, 62, 70), (220, 224, 230)),
    "_1": ((78, 84, 96), (255, 255, 255)),
    "_2": ((30, 120, 200), (255, 255, 255)),
    "_3": ((24, 96, 168), (235, 240, 250)),
}


def png(path, w, h, px):
    raw = b"".join(b"\0" + bytes(px[y * w * 4:(y + 1) * w * 4]) for y in range(h))
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def inside_tri(x, y, a, b, c):
    def s(p, q, r):
        return (p[0] - r[0]) * (q[1] - r[1]) - (q[0] - r[0]) * (p[1] - r[1])
    d1, d2, d3 = s((x, y), a, b), s((x, y), b, c), s((x, y), c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def symbol(name, u, v):
    # u, v in 0..1 over the button; True where the symbol is drawn.
    box = lambda x0, y0, x1, y1: x0 <= u <= x1 and y0 <= v <= y1
    tri_r = lambda x0, x1: inside_tri(u, v, (x0, 0.3), (x0, 0.7), (x1, 0.5))
    tri_l = lambda x0, x1: inside_tri(u, v, (x1, 0.3), (x1, 0.7), (x0, 0.5))
    r = math.hypot(u - 0.5, v - 0.5)
    if name == "play":
        return tri_r(0.36, 0.70)
    if name == "pause":
        return box(0.34, 0.3, 0.45, 0.7) or box(0.55, 0.3, 0.66, 0.7)
    if name == "stop":
        return box(0.33, 0.33, 0.67, 0.67)
    if name == "next":
        return tri_r(0.30, 0.60) or box(0.61, 0.3, 0.69, 0.7)
    if name == "prev":
        return tri_l(0.40, 0.70) or box(0.31, 0.3, 0.39, 0.7)
    if name == "break":
        return box(0.30, 0.3, 0.38, 0.7) or box(0.46, 0.46, 0.70, 0.54) or inside_tri(u, v, (0.62, 0.38), (0.62, 0.62), (0.74, 0.5))
    if name == "repeat":
        ring = 0.15 <= r <= 0.22 and not (u > 0.5 and v < 0.5 and abs(u - 0.5) > abs(v - 0.5) * 0.4 and v < 0.42)
        return ring or inside_tri(u, v, (0.62, 0.22), (0.62, 0.42), (0.74, 0.32))
    if name == "shuffle":
        d1, d2 = abs((v - 0.3) - (u - 0.3)), abs((v - 0.7) + (u - 0.3))
        return 0.3 <= u <= 0.7 and (d1 < 0.05 or d2 < 0.05)
    if name == "repeatlist":
        return (0.15 <= r <= 0.22) or r <= 0.06
    return False


def draw(name, state, size):
    bg, fg = STATES[state]
    px = bytearray(size * size * 4)
    rad = size * 0.18
    ss = 3
    for y in range(size):
        for x in range(size):
            cover = sym = 0
            for sy in range(ss):
                for sx in range(ss):
                    fx, fy = x + (sx + 0.5) / ss, y + (sy + 0.5) / ss
                    # A rounded square, inset by one pixel.
                    dx = max(rad + 1 - fx, 0, fx - (size - 1 - rad))
                    dy = max(rad + 1 - fy, 0, fy - (size - 1 - rad))
                    if math.hypot(dx, dy) <= rad:
                        cover += 1
                        sym += symbol(name, fx / size, fy / size)
            n = ss * ss
            if cover == 0:
                continue
            t = sym / cover
            i = (y * size + x) * 4
            px[i:i + 4] = bytes([round(bg[c] + (fg[c] - bg[c]) * t) for c in range(3)] + [round(255 * cover / n)])
    return px


def main(root):
    for sub, size in (("", 32), ("2x", 64)):
        folder = os.path.join(root, sub)
        os.makedirs(folder, exist_ok=True)
        for name in NAMES:
            for state in STATES:
                if state == "_3" and name not in CHECK:
                    continue
                png(os.path.join(folder, name + state + ".png"), size, size, draw(name, state, size))
    with open(os.path.join(root, "style.ini"), "w", newline="\r\n") as f:
        f.write("[Style]\nButtonSpacing=2\nShiftCaption=1\nDefaultSize=-1\nPlaySize=-1\nCenterAlign=0\n"
                "ScaleModeBtn=75\nModeBtnSpacing=6\n")


main(sys.argv[1] if len(sys.argv) > 1 else "resources/Style/Minimal")
