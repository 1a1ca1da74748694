# SPDX-License-Identifier: MIT
"""What the vek module's tests share: the tree's pictures, vekconv's pixels
of a picture (its PGM, read here without Pillow), and the viewer's rules
worked out without libvek (tests/e2e/vekdecode.py).

Run by ctest (vek_python) as
    VEKCONV=build/vekconv/vekconv VEKSHOW_SOURCE=. PYTHONPATH=build/python \\
        /usr/bin/python3 -m pytest tests/libvek/python
"""

import glob
import os
import subprocess
import sys
import tempfile

import pytest

SOURCE = os.environ.get("VEKSHOW_SOURCE", os.path.join(os.path.dirname(__file__), "..", "..", ".."))
VEKCONV = os.environ.get("VEKCONV", os.path.join(SOURCE, "build", "vekconv", "vekconv"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))

import vekdecode  # noqa: E402


def tree_pictures():
    """The shipped pictures and the fuzzers' seeds, by name."""
    paths = sorted(glob.glob(os.path.join(SOURCE, "examples", "*.vek")) +
                   glob.glob(os.path.join(SOURCE, "fuzz", "seeds", "*.vek")))
    assert len(paths) >= 5, "the tree's pictures are missing under %s" % SOURCE
    return {os.path.relpath(p, SOURCE): open(p, "rb").read() for p in paths}


def read_pgm(data):
    """Width, height and the grey bytes of a binary PGM as vekconv writes it."""
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] == b"P5" and fields[3] == b"255"
    return int(fields[1]), int(fields[2]), data[at + 1:]


def vekconv_greys(picture):
    """The picture as the built vekconv converts it: (width, height, greys),
    or None when vekconv refuses it."""
    with tempfile.TemporaryDirectory() as work:
        source, target = os.path.join(work, "bild.vek"), os.path.join(work, "bild.pgm")
        with open(source, "wb") as f:
            f.write(picture)
        result = subprocess.run([VEKCONV, "-q", "--to", "pgm", source, target], capture_output=True, timeout=120)
        if result.returncode != 0:
            return None
        with open(target, "rb") as f:
            return read_pgm(f.read())


@pytest.fixture(scope="session")
def pictures():
    return tree_pictures()
