#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Opening a VEK picture in Pillow through the vek module, against opening
the same picture as a PNG (vekconv's) through Pillow's own PNG loader:
Image.open and load, the median of interleaved rounds; and the peak
resident memory of the VEK loader beyond the decoded image, in a fresh
interpreter for each picture.

    pillow_bench.py --vekconv VEKCONV [--rounds N] PICTURE...

Run with the Python that has Debian's Pillow (/usr/bin/python3) and the
vek module on its path (PYTHONPATH=build/python). Prints one line per
picture: its size, both medians, their ratio, and the loader's extra memory.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

import vek  # noqa: F401  registers the plug-in

MEMORY = """
import sys
import vek
from PIL import Image

def status(field):
    for line in open("/proc/self/status"):
        if line.startswith(field):
            return int(line.split()[1]) * 1024

image = Image.open(sys.argv[1])
before = status("VmRSS:")
image.load()
peak = status("VmHWM:")
print(peak - before - image.size[0] * image.size[1])
"""


def load_time(path):
    started = time.perf_counter()
    with Image.open(path) as image:
        image.load()
    return time.perf_counter() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vekconv", required=True)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("pictures", nargs="+")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        for picture in args.pictures:
            png = os.path.join(work, os.path.basename(picture) + ".png")
            subprocess.run([args.vekconv, "-q", "-f", picture, png], check=True)
            vek_times, png_times = [], []
            load_time(picture), load_time(png)  # warm caches
            for _ in range(args.rounds):
                vek_times.append(load_time(picture))
                png_times.append(load_time(png))
            vek_median, png_median = statistics.median(vek_times), statistics.median(png_times)
            extra = int(subprocess.run([sys.executable, "-c", MEMORY, picture], check=True, capture_output=True,
                                       text=True).stdout)
            with Image.open(picture) as image:
                width, height = image.size
            print("%s %dx%d: VEK %.4f s, PNG %.4f s, ratio %.2f; memory beyond the image %.2f MiB"
                  % (os.path.basename(picture), width, height, vek_median, png_median, vek_median / png_median,
                     extra / (1 << 20)))


if __name__ == "__main__":
    main()
