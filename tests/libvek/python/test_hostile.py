# SPDX-License-Identifier: MIT
"""Hostile files and the fuzzers' seeds through the vek module and through
Pillow: each gets the viewer's verdict as the viewer's rules give it,
worked out without libvek (tests/e2e/vekdecode.py), from bytes and from a
file that cannot seek; nothing crashes or hangs."""

import io
import random
import subprocess

import pytest
from PIL import Image, UnidentifiedImageError

import vek
import vekdecode
from conftest import VEKCONV, tree_pictures
from test_module import Unseekable


def random_bytes(seed, count):
    return random.Random(seed).getrandbits(8 * count).to_bytes(count, "little")


def rows(fmt, count, end=b"\r\n"):
    return (bytes((64 + i % 60) for i in range(16 * fmt)) + end) * count


def hostile_files():
    files = {
        "empty": b"",
        "NULs": bytes(1 << 20),
        "random": random_bytes(6, 65536),
        "random behind a format-5 header": b"//vkpic\r\nSOP5\r\n" + random_bytes(7, 65536),
        "a line of 10 MB": b"A" * 10_000_000 + b"\r\n",
        "a row line of 10 MB and rows": b"//vkpic\r\nSOP3\r\n" + b"B" * 10_000_000 + b"\r\n" + rows(3, 20) + b"eop\r\n",
        "200,000 empty rows": b"//vkpic\r\nSOP1\r\n" + b"\r\n" * 200_000,
        "a header and eop": b"//vkpic\r\nSOP2\r\neop\r\n",
        "a bad format": b"//vkpic\r\nSOP0\r\n",
        "a marker and nothing": b"lead\r\n//vkpic\r\n",
    }
    mond = tree_pictures()["examples/mond.vek"]
    for cut in range(0, len(mond), len(mond) // 23):
        files["mond.vek cut at %d" % cut] = mond[:cut]
    unbroken = b"Kopf\r\n//vkpic\r\nSOP5\r\n" + rows(5, 40, b"") + b"\r\neop\r\n"
    for cut in range(0, len(unbroken), 97):
        files["unbroken cut at %d" % cut] = unbroken[:cut]
    for name, data in tree_pictures().items():
        files[name] = data
    return files


def expected(data):
    """What the viewer makes of a file, by its rules: (status, format,
    greys of its rows) for a picture, (status, format, None) otherwise."""
    verdict = vekdecode.read_picture(data)
    if verdict.kind == "not_vek":
        return vek.NOT_VEK_FILE, None, None
    if verdict.kind == "bad_format":
        return vek.BAD_FORMAT, verdict.format, None
    if verdict.kind == "io_error":
        return verdict.io_error, verdict.format, None
    texts = [text for _, text in verdict.rows]
    if texts and texts[-1] == b"eop":
        texts.pop()
    width = 56 * verdict.format
    greys = bytearray()
    for text in texts:
        if len(text) != 16 * verdict.format:
            greys += bytes(width)
            continue
        for i in range(0, len(text), 2):
            greys += bytes(85 * level for level in vekdecode.pair_levels(text[i], text[i + 1]))
    return 0, verdict.format, bytes(greys)


FILES = hostile_files()


@pytest.mark.parametrize("name", list(FILES))
def test_the_module_gives_the_viewers_verdict(name):
    data = FILES[name]
    status, fmt, greys = expected(data)
    for source in (data, io.BufferedReader(Unseekable(data, piece=4093))):
        if greys is None:
            with pytest.raises(vek.VekError) as caught:
                vek.Picture(source, name="bild")
            assert caught.value.status == status
            assert caught.value.message
            continue
        with vek.Picture(source) as picture:
            assert picture.format == fmt
            assert picture.read_rows(picture.rows) == greys


@pytest.mark.parametrize("name", list(FILES))
def test_pillow_gives_the_viewers_verdict(name):
    data = FILES[name]
    status, fmt, greys = expected(data)
    if greys:
        with Image.open(io.BytesIO(data)) as image:
            assert image.info["vek_format"] == fmt
            assert image.tobytes() == greys
        return
    marked = vek.sniff(data[:vek.SNIFF_BYTES], complete=len(data) <= vek.SNIFF_BYTES) != vek.SNIFF_NONE
    with pytest.raises(vek.VekError if marked else UnidentifiedImageError) as caught:
        Image.open(io.BytesIO(data))
    if marked and greys is None:
        assert caught.value.status == status


def test_a_png_named_vek_opens_as_the_png_it_is(tmp_path):
    picture = tmp_path / "bild.vek"
    picture.write_bytes(tree_pictures()["examples/bild.vek"])
    png = tmp_path / "bild.png"
    subprocess.run([VEKCONV, "-q", str(picture), str(png)], check=True, timeout=60)
    disguised = tmp_path / "png.vek"
    disguised.write_bytes(png.read_bytes())
    with Image.open(disguised) as image:
        assert image.format == "PNG"
    with pytest.raises(vek.VekError) as caught:
        vek.Picture(disguised.read_bytes(), name=str(disguised))
    assert caught.value.status == vek.NOT_VEK_FILE
