#!/usr/bin/env python3
"""Writes a VEK picture of about SIZE bytes: rows of format 5 (80
characters) or --format N (16 N characters) on lines of their own (CR LF),
or with --unbroken (format 5 only) back to back, then "eop".

    make_vek.py [--unbroken] [--format N] SIZE OUTPUT
SIZE in bytes, or with a suffix K, M or G (powers of 1024).
"""
import argparse
import random


def parse_size(text):
    scale = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    if text[-1:].upper() in scale:
        return int(text[:-1]) * scale[text[-1].upper()]
    return int(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--unbroken", action="store_true")
    parser.add_argument("--format", type=int, choices=range(1, 6), default=5)
    parser.add_argument("size")
    parser.add_argument("output")
    args = parser.parse_args()
    size = parse_size(args.size)
    if args.unbroken and args.format != 5:
        parser.error("unbroken rows are format 5")
    width = 16 * args.format

    # Rows of the characters 64 to 127, as an encoder writes them: a few
    # hundred different ones, repeated.
    rng = random.Random(1987)
    rows = [bytes(rng.randrange(64, 128) for _ in range(width)) for _ in range(509)]
    end = b"" if args.unbroken else b"\r\n"
    block = b"".join(row + end for row in rows)
    head = b"VEK picture for measurements\r\n//vkpic\r\nSOP%d\r\n" % args.format
    tail = b"\r\neop\r\n" if args.unbroken else b"eop\r\n"
    body = size - len(head) - len(tail)
    row_bytes = width + len(end)
    body -= body % row_bytes
    with open(args.output, "wb") as out:
        out.write(head)
        left = max(body, 0)
        while left >= len(block):
            out.write(block)
            left -= len(block)
        out.write(block[:left])
        out.write(tail)


if __name__ == "__main__":
    main()
