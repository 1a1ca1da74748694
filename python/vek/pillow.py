# SPDX-License-Identifier: MIT
"""The Pillow plug-in for VEK pictures: Image.open gives mode "L", the
picture's width and rows, its pixels as vekconv's PNG has them (0, 85,
170, 255), and in `info` the format number ("vek_format"), the leading
lines before the marker line ("vek_leading", bytes, at most LEADING_KEPT of
them; "vek_leading_size" tells how many there are) and whether the rows
are unbroken ("vek_unbroken").

A file is taken by its content (the marker line, also behind leading
lines, in the first SNIFF_BYTES bytes): another format's file goes on to
the next plug-in. A file the viewer would not show raises VekError with
the viewer's message, as do pictures over Pillow's MAX_IMAGE_PIXELS guard
by Pillow's own error.
"""

from PIL import Image, ImageFile

from vek._vek import SNIFF_BYTES, SNIFF_MORE, SNIFF_NONE, Picture, VekError, sniff

FORMAT = "VEK"
LEADING_KEPT = 1 << 20
# Rows go into the image a band at a time, about this many bytes each.
BAND_BYTES = 1 << 18


class _NoRows(VekError):
    """A picture of no rows (a header and "eop"): the viewer shows an empty
    screen, but Pillow holds no image of height 0."""

    status = 0
    message = ""
    message_cp437 = b""
    explanation = "the picture has no rows, and an image of height 0 cannot be made"

    def __init__(self):
        super().__init__(self.explanation)


def _name_of(image):
    name = image.filename if isinstance(image.filename, str) and image.filename else getattr(image.fp, "name", None)
    return name if isinstance(name, str) else None


class VekImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "VEK picture"

    def _open(self):
        start = self.fp.tell()
        head = self.fp.read(SNIFF_BYTES)
        answer = sniff(head, complete=len(head) < SNIFF_BYTES)
        if answer in (SNIFF_NONE, SNIFF_MORE):
            raise SyntaxError("not a VEK picture")
        self.fp.seek(start)
        # Opening counts the rows (the height is written nowhere); the rows
        # are read again by load.
        self._picture = Picture(self.fp, name=_name_of(self))
        picture = self._picture
        if picture.rows == 0:
            raise _NoRows()
        self._size = (picture.width, picture.rows)
        if isinstance(getattr(Image.Image, "mode", None), property):
            self._mode = "L"
        else:  # Pillow before 10.1 keeps the mode as an attribute
            self.mode = "L"
        self.info["vek_format"] = picture.format
        self.info["vek_leading"] = picture.leading(LEADING_KEPT)
        self.info["vek_leading_size"] = picture.leading_size
        self.info["vek_unbroken"] = picture.unbroken
        self.tile = [(FORMAT, (0, 0) + self._size, 0, (picture,))]

    def load_end(self):
        # The rows are in the image: the picture's buffers go.
        self._picture.close()


class VekDecoder(ImageFile.PyDecoder):
    """Reads the picture's rows into the image, a band of rows at a time."""

    _pulls_fd = True

    def decode(self, buffer):
        picture = self.args[0]
        width, height = self.state.xsize, self.state.ysize
        picture.rewind()
        raw = Image._getdecoder(self.mode, "raw", ("L", 0, 1))
        raw.setimage(self.im, self.state.extents())
        band = max(1, BAND_BYTES // max(width, 1))
        for _ in range(0, height, band):
            raw.decode(picture.read_rows(band))
        return -1, 0


def _accept(prefix):
    # The marker may follow leading lines of any content: only the first
    # kibibytes tell, and _open looks at them.
    return True


def register():
    if FORMAT in Image.OPEN:
        return
    Image.register_open(FORMAT, VekImageFile, _accept)
    Image.register_decoder(FORMAT, VekDecoder)
    Image.register_extension(FORMAT, ".vek")
    Image.register_mime(FORMAT, "image/x-vek")
