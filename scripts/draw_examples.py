#!/usr/bin/env python3
"""Draws the example pictures as grey PGM files: a full moon (280 pixels
wide, for format 5) and a house with a tree (168 pixels wide, format 3).

The pictures are already dithered to the screen's four grey levels
(0, 85, 170, 255), so the encoder's quantisation keeps them unchanged.

    python3 draw_examples.py OUTPUT_DIR
"""

import math
import os
import sys

# The screen's two greys, exactly on their levels so they come out plain.
DARK = 1 / 3
LIGHT = 2 / 3

# 8x8 ordered-dither thresholds.
BAYER8 = [
    [0, 32, 8, 40, 2, 34, 10, 42],
    [48, 16, 56, 24, 50, 18, 58, 26],
    [12, 44, 4, 36, 14, 46, 6, 38],
    [60, 28, 52, 20, 62, 30, 54, 22],
    [3, 35, 11, 43, 1, 33, 9, 41],
    [51, 19, 59, 27, 49, 17, 57, 25],
    [15, 47, 7, 39, 13, 45, 5, 37],
    [63, 31, 55, 23, 61, 29, 53, 21],
]


class Random:
    """A small fixed generator, so the pictures never change."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return self.state / 0x80000000

    def uniform(self, lo, hi):
        return lo + (hi - lo) * self.next()


class Canvas:
    """Brightness 0.0 (black) to 1.0 (white) per pixel."""

    def __init__(self, width, height, value=0.0):
        self.width = width
        self.height = height
        self.v = [[value] * width for _ in range(height)]

    def set(self, x, y, value):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.v[y][x] = value

    def fill_rect(self, x0, y0, x1, y1, value):
        for y in range(max(0, y0), min(self.height, y1 + 1)):
            for x in range(max(0, x0), min(self.width, x1 + 1)):
                self.v[y][x] = value

    def fill_disc(self, cx, cy, r, value):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.set(x, y, value)

    def line(self, x0, y0, x1, y1, value):
        steps = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        for i in range(steps + 1):
            t = i / steps
            self.set(round(x0 + (x1 - x0) * t), round(y0 + (y1 - y0) * t), value)

    def fill_polygon(self, points, value):
        ys = [p[1] for p in points]
        for y in range(max(0, int(min(ys))), min(self.height, int(max(ys)) + 1)):
            xs = []
            for (xa, ya), (xb, yb) in zip(points, points[1:] + points[:1]):
                if (ya <= y < yb) or (yb <= y < ya):
                    xs.append(xa + (y - ya) * (xb - xa) / (yb - ya))
            xs.sort()
            for a, b in zip(xs[::2], xs[1::2]):
                for x in range(int(math.ceil(a)), int(math.floor(b)) + 1):
                    self.set(x, y, value)

    def dithered(self):
        """The four-level grey values, ordered-dithered."""
        out = bytearray()
        for y in range(self.height):
            for x in range(self.width):
                q = min(max(self.v[y][x], 0.0), 1.0) * 3
                base = int(q)
                if base < 3 and q - base > (BAYER8[y % 8][x % 8] + 0.5) / 64:
                    base += 1
                out.append(base * 85)
        return bytes(out)


def smooth_noise(x, y, seed):
    """Cheap smooth noise from a few sine waves, about -1 to 1."""
    total = 0.0
    for i in range(4):
        f = 0.05 * (1.9 ** i)
        a = seed * 1.7 + i * 2.3
        total += math.sin(x * f * math.cos(a) + y * f * math.sin(a) + seed * 3.1 + i) / (1.6 ** i)
    return total / 2.0


def draw_moon():
    width, height = 280, 300
    c = Canvas(width, height)
    rnd = Random(1969)
    cx, cy, radius = 140.0, 150.0, 122.0

    # Stars first, the moon covers those behind it.
    for _ in range(70):
        x, y = int(rnd.uniform(0, width)), int(rnd.uniform(0, height))
        c.set(x, y, rnd.uniform(0.3, 1.0))
    for _ in range(6):
        x, y = int(rnd.uniform(4, width - 4)), int(rnd.uniform(4, height - 4))
        for d in range(-2, 3):
            c.set(x + d, y, 0.7)
            c.set(x, y + d, 0.7)
        c.set(x, y, 1.0)

    # Seas as soft blobs, roughly where they lie on the near side.
    seas = [
        (-0.30, -0.38, 0.30, 0.24),  # Imbrium
        (0.18, -0.32, 0.17, 0.16),  # Serenitatis
        (0.30, -0.05, 0.21, 0.17),  # Tranquillitatis
        (0.66, -0.20, 0.11, 0.10),  # Crisium
        (-0.62, -0.02, 0.24, 0.45),  # Procellarum
        (-0.20, 0.30, 0.17, 0.13),  # Nubium
        (0.52, 0.20, 0.12, 0.16),  # Fecunditatis
        (0.34, 0.34, 0.10, 0.10),  # Nectaris
        (-0.06, 0.02, 0.10, 0.09),  # Medii
    ]
    craters = [(rnd.uniform(-0.85, 0.85), rnd.uniform(-0.85, 0.85), rnd.uniform(0.02, 0.075)) for _ in range(45)]
    craters += [(-0.28, -0.08, 0.055), (-0.05, 0.62, 0.05), (0.55, -0.55, 0.045), (-0.50, 0.45, 0.06)]
    tycho = (-0.05, 0.62)

    for y in range(height):
        for x in range(width):
            u, v = (x + 0.5 - cx) / radius, (y + 0.5 - cy) / radius
            rr = u * u + v * v
            if rr > 1.0:
                continue
            limb = math.sqrt(1.0 - rr)
            b = 0.80 + 0.06 * smooth_noise(x, y, 1)
            sea = 0.0
            for su, sv, ru, rv in seas:
                d = ((u - su) / ru) ** 2 + ((v - sv) / rv) ** 2
                d += 0.8 * smooth_noise(x * 1.6, y * 1.6, su * 10)
                sea = max(sea, min(1.0, max(0.0, (1.3 - d) * 2.5)))
            b -= (0.36 + 0.05 * smooth_noise(x * 3, y * 3, 2)) * sea
            # Tycho's bright rays across the southern half.
            du, dv = u - tycho[0], v - tycho[1]
            dist = math.hypot(du, dv)
            if 0.07 < dist < 0.9:
                angle = math.atan2(dv, du)
                ray = max(0.0, math.cos(angle * 9 + 0.7)) ** 24
                b += 0.22 * ray * (1.0 - dist / 0.9)
            for ku, kv, kr in craters:
                d = math.hypot(u - ku, v - kv) / kr
                if d < 1.0:
                    # Lit from the upper left: bright rim there, shadow inside.
                    side = ((u - ku) * -0.7 + (v - kv) * -0.7) / (kr * max(d, 1e-6))
                    if d > 0.72:
                        b += 0.28 * side
                    else:
                        b -= 0.08 + 0.22 * side
            b *= 0.58 + 0.42 * limb
            c.v[y][x] = b
    # Tycho itself: a small white crater with a dark floor.
    tx, ty = cx + tycho[0] * radius, cy + tycho[1] * radius
    c.fill_disc(tx, ty, 4.5, 1.0)
    c.fill_disc(tx + 0.8, ty + 0.8, 2.2, 0.45)
    return width, height, c.dithered()


def draw_house():
    width, height = 168, 120
    c = Canvas(width, height)
    rnd = Random(7)

    # Sun with rays, top right.
    sx, sy = 146, 18
    for k in range(12):
        a = k * math.pi / 6
        c.line(sx + 11 * math.cos(a), sy + 11 * math.sin(a), sx + 16 * math.cos(a), sy + 16 * math.sin(a), 1.0)
    c.fill_disc(sx, sy, 8, 1.0)
    # A few birds.
    for bx, by in ((20, 16), (34, 10), (48, 20)):
        c.line(bx - 4, by - 2, bx, by, LIGHT)
        c.line(bx, by, bx + 4, by - 2, LIGHT)

    # Meadow.
    for y in range(100, height):
        for x in range(width):
            c.v[y][x] = 0.30 + 0.12 * rnd.next()
    for _ in range(60):
        x, y = int(rnd.uniform(0, width)), int(rnd.uniform(101, height))
        c.set(x, y, LIGHT)
        c.set(x, y - 1, LIGHT)

    # House: wall, roof, chimney, windows, door.
    c.fill_rect(30, 58, 100, 100, LIGHT)
    c.fill_rect(82, 24, 90, 44, DARK)
    c.fill_polygon([(22, 58), (65, 22), (108, 58)], DARK)
    c.line(22, 58, 65, 22, 1.0)
    c.line(65, 22, 108, 58, 1.0)
    c.line(22, 58, 108, 58, 1.0)
    for wx in (38, 76):
        c.fill_rect(wx, 66, wx + 15, 80, 1.0)
        c.line(wx + 7, 66, wx + 7, 80, 0.0)
        c.line(wx, 73, wx + 15, 73, 0.0)
    c.fill_rect(58, 76, 71, 100, DARK)
    c.set(68, 89, 1.0)
    c.fill_disc(65, 43, 5, 1.0)  # round attic window
    c.line(60, 43, 70, 43, 0.0)
    c.line(65, 38, 65, 48, 0.0)
    # Path from the door.
    for y in range(101, height):
        half = 6 + (y - 101) // 3
        c.fill_rect(65 - half, y, 64 + half, y, 0.85)

    # Tree: trunk and a dappled crown.
    c.fill_rect(126, 66, 133, 100, DARK)
    for y in range(24, 80):
        for x in range(104, 156):
            d = math.hypot(x - 129.5, (y - 50) * 1.1)
            if d < 24 + 2.5 * math.sin(math.atan2(y - 50, x - 129.5) * 7):
                c.v[y][x] = 0.52 + 0.18 * smooth_noise(x * 2, y * 2, 5)
    return width, height, c.dithered()


def write_pgm(path, width, height, pixels):
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, height))
        f.write(pixels)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_pgm(os.path.join(out, "mond.pgm"), *draw_moon())
    write_pgm(os.path.join(out, "bild.pgm"), *draw_house())


if __name__ == "__main__":
    main()
