#!/usr/bin/env python3
"""The installed tree and the Debian package, checked the way a desktop and
a user meet them.

Installs the build into a staging prefix (cmake --install), then, by group:

  files       every file in place with its mode; icons of their sizes; the
              desktop entry, AppStream data, file type and thumbnailer agree
  validators  desktop-file-validate, appstreamcli, groff on the manual pages
  file-type   the MIME database built from the staged file type: VEK files
              by name in any case and by content, plain text not
  thumbnailer the thumbnailer's command run as a file manager runs it
  completion  the bash completion of both programs
  package     cpack -G DEB: the viewer's package, libvek's (libvek1,
              libvek-dev) and the loaders' (vek-gdk-pixbuf, the Qt 5 and
              Qt 6 plug-ins) and python3-vek: their files, modes, fields,
              control files, lintian; together they hold what cmake
              --install placed; as
              root they are installed with dpkg -i, used in the hosts, and
              removed with dpkg -r without a trace
  libvek      the installed C library (shared with its soname, static),
              header, manual page, pkg-config file and licence; a C program built
              against them by pkg-config reads pictures as vekconv does;
              the library offers vek_* alone and holds no font or screen
  viewer      the installed viewer, started by the desktop entry's command
              on a picture named by a long absolute path with spaces, and
              on one named with characters code page 437 lacks, in a real
              window on a private Xvfb display

Nothing outside the staging prefix and a temporary directory is written
(cmake --install leaves its install_manifest.txt in the build tree).

    test_install.py --build BUILD --source SOURCE [--stage DIR] [--install-only]
                    [--group NAME]... [--keep]

Exit status 0 when no case failed, 1 when one did, 77 when every case that
ran was skipped (a prerequisite from elsewhere is missing). A missing tool
or server is a failure instead when VEKSHOW_REQUIRE_SERVERS=1 (the test
command sets it).
"""

import argparse
import configparser
import glob
import gzip
import os
import re
import shlex
import shutil
import stat
import struct
import subprocess
import sys
import sysconfig
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import vekdecode  # noqa: E402
from cases import SKIPPED, Missing, Problems, run_cases  # noqa: E402
from terminal import TerminalRun, screen_of  # noqa: E402
from wlsession import WaylandSession, why_no_compositor  # noqa: E402
from xsession import XSession, why_no_x_server  # noqa: E402

APP_ID = "org.vekshow.VekShow"
VEK_TYPE = "image/x-vek"

DESKTOP = "share/applications/vekshow.desktop"
METAINFO = "share/metainfo/%s.metainfo.xml" % APP_ID
MIME = "share/mime/packages/vekshow.xml"
THUMBNAILER = "share/thumbnailers/vekshow.thumbnailer"
MAN_PAGES = ["share/man/man1/vekshow.1", "share/man/man1/vekconv.1"]
ICON_PNGS = {48: "share/icons/hicolor/48x48/apps/vekshow.png",
             256: "share/icons/hicolor/256x256/apps/vekshow.png"}
ICON_SVG = "share/icons/hicolor/scalable/apps/vekshow.svg"
COMPLETIONS = ["share/bash-completion/completions/vekshow", "share/bash-completion/completions/vekconv"]
DOCS = ["share/doc/vekshow/copyright", "share/doc/vekshow/changelog.gz",
        "share/doc/vekshow/examples/imagemagick/delegates.xml"]
PROGRAMS = ["bin/vekshow"]
DATA_FILES = (MAN_PAGES + [DESKTOP, METAINFO, MIME, THUMBNAILER, ICON_SVG] + list(ICON_PNGS.values())
              + COMPLETIONS + DOCS)

# Libraries and plug-ins stand in Debian's multiarch library folder.
LIB = "lib/" + (sysconfig.get_config_var("MULTIARCH") or "")
LIBVEK_FILES = ["include/vek.h", LIB + "/libvek.so.1.0.0", LIB + "/libvek.a", LIB + "/pkgconfig/vek.pc",
                "share/doc/libvek/MIT.txt", "share/man/man3/vek.3"]
# What libvek must not hold: the viewer's font, its screen and the windows.
LIBVEK_FOREIGN = re.compile(r"kFont8x8|Screen|Presenter|GraphicsDisplay|EgaVga|XOpenDisplay|wl_display|SDL_|png_")

# The viewer's answer to a name it cannot open, and its banner at the end.
MISSING = " nicht vorhanden !"
BANNER = re.compile(r"^VekShow V1\.0  \S")


def run(argv, env=None, cwd=None, timeout=120, input_bytes=None):
    return subprocess.run(argv, env=env, cwd=cwd, capture_output=True, timeout=timeout,
                          input=input_bytes, stdin=None if input_bytes is not None else subprocess.DEVNULL)


def text_of(result):
    return (result.stdout + result.stderr).decode("utf-8", errors="replace").strip()


def png_header(path):
    """(width, height, bit depth, colour type) from a PNG's IHDR."""
    with open(path, "rb") as f:
        head = f.read(33)
    if len(head) < 33 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    width, height, depth, colour = struct.unpack(">IIBB", head[16:26])
    return width, height, depth, colour


def read_entry(path, group):
    """The keys of one group of a desktop-style file, case kept."""
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return dict(parser[group])


def picture_size(path):
    """Width and height of a VEK picture: 56 pixels a format step, a row
    a line (the terminator line is no row)."""
    with open(path, "rb") as f:
        verdict = vekdecode.read_picture(f.read())
    if verdict.kind != "shown":
        raise RuntimeError("%s is no VEK picture: %r" % (path, verdict))
    rows = [text for _, text in verdict.rows]
    if rows and rows[-1] == vekdecode.TERMINATOR:
        rows.pop()
    return 56 * verdict.format, len(rows)


def fitted(width, height, size):
    """The size of a picture fitted into size x size, its proportions kept:
    enlarged by the largest whole factor that fits, or reduced."""
    scale = min(size / width, size / height)
    if scale >= 1:
        factor = int(scale)
        return width * factor, height * factor
    return max(1, round(width * scale)), max(1, round(height * scale))


def small_vek(rows, fmt=1):
    """A small VEK picture: every row the same stripes of all four levels."""
    row = bytes([0x40 | (k % 0x3F) for k in range(16 * fmt)])
    return b"Kleines Testbild\r\n//vkpic\r\nSOP%d\r\n" % fmt + b"\r\n".join([row] * rows) + b"\r\neop\r\n"


def elf_section_names(path):
    """The section names of a 64-bit little-endian ELF file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise RuntimeError("%s is no 64-bit little-endian ELF file" % path)
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQ", data, shoff + i * shentsize) for i in range(shnum)]
    names_offset = sections[shstrndx][4]
    names = []
    for name, *_ in sections:
        start = names_offset + name
        names.append(data[start:data.index(b"\0", start)].decode())
    return names


def built_programs(build, stage):
    """The converter and viewer executables the build tree holds (not
    counting an installed tree inside it)."""
    found = set()
    for top, dirs, files in os.walk(build):
        dirs[:] = [d for d in dirs if d not in ("CMakeFiles", "_CPack_Packages")
                   and os.path.join(top, d) != stage]
        for name in files:
            if name in ("vekshow", "vekconv") and os.access(os.path.join(top, name), os.X_OK):
                found.add(name)
    return found


# ---------------------------------------------------------------- the context

class Context:
    def __init__(self, args):
        self.build = os.path.abspath(args.build)
        self.source = os.path.abspath(args.source)
        self.work = tempfile.mkdtemp(prefix="vekshow-install-")
        self.stage = os.path.abspath(args.stage) if args.stage else os.path.join(self.work, "stage")
        self.keep = args.keep
        self.mond = os.path.join(self.source, "examples", "mond.vek")

    def path(self, relative):
        return os.path.join(self.stage, relative)

    def has_vekconv(self):
        return os.path.exists(self.path("bin/vekconv"))

    def scratch(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path, exist_ok=True)
        return path

    def close(self, failed):
        if failed or self.keep:
            print("work directory kept: %s" % self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)


def install(build, stage):
    result = run(["cmake", "--install", build, "--prefix", stage])
    if result.returncode != 0:
        raise RuntimeError("cmake --install failed:\n" + text_of(result))


# ---------------------------------------------------------------- files

def case_files_in_place(ctx):
    problems = Problems()
    programs = PROGRAMS + (["bin/vekconv"] if "vekconv" in built_programs(ctx.build, ctx.stage) else [])
    for relative in programs + DATA_FILES:
        path = ctx.path(relative)
        if not problems.check(os.path.isfile(path), "%s is not installed" % relative):
            continue
        mode = stat.S_IMODE(os.stat(path).st_mode)
        wanted = 0o755 if relative in programs else 0o644
        problems.check(mode == wanted, "%s has mode %o, expected %o" % (relative, mode, wanted))
    problems.check("bin/vekconv" in programs or not ctx.has_vekconv(), "bin/vekconv installed but not built")
    for top, dirs, _ in os.walk(ctx.stage):
        for d in dirs:
            mode = stat.S_IMODE(os.stat(os.path.join(top, d)).st_mode)
            problems.check(mode == 0o755,
                           "directory %s has mode %o" % (os.path.relpath(os.path.join(top, d), ctx.stage), mode))
    return problems


def case_icons(ctx):
    problems = Problems()
    for size, relative in ICON_PNGS.items():
        header = png_header(ctx.path(relative))
        if problems.check(header is not None, "%s is not a PNG file" % relative):
            problems.check(header[:2] == (size, size),
                           "%s is %dx%d, its directory says %d" % (relative, header[0], header[1], size))
    root = ET.parse(ctx.path(ICON_SVG)).getroot()
    problems.check(root.tag == "{http://www.w3.org/2000/svg}svg",
                   "%s is not an SVG picture (root %s)" % (ICON_SVG, root.tag))
    return problems


def case_files_agree(ctx):
    """The names the desktop looks things up by lead to the installed files."""
    problems = Problems()
    entry = read_entry(ctx.path(DESKTOP), "Desktop Entry")
    thumbnailer = read_entry(ctx.path(THUMBNAILER), "Thumbnailer Entry")
    mime_root = ET.parse(ctx.path(MIME)).getroot()
    ns = {"m": "http://www.freedesktop.org/standards/shared-mime-info"}
    types = [t.get("type") for t in mime_root.findall("m:mime-type", ns)]
    problems.check(types == [VEK_TYPE], "the file type defines %s" % types)
    for name, keys in (("desktop entry", entry), ("thumbnailer", thumbnailer)):
        listed = [t for t in keys.get("MimeType", "").split(";") if t]
        problems.check(listed == [VEK_TYPE], "the %s is for %s, the file type is %s" % (name, listed, VEK_TYPE))

    # The desktop runs the first word of Exec from PATH; a file manager
    # uses a thumbnailer only when its TryExec is found there.
    program = (shlex.split(entry.get("Exec", "")) or [""])[0]
    problems.check(shutil.which(program, path=ctx.path("bin")),
                   "the desktop entry runs %r, which is not installed" % program)
    maker = (shlex.split(thumbnailer.get("Exec", "")) or [""])[0]
    problems.check(thumbnailer.get("TryExec") == maker == "vekconv",
                   "the thumbnailer tries %r and runs %r, not vekconv" % (thumbnailer.get("TryExec"), maker))
    exec_codes = re.findall(r"%.", entry.get("Exec", ""))
    problems.check(exec_codes == ["%f"], "the desktop entry passes %s, not one file (%%f)" % exec_codes)
    problems.check(sorted(re.findall(r"%.", thumbnailer.get("Exec", ""))) == ["%i", "%o", "%s"],
                   "the thumbnailer's command %r lacks the size, input or output" % thumbnailer.get("Exec"))

    icon = entry.get("Icon", "")
    icons = [p for p in [ICON_SVG] + list(ICON_PNGS.values()) if os.path.splitext(os.path.basename(p))[0] == icon]
    problems.check(len(icons) == 3, "the desktop entry's icon %r is not among the installed icons" % icon)
    for key in ("Name", "Name[de]", "Comment", "Comment[de]"):
        problems.check(entry.get(key), "the desktop entry has no %s" % key)

    component = ET.parse(ctx.path(METAINFO)).getroot()
    problems.check(component.findtext("id") == APP_ID, "AppStream id %r" % component.findtext("id"))
    launchable = component.findtext("launchable[@type='desktop-id']")
    problems.check(launchable == os.path.basename(DESKTOP),
                   "AppStream launches %r, the desktop entry is %s" % (launchable, os.path.basename(DESKTOP)))
    provided = [m.text for m in component.findall("provides/mediatype")]
    problems.check(VEK_TYPE in provided, "AppStream does not provide %s: %s" % (VEK_TYPE, provided))
    return problems


# ---------------------------------------------------------------- validators

VALIDATORS = [
    ("desktop-file-validate", lambda ctx: [["desktop-file-validate", ctx.path(DESKTOP)]], True),
    ("appstreamcli validate", lambda ctx: [["appstreamcli", "validate", "--no-net", ctx.path(METAINFO)]], False),
    ("groff on the manual pages", lambda ctx: [["groff", "-man", "-ww", "-z", ctx.path(p)] for p in MAN_PAGES], True),
]


def case_validator(ctx, argv_of, silent):
    problems = Problems()
    for argv in argv_of(ctx):
        if not shutil.which(argv[0]):
            raise Missing("%s is not installed" % argv[0])
        result = run(argv, env=dict(os.environ, LC_ALL="C.UTF-8"))
        output = text_of(result)
        problems.check(result.returncode == 0, "%s failed (%d):\n%s" % (" ".join(argv), result.returncode, output))
        if silent:
            problems.check(not output, "%s complains:\n%s" % (" ".join(argv), output))
        elif output:
            print("      note: %s says: %s" % (argv[0], output.replace("\n", " | ")))
    return problems


# ---------------------------------------------------------------- file type

MOND = object()  # stands for the bytes of examples/mond.vek
SMALL = small_vek(3)

FILE_TYPE_CASES = [
    # (file name, content, is a VEK picture)
    ("x.vek", MOND, True),
    ("X.VEK", MOND, True),
    ("Mond.Vek", MOND, True),
    ("x.dat", MOND, True),
    ("ohne-vorspann.dat", SMALL.split(b"\r\n", 1)[1], True),             # marker line first
    ("cr-zeilen.dat", SMALL.replace(b"\r\n//vkpic", b"\r//vkpic"), True),  # lines ended by CR alone
    ("langer-vorspann", b"V" * 400 + b"\r\n" + SMALL.split(b"\r\n", 1)[1], True),
    ("notes.txt", b"Notizen zum Urlaub\nam Meer\n", False),
    ("y.dat", b"hello\r\nworld\r\n", False),
    ("fast.dat", b"Das steht in der Zeile //vkpic\r\nSOP1\r\n", False),  # the marker is not alone on its line
    ("lang.dat", b"//vkpicture\r\nSOP1\r\n", False),
]

# How xdg-mime finds a file's type: on GNOME and its kin through GLib (gio),
# elsewhere through File::MimeInfo (mimetype). Both read the database.
BACKENDS = [("GLib", "GNOME", "gio"), ("File::MimeInfo", "X-Generic", "mimetype")]


def mime_share(ctx):
    """The staged share/ with the MIME database built in it: in a copy of
    the staged tree, which other groups may be reading meanwhile."""
    share = os.path.join(ctx.work, "mime-stage", "share")
    if not os.path.exists(os.path.join(share, "mime", "mime.cache")):
        shutil.rmtree(os.path.dirname(share), ignore_errors=True)
        shutil.copytree(ctx.path("share"), share, symlinks=True)
        result = run(["update-mime-database", os.path.join(share, "mime")], env=mime_env(ctx, "GNOME", share))
        if result.returncode != 0 or text_of(result):
            raise RuntimeError("update-mime-database: %s" % text_of(result))
    return share


def mime_env(ctx, desktop, share):
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": ctx.scratch("mime-home"), "LC_ALL": "C.UTF-8",
            "XDG_DATA_HOME": ctx.scratch("mime-data-home"),  # empty: a user's own types cannot interfere
            "XDG_DATA_DIRS": "%s:/usr/share" % share, "XDG_CURRENT_DESKTOP": desktop}


def case_file_types(ctx, desktop, tool):
    if not shutil.which(tool):
        raise Missing("%s is not installed, so xdg-mime cannot ask the database that way" % tool)
    problems = Problems()
    env = mime_env(ctx, desktop, mime_share(ctx))
    folder = ctx.scratch("file-types")
    with open(ctx.mond, "rb") as f:
        mond = f.read()
    for name, content, is_vek in FILE_TYPE_CASES:
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(mond if content is MOND else content)
        result = run(["xdg-mime", "query", "filetype", path], env=env)
        found = result.stdout.decode(errors="replace").strip()
        if is_vek:
            problems.check(found == VEK_TYPE, "%s: %r, expected %s (%s)" % (name, found, VEK_TYPE, text_of(result)))
        else:
            problems.check(found and found != VEK_TYPE,
                           "%s: %r, expected a type other than %s" % (name, found, VEK_TYPE))
    return problems


def case_type_described(ctx):
    """The database names the type in English and German."""
    problems = Problems()
    root = ET.parse(os.path.join(mime_share(ctx), "mime/image/x-vek.xml")).getroot()
    ns = "{http://www.freedesktop.org/standards/shared-mime-info}"
    comments = {c.get("{http://www.w3.org/XML/1998/namespace}lang"): c.text for c in root.findall(ns + "comment")}
    problems.check(comments.get(None), "no comment in English: %s" % comments)
    problems.check(comments.get("de"), "no comment in German: %s" % comments)
    return problems


# ---------------------------------------------------------------- thumbnailer

THUMBNAIL_CASES = [
    # (the picture's bytes or MOND, its file name, size asked for)
    (MOND, "Bild mit Leerzeichen.vek", 128),     # 280x300: reduced
    (MOND, "MOND.VEK", 256),
    (small_vek(20), "klein.vek", 128),          # 56x20: enlarged by a whole factor
    # GNOME hands the thumbnailer a copy named after the file's extension
    # only: a VEK file known by its content keeps whatever it had.
    (MOND, "gnome-desktop-file-to-thumbnail.dat", 128),
    # Opened by the Linux path as it stands, whatever code page 437 lacks.
    (MOND, "Łódź Řeka Зима 雪景 Preis €.vek", 128),
]


def case_thumbnail(ctx, content, name, size):
    if not ctx.has_vekconv():
        return Problems(["vekconv is not installed, so nothing makes the thumbnails"])
    folder = ctx.scratch("thumbnail %s %d" % (name, size))
    source = os.path.join(folder, name)
    if content is MOND:
        shutil.copyfile(ctx.mond, source)
    else:
        with open(source, "wb") as f:
            f.write(content)
    # The output goes to a directory of its own, where nothing stands yet.
    output = os.path.join(ctx.scratch("thumbnail %s %d out" % (name, size)), "thumbnail.png")
    # As a file manager does: the Exec line split into words, the codes
    # replaced word by word, the program found on PATH.
    entry = read_entry(ctx.path(THUMBNAILER), "Thumbnailer Entry")
    codes = {"%s": str(size), "%i": source, "%o": output, "%u": "file://" + source, "%%": "%"}
    argv = [re.sub(r"%.", lambda m: codes[m.group(0)], word) for word in shlex.split(entry["Exec"])]
    env = {"PATH": ctx.path("bin") + ":" + os.environ.get("PATH", "/usr/bin:/bin"), "HOME": ctx.scratch("thumb-home"),
           "LC_ALL": "C.UTF-8"}
    problems = Problems()
    if not problems.check(shutil.which(entry["TryExec"], path=env["PATH"]),
                          "TryExec %s not on PATH" % entry["TryExec"]):
        return problems
    result = run(argv, env=env, cwd=folder)
    if not problems.check(result.returncode == 0,
                          "%s ended with %d: %s" % (argv, result.returncode, text_of(result))):
        return problems
    header = png_header(output) if os.path.exists(output) else None
    if not problems.check(header is not None, "no PNG file at %s" % output):
        return problems
    expected = fitted(*picture_size(source), size)
    problems.check(header[:2] == expected, "thumbnail is %dx%d, expected %dx%d" % (header[0], header[1], *expected))
    problems.check(header[2:] == (8, 0),
                   "thumbnail has bit depth %d and colour type %d, expected 8-bit grey" % header[2:])
    return problems


# ---------------------------------------------------------------- completion

COMPLETION_FILES = ["a.vek", "B.VEK", "c.Vek", "d.png", "e.PGM", "f.ppm", "g.txt", "mit leer.vek", "vek", "h.ZIP",
                    "i.tar.gz", "j.csv", "k.pdf"]
COMPLETION_DIRS = ["sub", "sub2"]
VEK_FILES = {"a.vek", "B.VEK", "c.Vek", "mit leer.vek"}
IMAGE_FILES = {"d.png", "e.PGM", "f.ppm"}
ARCHIVE_FILES = {"h.ZIP", "i.tar.gz"}

COMPLETION_CASES = [
    # (command words, the last being completed; what the replies must be, exactly)
    (["vekshow", ""], VEK_FILES | set(COMPLETION_DIRS)),
    (["vekshow", "s"], set(COMPLETION_DIRS)),
    (["vekshow", "mond", ""], set()),  # only the first argument counts
    (["vekconv", ""], VEK_FILES | IMAGE_FILES | ARCHIVE_FILES | set(COMPLETION_DIRS)),
    (["vekconv", "--report", ""], {"j.csv"} | set(COMPLETION_DIRS)),
    (["vekconv", "--contact-sheet", ""], {"d.png", "k.pdf"} | set(COMPLETION_DIRS)),
    (["vekconv", "--columns", "1"], {"10", "12"}),
    (["vekconv", "--to", ""], {"png", "pgm", "vek"}),
    (["vekconv", "--to", "=", "p"], {"png", "pgm"}),
    (["vekconv", "--format", ""], {"1", "2", "3", "4", "5"}),
    (["vekconv", "--screen", "e"], {"ega", "ega64", "egamono", "e.PGM"}),
    (["vekconv", "--thumbnail", "1"], {"128", "1024"}),
    (["vekconv", "-o", ""], set(COMPLETION_DIRS)),
    (["vekconv", "--output-dir", "sub"], set(COMPLETION_DIRS)),
    (["vekconv", "--leading", ""], set()),
    (["vekconv", "--th"], {"--thumbnail"}),
    (["vekconv", "--d"], {"--dither"}),
    (["vekconv", "--sk"], {"--skip-existing"}),
    (["vekconv", "-"], {"-h", "-o", "--output-dir", "--to", "--screen", "--thumbnail", "--format", "--dither", "--fit",
                        "--crop", "--unbroken", "--leading", "--no-eop", "-f", "--force", "-n", "--skip-existing",
                        "-j", "--jobs", "-q", "--quiet", "--help", "--version", "--report", "--contact-sheet",
                        "--columns", "--max-member", "--max-unpacked"}),
    (["vekconv", "-f", "-o", "out", "a.vek", ""], VEK_FILES | IMAGE_FILES | ARCHIVE_FILES | set(COMPLETION_DIRS)),
    (["vekconv", "--", "-"], set()),
]

COMPLETION_SCRIPT = r'''
source "$1"; shift
complete -p "$1" >/dev/null || { echo "no completion registered for $1" >&2; exit 3; }
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
"_$1" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
'''


def case_completion(ctx):
    problems = Problems()
    folder = ctx.scratch("completion")
    for name in COMPLETION_FILES:
        open(os.path.join(folder, name), "wb").close()
    for name in COMPLETION_DIRS:
        os.makedirs(os.path.join(folder, name), exist_ok=True)
    for words, expected in COMPLETION_CASES:
        script = ctx.path("share/bash-completion/completions/" + words[0])
        result = run(["bash", "--norc", "--noprofile", "-c", COMPLETION_SCRIPT, "bash", script] + words, cwd=folder,
                     env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": folder})
        replies = {line for line in result.stdout.decode().split("\n") if line}
        if problems.check(result.returncode == 0,
                          "%s: bash ended with %d: %s" % (words, result.returncode, text_of(result))):
            problems.check(replies == expected, "%s: %s, expected %s" % (words, sorted(replies), sorted(expected)))
    return problems


# ---------------------------------------------------------------- package

# The packages cpack makes, as Debian splits a library and its plug-ins.
PACKAGES = ["vekshow", "libvek1", "libvek-dev", "vek-gdk-pixbuf", "qt5-image-formats-plugin-vek",
            "qt6-image-formats-plugin-vek", "python3-vek"]
PYTHON_MODULE = "lib/python3/dist-packages/vek/"
PIXBUF_LOADERS = LIB + "/gdk-pixbuf-2.0/2.10.0/loaders"
# A key file of each package but the viewer's, where its host looks for it.
PACKAGE_FILES = {
    "libvek1": [LIB + "/libvek.so.1.0.0", LIB + "/libvek.so.1"],
    "libvek-dev": ["include/vek.h", LIB + "/libvek.so", LIB + "/libvek.a", LIB + "/pkgconfig/vek.pc",
                   "share/man/man3/vek.3.gz"],
    "vek-gdk-pixbuf": [PIXBUF_LOADERS + "/libpixbufloader-vek.so"],
    "qt5-image-formats-plugin-vek": [LIB + "/qt5/plugins/imageformats/libqvek.so"],
    "qt6-image-formats-plugin-vek": [LIB + "/qt6/plugins/imageformats/libqvek.so"],
    "python3-vek": [PYTHON_MODULE + name for name in ("__init__.py", "pillow.py",
                                                      "_vek" + sysconfig.get_config_var("EXT_SUFFIX"))],
}


def built_packages(ctx):
    """The packages of what this tree builds: a sanitized build has no
    loaders."""
    return [name for name in PACKAGES if name not in PACKAGE_FILES or os.path.exists(ctx.path(PACKAGE_FILES[name][0]))]


def loaders_built(ctx):
    return os.path.exists(os.path.join(ctx.build, "tests", "loaders", "pixbuf_loader_tests"))


def cpack(ctx):
    """Every package's file, by package name."""
    out = ctx.scratch("package")
    result = run(["cpack", "-G", "DEB", "--config", os.path.join(ctx.build, "CPackConfig.cmake"), "-B", out],
                 cwd=out, timeout=600)
    debs = {f.split("_")[0]: os.path.join(out, f) for f in os.listdir(out) if f.endswith(".deb")}
    if result.returncode != 0 or sorted(debs) != sorted(built_packages(ctx)):
        raise RuntimeError("cpack made %s (exit %d):\n%s" % (sorted(debs), result.returncode, text_of(result)[-3000:]))
    return debs


def package_entries(deb):
    """A package's paths, each with its mode and owner."""
    entries = {}
    for line in run(["dpkg-deb", "-c", deb]).stdout.decode().splitlines():
        fields = line.split(None, 5)
        entries[fields[5].split(" -> ")[0]] = (fields[0], fields[1])
    return entries


def case_package(ctx, deb):
    problems = Problems()
    entries = package_entries(deb)
    programs = PROGRAMS + (["bin/vekconv"] if ctx.has_vekconv() else [])
    wanted = {"./usr/" + p for p in programs + DATA_FILES}
    wanted = {p + ".gz" if "/man/man1/" in p else p for p in wanted}
    for path in sorted(wanted):
        if not problems.check(path in entries, "%s is not in the package" % path):
            continue
        mode = "-rwxr-xr-x" if path[len("./usr/"):] in programs else "-rw-r--r--"
        problems.check(entries[path] == (mode, "root/root"), "%s is %s %s" % (path, *entries[path]))
    for path, (mode, owner) in entries.items():
        if mode.startswith("d"):
            problems.check((mode, owner) == ("drwxr-xr-x", "root/root"),
                           "directory %s is %s %s" % (path, mode, owner))
        problems.check(not re.search(r"/man/man\d/[^/]+\.\d$", path), "manual page %s is not compressed" % path)
        problems.check(path in wanted or mode.startswith("d"), "%s is in the package but not expected" % path)

    unpacked = ctx.scratch("unpacked")
    run(["dpkg-deb", "-x", deb, unpacked])
    for program in programs:
        symbols = [s for s in elf_section_names(os.path.join(unpacked, "usr", program))
                   if s == ".symtab" or s.startswith(".debug")]
        problems.check(not symbols, "%s is not stripped: %s" % (program, symbols))

    def field(name):
        return run(["dpkg-deb", "-f", deb, name]).stdout.decode().strip()

    with gzip.open(os.path.join(unpacked, "usr/share/doc/vekshow/changelog.gz"), "rt") as f:
        latest = re.match(r"vekshow \(([^)]+)\)", f.readline())
    changelog_version = latest.group(1) if latest else None
    problems.check(field("Package") == "vekshow", "package name %r" % field("Package"))
    problems.check(field("Section") == "graphics", "section %r" % field("Section"))
    problems.check(changelog_version == field("Version"),
                   "the changelog is for %s, the package is %s" % (changelog_version, field("Version")))
    depends = field("Depends")
    problems.check("libsdl2" in depends and "libc6" in depends, "dependencies not worked out: %r" % depends)
    # Both windows' libraries, and no X server: the viewer runs on Wayland
    # without one, and on X11 where that is all there is.
    for library in ("libwayland-client0", "libx11-6", "libxkbcommon0", "libxkbcommon-x11-0"):
        problems.check(library in depends, "%s is not a dependency: %r" % (library, depends))
    problems.check(not re.search(r"xserver|xwayland|xvfb", depends, re.I), "depends on an X server: %r" % depends)
    # The message box: zenity shows it on Wayland, the core X fonts on X11.
    recommends = field("Recommends")
    for package in ("zenity", "xfonts-base"):
        problems.check(package in recommends, "%s is not recommended: %r" % (package, recommends))
    problems.check(field("Maintainer") and "\n " in field("Description"),
                   "no maintainer or no extended description: %r" % field("Description"))
    return problems


def case_library_packages(ctx, debs):
    """libvek's packages and its loaders': each holds its files where its
    host looks for them, its documents and its dependencies; together with
    the viewer's they hold exactly what cmake --install placed."""
    problems = Problems()
    held = set()
    for name, deb in sorted(debs.items()):
        entries = package_entries(deb)
        files = {path[len("./usr/"):] for path, (mode, _) in entries.items() if not mode.startswith("d")}
        held |= {re.sub(r"(/man/man\d/[^/]+)\.gz$", r"\1", f) for f in files}
        for path, (mode, owner) in entries.items():
            wanted = ("drwxr-xr-x" if mode.startswith("d") else "l" if mode.startswith("l")
                      else "-rwxr-xr-x" if path.startswith("./usr/bin/") else "-rw-r--r--")
            problems.check(mode.startswith(wanted) and owner == "root/root", "%s: %s is %s %s" % (name, path, mode, owner))
        if name == "vekshow":
            continue
        for path in PACKAGE_FILES[name] + ["share/doc/%s/copyright" % name, "share/doc/%s/changelog.gz" % name]:
            problems.check(path in files, "%s lacks %s" % (name, path))

        def field(key, deb=deb):
            return run(["dpkg-deb", "-f", deb, key]).stdout.decode().strip()
        problems.check(field("Source") == "vekshow" and "\n " in field("Description"),
                       "%s: source %r, description %r" % (name, field("Source"), field("Description")))
        depends = field("Depends")
        if name == "libvek-dev":
            problems.check(depends == "libvek1 (= 1.0.0)", "libvek-dev depends on %r" % depends)
        elif name != "libvek1":
            # The library, the file type (the viewer's package) and the host's own libraries.
            host = {"vek-gdk-pixbuf": "libgdk-pixbuf-2.0-0", "qt5-image-formats-plugin-vek": "libqt5gui5",
                    "qt6-image-formats-plugin-vek": "libqt6gui6", "python3-vek": "python3"}[name]
            # The loaders know VEK pictures by the file type, the viewer's.
            for package in ("libvek1", host) + (("vekshow",) if name != "python3-vek" else ()):
                problems.check(package in depends, "%s does not depend on %s: %r" % (name, package, depends))
    # The library's control files: its shlibs and symbols, ldconfig by the
    # trigger, no maintainer scripts.
    control = ctx.scratch("libvek1-control")
    run(["dpkg-deb", "-e", debs["libvek1"], control])
    problems.check(sorted(os.listdir(control)) == ["control", "md5sums", "shlibs", "symbols", "triggers"],
                   "libvek1's control files: %s" % sorted(os.listdir(control)))
    with open(os.path.join(control, "shlibs")) as f:
        problems.check(f.read().strip() == "libvek 1 libvek1 (>= 1.0.0)", "libvek1's shlibs file is not libvek's")
    with open(os.path.join(control, "triggers")) as f:
        problems.check(f.read().strip() == "activate-noawait ldconfig", "libvek1 does not activate ldconfig")
    with open(os.path.join(control, "symbols")) as f:
        symbols = f.read()
    for call in ("vek_open_memory", "vek_feed_begin", "vek_message"):
        problems.check(" %s@VEK_1 1.0.0\n" % call in symbols, "libvek1's symbols file lacks %s" % call)

    staged = set()
    for top, _, names in os.walk(ctx.stage):
        staged |= {os.path.relpath(os.path.join(top, n), ctx.stage) for n in names}
    problems.check(held == staged, "cmake --install placed %s beyond the packages, and the packages hold %s beyond it"
                   % (sorted(staged - held), sorted(held - staged)))
    return problems


def case_lintian(ctx, debs):
    if not shutil.which("lintian"):
        raise Missing("lintian is not installed (Debian package lintian): the package was not checked with it")
    result = run(["lintian", "--tag-display-limit", "0"] + sorted(debs.values()), timeout=600)
    lines = result.stdout.decode(errors="replace").splitlines()
    complaints = [line for line in lines if line.startswith(("E:", "W:"))]
    for line in lines:
        if line.startswith("I:"):
            print("      note: lintian: " + line)
    problems = Problems()
    problems.check(not complaints, "lintian reports errors or warnings:\n" + "\n".join(complaints))
    problems.check(result.returncode in (0, 1),
                   "lintian failed (%d): %s" % (result.returncode, text_of(result)[-2000:]))
    return problems


def installed_packages(names):
    states = run(["dpkg-query", "-W", "-f", "${Package} ${db:Status-Abbrev}\n"] + names).stdout.decode()
    return [line.split()[0] for line in states.splitlines() if len(line.split()) > 1 and line.split()[1] != "un"]


def case_packages_on_the_system(ctx, debs):
    """The packages installed with dpkg -i, used as a user uses them (the
    loaders' tests against what is installed, Eye of GNOME, Gwenview, GNOME's
    and Dolphin's thumbnails, the Python module's tests and Pillow,
    ImageMagick with the delegate, a C program built with pkg-config),
    removed with dpkg -r, and nothing of them left."""
    if os.geteuid() != 0:
        raise Missing("dpkg -i needs root: the packages were not installed")
    problems = Problems()
    names = sorted(debs)
    there = installed_packages(names)
    if not problems.check(not there, "already installed here, so not tried: %s (dpkg -r them first)" % there):
        return problems
    files = {name: [p[1:] for p, (mode, _) in package_entries(deb).items() if not mode.startswith("d")]
             for name, deb in debs.items()}
    result = run(["dpkg", "-i"] + [debs[n] for n in names], timeout=600)
    try:
        if not problems.check(result.returncode == 0, "dpkg -i failed: %s" % text_of(result)[-3000:]):
            return problems
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": ctx.scratch("system-home"),
               "LANG": "C.UTF-8", "VEK_TEST_INSTALLED": "1"}
        loaders = os.path.join(ctx.build, "tests", "loaders")
        uses = [[os.path.join(loaders, p), "--gtest_brief=1"]
                for p in ("pixbuf_loader_tests", "qt5_reader_tests", "qt6_reader_tests")]
        uses.append([sys.executable, os.path.join(ctx.source, "tests", "loaders", "hosts.py"), "--installed",
                     "--build", ctx.build, "--source", ctx.source, "--host", "eog", "--host", "gwenview",
                     "--host", "thumbnails"])
        for argv in uses:
            used = run(argv, env=env, timeout=600)
            problems.check(used.returncode == 0, "%s with the installed packages failed:\n%s"
                           % (os.path.basename(argv[-1] if argv[0] == sys.executable else argv[0]),
                              text_of(used)[-3000:]))
        # The Python module's own tests, on the installed module, and
        # ImageMagick with the installed delegate.
        python = run(["/usr/bin/python3", "-m", "pytest", "-q", "-p", "no:cacheprovider",
                      os.path.join(ctx.source, "tests", "libvek", "python")], timeout=600,
                     env=dict(env, VEKCONV="/usr/bin/vekconv", VEKSHOW_SOURCE=ctx.source, PYTHONDONTWRITEBYTECODE="1"))
        problems.check(python.returncode == 0, "the vek module's tests on the installed module failed:\n%s"
                       % text_of(python)[-3000:])
        magick_png = os.path.join(ctx.scratch("system-magick"), "mond.png")
        magick = run(["convert", ctx.mond, magick_png], env=dict(
            env, MAGICK_CONFIGURE_PATH="/usr/share/doc/vekshow/examples/imagemagick"))
        size = run(["identify", "-format", "%w %h", magick_png]).stdout if magick.returncode == 0 else b""
        problems.check(size.split() == [b"280", b"300"], "convert with the installed delegate made %r: %s"
                       % (size, text_of(magick)))
        program = os.path.join(ctx.scratch("system-consumer"), "consumer")
        flags = shlex.split(text_of(run(["pkg-config", "--cflags", "--libs", "vek"])))
        built = run(["cc", "-std=c99", os.path.join(ctx.source, "tests", "libvek", "consumer.c"), "-o", program] + flags)
        read = run([program, ctx.mond, program + ".pgm"]) if built.returncode == 0 else built
        problems.check(read.returncode == 0, "a C program built by pkg-config against libvek-dev: %s" % text_of(read))
    finally:
        removed = run(["dpkg", "-r"] + names, timeout=600)
        problems.check(removed.returncode == 0, "dpkg -r failed: %s" % text_of(removed)[-3000:])
    problems.check(not installed_packages(names), "left installed: %s" % installed_packages(names))
    left = [path for name in names for path in files[name] if os.path.lexists(path)]
    problems.check(not left, "left behind: %s" % left)
    with open("/" + LIB.replace("lib/", "usr/lib/") + "/gdk-pixbuf-2.0/2.10.0/loaders.cache") as f:
        problems.check("pixbufloader-vek" not in f.read(), "gdk-pixbuf's loaders cache still names the VEK loader")
    problems.check(not os.path.exists("/usr/share/mime/image/x-vek.xml"), "the MIME database still knows image/x-vek")
    return problems


# ---------------------------------------------------------------- viewer

LONG_NAME = "Urlaub am Meer 1994 - Sonnenuntergang bei Kühlungsborn.vek"
WINDOW_TIMEOUT = 20
EXIT_TIMEOUT = 20


def case_viewer_long_path(ctx):
    """The viewer as a launcher starts it from the desktop entry, on a
    picture named by an absolute path with spaces and an umlaut."""
    # Under /tmp, whatever TMPDIR says: the whole name stays well within
    # the 126 characters the viewer takes.
    folder = tempfile.mkdtemp(prefix="Bilder 1994 ", dir="/tmp")
    try:
        return viewer_on(ctx, os.path.join(folder, LONG_NAME))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def case_viewer_names_beyond_code_page_437(ctx):
    """The installed viewer finds a picture in directories named with
    characters code page 437 lacks, under such a name itself."""
    folder = tempfile.mkdtemp(prefix="Bilder ", dir="/tmp")
    try:
        inner = os.path.join(folder, "Łódź", "Řeka", "Зима", "雪景")
        os.makedirs(inner)
        return viewer_on(ctx, os.path.join(inner, "Preis €.vek"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def case_viewer_on_wayland(ctx):
    """The installed viewer on a Wayland desktop with no X server at all."""
    if why_no_compositor():
        raise Missing(why_no_compositor())
    return viewer_on(ctx, os.path.join(ctx.scratch("wayland"), "mond.vek"), wayland=True)


def viewer_on(ctx, picture, wayland=False):
    if not wayland and why_no_x_server():
        raise Missing(why_no_x_server())
    shutil.copyfile(ctx.mond, picture)
    entry = read_entry(ctx.path(DESKTOP), "Desktop Entry")
    argv = [picture if word == "%f" else word for word in shlex.split(entry["Exec"])]
    argv[0] = shutil.which(argv[0], path=ctx.path("bin"))
    problems = Problems()
    if not problems.check(argv[0], "the desktop entry's program is not in %s" % ctx.path("bin")):
        return problems
    log = os.path.join(ctx.work, "wayland.log" if wayland else "x.log")
    session = WaylandSession(1280, 960, log) if wayland else XSession(1280, 960, log)
    try:
        env = {"PATH": ctx.path("bin") + ":" + os.environ.get("PATH", "/usr/bin:/bin"), "HOME": ctx.scratch("home"),
               "LANG": "C.UTF-8", "TERM": "xterm"}
        env.update(session.client_env())
        terminal = TerminalRun(argv, ctx.scratch("elsewhere"), env)
        try:
            window = session.wait_for_window(terminal.proc.pid, terminal.alive, WINDOW_TIMEOUT)
            if window is None:
                code = terminal.wait_exit(5)
                terminal.finish()
                shown = screen_of(terminal.raw()).render()
                if code == 1 and any(MISSING in line for line in shown):
                    problems.append("the viewer refused the name; it said: %s" % " ".join(shown))
                    return problems
                problems.append("no window appeared; exit code %s, terminal %r" % (code, shown))
                return problems
            session.key(window, "space")
            code = terminal.wait_exit(EXIT_TIMEOUT)
            terminal.finish()
            lines = screen_of(terminal.raw()).render()
            problems.check(code == 0, "exit code %s, expected 0" % code)
            problems.check(any(BANNER.match(line) for line in lines), "no banner on the terminal: %r" % lines)
        finally:
            terminal.close()
    finally:
        session.close()
    return problems


# ---------------------------------------------------------------- running

# ---------------------------------------------------------------- libvek

def libvek_env(ctx):
    env = dict(os.environ)
    env["PKG_CONFIG_PATH"] = ctx.path(LIB + "/pkgconfig")
    env["LD_LIBRARY_PATH"] = ctx.path(LIB)
    return env


def case_libvek_files(ctx):
    problems = Problems()
    for relative in LIBVEK_FILES:
        problems.check(os.path.isfile(ctx.path(relative)), "%s is not installed" % relative)
    for link, target in ((LIB + "/libvek.so.1", "libvek.so.1.0.0"), (LIB + "/libvek.so", "libvek.so.1")):
        problems.check(os.path.islink(ctx.path(link)) and os.readlink(ctx.path(link)) == target,
                       "%s is no link to %s" % (link, target))
    dynamic = run(["readelf", "-d", ctx.path(LIB + "/libvek.so.1.0.0")]).stdout.decode()
    problems.check("Library soname: [libvek.so.1]" in dynamic, "libvek's soname is not libvek.so.1")
    needed = re.findall(r"Shared library: \[([^\]]+)\]", dynamic)
    problems.check(all(re.match(r"lib(stdc\+\+|gcc_s|c|m|asan|ubsan)\.so", n) for n in needed),
                   "libvek needs more than the C and C++ run times: %s" % needed)
    exported = run(["nm", "-D", "--defined-only", ctx.path(LIB + "/libvek.so.1.0.0")]).stdout.decode().split("\n")
    names = [line.split()[-1].split("@")[0] for line in exported if line.strip()]
    problems.check(names and all(n.startswith("vek_") or n == "VEK_1" for n in names),
                   "libvek offers more than vek_*: %s" % [n for n in names if not n.startswith("vek_")][:10])
    for library in (LIB + "/libvek.so.1.0.0", LIB + "/libvek.a"):
        symbols = run(["nm", "-C", ctx.path(library)]).stdout.decode()
        foreign = sorted({m.group(0) for m in LIBVEK_FOREIGN.finditer(symbols)})
        problems.check(not foreign, "%s holds %s" % (library, foreign))
    page = run(["groff", "-man", "-ww", "-z", ctx.path("share/man/man3/vek.3")])
    problems.check(page.returncode == 0 and not page.stderr, "groff on vek.3: %s" % text_of(page))
    pc = run(["pkg-config", "--modversion", "vek"], env=libvek_env(ctx))
    problems.check(text_of(pc).strip() == "1.0.0", "pkg-config finds vek %r" % text_of(pc).strip())
    return problems


def case_libvek_consumer(ctx, static):
    """A C program built against the installed tree alone by pkg-config."""
    problems = Problems()
    env = libvek_env(ctx)
    work = ctx.scratch("consumer-static" if static else "consumer")
    flags = run(["pkg-config", "--cflags", "--libs"] + (["--static"] if static else []) + ["vek"], env=env)
    program = os.path.join(work, "consumer")
    argv = ["cc", "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror",
            os.path.join(ctx.source, "tests", "libvek", "consumer.c"), "-o", program]
    # A libvek built with the sanitizers wants them in the program too.
    dynamic = run(["readelf", "-d", ctx.path(LIB + "/libvek.so.1.0.0")]).stdout.decode()
    if "libasan" in dynamic:
        argv += ["-fsanitize=address,undefined"]
    if static:
        # The archive itself, with what pkg-config says it needs beside.
        libs = [f for f in shlex.split(text_of(flags)) if f != "-lvek"]
        argv += [ctx.path(LIB + "/libvek.a")] + libs
    else:
        argv += shlex.split(text_of(flags))
    built = run(argv, env=env)
    if not problems.check(built.returncode == 0, "building against libvek failed:\n%s" % text_of(built)):
        return problems
    linked = run(["ldd", program], env=env).stdout.decode()
    problems.check(("libvek.so.1" in linked) != static, "the program links libvek %s" % linked)
    vekconv = os.path.join(ctx.build, "vekconv", "vekconv")
    for picture in sorted(glob.glob(os.path.join(ctx.source, "examples", "*.vek"))):
        got, wanted = os.path.join(work, "got.pgm"), os.path.join(work, "wanted.pgm")
        result = run([program, picture, got], env=env)
        run([vekconv, "-q", "-f", "--to", "pgm", picture, wanted])
        if problems.check(result.returncode == 0, "%s: %s" % (picture, text_of(result))):
            with open(got, "rb") as a, open(wanted, "rb") as b:
                problems.check(a.read() == b.read(), "%s reads otherwise than vekconv converts it" % picture)
    bad = os.path.join(work, "kaputt.vek")
    with open(bad, "wb") as f:
        f.write(b"//vkpic\r\nSOP9\r\n")
    result = run([program, bad, os.path.join(work, "none.pgm")], env=env)
    problems.check(result.returncode == 3 and text_of(result).strip() == "Ungültiges VEK-Format: sop9 !",
                   "a bad format gives exit %d, %r" % (result.returncode, text_of(result)))
    return problems


def cases_of(ctx, group):
    if group == "files":
        return [("every file installed with its mode", lambda: case_files_in_place(ctx)),
                ("icons have the sizes their directories name", lambda: case_icons(ctx)),
                ("desktop entry, AppStream data, file type and thumbnailer agree", lambda: case_files_agree(ctx))]
    if group == "validators":
        return [(name, lambda a=argv_of, s=silent: case_validator(ctx, a, s)) for name, argv_of, silent in VALIDATORS]
    if group == "file-type":
        return [("file types through %s" % backend, lambda d=desktop, t=tool: case_file_types(ctx, d, t))
                for backend, desktop, tool in BACKENDS] + \
               [("the type is named in English and German", lambda: case_type_described(ctx))]
    if group == "thumbnailer":
        return [("thumbnail of %s at size %d" % (name, size),
                 lambda c=content, n=name, s=size: case_thumbnail(ctx, c, n, s))
                for content, name, size in THUMBNAIL_CASES]
    if group == "completion":
        return [("bash completion of both programs", lambda: case_completion(ctx))]
    if group == "package":
        built = {}

        def packages():
            if "debs" not in built:
                built["debs"] = cpack(ctx)
            return built["debs"]
        return [("package holds the installed files, stripped, with their modes and fields",
                 lambda: case_package(ctx, packages()["vekshow"])),
                ("libvek's and the loaders' packages, split as Debian splits them, hold what cmake --install placed",
                 lambda: case_library_packages(ctx, packages())),
                ("lintian finds no errors or warnings in the packages", lambda: case_lintian(ctx, packages()))] + \
               ([("the packages install, work in their hosts and remove cleanly",
                  lambda: case_packages_on_the_system(ctx, packages()))] if loaders_built(ctx) else [])
    if group == "libvek":
        return [("libvek's files, soname and symbols", lambda: case_libvek_files(ctx)),
                ("a C program built against the shared libvek", lambda: case_libvek_consumer(ctx, False)),
                ("a C program built against the static libvek", lambda: case_libvek_consumer(ctx, True))]
    if group == "viewer":
        return [("installed viewer opens a long absolute name with spaces", lambda: case_viewer_long_path(ctx)),
                ("installed viewer opens names beyond code page 437",
                 lambda: case_viewer_names_beyond_code_page_437(ctx)),
                ("installed viewer shows a picture on Wayland, with no X server", lambda: case_viewer_on_wayland(ctx))]
    raise ValueError(group)


GROUPS = ["files", "validators", "file-type", "thumbnailer", "completion", "package", "libvek", "viewer"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--stage", help="an installed prefix to check (installed here first with --install-only)")
    parser.add_argument("--install-only", action="store_true", help="install into --stage and end")
    parser.add_argument("--group", action="append", choices=GROUPS, help="run only these groups")
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    args = parser.parse_args()

    if args.install_only:
        if not args.stage:
            parser.error("--install-only needs --stage")
        shutil.rmtree(args.stage, ignore_errors=True)
        install(os.path.abspath(args.build), os.path.abspath(args.stage))
        print("installed into %s" % args.stage)
        return 0

    ctx = Context(args)
    passed, failed, skipped = 0, 1, 0
    try:
        if not args.stage:
            install(ctx.build, ctx.stage)
        elif not os.path.isdir(ctx.stage):
            raise RuntimeError("no installed tree at %s" % ctx.stage)
        cases = []
        for group in args.group or GROUPS:
            cases += cases_of(ctx, group)
        passed, failed, skipped = run_cases(cases)
    finally:
        ctx.close(failed)
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    if failed:
        return 1
    return SKIPPED if skipped and not passed else 0


if __name__ == "__main__":
    sys.exit(main())
