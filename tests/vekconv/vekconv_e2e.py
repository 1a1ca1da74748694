#!/usr/bin/env python3
"""End-to-end tests of the built vekconv: one file and batches, names and
trees, exit codes, failures one line each, existing outputs, read-only and
full target directories, Ctrl-C, SIGTERM and SIGKILL in the middle of a
batch, and the progress bar on a terminal.

Test PNG files are made and read back with vekconv_pngtool (libpng); VEK
files are read back by the small decoder here. The cases that convert VEK
pictures to images are skipped, with a note, for as long as vekconv cannot
read VEK pictures.

    vekconv_e2e.py --vekconv build/vekconv/vekconv
                   --pngtool build/tests/vekconv/vekconv_pngtool --source .
                   [--only REGEX] [--keep]
"""

import argparse
import os
import pty
import random
import re
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from cases import Missing, Problems, Skip, run_cases  # noqa: E402

GREY, RGB, PALETTE, GREY_ALPHA, RGBA = 0, 2, 3, 4, 6
CHANNELS = {GREY: 1, RGB: 3, PALETTE: 1, GREY_ALPHA: 2, RGBA: 4}


# ------------------------------------------------------------ pictures

def quantise(value, white):
    """The nearest of the four levels, halves up: (6 v + w) / (2 w)."""
    return (6 * value + white) // (2 * white)


def luma(r, g, b):
    return 299 * r + 587 * g + 114 * b


def png_header(width, height):
    """A PNG file of nothing but a header, for sizes libpng will not write."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IEND", b""))


def png_chunks(data):
    """The (type, body) of each chunk of a PNG file, in order."""
    chunks, at = [], 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks.append((kind, data[at + 8:at + 8 + length]))
        at += 12 + length
    return chunks


def png_without_notes(data):
    """A PNG file without the text chunks and tIME that vekconv keeps of a
    VEK picture, to compare the rest byte for byte."""
    if not data.startswith(b"\x89PNG"):
        return data
    kept = b"".join(struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
                    for kind, body in png_chunks(data) if kind not in (b"tEXt", b"iTXt", b"tIME"))
    return data[:8] + kept


def pgm(width, height, values, maxval=255, magic=b"P5"):
    head = b"%s\n%d %d\n%d\n" % (magic, width, height, maxval)
    if magic in (b"P2", b"P3"):
        return head + " ".join(str(v) for v in values).encode() + b"\n"
    if maxval > 255:
        return head + b"".join(bytes([v >> 8, v & 255]) for v in values)
    return head + bytes(values)


def decode_vek(data):
    """(format, rows of levels, eop) of a VEK file as vekconv writes it, or
    None when it does not have that shape."""
    lines = data.split(b"\r\n")
    if len(lines) < 4 or lines[1] != b"//vkpic" or not lines[2].startswith(b"SOP") or lines[-1] != b"":
        return None
    fmt = int(lines[2][3:])
    body = lines[3:-1]
    eop = bool(body) and body[-1] == b"eop"
    if eop:
        body = body[:-1]
    rows = []
    for text in body:
        if len(text) != 16 * fmt:
            return None
        levels = []
        for i in range(0, len(text), 2):
            value = (text[i] & 127) | (text[i + 1] & 127) << 7
            levels.extend((value >> (2 * k)) & 3 for k in range(7))
        rows.append(levels)
    return fmt, rows, eop


def expected_levels(width, height, grey, white, fmt):
    """Rows of 56 * fmt levels: the picture quantised, padded with black."""
    return [[quantise(grey[y * width + x], white) if x < width else 0 for x in range(56 * fmt)]
            for y in range(height)]


class Pictures:
    def __init__(self, pngtool):
        self.pngtool = pngtool

    def png(self, path, width, height, colour, depth, samples, palette=None, alpha=None, interlaced=False):
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        text = "%d %d %d %d %d\n" % (width, height, colour, depth, 1 if interlaced else 0)
        if palette is not None:
            text += "palette %d %s\n" % (len(palette), " ".join(map(str, palette)))
        if alpha is not None:
            text += "alpha %d %s\n" % (len(alpha), " ".join(map(str, alpha)))
        text += "samples " + " ".join(map(str, samples)) + "\n"
        made = subprocess.run([self.pngtool, "make", path], input=text.encode(), capture_output=True, timeout=120)
        if made.returncode != 0:
            raise RuntimeError("vekconv_pngtool make: %s" % made.stderr.decode(errors="replace"))

    def read_png(self, path):
        read = subprocess.run([self.pngtool, "read", path], capture_output=True, timeout=120)
        if read.returncode != 0:
            raise RuntimeError("vekconv_pngtool read %s: %s" % (path, read.stderr.decode(errors="replace")))
        head, palette, samples = read.stdout.decode().split("\n")[:3]
        w, h, colour, depth, interlaced = map(int, head.split())
        return {"width": w, "height": h, "colour": colour, "depth": depth,
                "palette": list(map(int, palette.split()[2:])), "samples": list(map(int, samples.split()[1:]))}


def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tree(top):
    """Every file and directory under top, hidden ones too, relative."""
    found = []
    for dirpath, dirnames, filenames in os.walk(top):
        for n in dirnames + filenames:
            found.append(os.path.relpath(os.path.join(dirpath, n), top))
    return sorted(found)


def files_only(top):
    return sorted(p for p in tree(top) if not os.path.isdir(os.path.join(top, p)))


# ----------------------------------------------------------- the harness

class Context:
    def __init__(self, args, root):
        self.vekconv = os.path.abspath(args.vekconv)
        self.pictures = Pictures(os.path.abspath(args.pngtool))
        self.source = os.path.abspath(args.source)
        self.root = root
        self.count = 0
        self.vek_reading = None

    def fresh(self):
        """A new empty directory for a case, made the current one."""
        self.count += 1
        d = os.path.join(self.root, "case%03d" % self.count)
        os.makedirs(d)
        os.chdir(d)
        return d

    def run(self, args, timeout=120, **kw):
        return subprocess.run([self.vekconv] + args, capture_output=True, timeout=timeout, **kw)

    def as_nobody(self):
        """The command prefix that runs vekconv without root's rights, or
        None when it is not needed."""
        if os.geteuid() != 0:
            return None
        probe = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "true"],
                               capture_output=True)
        if probe.returncode != 0:
            raise Missing("running as root, and setpriv cannot drop to nobody: %s" % probe.stderr.decode().strip())
        return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]

    def need_vek_reading(self):
        if self.vek_reading is None:
            d = tempfile.mkdtemp(dir=self.root)
            result = subprocess.run([self.vekconv, os.path.join(self.source, "examples", "mond.vek"),
                                     os.path.join(d, "probe.png")], capture_output=True, timeout=120)
            self.vek_reading = b"cannot be read yet" not in result.stderr
        if not self.vek_reading:
            raise Skip("VEK pictures cannot be read yet: this case runs once they can")


def lines_of(stderr):
    return [l for l in stderr.decode(errors="replace").split("\n") if l]


def summary_ok(problems, stderr, converted, total):
    lines = lines_of(stderr)
    failed = total - converted
    want = "vekconv: %d of %d converted" % (converted, total) + (", %d failed" % failed if failed else "")
    problems.check(lines and lines[-1] == want, "summary %r, expected %r" % (lines[-1:] or None, want))


def one_image(ctx, path, width=60, height=4, seed=1):
    """A grey PNG of random levels; its grey values and their white."""
    rnd = random.Random(seed)
    samples = [rnd.randint(0, 255) for _ in range(width * height)]
    ctx.pictures.png(path, width, height, GREY, 8, samples)
    return samples


# ------------------------------------------------------------------ cases

def help_and_version(ctx):
    problems = Problems()
    result = ctx.run(["--help"])
    problems.check(result.returncode == 0, "--help exit %d" % result.returncode)
    text = result.stdout.decode()
    for word in ("--output-dir", "--to", "--screen", "--thumbnail", "--format", "--dither", "--fit", "--crop",
                 "--unbroken", "--leading", "--no-eop", "--force", "--skip-existing", "--jobs", "--quiet", "Rec. 601",
                 "not followed", "--report", "--contact-sheet", "--columns", "--max-member", "--max-unpacked",
                 "archiv.zip"):
        problems.check(word in text, "--help does not mention %s" % word)
    result = ctx.run(["--version"])
    problems.check(result.returncode == 0, "--version exit %d" % result.returncode)
    problems.check(re.fullmatch(rb"vekconv \d+\.\d+(\.\d+)?\n", result.stdout), "version %r" % result.stdout)
    problems.check(result.stderr == b"", "--version wrote to standard error: %r" % result.stderr)
    return problems


def usage_errors(ctx):
    problems = Problems()
    d = ctx.fresh()
    one_image(ctx, "foto.png")
    shutil.copy(os.path.join(ctx.source, "examples", "mond.vek"), "mond.vek")
    before = tree(d)
    cases = [
        [],
        ["--bogus", "foto.png"],
        ["--fit", "--crop", "foto.png"],
        ["--format", "6", "foto.png"],
        ["--format", "x", "foto.png"],
        ["--to", "gif", "foto.png"],
        ["--screen=vgx", "mond.vek"],
        ["--unbroken", "--format", "3", "foto.png"],
        ["--leading", "//vkpic", "foto.png"],
        ["--leading", "zwei\rzeilen", "foto.png"],
        ["-j", "0", "foto.png"],
        ["--thumbnail", "0", "mond.vek"],
        ["foto.png", "a.vek", "b.vek"],
        ["--to", "vek", "mond.vek"],
        ["--screen", "ega", "--screen=vga", "-o"],
        ["-n", "-f", "foto.png"],
        ["--skip-existing", "--force", "-o", "out", "foto.png"],
        ["--report", "bericht.txt", "mond.vek"],
        ["--contact-sheet", "blatt.gif", "mond.vek"],
        ["--columns", "4", "mond.vek"],
        ["--columns", "0", "--contact-sheet", "b.png", "mond.vek"],
        ["--max-member", "0", "-o", "out", "mond.vek"],
        ["--max-unpacked", "viel", "-o", "out", "mond.vek"],
    ]
    for args in cases:
        result = ctx.run(args)
        problems.check(result.returncode == 2, "%r: exit %d, expected 2" % (args, result.returncode))
        problems.check(result.stderr.startswith(b"vekconv: "), "%r: message %r" % (args, result.stderr[:80]))
        problems.check(result.stdout == b"", "%r wrote to standard output" % args)
    problems.check(tree(d) == before, "usage errors wrote files: %s" % sorted(set(tree(d)) - set(before)))
    # --screen takes a mode only when one follows: the picture stays the input.
    for args in (["--screen", "mond.vek", "-"], ["--screen", "egamono", "mond.vek", "-"],
                 ["mond.vek", "-", "--screen"]):
        result = ctx.run(args)
        problems.check(result.returncode in (0, 1) and not result.stderr.startswith(b"vekconv: "),
                       "%r: exit %d %r" % (args, result.returncode, result.stderr[:80]))
    return problems


def report_and_sheet_outputs(ctx):
    """A report and a sheet are outputs too: one there already stays
    without --force, and nothing is read; "-" is standard output; an
    archive alone needs -o or a report to be looked into."""
    problems = Problems()
    d = ctx.fresh()
    shutil.copy(os.path.join(ctx.source, "examples", "mond.vek"), "mond.vek")
    write("bericht.csv", b"mine")
    write("blatt.pdf", b"mine")
    for args in (["--report", "bericht.csv", "mond.vek"], ["--contact-sheet", "blatt.pdf", "-o", "out", "mond.vek"]):
        result = ctx.run(args)
        problems.check(result.returncode == 1, "%r: exit %d" % (args, result.returncode))
        problems.check(lines_of(result.stderr) == ["vekconv: %s exists (use --force to replace it)" % args[1]],
                       "%r said %r" % (args, lines_of(result.stderr)))
    problems.check(read("bericht.csv") == b"mine" and read("blatt.pdf") == b"mine" and not os.path.exists("out"),
                   "written: %s" % tree(d))
    result = ctx.run(["--force", "--report", "bericht.csv", "--contact-sheet", "blatt.pdf", "mond.vek"])
    problems.check(result.returncode == 0 and read("bericht.csv").startswith(b"file,shown,") and
                   read("blatt.pdf").startswith(b"%PDF"), "--force: %r" % result.stderr)
    result = ctx.run(["--report", "-", "mond.vek"])
    problems.check(result.stdout.startswith(b"file,shown,exit_code,") and
                   lines_of(result.stderr) == ["vekconv: 1 picture, 1 shown, 0 not shown, 0 duplicates"],
                   "standard output %r, said %r" % (result.stdout[:40], result.stderr))
    write("archiv.zip", b"PK\x05\x06" + bytes(18))
    result = ctx.run(["archiv.zip"])
    problems.check(result.returncode == 1 and lines_of(result.stderr)[:1] ==
                   ["archiv.zip: is an archive (use -o DIR to convert the pictures in it)"], "said %r" % result.stderr)
    return problems


def one_file_beside_its_input(ctx):
    problems = Problems()
    d = ctx.fresh()
    grey = one_image(ctx, "foto.png", 60, 4)
    write("grau.pgm", pgm(30, 2, list(range(0, 60 * 4, 4))))
    write("farbe.ppm", pgm(2, 1, [255, 0, 0, 10, 20, 30], magic=b"P6"))
    one_image(ctx, "bild", 10, 1)
    one_image(ctx, "a.b.png", 10, 1)
    for name, out in (("foto.png", "foto.vek"), ("grau.pgm", "grau.vek"), ("farbe.ppm", "farbe.vek"),
                      ("bild", "bild.vek"), ("a.b.png", "a.b.vek")):
        result = ctx.run([name])
        problems.check(result.returncode == 0, "%s: exit %d %r" % (name, result.returncode, result.stderr))
        problems.check(result.stderr == b"", "%s: one file said %r" % (name, result.stderr))
        problems.check(os.path.exists(out), "%s did not become %s: %s" % (name, out, tree(d)))
    picture = decode_vek(read("foto.vek"))
    problems.check(picture is not None and picture[0] == 2 and picture[2], "foto.vek read as %r" % (picture,))
    if picture:
        problems.check(picture[1] == expected_levels(60, 4, grey, 255, 2), "foto.vek holds other levels")
    colour = decode_vek(read("farbe.vek"))
    problems.check(colour is not None and colour[1][0][:2] == [quantise(luma(255, 0, 0), 255000),
                                                              quantise(luma(10, 20, 30), 255000)],
                   "farbe.vek read as %r" % (colour[1][0][:2] if colour else None,))
    # A path as it stands: a directory, upper case and all.
    os.makedirs("Sub/Dir")
    shutil.copy("foto.png", "Sub/Dir/FOTO.PNG")
    result = ctx.run(["Sub/Dir/FOTO.PNG"])
    problems.check(result.returncode == 0 and os.path.exists("Sub/Dir/FOTO.vek"),
                   "Sub/Dir/FOTO.PNG gave %s" % tree(os.path.join(d, "Sub")))
    return problems


def standard_output_and_named_output(ctx):
    problems = Problems()
    d = ctx.fresh()
    one_image(ctx, "foto.png")
    result = ctx.run(["foto.png", "-"])
    problems.check(result.returncode == 0, "exit %d %r" % (result.returncode, result.stderr))
    problems.check(tree(d) == ["foto.png"], "'-' left files: %s" % tree(d))
    ctx.run(["foto.png"])
    problems.check(result.stdout == read("foto.vek"), "standard output differs from the file")
    result = ctx.run(["foto.png", "anders.bin"])
    problems.check(result.returncode == 0 and read("anders.bin") == read("foto.vek"), "OUTPUT by name: %s" % tree(d))
    os.makedirs("ziel")
    result = ctx.run(["foto.png", "ziel"])
    problems.check(result.returncode == 0 and os.path.exists("ziel/foto.vek"), "OUTPUT a directory: %s" % tree(d))
    return problems


def existing_output(ctx):
    problems = Problems()
    d = ctx.fresh()
    one_image(ctx, "foto.png")
    write("foto.vek", b"old picture")
    before = os.stat("foto.vek")
    result = ctx.run(["foto.png"])
    problems.check(result.returncode == 1, "exit %d" % result.returncode)
    lines = lines_of(result.stderr)
    problems.check(lines[:1] == ["foto.png: foto.vek exists (use --force to replace it, or -n to leave it)"], "said %r" % lines)
    summary_ok(problems, result.stderr, 0, 1)
    after = os.stat("foto.vek")
    problems.check(read("foto.vek") == b"old picture" and after.st_mtime_ns == before.st_mtime_ns,
                   "the existing file was touched")
    problems.check(tree(d) == ["foto.png", "foto.vek"], "files left: %s" % tree(d))
    result = ctx.run(["--force", "foto.png"])
    problems.check(result.returncode == 0, "--force: exit %d %r" % (result.returncode, result.stderr))
    problems.check(decode_vek(read("foto.vek")) is not None, "--force did not replace it")
    problems.check(tree(d) == ["foto.png", "foto.vek"], "files left: %s" % tree(d))
    # A batch: the same.
    os.makedirs("out")
    write("out/foto.vek", b"old")
    result = ctx.run(["-o", "out", "foto.png"])
    problems.check(result.returncode == 1 and read("out/foto.vek") == b"old", "batch replaced an output")
    problems.check(lines_of(result.stderr)[0] == "foto.png: out/foto.vek exists (use --force to replace it, or -n to leave it)",
                   "batch said %r" % lines_of(result.stderr))
    result = ctx.run(["-f", "-o", "out", "foto.png"])
    problems.check(result.returncode == 0 and read("out/foto.vek") == read("foto.vek"), "batch --force")
    # Never over the input itself.
    shutil.copy("foto.png", "selbst.vek")
    result = ctx.run(["--force", "selbst.vek"])
    problems.check(result.returncode == 1 and read("selbst.vek") == read("foto.png"),
                   "the input was replaced by its own output: %r" % result.stderr)
    return problems


def batch_of_images(ctx):
    problems = Problems()
    d = ctx.fresh()
    for rel in ("bilder/a.png", "bilder/B.PNG", "lose.png"):
        one_image(ctx, rel, 20, 2)
    write("bilder/tief/c.Pgm", pgm(3, 1, [0, 128, 255]))
    write("bilder/tief/er/d.ppm", pgm(1, 1, [255, 255, 255], magic=b"P6"))
    write("bilder/notiz.txt", b"no picture")
    write("bilder/e.vek", read(os.path.join(ctx.source, "examples", "bild.vek")))
    os.symlink("tief", "bilder/verweis")  # a link to a directory: not followed
    result = ctx.run(["--to", "vek", "-o", "out", "bilder", "lose.png"])
    problems.check(result.returncode == 0, "exit %d %r" % (result.returncode, result.stderr))
    want = ["bilder/B.vek", "bilder/a.vek", "bilder/tief/c.vek", "bilder/tief/er/d.vek", "lose.vek"]
    problems.check(files_only(os.path.join(d, "out")) == want, "outputs %s" % files_only(os.path.join(d, "out")))
    problems.check(lines_of(result.stderr) == ["vekconv: 5 of 5 converted"], "said %r" % lines_of(result.stderr))
    for rel in want:
        problems.check(decode_vek(read(os.path.join("out", rel))) is not None, "%s is no VEK file" % rel)
    # Quiet: nothing at all when everything converts.
    result = ctx.run(["--to", "vek", "-q", "-f", "-o", "out", "bilder"])
    problems.check(result.returncode == 0 and result.stderr == b"", "-q said %r" % result.stderr)
    # Two inputs for one output: the second fails.
    write("x/foto.png", read("lose.png"))
    write("y/foto.png", read("lose.png"))
    result = ctx.run(["-o", "zwei", "x/foto.png", "y/foto.png"])
    problems.check(result.returncode == 1, "collision: exit %d" % result.returncode)
    problems.check(lines_of(result.stderr)[:1] == ["y/foto.png: zwei/foto.vek is also the output of x/foto.png"],
                   "collision said %r" % lines_of(result.stderr))
    summary_ok(problems, result.stderr, 1, 2)
    return problems


def bad_inputs(ctx):
    """Each failure one line, the good pictures converted, a summary."""
    problems = Problems()
    d = ctx.fresh()
    one_image(ctx, "in/gut.png", 20, 2)
    write("in/gut2.pgm", pgm(3, 1, [0, 1, 2]))
    good = read("in/gut.png")
    write("in/kaputt.png", good[:len(good) // 2])
    bad_crc = bytearray(good)
    bad_crc[29] ^= 1
    write("in/pruefsumme.png", bytes(bad_crc))
    write("in/leer.png", png_header(0, 0))
    ctx.pictures.png("in/breit.png", 100000, 1, GREY, 8, [0] * 99999 + [255])
    write("in/text.png", b"just words\n")
    write("in/kurz.pgm", b"P5 10 10 255\n\x00\x00")
    os.makedirs("in/ordner.png")
    expected = {
        "in/kaputt.png": "cut short",
        "in/pruefsumme.png": "CRC error",
        "in/leer.png": "Invalid IHDR data",
        "in/breit.png": "100000 pixels wide; VEK pictures hold at most 280 (use --fit or --crop)",
        "in/text.png": "not a PNG or PNM picture",
        "in/kurz.pgm": "pixel data cut short",
    }
    result = ctx.run(["--to", "vek", "-j", "3", "-o", "out", "in"])
    problems.check(result.returncode == 1, "exit %d" % result.returncode)
    lines = lines_of(result.stderr)
    summary_ok(problems, result.stderr, 2, 8)
    failures = {}
    for line in lines[:-1]:
        path, _, reason = line.partition(": ")
        problems.check(path not in failures, "%s reported twice" % path)
        failures[path] = reason
    problems.check(sorted(failures) == sorted(expected), "failures for %s" % sorted(failures))
    for path, part in expected.items():
        problems.check(part in failures.get(path, ""), "%s: %r, expected %r" % (path, failures.get(path), part))
    problems.check(files_only(os.path.join(d, "out")) == ["in/gut.vek", "in/gut2.vek"],
                   "outputs %s" % files_only(os.path.join(d, "out")))
    # -q keeps the failures and the summary.
    result = ctx.run(["--to", "vek", "-q", "-o", "out2", "in/kaputt.png", "in/gut.png"])
    problems.check(len(lines_of(result.stderr)) == 2, "-q said %r" % lines_of(result.stderr))
    # One file at a time: a directory, a missing file.
    for args, part in ((["in/ordner.png"], "in/ordner.png: is a directory"),
                       (["fehlt.png"], "fehlt.png: open error 2 (No such file or directory)")):
        result = ctx.run(args)
        problems.check(result.returncode == 1, "%r: exit %d" % (args, result.returncode))
        problems.check(lines_of(result.stderr)[:1] and lines_of(result.stderr)[0].startswith(part),
                       "%r said %r" % (args, lines_of(result.stderr)))
    # The wide picture converts with --fit, to one row of format 5.
    result = ctx.run(["--fit", "in/breit.png", "breit.vek"])
    picture = decode_vek(read("breit.vek")) if result.returncode == 0 else None
    problems.check(picture is not None and picture[0] == 5 and len(picture[1]) == 1,
                   "--fit of 100000 x 1: %r %r" % (result.stderr, picture and (picture[0], len(picture[1]))))
    result = ctx.run(["--crop", "in/breit.png", "schmal.vek"])
    problems.check(result.returncode == 0, "--crop of 100000 x 1: %r" % result.stderr)
    return problems


def huge_chunks(ctx):
    """A PNG of a few bytes whose ancillary chunk claims a gigabyte fails as
    cut short, and vekconv never takes the memory the chunk claims: one
    file, and a batch of them on as many workers."""
    problems = Problems()
    ctx.fresh()
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    head = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
    kinds = [b"tEXt", b"zTXt", b"iTXt", b"iCCP", b"sPLT", b"pCAL", b"eXIf", b"sCAL", b"hIST", b"juNk", b"juNK"]
    for kind in kinds:
        write("in/huge_%s.png" % kind.decode(), head + struct.pack(">I", 0x3FFFFFF0) + kind + bytes(12))
    limit_kb = 64 * 1024
    for args in (["--to", "vek", "in/huge_tEXt.png", "-"], ["--to", "vek", "-j", str(len(kinds)), "-o", "out", "in"]):
        with tempfile.TemporaryFile() as err:
            proc = subprocess.Popen([ctx.vekconv] + args, stdout=subprocess.DEVNULL, stderr=err)
            _, status, usage = os.wait4(proc.pid, 0)
            proc.returncode = os.waitstatus_to_exitcode(status)
            err.seek(0)
            said = err.read()
        problems.check(usage.ru_maxrss < limit_kb, "%r took %d KB at its peak" % (args, usage.ru_maxrss))
        problems.check(proc.returncode == 1, "%r: exit %d" % (args, proc.returncode))
        lines = lines_of(said)
        problems.check(len(lines) > 1 and all(re.fullmatch(r"in/huge_\w+\.png: PNG file cut short.*", l)
                                              for l in lines[:-1]), "%r said %r" % (args, lines))
    problems.check(not os.path.exists("out") or files_only("out") == [], "outputs %s" % tree("."))
    return problems


def picture_kinds(ctx):
    """Palette, 16 bits, alpha, interlacing, ASCII PNM: the right levels."""
    problems = Problems()
    ctx.fresh()
    rnd = random.Random(4)
    w, h = 40, 3
    cases = []
    # palette with tRNS
    palette = [rnd.randint(0, 0xFFFFFF) for _ in range(16)]
    alpha = [rnd.randint(0, 255) for _ in range(16)]
    idx = [rnd.randint(0, 15) for _ in range(w * h)]
    ctx.pictures.png("palette.png", w, h, PALETTE, 4, idx, palette=palette, alpha=alpha)
    grey = [luma(palette[i] >> 16, palette[i] >> 8 & 255, palette[i] & 255) * alpha[i] for i in idx]
    cases.append(("palette.png", grey, 1000 * 255 * 255))
    # 16-bit grey, interlaced
    s16 = [rnd.randint(0, 65535) for _ in range(w * h)]
    ctx.pictures.png("grau16.png", w, h, GREY, 16, s16, interlaced=True)
    cases.append(("grau16.png", s16, 65535))
    # RGBA 8
    rgba = [rnd.randint(0, 255) for _ in range(4 * w * h)]
    ctx.pictures.png("rgba.png", w, h, RGBA, 8, rgba)
    cases.append(("rgba.png", [luma(*rgba[4 * i:4 * i + 3]) * rgba[4 * i + 3] for i in range(w * h)],
                  1000 * 255 * 255))
    # grey + alpha 16
    ga = [rnd.randint(0, 65535) for _ in range(2 * w * h)]
    ctx.pictures.png("ga16.png", w, h, GREY_ALPHA, 16, ga)
    cases.append(("ga16.png", [ga[2 * i] * ga[2 * i + 1] for i in range(w * h)], 65535 * 65535))
    # RGB 16
    rgb = [rnd.randint(0, 65535) for _ in range(3 * w * h)]
    ctx.pictures.png("rgb16.png", w, h, RGB, 16, rgb)
    cases.append(("rgb16.png", [luma(*rgb[3 * i:3 * i + 3]) for i in range(w * h)], 1000 * 65535))
    # ASCII PGM, maxval 1000; binary 16-bit PGM; ASCII PPM
    p2 = [rnd.randint(0, 1000) for _ in range(w * h)]
    write("ascii.pgm", pgm(w, h, p2, 1000, b"P2"))
    cases.append(("ascii.pgm", p2, 1000))
    p5 = [rnd.randint(0, 40000) for _ in range(w * h)]
    write("tief.pgm", pgm(w, h, p5, 40000))
    cases.append(("tief.pgm", p5, 40000))
    p3 = [rnd.randint(0, 7) for _ in range(3 * w * h)]
    write("farbig.ppm", pgm(w, h, p3, 7, b"P3"))
    cases.append(("farbig.ppm", [luma(*p3[3 * i:3 * i + 3]) for i in range(w * h)], 7000))
    for name, values, white in cases:
        result = ctx.run([name])
        if not problems.check(result.returncode == 0, "%s: %r" % (name, result.stderr)):
            continue
        picture = decode_vek(read(os.path.splitext(name)[0] + ".vek"))
        problems.check(picture is not None and picture[1] == expected_levels(w, h, values, white, 1),
                       "%s: levels differ" % name)
    return problems


def read_only_target(ctx):
    problems = Problems()
    d = ctx.fresh()
    os.chmod(ctx.root, 0o755)
    os.chmod(d, 0o755)
    one_image(ctx, "foto.png")
    os.chmod("foto.png", 0o644)
    os.makedirs("zu")
    prefix = ctx.as_nobody()
    if prefix is None:
        os.chmod("zu", 0o555)
    result = subprocess.run((prefix or []) + [ctx.vekconv, "-o", "zu", "foto.png"], capture_output=True, timeout=60)
    os.chmod("zu", 0o755)
    problems.check(result.returncode == 1, "exit %d" % result.returncode)
    lines = lines_of(result.stderr)
    problems.check(lines[:1] == ["foto.png: zu/foto.vek: create error 13 (Permission denied)"], "said %r" % lines)
    problems.check(tree(os.path.join(d, "zu")) == [], "files in the closed directory: %s" % tree(os.path.join(d, "zu")))
    # An input nobody may read.
    os.chmod(d, 0o777)
    os.chmod("foto.png", 0)
    result = subprocess.run((prefix or []) + [ctx.vekconv, "foto.png"], capture_output=True, timeout=60)
    os.chmod("foto.png", 0o644)
    problems.check(result.returncode == 1, "unreadable: exit %d" % result.returncode)
    problems.check(lines_of(result.stderr)[:1] == ["foto.png: open error 13 (Permission denied)"],
                   "unreadable said %r" % lines_of(result.stderr))
    problems.check(not os.path.exists("foto.vek"), "an unreadable input left an output")
    return problems


def full_disk(ctx):
    """A small full tmpfs, or a file size limit where mounting is not
    allowed: the pictures that fit are complete, the rest leave nothing."""
    problems = Problems()
    d = ctx.fresh()
    head = len(b"VEK picture written by vekconv\r\n//vkpic\r\nSOP5\r\n")
    sizes = {}
    for i in range(8):
        height = 100 if i % 2 else 300
        write("in/p%d.pgm" % i, pgm(280, height, [(x * 7 + i) % 256 for x in range(280 * height)]))
        sizes["in/p%d.vek" % i] = head + 82 * height + 5
    os.makedirs("out")
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", os.path.join(d, "out")],
                             capture_output=True).returncode == 0
    # Without a mount, a limit on the size of a file: the small pictures fit.
    limit = None if mounted else 16000

    def limited():
        import resource
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    if not mounted:
        print("      note: tmpfs cannot be mounted here; a file size limit (RLIMIT_FSIZE) stands in")
    try:
        result = ctx.run(["-j", "2", "--to", "vek", "-o", "out", "in"], preexec_fn=limited if limit else None)
        outputs = files_only(os.path.join(d, "out"))
        everything = tree(os.path.join(d, "out"))
        problems.check(result.returncode == 1, "exit %d" % result.returncode)
        failed = lines_of(result.stderr)[:-1]
        reason = "No space left on device" if mounted else "File too large"
        problems.check(failed and all(reason in l for l in failed), "failures %r" % failed)
        problems.check(outputs and len(failed) + len(outputs) == 8,
                       "%d failed, %d written of 8: %s" % (len(failed), len(outputs), outputs))
        for name in everything:
            path = os.path.join(d, "out", name)
            problems.check(not name.split("/")[-1].startswith("."), "hidden file left: %s" % name)
            if os.path.isfile(path):
                problems.check(os.path.getsize(path) == sizes.get(name), "%s is %d bytes, not %s" %
                               (name, os.path.getsize(path), sizes.get(name)))
    finally:
        if mounted:
            subprocess.run(["umount", os.path.join(d, "out")])
    return problems


def big_batch(ctx, count, height=20000):
    """A tree of `count` names for one large picture (hard links), quick
    to make and slow enough to convert to be broken off."""
    write("in/bild.pgm", pgm(280, height, [(x // 3 + y) % 256 for y in range(1) for x in range(280)] * height))
    for i in range(count):
        sub = "in/t%02d" % (i % 10)
        os.makedirs(sub, exist_ok=True)
        os.link("in/bild.pgm", "%s/p%03d.pgm" % (sub, i))
    os.remove("in/bild.pgm")
    return len(b"VEK picture written by vekconv\r\n//vkpic\r\nSOP5\r\n") + 82 * height + 5


def wait_for_outputs(directory, at_least, process, limit=60):
    ends = time.monotonic() + limit
    while time.monotonic() < ends and process.poll() is None:
        if len([p for p in files_only(directory) if not os.path.basename(p).startswith(".")]) >= at_least:
            return True
        time.sleep(0.005)
    return False


def interrupted_batch(ctx, sig, twice=False):
    problems = Problems()
    d = ctx.fresh()
    size = big_batch(ctx, 120)
    write("out/in/alt.vek", b"an earlier output")
    proc = subprocess.Popen([ctx.vekconv, "-j", "2", "--to", "vek", "-o", "out", "in"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    if not wait_for_outputs(os.path.join(d, "out", "in"), 5, proc):  # the earlier output and four new
        proc.kill()
        proc.communicate()
        raise RuntimeError("the batch ended before it could be interrupted")
    proc.send_signal(sig)
    if twice:
        # The second break ends the run at once.
        time.sleep(0.002)
        proc.send_signal(sig)
    out, err = proc.communicate(timeout=60)
    code = {signal.SIGINT: 130, signal.SIGTERM: 130, signal.SIGKILL: -9}[sig]
    problems.check(proc.returncode == code, "exit %d, expected %d" % (proc.returncode, code))
    everything = tree(os.path.join(d, "out"))
    outputs = [p for p in files_only(os.path.join(d, "out")) if p != "in/alt.vek"]
    problems.check(all(not p.split("/")[-1].startswith(".") for p in everything),
                   "hidden files left: %s" % [p for p in everything if p.split("/")[-1].startswith(".")])
    problems.check(4 <= len(outputs) < 120, "%d of 120 converted" % len(outputs))
    for p in outputs:
        path = os.path.join(d, "out", p)
        problems.check(os.path.getsize(path) == size, "%s is %d bytes, not %d: partial" % (p, os.path.getsize(path),
                                                                                            size))
    problems.check(read("out/in/alt.vek") == b"an earlier output", "an earlier output changed")
    if sig != signal.SIGKILL and not twice:
        lines = lines_of(err)
        problems.check(len(lines) == 1 and lines[0].startswith("vekconv: interrupted"), "said %r" % lines)
    return problems


def resumed_batch(ctx):
    """An interrupted batch run again with -n converts what is missing and
    leaves the rest alone: exit 0, the skipped counted."""
    problems = Problems()
    d = ctx.fresh()
    size = big_batch(ctx, 60)
    proc = subprocess.Popen([ctx.vekconv, "-j", "2", "--to", "vek", "-o", "out", "in"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    if not wait_for_outputs(os.path.join(d, "out", "in"), 4, proc):
        proc.kill()
        proc.communicate()
        raise RuntimeError("the batch ended before it could be interrupted")
    proc.send_signal(signal.SIGINT)
    proc.communicate(timeout=60)
    problems.check(proc.returncode == 130, "the first run: exit %d" % proc.returncode)
    first = {p: os.stat(os.path.join(d, "out", p)).st_mtime_ns for p in files_only(os.path.join(d, "out"))}
    problems.check(4 <= len(first) < 60, "the first run converted %d of 60" % len(first))
    result = ctx.run(["-n", "-j", "2", "--to", "vek", "-o", "out", "in"])
    problems.check(result.returncode == 0, "-n: exit %d %r" % (result.returncode, result.stderr[-200:]))
    want = "vekconv: %d converted, %d skipped" % (60 - len(first), len(first))
    problems.check(lines_of(result.stderr) == [want], "-n said %r, expected %r" % (lines_of(result.stderr), want))
    outputs = files_only(os.path.join(d, "out"))
    problems.check(len(outputs) == 60 and all(os.path.getsize(os.path.join(d, "out", p)) == size for p in outputs),
                   "after -n: %d outputs" % len(outputs))
    problems.check(all(os.stat(os.path.join(d, "out", p)).st_mtime_ns == t for p, t in first.items()),
                   "-n touched an output of the first run")
    # One file: left alone, said so, exit 0; quiet says nothing.
    one_image(ctx, "foto.png")
    write("foto.vek", b"mine")
    result = ctx.run(["-n", "foto.png"])
    problems.check(result.returncode == 0 and lines_of(result.stderr) == ["vekconv: 0 converted, 1 skipped"],
                   "-n foto.png: exit %d %r" % (result.returncode, result.stderr))
    result = ctx.run(["-n", "-q", "foto.png"])
    problems.check(result.returncode == 0 and result.stderr == b"", "-n -q said %r" % result.stderr)
    problems.check(read("foto.vek") == b"mine", "-n replaced foto.vek")
    # Failures still fail, beside the skipped.
    write("bad.png", b"\x89PNG\r\n\x1a\nbroken")
    result = ctx.run(["-n", "-o", ".", "foto.png", "bad.png"])
    want = ["vekconv: 0 converted, 1 skipped, 1 failed"]
    problems.check(result.returncode == 1 and lines_of(result.stderr)[-1:] == want,
                   "-n with a failure: exit %d %r" % (result.returncode, lines_of(result.stderr)))
    # The empty file a file manager made is an output already there.
    shutil.copy(os.path.join(ctx.source, "examples", "mond.vek"), "mond.vek")
    write("thumb.png", b"")
    result = ctx.run(["-n", "--thumbnail", "64", "mond.vek", "thumb.png"])
    problems.check(result.returncode == 0 and read("thumb.png") == b"", "-n --thumbnail wrote into the empty file")
    return problems


def progress_bar(ctx):
    problems = Problems()
    ctx.fresh()
    big_batch(ctx, 30, 10000)
    master, slave = pty.openpty()
    proc = subprocess.Popen([ctx.vekconv, "-j", "1", "--to", "vek", "-o", "tty", "in"], stdout=subprocess.PIPE,
                            stderr=slave)
    os.close(slave)
    seen = b""
    while True:
        ready, _, _ = select.select([master], [], [], 30)
        if not ready:
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    proc.wait(timeout=60)
    os.close(master)
    problems.check(proc.returncode == 0, "exit %d" % proc.returncode)
    text = seen.decode(errors="replace")
    problems.check(re.search(r"\r.*\d+/30 files", text) is not None, "no bar on the terminal: %r" % text[:200])
    problems.check("MB/s" in text and "left" in text, "the bar lacks its rate or time left: %r" % text[:200])
    problems.check(text.rstrip().endswith("vekconv: 30 of 30 converted"), "ends %r" % text[-80:])
    problems.check("\r\x1b[Kvekconv: 30 of 30" in text, "the bar was not cleared before the summary: %r" % text[-80:])
    # A pipe gets the summary alone.
    result = ctx.run(["-j", "1", "--to", "vek", "-o", "pipe", "in"])
    problems.check(lines_of(result.stderr) == ["vekconv: 30 of 30 converted"] and b"\r" not in result.stderr,
                   "on a pipe: %r" % result.stderr[:200])
    return problems


# ------------------------------------------ VEK to images (once it is there)

def vek_one_file_and_batch(ctx):
    ctx.need_vek_reading()
    problems = Problems()
    d = ctx.fresh()
    examples = os.path.join(ctx.source, "examples")
    for rel in ("archiv/mond.vek", "archiv/a/BILD.VEK", "archiv/a/b/Gemischt.Vek"):
        write(rel, read(os.path.join(examples, "mond.vek" if "mond" in rel or "Gemischt" in rel else "bild.vek")))
    write("archiv/a/notiz.txt", b"x")
    result = ctx.run(["-o", "out", "archiv"])
    problems.check(result.returncode == 0, "exit %d %r" % (result.returncode, result.stderr))
    want = ["archiv/a/BILD.png", "archiv/a/b/Gemischt.png", "archiv/mond.png"]
    problems.check(files_only(os.path.join(d, "out")) == want, "outputs %s" % files_only(os.path.join(d, "out")))
    result = ctx.run(["archiv/mond.vek"])
    problems.check(result.returncode == 0 and os.path.exists("archiv/mond.png"), "one file: %r" % result.stderr)
    png = ctx.pictures.read_png("archiv/mond.png")
    mond = read(os.path.join(examples, "mond.pgm"))
    grey = list(mond[-280 * png["height"]:]) if png["width"] == 280 else []
    problems.check(png["width"] == 280 and png["samples"] == [quantise(v, 255) for v in grey],
                   "mond.png is not the picture of mond.vek")
    result = ctx.run(["--to", "pgm", "archiv/mond.vek"])
    problems.check(result.returncode == 0 and read("archiv/mond.pgm").startswith(b"P5"), "--to pgm: %r" % result.stderr)
    return problems


def vek_round_trip(ctx):
    ctx.need_vek_reading()
    problems = Problems()
    ctx.fresh()
    shutil.copy(os.path.join(ctx.source, "examples", "bild.vek"), "bild.vek")
    steps = [["bild.vek", "eins.png"], ["--to", "vek", "eins.png", "zwei.vek"], ["zwei.vek", "drei.png"]]
    for args in steps:
        result = ctx.run(args)
        if not problems.check(result.returncode == 0, "%r: %r" % (args, result.stderr)):
            return problems
    first, third = ctx.pictures.read_png("eins.png"), ctx.pictures.read_png("drei.png")
    problems.check((first["width"], first["height"], first["samples"]) ==
                   (third["width"], third["height"], third["samples"]), "VEK -> PNG -> VEK -> PNG changed the pixels")
    return problems


def screens_of_every_mode(ctx):
    """--screen: the colour adapters' screens in the 16 colours of the EGA
    palette, the monochrome monitor's in greys: black, and the picture and
    its caption in the intensified colour, white."""
    problems = Problems()
    ctx.fresh()
    shutil.copy(os.path.join(ctx.source, "examples", "bild.vek"), "bild.vek")
    heights = {"vga": 480, "ega": 350, "ega64": 200, "egamono": 350}
    for mode, height in heights.items():
        result = ctx.run(["--screen", mode, "bild.vek", mode + ".png"])
        if not problems.check(result.returncode == 0, "%s: exit %d %r" % (mode, result.returncode, result.stderr)):
            continue
        png = ctx.pictures.read_png(mode + ".png")
        problems.check((png["width"], png["height"]) == (640, height), "%s: %dx%d" % (mode, png["width"],
                                                                                       png["height"]))
        if mode == "egamono":
            problems.check(png["colour"] == GREY and png["depth"] == 8, "egamono: colour type %d, depth %d" %
                           (png["colour"], png["depth"]))
            problems.check(set(png["samples"]) == {0, 255}, "egamono: greys %s" % sorted(set(png["samples"])))
        else:
            problems.check(png["colour"] == PALETTE and len(png["palette"]) == 16, "%s: colour type %d" %
                           (mode, png["colour"]))
    return problems


def vek_failures(ctx):
    ctx.need_vek_reading()
    problems = Problems()
    d = ctx.fresh()
    write("in/text.vek", b"Dies ist kein Bild.\r\n")
    write("in/sieben.vek", b"//vkpic\r\nSOP7\r\n")
    shutil.copy(os.path.join(ctx.source, "examples", "bild.vek"), "in/gut.vek")
    result = ctx.run(["-o", "out", "in"])
    problems.check(result.returncode == 1, "exit %d" % result.returncode)
    lines = lines_of(result.stderr)
    problems.check(sorted(lines[:-1]) == ["in/sieben.vek: bad format number 7", "in/text.vek: not a VEK file"],
                   "said %r" % lines)
    summary_ok(problems, result.stderr, 1, 3)
    problems.check(files_only(os.path.join(d, "out")) == ["in/gut.png"], "outputs %s" % files_only(d + "/out"))
    result = ctx.run(["in/text.vek"])
    problems.check(lines_of(result.stderr)[:1] == ["in/text.vek: not a VEK file"], "one file said %r" % result.stderr)
    # A batch goes on past more refused pictures than it may hold open.
    for i in range(40):
        write("viele/%02d.vek" % i, b"//vkpic\r\nSOP7\r\n" if i % 2 else b"Dies ist kein Bild.\r\n")
    result = ctx.run(["-j", "2", "-o", "out2", "viele"],
                     preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (24, 24)))
    lines = lines_of(result.stderr)
    problems.check(all(re.fullmatch(r"viele/\d+\.vek: (not a VEK file|bad format number 7)", l) for l in lines[:-1]),
                   "40 refused pictures said %r" % lines[:3])
    summary_ok(problems, result.stderr, 0, 40)
    return problems


def thumbnail_outputs(ctx):
    """A file manager makes the thumbnail's file itself, empty, and reads
    it back through the handle it holds: the thumbnail goes into that file.
    A file with something in it stays as it is."""
    problems = Problems()
    d = ctx.fresh()
    shutil.copy(os.path.join(ctx.source, "examples", "mond.vek"), "mond.vek")
    shutil.copy(os.path.join(ctx.source, "examples", "mond.vek"), "ohne-endung")
    write("thumb.png", b"")
    with open("thumb.png", "rb") as held:
        result = ctx.run(["--thumbnail", "64", "mond.vek", "thumb.png"])
        problems.check(result.returncode == 0, "exit %d: %r" % (result.returncode, result.stderr))
        data = held.read()
    problems.check(data.startswith(b"\x89PNG") and struct.unpack(">II", data[16:24]) == (60, 64),
                   "the file manager's handle reads %r" % data[:24])
    result = ctx.run(["--thumbnail", "32", "ohne-endung", "x.png"])
    problems.check(result.returncode == 0 and struct.unpack(">II", read("x.png")[16:24]) == (30, 32),
                   "a VEK file without its extension: exit %d %r" % (result.returncode, result.stderr))
    write("voll.png", b"mine")
    result = ctx.run(["--thumbnail", "64", "mond.vek", "voll.png"])
    problems.check(result.returncode == 1 and read("voll.png") == b"mine", "a full output was replaced")
    return problems


def messages_point_the_right_way(ctx):
    """An image named .vek, a PNG with a damaged signature, a picture that
    would be its own output, a mistyped screen mode: each message says what
    is wrong."""
    problems = Problems()
    d = ctx.fresh()
    one_image(ctx, "g.png", 20, 2)
    png = read("g.png")
    write("grau.vek", pgm(3, 1, [0, 128, 255]))
    shutil.copy("g.png", "foto.vek")
    damaged = "not a VEK file: it starts like a PNG image with a damaged signature"
    # The damage a transfer in text mode or a lost bit leaves.
    cases = [("bit7.vek", b"\x09" + png[1:], damaged),
             ("crlf.png", png.replace(b"\n", b"\r\n"), damaged),
             ("lf.png", png.replace(b"\r\n", b"\n"), damaged),
             ("ctrlz.png", png[:6] + b" " + png[7:], damaged),
             ("text.vek", b"Dies ist kein Bild.\r\n", "not a VEK file")]
    for name, data, _ in cases:
        write(os.path.join("in", name), data)
    result = ctx.run(["-o", "out", "in/bit7.vek", "in/crlf.png", "in/lf.png", "in/ctrlz.png", "in/text.vek"])
    said = dict(line.split(": ", 1) for line in lines_of(result.stderr)[:-1])
    for name, _, reason in cases:
        problems.check(said.get("in/" + name) == reason, "%s: %r, expected %r" % (name, said.get("in/" + name), reason))
    # An image named .vek, asked for an image of a VEK picture.
    for name, kind in (("foto.vek", "PNG"), ("grau.vek", "PGM")):
        result = ctx.run(["--to", "png", name])
        want = "%s: not a VEK file: it is a %s image (--to png takes VEK pictures only)" % (name, kind)
        problems.check(lines_of(result.stderr)[:1] == [want], "--to png %s said %r" % (name, lines_of(result.stderr)))
    # An image named .vek becomes a VEK picture of the same name: itself.
    before = tree(d)
    result = ctx.run(["foto.vek"])
    problems.check(result.returncode == 1, "foto.vek: exit %d" % result.returncode)
    problems.check(lines_of(result.stderr)[:1] == ["foto.vek: foto.vek is the input itself"],
                   "foto.vek said %r" % lines_of(result.stderr))
    problems.check(read("foto.vek") == png and tree(d) == before, "foto.vek was changed")
    # A word after --screen that is no mode and no file.
    shutil.copy(os.path.join(ctx.source, "examples", "mond.vek"), "ok.vek")
    before = tree(d)
    result = ctx.run(["--screen", "vgaa", "ok.vek"])
    problems.check(result.returncode == 2, "--screen vgaa: exit %d" % result.returncode)
    text = result.stderr.decode(errors="replace")
    problems.check("vgaa" in text and all(mode in text for mode in ("vga", "ega", "ega64", "egamono")) and
                   "open error" not in text, "--screen vgaa said %r" % text)
    problems.check(tree(d) == before, "--screen vgaa wrote %s" % sorted(set(tree(d)) - set(before)))
    return problems


def images_refused_by_thumbnail_and_screen(ctx):
    """--thumbnail and --screen make images of VEK pictures only: an image,
    whatever its name, is refused in one line, exit 1, and nothing is
    written, not even into the empty file a file manager made; in a batch
    the others go on."""
    problems = Problems()
    d = ctx.fresh()
    one_image(ctx, "g.png", 20, 2)
    shutil.copy("g.png", "x.vek")
    write("g.pgm", pgm(3, 1, [0, 128, 255]))
    shutil.copy(os.path.join(ctx.source, "examples", "mond.vek"), "mond.vek")
    for option in (["--thumbnail", "128"], ["--screen", "ega"]):
        name = option[0]
        for image, kind in (("g.png", "PNG"), ("x.vek", "PNG"), ("g.pgm", "PGM")):
            write("t.png", b"")
            before = tree(d)
            result = ctx.run(option + [image, "t.png"])
            args = option + [image]
            problems.check(result.returncode == 1, "%r: exit %d" % (args, result.returncode))
            want = "%s: not a VEK file: it is a %s image (%s takes VEK pictures only)" % (image, kind, name)
            problems.check(lines_of(result.stderr)[:1] == [want], "%r said %r" % (args, lines_of(result.stderr)))
            problems.check(read("t.png") == b"" and tree(d) == before, "%r wrote: %s" % (args, tree(d)))
        result = ctx.run(option + ["-o", "out", "mond.vek", "g.png", "x.vek"])
        problems.check(result.returncode == 1, "%s batch: exit %d" % (name, result.returncode))
        problems.check(files_only(os.path.join(d, "out")) == ["mond.png"], "%s batch wrote %s" %
                       (name, files_only(os.path.join(d, "out"))))
        summary_ok(problems, result.stderr, 1, 3)
        shutil.rmtree("out")
    # --to vek asks for the opposite: the command line is wrong.
    result = ctx.run(["--to", "vek", "--thumbnail", "64", "g.png"])
    problems.check(result.returncode == 2, "--to vek --thumbnail: exit %d" % result.returncode)
    # What starts like an image but holds a VEK picture behind a leading
    # line is the picture, as the viewer shows it.
    row = bytes([0x40 | (i % 32) for i in range(16)])
    for name, data in (("p2.vek", b"P2\r//vkpic\rSOP1"), ("zeile.pgm", b"P5\r\n//vkpic\r\nSOP1\r\n" + row + b"\r\n")):
        write(name, data)
        write(os.path.join("ohne", name), data[data.index(b"//vkpic"):])
        for option in (["--to", "png"], ["--to", "pgm"], ["--thumbnail", "16"], ["--screen", "ega"]):
            got = ctx.run(option + [name, "-"])
            want = ctx.run(option + [name, "-"], cwd="ohne")
            # The PNG of the picture keeps what stands around it, its
            # leading line among it; the picture itself is the same.
            if option == ["--to", "png"]:
                got.stdout, want.stdout = png_without_notes(got.stdout), png_without_notes(want.stdout)
            problems.check(got.returncode == 0 and got.stdout == want.stdout and want.stdout,
                           "%r: exit %d %r, not the picture behind its line" % (option + [name], got.returncode,
                                                                               got.stderr))
    return problems


# ------------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vekconv", required=True)
    parser.add_argument("--pngtool", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--only", help="run only the cases whose name matches this pattern")
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="vekconv-e2e-")
    ctx = Context(args, root)
    cases = [
        ("--help and --version", lambda: help_and_version(ctx)),
        ("usage errors exit 2 and write nothing", lambda: usage_errors(ctx)),
        ("one file goes beside its input", lambda: one_file_beside_its_input(ctx)),
        ("a report and a contact sheet are outputs too", lambda: report_and_sheet_outputs(ctx)),
        ("standard output and a named output", lambda: standard_output_and_named_output(ctx)),
        ("an existing output stays without --force", lambda: existing_output(ctx)),
        ("a batch of images mirrors the tree", lambda: batch_of_images(ctx)),
        ("bad inputs fail one line each", lambda: bad_inputs(ctx)),
        ("a chunk that claims a gigabyte takes no memory", lambda: huge_chunks(ctx)),
        ("palette, 16-bit, alpha, interlaced and ASCII pictures", lambda: picture_kinds(ctx)),
        ("read-only target and unreadable input", lambda: read_only_target(ctx)),
        ("a full disk leaves only complete outputs", lambda: full_disk(ctx)),
        ("Ctrl-C in a batch", lambda: interrupted_batch(ctx, signal.SIGINT)),
        ("Ctrl-C twice in a batch", lambda: interrupted_batch(ctx, signal.SIGINT, twice=True)),
        ("SIGTERM in a batch", lambda: interrupted_batch(ctx, signal.SIGTERM)),
        ("SIGKILL in a batch", lambda: interrupted_batch(ctx, signal.SIGKILL)),
        ("an interrupted batch run again with -n", lambda: resumed_batch(ctx)),
        ("progress bar on a terminal, not on a pipe", lambda: progress_bar(ctx)),
        ("VEK pictures to PNG, one file and a batch", lambda: vek_one_file_and_batch(ctx)),
        ("VEK -> PNG -> VEK -> PNG keeps the pixels", lambda: vek_round_trip(ctx)),
        ("VEK failures: not a VEK file, bad format number", lambda: vek_failures(ctx)),
        ("the screen of every mode, the monochrome one in greys", lambda: screens_of_every_mode(ctx)),
        ("thumbnails into the file a file manager made", lambda: thumbnail_outputs(ctx)),
        ("--thumbnail and --screen refuse images", lambda: images_refused_by_thumbnail_and_screen(ctx)),
        ("messages point the right way", lambda: messages_point_the_right_way(ctx)),
    ]
    if args.only:
        cases = [c for c in cases if re.search(args.only, c[0])]
    try:
        passed, failed, skipped = run_cases(cases)
    finally:
        os.chdir("/")
        if failed or args.keep:
            print("work directory kept: %s" % root)
        else:
            shutil.rmtree(root, ignore_errors=True)
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
