# SPDX-License-Identifier: MIT
"""The Pillow plug-in inside Debian's real Pillow: Image.open on a VEK
picture after `import vek` (by path and by file object), mode "L", the
size, `info`, vekconv's pixels; Pillow's own MAX_IMAGE_PIXELS guard; a bad
picture's VekError with the viewer's message; and other formats' files,
named .vek or not, left to their own plug-ins."""

import io
import subprocess
import warnings

import pytest
from PIL import Image, UnidentifiedImageError

import vek
import vek.pillow
from conftest import VEKCONV, vekconv_greys


def test_opens_the_trees_pictures_as_vekconv_converts_them(pictures, tmp_path):
    for name, data in pictures.items():
        width, height, greys = vekconv_greys(data)
        path = tmp_path / "bild.vek"
        path.write_bytes(data)
        for source in (str(path), path, io.BytesIO(data)):
            with Image.open(source) as image:
                assert (image.format, image.mode, image.size) == ("VEK", "L", (width, height)), name
                assert image.get_format_mimetype() == "image/x-vek"
                assert image.tobytes() == greys, name


def test_info_holds_the_format_and_the_leading_lines(pictures):
    data = b"Mein Bild\r\nvom Mond\r\n//vkpic\r\nSOP$5\r\n" + bytes(range(64, 144)) * 2
    with Image.open(io.BytesIO(data)) as image:
        assert image.info["vek_format"] == 5
        assert image.info["vek_leading"] == b"Mein Bild\r\nvom Mond\r\n"
        assert image.info["vek_leading_size"] == 21
        assert image.info["vek_unbroken"] is True
    with Image.open(io.BytesIO(pictures["examples/bild.vek"])) as image:
        assert image.info["vek_format"] == 3 and image.info["vek_unbroken"] is False


def test_the_picture_is_read_when_loaded_and_converts_as_any_image(pictures, tmp_path):
    data = pictures["examples/mond.vek"]
    path = tmp_path / "mond.vek"
    path.write_bytes(data)
    image = Image.open(path)
    png = tmp_path / "mond.png"
    image.convert("RGB").save(png)
    with Image.open(png) as again:
        assert again.convert("L").tobytes() == vekconv_greys(data)[2]
    thumb = Image.open(path)
    thumb.thumbnail((64, 64))
    assert max(thumb.size) == 64


def tall_picture(rows):
    return b"//vkpic\r\nSOP5\r\n" + (bytes(range(64, 144)) + b"\r\n") * rows + b"eop\r\n"


def test_pillows_own_guard_against_too_many_pixels(monkeypatch):
    data = tall_picture(100)  # 28,000 pixels
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 20_000)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        Image.open(io.BytesIO(data))
    assert any(issubclass(w.category, Image.DecompressionBombWarning) for w in caught)
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 10_000)
    with pytest.raises(Image.DecompressionBombError):
        Image.open(io.BytesIO(data))


BAD = [
    (b"//vkpic\r\nSOP9\r\n", 3, "Ungültiges VEK-Format: sop9 !"),
    (b"Kopf\r\n//vkpic\r\nnicht SOP\r\n", 2, "KAPUTT.VEK ist kein gültiges VEK-File !"),
    (b"//vkpic\r\n", 2, "KAPUTT.VEK ist kein gültiges VEK-File !"),
]


@pytest.mark.parametrize("data,status,line", BAD)
def test_a_bad_picture_raises_the_viewers_message(data, status, line, tmp_path):
    path = tmp_path / "kaputt.vek"
    path.write_bytes(data)
    with pytest.raises(vek.VekError) as caught:
        Image.open(str(path))
    assert caught.value.status == status
    assert caught.value.message == line.replace("KAPUTT.VEK", str(path).upper())
    assert caught.value.message in str(caught.value)


def test_a_picture_without_rows_is_refused_with_its_reason():
    with pytest.raises(vek.VekError) as caught:
        Image.open(io.BytesIO(b"//vkpic\r\nSOP2\r\neop\r\n"))
    assert "no rows" in str(caught.value)


def other_formats(tmp_path, pictures):
    """Files of other formats, each under a name ending in .vek."""
    mond = tmp_path / "mond.vek"
    mond.write_bytes(pictures["examples/mond.vek"])
    subprocess.run([VEKCONV, "-q", str(mond), str(tmp_path / "mond.png")], check=True, timeout=60)
    image = Image.open(tmp_path / "mond.png")
    made = {"PNG": (tmp_path / "mond.png").read_bytes()}
    for kind in ("TIFF", "BMP", "GIF", "PPM"):
        out = io.BytesIO()
        image.save(out, kind)
        made[kind] = out.getvalue()
    return made


def test_other_formats_go_to_their_own_plug_ins(tmp_path, pictures):
    for kind, data in other_formats(tmp_path, pictures).items():
        path = tmp_path / ("anders-%s.vek" % kind)
        path.write_bytes(data)
        with Image.open(path) as image:
            assert image.format == kind
    text = tmp_path / "text.vek"
    text.write_bytes(b"Nur ein Text\r\nohne Markierung\r\n" * 10)
    with pytest.raises(UnidentifiedImageError):
        Image.open(text)


def test_registering_again_changes_nothing():
    assert vek.register() is True
    assert Image.registered_extensions()[".vek"] == "VEK"
    assert list(Image.ID).count("VEK") == 1
    assert Image.MIME["VEK"] == "image/x-vek"
    assert vek.pillow.VekImageFile.format == "VEK"
