#!/usr/bin/env python3
"""Writes COUNT small grey pictures for the vekconv benchmark: binary PGM,
280 x 480 pixels, the most the viewer's screen shows of a picture (131 KB
each; as VEK pictures of format 5, 40 KB each), every one a little
different: a ramp and rings of grey, moved along for each picture.

    make_pictures.py COUNT DIRECTORY
"""

import math
import os
import sys

WIDTH, HEIGHT = 280, 480


def base_picture():
    rows = []
    for y in range(HEIGHT):
        row = bytearray(WIDTH)
        for x in range(WIDTH):
            ring = int(127 + 127 * math.sin(math.hypot(x - 140, y - 200) / 6.0))
            row[x] = (ring + x + y) // 3 % 256
        rows.append(bytes(row))
    return b"".join(rows)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    count, directory = int(sys.argv[1]), sys.argv[2]
    os.makedirs(directory, exist_ok=True)
    header = b"P5\n%d %d\n255\n" % (WIDTH, HEIGHT)
    pixels = base_picture()
    for i in range(count):
        shift = (i * 7919) % len(pixels)
        with open(os.path.join(directory, "bild%05d.pgm" % i), "wb") as f:
            f.write(header + pixels[shift:] + pixels[:shift])


if __name__ == "__main__":
    main()
