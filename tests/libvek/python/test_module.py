# SPDX-License-Identifier: MIT
"""The vek module: pictures from bytes and from file objects of every kind
read as vekconv converts them, the facts, the rows as greys and levels,
the viewer's verdict as VekError, limits, and failures of a file object."""

import io

import pytest

import vek
from conftest import vekconv_greys


class Unseekable(io.RawIOBase):
    """A pipe's file object: it reads, in short reads, and cannot seek."""

    def __init__(self, data, piece=7):
        self.data, self.at, self.piece = data, 0, piece

    def readable(self):
        return True

    def readinto(self, buffer):
        n = min(len(buffer), self.piece, len(self.data) - self.at)
        buffer[:n] = self.data[self.at:self.at + n]
        self.at += n
        return n


def sources(data, path):
    """The same picture by every way the module takes one."""
    return {
        "bytes": lambda: data,
        "bytearray": lambda: bytearray(data),
        "memoryview": lambda: memoryview(data),
        "file": lambda: open(path, "rb"),
        "BytesIO": lambda: io.BytesIO(data),
        "unseekable": lambda: Unseekable(data),
        "buffered unseekable": lambda: io.BufferedReader(Unseekable(data, piece=4096)),
    }


def test_pictures_read_as_vekconv_converts_them_from_every_source(pictures, tmp_path):
    for name, data in pictures.items():
        path = tmp_path / "bild.vek"
        path.write_bytes(data)
        width, height, greys = vekconv_greys(data)
        for way, source in sources(data, path).items():
            given = source()
            with vek.Picture(given) as picture:
                assert (picture.width, picture.rows) == (width, height), (name, way)
                assert picture.read_rows(height) == greys, (name, way)
                assert picture.next_row == height
                assert picture.read_rows(5) == b""
                assert picture.wrong_rows is not None
            if hasattr(given, "close"):
                given.close()


def test_facts_of_a_picture():
    data = (b"erste\r\nzweite\r\n//vkpic\r\nsop$5\r\n" + bytes(range(64, 144)) * 3 + b"\r\neop\r\n")
    with vek.Picture(data) as picture:
        assert (picture.format, picture.width, picture.rows) == (5, 280, 5)
        assert picture.unbroken and picture.terminated
        assert (picture.leading_lines, picture.leading_size) == (2, 15)
        assert picture.leading() == b"erste\r\nzweite\r\n"
        assert picture.leading(3) == b"ers"
        assert picture.wrong_rows is None
        greys = picture.read_rows(5)
        assert picture.wrong_rows == 2
        picture.rewind()
        levels = picture.read_rows(5, levels=True)
        assert bytes(85 * level for level in levels) == greys
        assert set(levels) <= {0, 1, 2, 3}
        # Into a buffer of the caller's, rows a stride apart.
        buffer = bytearray(b"#" * (300 * 4 + 280))
        picture.read_into(buffer, stride=300)
        for y in range(5):
            assert buffer[y * 300:y * 300 + 280] == greys[y * 280:(y + 1) * 280]
        assert buffer[280:300] == b"#" * 20
        with pytest.raises(ValueError):
            picture.read_into(bytearray(100))


VERDICTS = [
    # file, name, status, the viewer's line
    (b"lead\r\nSOP1\r\n", "bild", vek.NOT_VEK_FILE, "BILD.VEK ist kein gültiges VEK-File !"),
    (b"", "archiv/Bär.vek", vek.NOT_VEK_FILE, "ARCHIV/BäR.VEK ist kein gültiges VEK-File !"),
    (b"//vkpic\r\nSOP7\r\n", "bild", vek.BAD_FORMAT, "Ungültiges VEK-Format: sop7 !"),
    (b"//vkpic\r\nsop-3\r\n", None, vek.BAD_FORMAT, "Ungültiges VEK-Format: sop-3 !"),
]


@pytest.mark.parametrize("data,name,status,line", VERDICTS)
def test_a_bad_picture_raises_the_viewers_verdict(data, name, status, line):
    for source in (data, io.BytesIO(data)):
        with pytest.raises(vek.VekError) as caught:
            vek.Picture(source, name=name)
        error = caught.value
        assert isinstance(error, OSError)
        assert error.status == status
        assert error.message == line
        assert error.message_cp437 == line.encode("cp437")
        assert error.explanation and error.explanation in str(error)
        assert str(error).startswith(line)


def test_limits_refuse_a_picture_before_its_rows_are_read():
    data = b"//vkpic\r\nSOP1\r\n" + (b"@" * 16 + b"\r\n") * 100
    assert vek.Picture(data, max_rows=100).rows == 100
    for limits in ({"max_rows": 99}, {"max_pixels": 56 * 99}, {"max_bytes": len(data) - 1}):
        with pytest.raises(vek.VekError) as caught:
            vek.Picture(io.BufferedReader(Unseekable(data)), **limits)
        assert caught.value.status == vek.ERROR_LIMIT and caught.value.message == ""
        assert "limit" in str(caught.value)


class Failing(io.RawIOBase):
    """A file that fails after some bytes: with an OSError of a number, or
    with another exception."""

    def __init__(self, data, at, error):
        self.data, self.at, self.fail_at, self.error = data, 0, at, error

    def readable(self):
        return True

    def seekable(self):
        return True

    def seek(self, offset, whence=0):
        self.at = [offset, self.at + offset, len(self.data) + offset][whence]
        return self.at

    def readinto(self, buffer):
        if self.at >= self.fail_at:
            raise self.error
        n = min(len(buffer), self.fail_at - self.at, len(self.data) - self.at)
        buffer[:n] = self.data[self.at:self.at + n]
        self.at += n
        return n


def test_a_file_objects_failure_comes_through_as_it_is(pictures):
    data = pictures["examples/mond.vek"]
    for error in (OSError(5, "Input/output error"), KeyboardInterrupt(), ValueError("kaputt")):
        with pytest.raises(type(error)) as caught:
            vek.Picture(Failing(data, 5000, error))
        assert caught.value is error
    # Failing only when the rows are read again.
    failing = Failing(data, len(data) + 1, ValueError("spaeter"))
    picture = vek.Picture(failing)
    failing.fail_at = 5000
    with pytest.raises(ValueError):
        picture.read_rows(picture.rows)


class OldStyle:
    """A file object of the old kind: its seek answers None, its reads
    keep the buffers they were given."""

    def __init__(self, data):
        self.file, self.kept = io.BytesIO(data), []

    def seekable(self):
        return True

    def seek(self, offset, whence=0):
        self.file.seek(offset, whence)

    def tell(self):
        return self.file.tell()

    def readinto(self, buffer):
        self.kept.append(buffer)
        return self.file.readinto(buffer)


def test_file_objects_of_the_old_kind(pictures):
    data = pictures["examples/bild.vek"]
    old = OldStyle(b"Vorspann" + data)
    old.seek(8)
    with vek.Picture(old) as picture:
        assert picture.read_rows(picture.rows) == vekconv_greys(data)[2]
    # The buffers it kept are libvek's no longer.
    with pytest.raises(ValueError):
        bytes(old.kept[0])


def test_sniff_tells_a_picture_by_its_first_bytes(pictures):
    for data in pictures.values():
        assert vek.sniff(data[:vek.SNIFF_BYTES], complete=len(data) <= vek.SNIFF_BYTES) == vek.SNIFF_PICTURE
    assert vek.sniff(b"\x89PNG\r\n\x1a\n") == vek.SNIFF_NONE
    assert vek.sniff(b"Kopf\r\n//vk") == vek.SNIFF_MORE
    assert vek.sniff(b"//vkpic\r\nPOS\r\n") == vek.SNIFF_MARKER
    assert vek.LIBVEK_VERSION == "1.0.0"


def test_a_closed_picture_says_so():
    picture = vek.Picture(b"//vkpic\r\nSOP1\r\n")
    picture.close()
    with pytest.raises(ValueError):
        picture.read_rows()
    with pytest.raises(ValueError):
        picture.rows  # noqa: B018


def test_many_threads_read_pictures_at_once(pictures):
    import threading
    expected = {name: vekconv_greys(data)[2] for name, data in pictures.items()}
    wrong = []

    def read(name, data):
        for _ in range(20):
            with vek.Picture(data) as picture:
                if picture.read_rows(picture.rows) != expected[name]:
                    wrong.append(name)

    threads = [threading.Thread(target=read, args=item) for item in list(pictures.items()) * 2]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert wrong == []
