"""The screen a VEK picture should leave, worked out without the viewer.

Reads a VEK file by the viewer's rules (marker line, header line, rows on
lines or, for format 5, unbroken 80-byte chunks), paints the rows and the
caption into a 640-pixel-wide colour-index screen and turns it into RGB.

Run on its own it renders a VEK file to PNG for a look at it:

    python3 vekdecode.py PICTURE.vek OUT.png [--caption NAME] [--scale N]
"""

import argparse
import gzip
import struct
import zlib

CR, LF, CTRL_Z = 13, 10, 26
SCREEN_WIDTH = 640
MARKER = b"//vkpic"
TERMINATOR = b"eop"
MAX_TEXT = 255
CHUNK = 80
READ_PAST_END = 100

# Grey levels 1..3 as colour indices; level 0 is never drawn.
LEVEL_COLOUR = {1: 8, 2: 7, 3: 15}
CAPTION_COLOUR = 15

EGA_PALETTE = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]


class Verdict:
    """How reading the file ends: shown, not_vek (exit 2), bad_format
    (exit 3, with the format number) or io_error (with its number)."""

    def __init__(self, kind, fmt=0, rows=None, io_error=0, unbroken=False):
        self.kind = kind
        self.format = fmt
        self.rows = rows if rows is not None else []  # (y, text) of every row text
        self.io_error = io_error
        self.unbroken = unbroken

    def __repr__(self):
        return "Verdict(%s, format=%d, rows=%d, io=%d, unbroken=%s)" % (
            self.kind, self.format, len(self.rows), self.io_error, self.unbroken)


class IoFailure(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


class TextFile:
    """The picture read as text: lines end at CR (one LF behind it goes
    with it), Ctrl-Z ends the data."""

    def __init__(self, data):
        stop = data.find(bytes([CTRL_Z]))
        self.data = data if stop < 0 else data[:stop]
        self.pos = 0

    def at_end(self):
        return self.pos >= len(self.data)

    def read_line(self):
        end = self.data.find(bytes([CR]), self.pos)
        if end < 0:
            line = self.data[self.pos:]
            self.pos = len(self.data)
        else:
            line = self.data[self.pos:end]
            self.pos = end + 1
            if self.pos < len(self.data) and self.data[self.pos] == LF:
                self.pos += 1
        return line[:MAX_TEXT]


class ByteFile:
    """The picture read byte by byte; a read at the end fails with 100,
    which stays pending until the next tested operation."""

    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.byte = 0
        self.pending = 0

    def at_end(self):
        return self.pos >= len(self.data)

    def read(self):
        if self.pos >= len(self.data):
            self.pending = READ_PAST_END
        else:
            self.byte = self.data[self.pos]
            self.pos += 1
        return self.byte

    def check(self):
        if self.pending:
            raise IoFailure(self.pending)

    def skip_line(self):
        b = self.read()
        while b not in (CR, LF) and not self.at_end():
            b = self.read()
        b = self.read()
        while b in (CR, LF) and not self.at_end():
            b = self.read()
        self.pos -= 1

    def read_chunk(self):
        text = bytearray()
        count = 0
        while True:
            b = self.read()
            self.check()
            count += 1
            if b not in (CR, LF):
                text.append(b)
            if count == CHUNK:
                break
            if self.at_end() or b in (CR, LF):
                break
        return bytes(text)


def parse_format_number(text):
    """The header's number: (ok, signed 32-bit value)."""
    i = 0
    while i < len(text) and text[i] == 32:
        i += 1
    negative = False
    if i < len(text) and text[i] in b"+-":
        negative = text[i] == ord("-")
        i += 1
    digits = text[i:]
    if digits[:1] == b"$":
        digits = digits[1:]
        if not digits or any(c not in b"0123456789abcdefABCDEF" for c in digits):
            return False, 0
        value = int(digits, 16)
        if value > 0xFFFFFFFF:
            return False, 0
        if value >= 0x80000000:
            value -= 1 << 32
        if negative:
            value = -value
        value = ((value + (1 << 31)) % (1 << 32)) - (1 << 31)
        return True, value
    if not digits or any(c not in b"0123456789" for c in digits):
        return False, 0
    value = int(digits)
    if negative:
        value = -value
    if value < -(1 << 31) or value > (1 << 31) - 1:
        return False, 0
    return True, value


def low16_signed(value):
    value &= 0xFFFF
    return value - 0x10000 if value >= 0x8000 else value


def upcase(text):
    return bytes(c - 32 if 97 <= c <= 122 else c for c in text)


def read_picture(data):
    """Reads a VEK file's bytes the way the viewer does."""
    text = TextFile(data)
    while True:
        line = text.read_line()
        if line == MARKER or text.at_end():
            break
    if text.at_end():
        return Verdict("not_vek")
    header_start = text.pos
    header = text.read_line()
    if upcase(header[:3]) != b"SOP":
        return Verdict("not_vek")
    ok, value = parse_format_number(header[3:])
    fmt = low16_signed(value) if ok else 0
    if fmt < 1 or fmt > 5:
        return Verdict("bad_format", fmt)

    rows = []
    y = 0
    if fmt == 5:
        after_header = text.pos
        probe = text.read_line()
        if len(probe) > CHUNK:
            # The byte reader starts at the header line and skips it with
            # the line breaks behind it: the first chunk is the first row byte.
            raw = ByteFile(data)
            raw.pos = header_start
            raw.skip_line()
            try:
                while True:
                    chunk = raw.read_chunk()
                    rows.append((y, chunk))
                    y += 1
                    if chunk == TERMINATOR or raw.at_end():
                        break
            except IoFailure as failure:
                return Verdict("io_error", fmt, rows, failure.code, unbroken=True)
            return Verdict("shown", fmt, rows, unbroken=True)
        text.pos = after_header
    while True:
        line = text.read_line()
        rows.append((y, line))
        y += 1
        if line == TERMINATOR or text.at_end():
            break
    return Verdict("shown", fmt, rows)


def pair_levels(c1, c2):
    value = (c1 & 0x7F) | ((c2 & 0x7F) << 7)
    return [(value >> (2 * k)) & 3 for k in range(7)]


class Screen:
    """A colour-index screen of 640 x height pixels, all black at first."""

    def __init__(self, height=480):
        self.width = SCREEN_WIDTH
        self.height = height
        self.pixels = bytearray(self.width * height)

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y * self.width + x] = colour

    def at(self, x, y):
        return self.pixels[y * self.width + x]

    def paint_rows(self, verdict):
        n = verdict.format
        for y, row in verdict.rows:
            if len(row) != 16 * n or not 0 <= y < self.height:
                continue
            x = 0
            for i in range(0, len(row), 2):
                for level in pair_levels(row[i], row[i + 1]):
                    if level:
                        self.put(x, y, LEVEL_COLOUR[level])
                    x += 1

    def draw_caption(self, name, font):
        x0 = (self.width - 1) // 2 - 4 * len(name)
        y0 = self.height - 1 - 10
        if x0 < 0:
            return
        for i, code in enumerate(name):
            cx = x0 + 8 * i
            if cx + 7 > self.width - 1 or y0 < 0 or y0 + 7 > self.height - 1:
                continue
            for row in range(8):
                bits = font[code][row]
                for col in range(8):
                    if bits & (0x80 >> col):
                        self.put(cx + col, y0 + row, CAPTION_COLOUR)

    def rgb(self, scale=1):
        """RGB bytes of the screen, each pixel scale x scale."""
        out = bytearray()
        for y in range(self.height):
            line = bytearray()
            for x in range(self.width):
                line += bytes(EGA_PALETTE[self.pixels[y * self.width + x]]) * scale
            out += bytes(line) * scale
        return bytes(out)


def read_psf1(path):
    data = gzip.open(path).read()
    if data[:2] != b"\x36\x04":
        raise ValueError("%s is not a PSF1 font" % path)
    height = data[3]
    if height != 8:
        raise ValueError("%s is not an 8x8 font" % path)
    return [data[4 + 8 * c: 12 + 8 * c] for c in range(256)]


def load_font(font_dir="/usr/share/consolefonts"):
    """The viewer's 8x8 code page 437 font: cp865's glyphs, with the three
    places where cp865 differs from cp437 taken from the Latin-1 font."""
    font = read_psf1(font_dir + "/cp865-8x8.psf.gz")
    latin1 = read_psf1(font_dir + "/iso01.f08.psf.gz")
    for cp437, iso in ((155, 0xA2), (157, 0xA5), (175, 0xBB)):
        font[cp437] = latin1[iso]
    return font


def resolve_picture_name(name):
    """Upper-cased, with ".VEK" when the last component (behind the last
    backslash or slash) shows no dot."""
    name = upcase(name)[:MAX_TEXT]
    p = max(name.rfind(b"\\"), name.rfind(b"/")) + 1
    window = name[p:]
    if b"." not in window:
        name = (name + b".VEK")[:MAX_TEXT]
    return name


def expected_screen(data, caption, font, height=480):
    """The screen after a normal run, or None when the file does not get
    that far."""
    verdict = read_picture(data)
    if verdict.kind != "shown":
        return verdict, None
    screen = Screen(height)
    screen.paint_rows(verdict)
    screen.draw_caption(caption, font)
    return verdict, screen


def write_png(path, width, height, rgb):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = bytearray()
    stride = 3 * width
    for y in range(height):
        raw.append(0)
        raw += rgb[y * stride:(y + 1) * stride]
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 6)))
        f.write(chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description="Render a VEK picture as the viewer's screen.")
    parser.add_argument("picture")
    parser.add_argument("png")
    parser.add_argument("--caption", help="name as given to the viewer (default: the file's name)")
    parser.add_argument("--scale", type=int, default=1)
    parser.add_argument("--height", type=int, default=480, choices=(200, 350, 480))
    args = parser.parse_args()
    with open(args.picture, "rb") as f:
        data = f.read()
    given = args.caption if args.caption is not None else args.picture.rsplit("/", 1)[-1]
    caption = resolve_picture_name(given.encode("latin-1"))
    verdict, screen = expected_screen(data, caption, load_font(), args.height)
    print(verdict)
    if screen is None:
        raise SystemExit(1)
    write_png(args.png, screen.width * args.scale, screen.height * args.scale, screen.rgb(args.scale))


if __name__ == "__main__":
    main()
