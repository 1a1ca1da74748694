#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""VEK pictures in Debian's ImageMagick 6 through the shipped delegate
(desktop/imagemagick/delegates.xml), enabled by MAGICK_CONFIGURE_PATH as a
user enables it, with the built vekconv on the PATH: convert, identify and
montage give vekconv's pixels; names that hold quotes, spaces, shell words
or start with a hyphen change nothing; a file that is no VEK picture fails;
a PNG named .vek stays a PNG; Debian's policy refuses pictures higher than
16,000 pixels.

    imagemagick_test.py --vekconv build/vekconv/vekconv --source .
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from cases import Problems, run_cases  # noqa: E402

# Names a file may have: the delegate's command line must not care.
HOSTILE_NAMES = ['mit leer.vek', 'zitat"zeichen.vek', "einfach'es.vek", "$(touch gemacht).vek",
                 "`touch gemacht`.vek", "semi;touch gemacht.vek", "-rf.vek", "--help.vek", "stern*.vek",
                 "grö\u00dfe.vek", "zeile\nneu.vek"]


class Context:
    def __init__(self, args):
        self.source = os.path.abspath(args.source)
        self.vekconv = os.path.abspath(args.vekconv)
        self.work = tempfile.mkdtemp(prefix="vek-imagemagick-")
        conf = os.path.join(self.work, "conf")
        os.makedirs(conf)
        shutil.copy(os.path.join(self.source, "desktop", "imagemagick", "delegates.xml"), conf)
        # ImageMagick's temporary folder with a space in its name: the
        # delegate's quotes keep its names whole.
        temporary = os.path.join(self.work, "tmp dir")
        os.makedirs(temporary)
        self.env = dict(os.environ, MAGICK_CONFIGURE_PATH=conf, MAGICK_TEMPORARY_PATH=temporary,
                        PATH=os.path.dirname(self.vekconv) + os.pathsep + os.environ.get("PATH", ""))
        self.pictures = os.path.join(self.work, "bilder")
        os.makedirs(self.pictures)

    def run(self, argv, env=None, cwd=None):
        return subprocess.run(argv, env=env or self.env, cwd=cwd or self.pictures, capture_output=True, timeout=120)

    def picture(self, name, source="mond.vek"):
        path = os.path.join(self.pictures, name)
        shutil.copy(os.path.join(self.source, "examples", source), path)
        return path

    def greys_of_vekconv(self, path):
        """The picture's greys as vekconv writes them (its PGM)."""
        out = os.path.join(self.work, "wanted.pgm")
        subprocess.run([self.vekconv, "-q", "-f", "--to", "pgm", "--", path, out], check=True, timeout=60)
        return self.greys_of(out, env=dict(os.environ))

    def greys_of(self, image, env=None):
        """An image's 8-bit greys as ImageMagick reads them, with its size."""
        size = self.run(["identify", "-format", "%wx%h", image], env=env)
        raw = self.run(["convert", image, "-depth", "8", "gray:-"], env=env)
        if size.returncode != 0 or raw.returncode != 0:
            return None
        return size.stdout.decode(), raw.stdout


def case_convert_identify_montage(ctx):
    problems = Problems()
    for name in ("mond.vek", "bild.vek"):
        path = ctx.picture(name, name)
        wanted = ctx.greys_of_vekconv(path)
        png = os.path.join(ctx.work, name + ".png")
        converted = ctx.run(["convert", name, png])
        if problems.check(converted.returncode == 0, "convert %s: %s" % (name, converted.stderr.decode())):
            problems.check(ctx.greys_of(png) == wanted, "convert %s gives other pixels than vekconv" % name)
        identified = ctx.run(["identify", name])
        problems.check(identified.returncode == 0 and wanted[0] in identified.stdout.decode(),
                       "identify %s: %r" % (name, identified.stdout + identified.stderr))
        problems.check(ctx.greys_of("vek:" + name) == wanted, "vek:%s reads otherwise" % name)
    montage = os.path.join(ctx.work, "montage.png")
    made = ctx.run(["montage", "mond.vek", "bild.vek", "-tile", "2x1", "-geometry", "+0+0", "-background", "black",
                    montage])
    if problems.check(made.returncode == 0, "montage: %s" % made.stderr.decode()):
        size = ctx.greys_of(montage)[0]
        problems.check(size == "448x300", "montage of 280x300 beside 168x120 is %s, not 448x300" % size)
    # Without the delegate ImageMagick knows no VEK pictures at all.
    bare = dict(os.environ, MAGICK_CONFIGURE_PATH=os.path.join(ctx.work, "nothing"))
    problems.check(ctx.run(["identify", "mond.vek"], env=bare).returncode != 0,
                   "ImageMagick reads VEK pictures without the delegate")
    return problems


def case_names_change_nothing(ctx):
    problems = Problems()
    before = set(os.listdir(ctx.pictures))
    wanted = ctx.greys_of_vekconv(ctx.picture("vorbild.vek"))
    for name in HOSTILE_NAMES:
        ctx.picture(name)
        # A name with a hyphen in front is no option to ImageMagick itself
        # behind ./, as for every program.
        given = "./" + name if name.startswith("-") else name
        png = os.path.join(ctx.work, "out.png")
        converted = ctx.run(["convert", given, png])
        if problems.check(converted.returncode == 0, "convert %r: %s" % (name, converted.stderr.decode())):
            problems.check(ctx.greys_of(png) == wanted, "convert %r gives other pixels" % name)
    left = sorted(set(os.listdir(ctx.pictures)) - before - set(HOSTILE_NAMES) - {"vorbild.vek"})
    problems.check(not left, "the names made files: %s" % left)
    problems.check(not os.listdir(ctx.env["MAGICK_TEMPORARY_PATH"]), "temporary files were left behind")
    return problems


def case_bad_files(ctx):
    problems = Problems()
    broken = os.path.join(ctx.pictures, "kaputt.vek")
    with open(broken, "wb") as f:
        f.write(b"kein Bild\r\n" * 50)
    failed = ctx.run(["convert", "kaputt.vek", os.path.join(ctx.work, "kaputt.png")])
    problems.check(failed.returncode != 0 and b"not a VEK file" in failed.stderr,
                   "a file that is no VEK picture: exit %d, %r" % (failed.returncode, failed.stderr))
    # A PNG named .vek is the PNG ImageMagick finds by its content.
    png = os.path.join(ctx.work, "echt.png")
    subprocess.run([ctx.vekconv, "-q", ctx.picture("quelle.vek"), png], check=True, timeout=60)
    shutil.copy(png, os.path.join(ctx.pictures, "verkleidet.vek"))
    identified = ctx.run(["identify", "verkleidet.vek"])
    problems.check(identified.returncode == 0 and b" PNG " in identified.stdout,
                   "a PNG named .vek: %r" % (identified.stdout + identified.stderr))
    # Debian's policy: at most 16,000 pixels high.
    for rows, fits in ((16000, True), (16500, False)):
        with open(os.path.join(ctx.pictures, "hoch.vek"), "wb") as f:
            f.write(b"//vkpic\r\nSOP1\r\n" + (b"@ABCDEFGHIJKLMNO\r\n" * rows))
        result = ctx.run(["identify", "hoch.vek"])
        problems.check((result.returncode == 0) == fits,
                       "a picture of %d rows: exit %d (policy.xml allows 16,000 pixels high)"
                       % (rows, result.returncode))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vekconv", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    for program in ("convert", "identify", "montage"):
        if shutil.which(program) is None:
            print("%s is missing: ImageMagick is needed (scripts/install-packages.sh)" % program, file=sys.stderr)
            return 1
    ctx = Context(args)
    cases = [("convert, identify and montage through the delegate", lambda: case_convert_identify_montage(ctx)),
             ("file names change nothing of the delegate's command", lambda: case_names_change_nothing(ctx)),
             ("bad files, a PNG named .vek, the policy's height", lambda: case_bad_files(ctx))]
    passed, failed, skipped = run_cases(cases)
    if failed:
        print("work directory kept: %s" % ctx.work)
    else:
        shutil.rmtree(ctx.work, ignore_errors=True)
    return 1 if failed or skipped else 0


if __name__ == "__main__":
    sys.exit(main())
