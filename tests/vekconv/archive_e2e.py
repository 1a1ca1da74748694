#!/usr/bin/env python3
"""End-to-end tests of the built vekconv on a generated archive of 2,000
pictures, as people keep them: folders and ZIP files of the day (one in
another), an LHA file, names of code page 437 and of UTF-8, damaged files
and duplicates. Four things on it:

  - the report of every file (--report, CSV and JSON): each record against
    the picture as this script made it and reads it (vekdecode.py), the
    duplicates, the summary line, and the viewer's own exit codes and
    lines (the built vekshow run on a sample of the files, on an Xvfb
    display and a pseudo-terminal);
  - nothing lost: VEK -> PNG -> VEK -> PNG gives the same PNG, byte for
    byte, and VEK pictures of the same pixels, leading lines, format and
    form of the rows, over the archive and the fuzzers' seeds;
  - the contact sheet's cells against vekconv's thumbnails (PNG and PDF);
  - a ZIP's outputs and report against those of the same files unpacked,
    and hostile archives refused one line each, nothing written outside -o.

    archive_e2e.py --vekconv build/vekconv/vekconv --vekshow build/vekshow
                   --pngtool build/tests/vekconv/vekconv_pngtool --source .
                   [--only REGEX] [--keep]
"""

import argparse
import csv
import hashlib
import io
import json
import math
import os
import pty
import random
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import vekdecode  # noqa: E402
from cases import Missing, Problems, run_cases  # noqa: E402
from terminal import TerminalRun  # noqa: E402
from xsession import XSession, why_no_x_server  # noqa: E402

PICTURES = 2000
NOT_VEK = " ist kein gültiges VEK-File !"
COLUMNS = ["file", "shown", "exit_code", "message", "explanation", "format", "width", "rows", "row_form",
           "wrong_length_rows", "leading_lines", "size", "modified", "sha256", "duplicate_group", "duplicate_of",
           "output", "failure"]


# ---------------------------------------------------------------- pictures

def row_text(levels, rnd):
    """The characters of a row of levels; bit 7, which the reader ignores,
    set where it must be and now and then where it need not be."""
    out = bytearray()
    for i in range(0, len(levels), 7):
        value = sum(levels[i + k] << (2 * k) for k in range(7))
        for part in (value & 0x7F, value >> 7):
            if part < 32 or part == 127 or rnd.random() < 0.1:
                part |= 0x80
            out.append(part)
    return bytes(out)


LEADING_LINES = [b"Bild von J\x81rgen", b"(c) 1993 Diskettenclub", b"\xc9\xcd\xcd\xcd\xbb Titel \xc8\xcd\xbc",
                 b"Datei: MOND.VEK", b"", b"eine Zeile\nmit LF darin", b"VEK picture written by vekconv",
                 b"Gr\xe1\xe1e aus K\x94ln"]


def leading_of(rnd, count):
    return b"".join(rnd.choice(LEADING_LINES) + rnd.choice([b"\r\n", b"\r\n", b"\r"]) for _ in range(count))


class Picture:
    """A VEK picture as made here: its levels, and the file around them."""

    def __init__(self, rnd, fmt=None, levels=None):
        self.format = fmt or rnd.randint(1, 5)
        width = 56 * self.format
        if levels is None:
            levels = []
            for _ in range(rnd.randint(1, 14)):
                base = rnd.randint(0, 3)
                levels.append([base if rnd.random() < 0.6 else rnd.randint(0, 3) for _ in range(width)])
        self.levels = levels
        self.lines = [("row", r) for r in levels]
        self.unbroken = self.format == 5 and len(levels) >= 2 and rnd.random() < 0.4
        if not self.unbroken and rnd.random() < 0.15:
            # A row of a wrong length: drawn as nothing, a black row.
            self.lines.insert(rnd.randint(0, len(self.lines)), ("wrong", None))
        self.leading_count = rnd.choice([0, 1, 1, 1, 2, 3])
        self.leading = leading_of(rnd, self.leading_count)
        self.line_end = rnd.choice([b"\r\n", b"\r\n", b"\r"])
        self.eop = rnd.random() < 0.8
        self.header = rnd.choice([b"SOP%d", b"SOP%d", b"sop%d", b"SOP %d"]) % self.format

    def bytes(self, rnd):
        le = self.line_end
        data = self.leading + b"//vkpic" + le + self.header + le
        if self.unbroken:
            data += b"".join(row_text(r, rnd) for _, r in self.lines)
            return data + (b"eop\r\n" if self.eop else b"")
        for kind, r in self.lines:
            data += (row_text(r, rnd) if kind == "row" else b"kurz") + le
        return data + (b"eop" + le if self.eop else b"")

    def pixel_rows(self):
        width = 56 * self.format
        return [r if kind == "row" else [0] * width for kind, r in self.lines]

    def sha256(self):
        return hashlib.sha256(b"".join(bytes(r) for r in self.pixel_rows())).hexdigest()


def damaged(rnd):
    """A file the viewer refuses, and its exit code."""
    kind = rnd.randint(0, 6)
    if kind == 0:
        return b"Dies ist kein Bild.\r\n", 2
    if kind == 1:
        return b"\x89PNG\r\n\x1a\n" + bytes(rnd.randint(0, 255) for _ in range(40)), 2
    if kind == 2:
        return b"", 2
    if kind == 3:
        return leading_of(rnd, 1) + b"//vkpic\r\n", 2
    if kind == 4:
        return b"//vkpic\r\nXYZ1\r\n" + b"a" * 16 + b"\r\n", 2
    fmt = rnd.choice([0, 6, 7, -2, 99])
    return b"//vkpic\r\n" + rnd.choice([b"SOP%d", b"sop%d"]) % fmt + b"\r\n", 3


class Entry:
    """A file of the archive: where it stands (a path, or a member), its
    bytes and what the viewer makes of it."""

    def __init__(self, data, picture=None, code=0, mtime=0):
        self.data = data
        self.picture = picture
        self.code = code  # the viewer's exit code
        self.mtime = mtime
        self.file = None  # as vekconv names it in its report
        self.viewer = None  # the name the viewer is given for it
        self.twin = None  # a path where the same file stands unpacked
        self.keeps_time = True


NAMES = ["mond", "haus", "baum", "katze", "auto", "stern", "b\u00e4r", "k\u00f6ln", "s\u00fcd", "gr\u00fc\u00df",
         "\u0417\u0438\u043c\u0430", "preis \u20ac", "m\u00fcnchen 1990", "ALT", "NEU", "x-y_z"]


def make_entries(rnd, count, share_with):
    """`count` files: pictures, some of them made again from pictures made
    before (the same pixels in another file), and damaged ones."""
    entries = []
    for _ in range(count):
        mtime = rnd.randint(631152000, 946684799)  # the 1990s
        choice = rnd.random()
        if choice < 0.09:
            data, code = damaged(rnd)
            entries.append(Entry(data, None, code, mtime))
            continue
        if choice < 0.15 and share_with:
            source = rnd.choice(share_with)
            picture = Picture(rnd, source.format, source.levels)
        else:
            picture = Picture(rnd)
            share_with.append(picture)
        entries.append(Entry(picture.bytes(rnd), picture, 0, mtime))
    return entries


def name_of(rnd, used, upper_dos=False, cp437=False):
    """A name not given before; in code page 437 only when `cp437`."""
    while True:
        base = rnd.choice(NAMES) + str(rnd.randint(1, 999))
        name = (base.upper() + ".VEK") if upper_dos else base + rnd.choice([".vek", ".vek", ".VEK", ".Vek"])
        try:
            name.encode("cp437")
        except UnicodeEncodeError:
            if cp437:
                continue
        if name.lower() not in used:
            used.add(name.lower())
            return name


def ut_extra(mtime):
    """ZIP's extended timestamp: the time in whole seconds, as Info-ZIP keeps it."""
    return struct.pack("<HHBl", 0x5455, 5, 1, mtime)


class Cp437Info(zipfile.ZipInfo):
    """A member named in code page 437 without the UTF-8 flag, as DOS wrote it."""

    def _encodeFilenameFlags(self):
        try:
            return self.filename.encode("cp437"), self.flag_bits
        except UnicodeEncodeError:
            return self.filename.encode("utf-8"), self.flag_bits | 0x800


def zip_bytes(members):
    """A ZIP of (name, data, mtime), deflated."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data, mtime in members:
            info = Cp437Info(name, time.gmtime(max(mtime, 315532800))[:6])
            info.compress_type = zipfile.ZIP_DEFLATED
            info.extra = ut_extra(mtime)
            info.external_attr = 0o644 << 16
            z.writestr(info, data)
    return out.getvalue()


def lha_bytes(members):
    """An LHA archive of stored members (level-0 headers), names in code page 437."""
    out = b""
    for name, data in members:
        raw = name.encode("cp437")
        header = b"-lh0-" + struct.pack("<IIIBB", len(data), len(data), 0x1E215A21, 0x20, 0) + bytes([len(raw)]) + raw
        crc = 0
        for c in data:
            crc ^= c
            for _ in range(8):
                crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
        header += struct.pack("<H", crc)
        out += bytes([len(header), sum(header) & 0xFF]) + header + data
    return out + b"\0"


def write(path, data, mtime=None):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    if mtime is not None:
        os.utime(path, (mtime, mtime))


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Archive:
    """The generated archive, in the work directory:
        archiv/                  folders of pictures
        archiv/disketten.zip     members named as DOS named them
        archiv/sammlung.zip      a folder and innen.zip, another ZIP, in it
        archiv/dos.lzh           an LHA archive
        entpackt/archiv/disketten/   disketten.zip unpacked
    and every entry in the order vekconv takes them."""

    def __init__(self, root, seed=1994):
        rnd = random.Random(seed)
        self.root = root
        shown = []
        entries = make_entries(rnd, PICTURES, shown)
        plain, disk, folder, inner, lha = entries[:1400], entries[1400:1900], entries[1900:1945], \
            entries[1945:1995], entries[1995:]
        used = set()
        for e in plain:
            folder_name = rnd.choice(["1991", "1992/Urlaub", "1992/Urlaub/Strand", "B\u00e4r", "\u0417\u0438\u043c\u0430",
                                      "Sammlung alt"])
            path = os.path.join("archiv", folder_name, name_of(rnd, used))
            e.file = e.viewer = path
            write(os.path.join(root, path), e.data, e.mtime)

        disk_members = []
        for e in disk:
            name = rnd.choice(["", "DISK1/", "DISK2/BILDER/"]) + name_of(rnd, used, upper_dos=rnd.random() < 0.7)
            e.file = "archiv/disketten.zip:" + name
            e.viewer = "archiv/disketten/" + name
            e.twin = os.path.join("entpackt", "archiv", "disketten", name)
            write(os.path.join(root, e.twin), e.data, e.mtime)
            disk_members.append((name, e.data, e.mtime))
        write(os.path.join(root, "archiv", "disketten.zip"), zip_bytes(disk_members))

        inner_members = []
        for e in inner:
            name = name_of(rnd, used)
            e.file = "archiv/sammlung.zip:alt/innen.zip:" + name
            e.viewer = "archiv/sammlung/alt/innen/" + name
            inner_members.append((name, e.data, e.mtime))
        folder_members = [("alt/readme.txt", b"Bilder von 1990\r\n", 700000000)]
        for e in folder:
            name = "alt/" + name_of(rnd, used)
            e.file = "archiv/sammlung.zip:" + name
            e.viewer = "archiv/sammlung/" + name
            folder_members.append((name, e.data, e.mtime))
        folder_members.append(("alt/innen.zip", zip_bytes(inner_members), 700000000))
        write(os.path.join(root, "archiv", "sammlung.zip"), zip_bytes(folder_members))

        lha_members = []
        for e in lha:
            name = name_of(rnd, used, upper_dos=True, cp437=True)
            e.file = "archiv/dos.lzh:" + name
            e.viewer = "archiv/dos/" + name
            # LHA keeps DOS's local time, read in the zone of whoever reads it.
            e.keeps_time = False
            lha_members.append((name, e.data))
        write(os.path.join(root, "archiv", "dos.lzh"), lha_bytes(lha_members))

        def walked(entry):
            # The walk takes a folder's entries in the byte order of their
            # names; an archive's members follow in its order at its place.
            path = entry.file.split(":")[0]
            return os.fsencode(path).split(b"/")
        positions = {id(e): i for i, e in enumerate(entries)}
        self.entries = sorted(entries, key=lambda e: (walked(e), positions[id(e)]))

    def expected_groups(self):
        """The duplicate group of each entry and the file of its group's first."""
        first = {}
        numbers = {}
        groups = []
        for e in self.entries:
            if e.picture is None:
                groups.append((None, None))
                continue
            key = (e.picture.format, len(e.picture.pixel_rows()), e.picture.sha256())
            if key not in first:
                first[key] = e
                groups.append((key, None))
            else:
                groups.append((key, first[key].file))
        counts = {}
        for key, _ in groups:
            if key is not None:
                counts[key] = counts.get(key, 0) + 1
        result = []
        for (key, dup_of), e in zip(groups, self.entries):
            if key is None or counts[key] < 2:
                result.append((None, None))
                continue
            if key not in numbers:
                numbers[key] = len(numbers) + 1
            result.append((numbers[key], dup_of))
        return result


# ---------------------------------------------------------------- reading back

def cp437_name(viewer):
    return vekdecode.resolve_picture_name(viewer.encode("cp437", errors="replace")).decode("cp437")


def expected_message(e):
    if e.code == 0:
        return ""
    if e.code == 2:
        return cp437_name(e.viewer) + NOT_VEK
    verdict = vekdecode.read_picture(e.data)
    return "Ungültiges VEK-Format: sop%d !" % verdict.format


def iso(mtime):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(mtime))


def png_chunks(data):
    chunks, at = [], 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks.append((kind, data[at + 8:at + 8 + length]))
        at += 12 + length
    return chunks


def png_grey(pngtool, path):
    """Width, height and rows of an 8-bit grey PNG, read by libpng."""
    out = subprocess.run([pngtool, "read", path], capture_output=True, check=True).stdout.decode().split("\n")
    width, height, colour, depth, _ = map(int, out[0].split())
    assert colour == 0 and depth == 8, (colour, depth)
    samples = bytes(map(int, out[2].split()[1:]))
    return width, height, [samples[y * width:(y + 1) * width] for y in range(height)]


def csv_records(text):
    rows = list(csv.reader(io.StringIO(text, newline="")))
    return rows[0], [dict(zip(rows[0], r)) for r in rows[1:]]


def files_under(top):
    found = []
    for dirpath, _, filenames in os.walk(top):
        for n in filenames:
            found.append(os.path.relpath(os.path.join(dirpath, n), top))
    return sorted(found)


# ---------------------------------------------------------------- the harness

class Context:
    def __init__(self, args, root):
        self.vekconv = os.path.abspath(args.vekconv)
        self.vekshow = os.path.abspath(args.vekshow)
        self.pngtool = os.path.abspath(args.pngtool)
        self.source = os.path.abspath(args.source)
        self.root = root
        self.work = os.path.join(root, "work")
        self.home = os.path.join(root, "home")
        os.makedirs(self.home)
        self.archive = Archive(self.work)
        self.session = None
        self.reports = {}

    def run(self, args, cwd=None, timeout=300, env=None):
        return subprocess.run([self.vekconv] + args, cwd=cwd or self.work, capture_output=True, timeout=timeout,
                              env=env)

    def report(self, name="r.csv", extra=()):
        """The report of the archive, made once."""
        key = (name, tuple(extra))
        if key not in self.reports:
            result = self.run(list(extra) + ["--report", name, "archiv"])
            self.reports[key] = (result, read(os.path.join(self.work, name)) if result.returncode in (0, 1) else b"")
        return self.reports[key]

    def desktop(self):
        if self.session is None:
            reason = why_no_x_server()
            if reason:
                raise Missing(reason)
            self.session = XSession(640, 480, os.path.join(self.root, "xvfb.log"))
        return self.session

    def close(self):
        if self.session is not None:
            self.session.close()


def lines_of(stderr):
    return [l for l in stderr.decode(errors="replace").split("\n") if l]


# ---------------------------------------------------------------- the report

def check_record(problems, record, e, group):
    where = e.file
    expect = {"file": e.file, "shown": "true" if e.code == 0 else "false", "exit_code": str(e.code),
              "message": expected_message(e), "size": str(len(e.data))}
    if e.keeps_time:
        expect["modified"] = iso(e.mtime)
    if e.picture is not None:
        p = e.picture
        rows = p.pixel_rows()
        expect.update({"format": str(p.format), "width": str(56 * p.format), "rows": str(len(rows)),
                       "row_form": "unbroken" if p.unbroken else "lines",
                       "wrong_length_rows": str(sum(1 for kind, _ in p.lines if kind == "wrong")),
                       "leading_lines": str(p.leading_count), "sha256": p.sha256(),
                       "duplicate_group": str(group[0] or ""), "duplicate_of": group[1] or ""})
    elif e.code == 3:
        expect["format"] = str(vekdecode.read_picture(e.data).format)
        expect["sha256"] = ""
    for key, value in expect.items():
        if not problems.check(record.get(key) == value, "%s: %s is %r, expected %r" % (where, key, record.get(key),
                                                                                        value)):
            return


def summary_line(archive):
    entries = archive.entries
    groups = archive.expected_groups()
    shown = sum(1 for e in entries if e.code == 0)
    not_vek = sum(1 for e in entries if e.code == 2)
    bad = sum(1 for e in entries if e.code == 3)
    duplicates = sum(1 for g in groups if g[1] is not None)
    numbers = len({g[0] for g in groups if g[0] is not None})
    reasons = []
    if not_vek:
        reasons.append("%d not VEK file%s" % (not_vek, "" if not_vek == 1 else "s"))
    if bad:
        reasons.append("%d bad format number%s" % (bad, "" if bad == 1 else "s"))
    line = "vekconv: {:,} pictures, {:,} shown, {:,} not shown".format(len(entries), shown, len(entries) - shown)
    if reasons:
        line += " (" + ", ".join(reasons) + ")"
    return line + ", {:,} duplicates in {:,} groups".format(duplicates, numbers)


def report_of_every_file(ctx):
    problems = Problems()
    result, text = ctx.report()
    if not problems.check(result.returncode == 0, "exit %d: %r" % (result.returncode, result.stderr[-300:])):
        return problems
    header, records = csv_records(text.decode("utf-8"))
    problems.check(header == COLUMNS, "columns %r" % header)
    problems.check(text.count(b"\r\n") >= len(records) + 1, "lines not ended by CR LF")
    entries = ctx.archive.entries
    problems.check(len(records) == len(entries) == PICTURES, "%d records of %d files" % (len(records), len(entries)))
    for record, e, group in zip(records, entries, ctx.archive.expected_groups()):
        check_record(problems, record, e, group)
        if len(problems) > 10:
            break
    want = summary_line(ctx.archive)
    problems.check(lines_of(result.stderr)[-1:] == [want], "summary %r, expected %r" % (lines_of(result.stderr)[-1:],
                                                                                       want))
    problems.check(re.search(r"\d+ duplicates in \d+ groups", want) and "not VEK files" in want,
                   "the archive lacks duplicates or damage: %s" % want)

    # The same records as JSON, and the same summary.
    result, data = ctx.report("r.json")
    document = json.loads(data)
    problems.check(len(document["files"]) == len(records), "JSON holds %d files" % len(document["files"]))
    for record, obj in zip(records, document["files"]):
        as_text = {k: ("" if v is None else "true" if v is True else "false" if v is False else str(v))
                   for k, v in obj.items()}
        if not problems.check(as_text == record, "JSON and CSV differ: %r against %r" % (obj, record)):
            break
    problems.check(document["summary"]["line"] == want and document["summary"]["pictures"] == PICTURES,
                   "JSON summary %r" % document["summary"])
    # One worker or many: the same report.
    result, single = ctx.report("r1.csv", ["-j", "1"])
    problems.check(single == text, "the report of one worker differs from that of many")
    return problems


def viewer_agrees(ctx):
    """The built viewer on a sample of the files: its exit code and line
    are the report's. Members are run where they stand unpacked."""
    problems = Problems()
    session = ctx.desktop()
    _, text = ctx.report()
    _, records = csv_records(text.decode("utf-8"))
    by_file = {r["file"]: r for r in records}
    rnd = random.Random(5)
    entries = [e for e in ctx.archive.entries if e.twin is not None or ":" not in e.file]
    sample = [e for e in entries if e.code != 0][:6]
    shown = [e for e in entries if e.code == 0]
    sample += [e for e in shown if e.picture.unbroken][:2] + [e for e in shown if e.twin][:2]
    sample += [e for e in shown if any(ord(c) > 127 for c in e.file)][:2] + rnd.sample(shown, 4)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": ctx.home, "LANG": "C.UTF-8", "TERM": "xterm"}
    env.update(session.client_env())
    for e in sample:
        record = by_file[e.file]
        cwd = os.path.join(ctx.work, "entpackt") if e.twin else ctx.work
        run = TerminalRun([ctx.vekshow, e.viewer], cwd, env)
        try:
            if record["shown"] == "true":
                window = session.wait_for_window(run.proc.pid, run.alive, 20)
                problems.check(window is not None, "%s: no window" % e.file)
                time.sleep(0.2)
                run.type(b" ")
            code = run.wait_exit(20)
            run.finish()
            problems.check(str(code) == record["exit_code"], "%s: the viewer ends with %s, the report says %s" %
                           (e.file, code, record["exit_code"]))
            if record["message"]:
                problems.check(record["message"] in run.text(), "%s: the viewer wrote %r, the report says %r" %
                               (e.file, run.text()[-200:], record["message"]))
        finally:
            run.close()
    return problems


def report_while_converting(ctx):
    problems = Problems()
    result, text = ctx.report("r2.csv", ["-o", "out"])
    problems.check(result.returncode == 1, "exit %d (pictures not shown fail to convert)" % result.returncode)
    lines = lines_of(result.stderr)
    entries = ctx.archive.entries
    failing = sum(1 for e in entries if e.code != 0)
    problems.check(lines[-2:] == ["vekconv: %d of %d converted, %d failed" % (PICTURES - failing, PICTURES, failing),
                                  summary_line(ctx.archive)], "last lines %r" % lines[-2:])
    _, converted = csv_records(text.decode("utf-8"))
    _, alone = csv_records(ctx.report()[1].decode("utf-8"))
    for record, plain, e in zip(converted, alone, entries):
        output, failure = record.pop("output"), record.pop("failure")
        plain.pop("output")
        plain.pop("failure")
        if not problems.check(record == plain, "%s: converting changed its record" % e.file):
            break
        if e.code == 0:
            problems.check(failure == "" and os.path.isfile(os.path.join(ctx.work, output)),
                           "%s: output %r, failure %r" % (e.file, output, failure))
        elif e.data.startswith(b"\x89PNG"):
            # What starts like a PNG is converted as an image, and fails as one.
            problems.check(output == "" and failure != "", "%s: output %r, failure %r" % (e.file, output, failure))
        else:
            problems.check(output == "" and failure.startswith(("not a VEK file", "bad format number")),
                           "%s: output %r, failure %r" % (e.file, output, failure))
    return problems


# ---------------------------------------------------------------- nothing lost

FUZZ_SEEDS = {
    "lines.vek": b"lead\r\n//vkpic\r\nSOP1\r\n0123456789abcdef\r\neop\r\n",
    "unbroken.vek": b"//vkpic\r\nSOP5\r\n" + b"0" * 240 + b"\r\neop\r\n",
    "breaks.vek": b"x\r\n//vkpic\r\nsop$5\r\n" + b"0" * 170 + b"\n" + b"0" * 80 + b"\r" + b"0" * 79 + b"\r\n",
}


def without_title(data):
    """A PNG's chunks, its Title in any case: a VEK picture named BILD.VEK
    comes back as BILD.vek."""
    return [(kind, body.lower() if kind == b"iTXt" and body.startswith(b"Title\0") else body)
            for kind, body in png_chunks(data)]


def round_trip(ctx):
    problems = Problems()
    work = ctx.work
    # The fuzzers' seeds of pictures: the examples and the reader's own.
    seeds = os.path.join(work, "saat")
    for name in sorted(os.listdir(os.path.join(ctx.source, "examples"))):
        if name.endswith(".vek"):
            write(os.path.join(seeds, name), read(os.path.join(ctx.source, "examples", name)), 800000000)
    for name, data in FUZZ_SEEDS.items():
        write(os.path.join(seeds, name), data, 800000000)
    steps = [["-o", "png1", "archiv", "saat"], ["--to", "vek", "-o", "vek2", "png1"], ["-o", "png3", "vek2"]]
    for args in steps:
        result = ctx.run(args)
        problems.check(result.returncode in (0, 1), "%r: exit %d %r" % (args, result.returncode, result.stderr[-300:]))
    first = files_under(os.path.join(work, "png1"))
    third = files_under(os.path.join(work, "png3", "vek2", "png1"))
    problems.check(first == third, "the round trip made other files: %s" % sorted(set(first) ^ set(third))[:5])
    shown = [e for e in ctx.archive.entries if e.code == 0]
    problems.check(len(first) >= len(shown) + 3, "%d PNGs of %d pictures" % (len(first), len(shown)))
    for rel in first:
        a = read(os.path.join(work, "png1", rel))
        b = read(os.path.join(work, "png3", "vek2", "png1", rel))
        if not problems.check(without_title(a) == without_title(b), "%s: the PNG made again differs" % rel):
            break
        problems.check(os.stat(os.path.join(work, "png1", rel)).st_mtime == os.stat(
            os.path.join(work, "png3", "vek2", "png1", rel)).st_mtime, "%s: another time" % rel)
    # The VEK pictures made of the PNGs: the leading lines byte for byte,
    # and the format, the form, the pixels as the report sees them.
    by_viewer = {}
    for e in shown:
        by_viewer["png1/" + re.sub(r"\.zip:|\.lzh:", "/", e.file).rsplit(".", 1)[0] + ".vek"] = e
    _, again = csv_records(ctx.run(["--report", "-", "vek2"]).stdout.decode("utf-8"))
    _, before = csv_records(ctx.report()[1].decode("utf-8"))
    before = {r["file"]: r for r in before}
    checked = 0
    for record in again:
        e = by_viewer.get(record["file"][len("vek2/"):])
        if e is None:
            continue
        checked += 1
        made = read(os.path.join(work, record["file"]))
        problems.check(made.startswith(e.picture.leading + b"//vkpic"), "%s: leading lines %r" % (record["file"],
                                                                                                   made[:60]))
        for key in ("shown", "format", "width", "rows", "row_form", "leading_lines", "sha256"):
            problems.check(record[key] == before[e.file][key], "%s: %s %r, before %r" % (
                record["file"], key, record[key], before[e.file][key]))
        if e.keeps_time:
            problems.check(int(os.stat(os.path.join(work, record["file"])).st_mtime) == e.mtime,
                           "%s: the time is not the picture's" % record["file"])
        if len(problems) > 10:
            break
    problems.check(checked == len(shown), "%d of %d pictures made again" % (checked, len(shown)))
    return problems


# ---------------------------------------------------------------- contact sheets

def cell_origin(index, columns, box, gap, margin, font, page_width, rows_per_page=None, page_height=None):
    """Where cell `index` stands: its page and the top left of its box."""
    pitch = box + 12 * font + gap
    grid = columns * box + (columns - 1) * gap
    left = (page_width - grid) // 2
    row, column = divmod(index, columns)
    page = 0
    if rows_per_page:
        page, row = divmod(row, rows_per_page)
    return page, left + column * (box + gap), margin + row * pitch


def contact_sheets(ctx):
    problems = Problems()
    work = ctx.work
    folder = "archiv/1991"
    entries = [e for e in ctx.archive.entries if e.file.startswith(folder + "/")]
    for name in ("sheet.png", "sheet.pdf"):
        result = ctx.run(["--contact-sheet", name, folder])
        problems.check(result.returncode == 0, "%s: exit %d %r" % (name, result.returncode, result.stderr[-200:]))
    for size in (128, 354):
        result = ctx.run(["-q", "--thumbnail", str(size), "-o", "thumb%d" % size, folder])
        problems.check(result.returncode in (0, 1), "thumbnails: %r" % result.stderr[-200:])

    def thumbnail(e, size):
        path = os.path.join(work, "thumb%d" % size, e.file[len("archiv/"):].rsplit(".", 1)[0] + ".png")
        return png_grey(ctx.pngtool, path) if os.path.exists(path) else None

    def compare(page_rows, e, x0, y0, box, size, blank):
        shot = thumbnail(e, size) if e.code == 0 else None
        if e.code == 0 and not problems.check(shot is not None, "%s: no thumbnail" % e.file):
            return
        if shot is None:
            problems.check(page_rows[y0][x0:x0 + box] == bytes([blank]) * box, "%s: not a grey box" % e.file)
            return
        w, h, rows = shot
        left, top = x0 + (box - w) // 2, y0 + (box - h) // 2
        for y in range(h):
            if not problems.check(page_rows[top + y][left:left + w] == rows[y], "%s: cell row %d differs" % (e.file,
                                                                                                          y)):
                return

    width, height, rows = png_grey(ctx.pngtool, os.path.join(work, "sheet.png"))
    pitch = 128 + 12 + 8
    problems.check((width, height) == (8 + 8 * 128 + 7 * 8 + 8, 16 + math.ceil(len(entries) / 8) * pitch - 8),
                   "sheet of %dx%d for %d cells" % (width, height, len(entries)))
    for i, e in enumerate(entries):
        _, x0, y0 = cell_origin(i, 8, 128, 8, 8, 1, width)
        compare(rows, e, x0, y0, 128, 128, 170)
        if len(problems) > 5:
            break

    # Paper: A4 pages of six columns and seven rows, each page 2480 x 3508
    # dots at 300 dpi; its cells are the thumbnails of the boxes' size.
    info = subprocess.run(["pdfinfo", os.path.join(work, "sheet.pdf")], capture_output=True).stdout.decode()
    pages = int(re.search(r"Pages:\s+(\d+)", info).group(1))
    problems.check(pages == math.ceil(len(entries) / 42), "%d pages for %d cells" % (pages, len(entries)))
    problems.check(re.search(r"Page size:\s+595\.\d+ x 841\.\d+ pts \(A4\)", info) is not None, "pages: %s" % info)
    # Each page one grey image of 2480 x 3508 dots at 300 dpi, dot for dot.
    listed = subprocess.run(["pdfimages", "-list", os.path.join(work, "sheet.pdf")], capture_output=True,
                            check=True).stdout.decode().split("\n")[2:]
    images = [line.split() for line in listed if line.strip()]
    problems.check(len(images) == pages and all(i[3:9] == ["2480", "3508", "gray", "1", "8", "image"] and
                                                i[9] == "no" and i[12:14] == ["300", "300"] for i in images),
                   "page images: %r" % listed[:3])
    subprocess.run(["pdfimages", "-png", "-f", "1", "-l", "1", os.path.join(work, "sheet.pdf"),
                    os.path.join(work, "blatt")], check=True)
    _, _, page_rows = png_grey(ctx.pngtool, os.path.join(work, "blatt-000.png"))
    for i, e in enumerate(entries[:42]):
        _, x0, y0 = cell_origin(i, 6, 354, 24, 118, 3, 2480)
        compare(page_rows, e, x0, y0, 354, 354, 170)
        if len(problems) > 5:
            break
    return problems


# ---------------------------------------------------------------- archives

def zip_like_its_folder(ctx):
    problems = Problems()
    work = ctx.work
    unpacked = os.path.join(work, "entpackt")
    zipped = ctx.run(["-o", "z", "--report", "z.csv", "archiv/disketten.zip"])
    folder = ctx.run(["-o", os.path.join(work, "f"), "--report", os.path.join(work, "f.csv"), "archiv/disketten"],
                     cwd=unpacked)
    problems.check(zipped.returncode == folder.returncode, "exit %d and %d" % (zipped.returncode, folder.returncode))
    z, f = files_under(os.path.join(work, "z")), files_under(os.path.join(work, "f"))
    problems.check(z == f and len(z) > 300, "%d outputs of the ZIP, %d of the folder: %s" % (
        len(z), len(f), sorted(set(z) ^ set(f))[:4]))
    for rel in z:
        a, b = os.path.join(work, "z", rel), os.path.join(work, "f", rel)
        if not problems.check(read(a) == read(b), "%s differs" % rel):
            break
        problems.check(os.stat(a).st_mtime_ns == os.stat(b).st_mtime_ns, "%s: times differ" % rel)
    _, zr = csv_records(read(os.path.join(work, "z.csv")).decode("utf-8"))
    _, fr = csv_records(read(os.path.join(work, "f.csv")).decode("utf-8"))
    problems.check(len(zr) == len(fr) == 500, "%d and %d records" % (len(zr), len(fr)))
    # The members in the archive's order, the folder's files in their
    # names' order: each beside its own.
    folder_records = {r["file"]: r for r in fr}
    for a in zr:
        member = a["file"].split(":", 1)[1]
        b = folder_records.get("archiv/disketten/" + member)
        if not problems.check(b is not None, "%s has no file unpacked" % a["file"]):
            break
        same = {k: v for k, v in a.items() if k not in ("file", "output", "duplicate_of", "duplicate_group")}
        problems.check(same == {k: b[k] for k in same}, "%s: %r against %r" % (member, a, b))
        problems.check((a["duplicate_group"] == "") == (b["duplicate_group"] == ""), "%s: grouped so only once" %
                       member)
        if len(problems) > 5:
            break
    # Names of code page 437 came out as they are spelled unpacked.
    problems.check(any("\u00c4" in name or "\u00d6" in name or "\u00dc" in name for name in z),
                   "no umlaut among the ZIP's names: %s" % z[:5])
    return problems


def hostile_archives(ctx):
    """Refused one line each; nothing written outside -o; the memory and the
    disk a bomb would fill are not taken."""
    problems = Problems()
    base = os.path.join(ctx.root, "boese")
    bild = read(os.path.join(ctx.source, "examples", "bild.vek"))
    zips = {}

    def plain_zip(members):
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data, mode in members:
                info = zipfile.ZipInfo(name, (1995, 1, 1, 0, 0, 0))
                info.compress_type = zipfile.ZIP_DEFLATED
                info.external_attr = mode << 16
                info.create_system = 3
                z.writestr(info, data)
        return out.getvalue()

    zips["wege.zip"] = plain_zip([("../../boese.vek", bild, 0o100644), ("/tmp/boese.vek", bild, 0o100644),
                                  ("a/../../boese.vek", bild, 0o100644), ("verweis.vek", b"/etc/passwd", 0o120777),
                                  ("gut.vek", bild, 0o100644)])
    zips["bombe.zip"] = plain_zip([("null.vek", bytes(8 << 20), 0o100644), ("gut.vek", bild, 0o100644)])
    # A member that claims 4 GiB less a byte: its sizes made so by hand.
    riese = bytearray(plain_zip([("riese.vek", bild, 0o100644), ("gut.vek", bild, 0o100644)]))
    for signature, offset in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
        at = riese.find(signature)
        riese[at + offset:at + offset + 4] = struct.pack("<I", 0xFFFFFFFF)
    zips["riese.zip"] = bytes(riese)
    deep = plain_zip([("unten.vek", bild, 0o100644)])
    for level in range(6):
        deep = plain_zip([("ebene%d.zip" % level, deep, 0o100644)])
    zips["tief.zip"] = deep
    many = plain_zip([("teil%02d.vek" % i, bytes([i]) * (600 << 10), 0o100644) for i in range(8)])
    zips["viele.zip"] = many
    broken = bytearray(plain_zip([("eins.vek", bild, 0o100644), ("zwei.vek", bild * 3, 0o100644),
                                  ("drei.vek", bild, 0o100644)]))
    at = broken.find(b"zwei.vek") + 8
    broken[at:at + 8] = bytes(b ^ 0x5A for b in broken[at:at + 8])
    zips["kaputt.zip"] = bytes(broken)
    for name, data in zips.items():
        write(os.path.join(base, "in", name), data)
    tmp = os.path.join(base, "tmp")
    os.makedirs(tmp)
    before = sorted(os.listdir(base))
    env = dict(os.environ, TMPDIR=tmp)
    args = ["--max-member", "1M", "--max-unpacked", "2M", "-o", "out", "--report", "r.csv"] + \
        ["in/" + n for n in sorted(zips)]
    # The peak as GNU time takes it of vekconv alone (the memory of a child
    # of this script would count this script's).
    measured = os.path.join(base, "..", "peak")
    result = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", measured, ctx.vekconv] + args, cwd=base, env=env,
                            capture_output=True, timeout=120)
    said = lines_of(result.stderr)
    peak = int(read(measured).split()[-1])
    problems.check(result.returncode == 1, "exit %d" % result.returncode)
    problems.check(peak < 128 * 1024, "peak memory %d KB" % peak)
    want = [
        "in/riese.zip:riese.vek: refused: unpacks to more than 1 MiB (--max-member)",
        "in/tief.zip:ebene5.zip:ebene4.zip:ebene3.zip:ebene2.zip: refused: archives nested more than 4 deep",
        "in/viele.zip: the members unpacked reach 2 MiB (--max-unpacked); the rest of the archive from teil03.vek on "
        "is not read",
        "in/wege.zip:../../boese.vek: refused: a path out of the archive (\"..\")",
        "in/wege.zip:/tmp/boese.vek: refused: an absolute path",
        "in/wege.zip:a/../../boese.vek: refused: a path out of the archive (\"..\")",
        "in/wege.zip:verweis.vek: refused: a symbolic link (links in archives are not followed)",
    ]
    for line in want:
        problems.check(line in said, "missing %r in %r" % (line, said))
    problems.check(any(l.startswith("in/kaputt.zip:zwei.vek: damaged in the archive: ") for l in said),
                   "no damaged member in %r" % said)
    problems.check(any(l == "in/bombe.zip:null.vek: refused: unpacks to more than 1 MiB (--max-member)" for l in said),
                   "the bomb was not refused: %r" % said)
    # The rest went on: the good members and the first of the many.
    made = files_under(os.path.join(base, "out"))
    for rel in ("bombe/gut.png", "riese/gut.png", "wege/gut.png", "kaputt/eins.png", "kaputt/drei.png"):
        problems.check(rel in made, "%s not made: %s" % (rel, made))
    problems.check(sorted(os.listdir(base)) == sorted(before + ["out", "r.csv"]), "written beside -o: %s" % sorted(
        set(os.listdir(base)) - set(before)))
    problems.check(not os.path.exists("/tmp/boese.vek") or os.path.getmtime("/tmp/boese.vek") < time.time() - 600,
                   "/tmp/boese.vek was written")
    problems.check(os.listdir(tmp) == [], "the store left %s" % os.listdir(tmp))
    problems.check(all(".." not in rel and not rel.startswith("/") for rel in made), "outputs %s" % made)
    return problems


def progress_on_a_terminal(ctx):
    problems = Problems()
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(ctx.work)
        os.execv(ctx.vekconv, [ctx.vekconv, "-j", "2", "--report", "pty.csv", "archiv"])
    seen = b""
    while True:
        ready, _, _ = select.select([master], [], [], 60)
        if not ready:
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    _, status = os.waitpid(pid, 0)
    os.close(master)
    text = seen.decode(errors="replace")
    problems.check(os.waitstatus_to_exitcode(status) == 0, "exit %d" % os.waitstatus_to_exitcode(status))
    problems.check(re.search(r"\d+/%d files" % PICTURES, text) is not None, "no bar: %r" % text[:200])
    problems.check(text.rstrip().endswith(summary_line(ctx.archive)), "ends %r" % text[-120:])
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vekconv", required=True)
    parser.add_argument("--vekshow", required=True)
    parser.add_argument("--pngtool", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--only", help="run only the cases whose name matches this pattern")
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="vekconv-archive-")
    started = time.monotonic()
    ctx = Context(args, root)
    print("the archive: %d files made in %.1f s" % (len(ctx.archive.entries), time.monotonic() - started))
    cases = [
        ("a report of every file: records, duplicates, summary, CSV and JSON", lambda: report_of_every_file(ctx)),
        ("the viewer agrees with the report", lambda: viewer_agrees(ctx)),
        ("a report while converting", lambda: report_while_converting(ctx)),
        ("VEK -> PNG -> VEK -> PNG loses nothing", lambda: round_trip(ctx)),
        ("contact sheets hold vekconv's thumbnails", lambda: contact_sheets(ctx)),
        ("a ZIP converts as its unpacked folder", lambda: zip_like_its_folder(ctx)),
        ("hostile archives are refused", lambda: hostile_archives(ctx)),
        ("progress on a terminal", lambda: progress_on_a_terminal(ctx)),
    ]
    if args.only:
        cases = [c for c in cases if re.search(args.only, c[0])]
    try:
        passed, failed, skipped = run_cases(cases)
    finally:
        ctx.close()
        if failed or args.keep:
            print("work directory kept: %s" % root)
        else:
            shutil.rmtree(root, ignore_errors=True)
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
