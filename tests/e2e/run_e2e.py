#!/usr/bin/env python3
"""End-to-end tests of the built viewer, and of vekconv as its encoder.

Starts a private desktop (an Xvfb display with a window manager, or with
--window wayland a headless sway and no X server at all), runs the viewer on
a pseudo-terminal as its controlling terminal, types keys into the terminal
or the window, and compares the screenshots pixel by pixel with the screen
worked out independently from the VEK file (vekdecode.py). The text screen
is replayed from the terminal output (terminal.py). Every case of the
tables runs on either window; a few cases are one window's own.

    run_e2e.py --binary build/vekshow --encoder build/vekconv/vekconv --source .
               [--window x11|wayland] [--only REGEX] [--keep]
"""

import argparse
import dataclasses
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import vekdecode  # noqa: E402
from cases import Missing, Problems, end_without, run_in_work_directory  # noqa: E402
from terminal import TerminalRun, screen_of  # noqa: E402
from wlsession import WaylandSession, why_no_compositor  # noqa: E402
from xsession import XSession, why_no_x_server  # noqa: E402

# Screen sizes of the private display, in device pixels. 1280x960 is the
# 640x480 screen scaled by 2 exactly; the others leave black borders around
# it. The HiDPI output is scaled by 2 on Wayland (960x720 of the desktop's
# pixels): the screen takes it whole, 3x3 device pixels a screen pixel.
DISPLAYS = {"full": (1280, 960), "borders": (1400, 1000), "unscaled": (1000, 700), "hidpi": (1920, 1440)}
OUTPUT_SCALES = {"hidpi": 2}

BANNER = re.compile(r"^VekShow V1\.0  \S.*$")
FATAL_REPORT = re.compile(rb"^Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n$")

WINDOW_TIMEOUT = 20
PICTURE_TIMEOUT = 20
EXIT_TIMEOUT = 20
PROMPT_TIMEOUT = 10

NOT_VEK = " ist kein gültiges VEK-File !"
MISSING = " nicht vorhanden !"
PROMPT = "Name des Bildes:"


# ---------------------------------------------------------------- the cases

@dataclass
class PictureCase:
    """A run that shows a picture and is then ended by keys."""
    name: str
    args: list
    picture: str                 # fixture file the screen is worked out from
    steps: list                  # ("window", keysym) | ("window-holds", keysym) | ("terminal", bytes)
    display: str = "full"
    typed_name: bytes = None     # typed at the prompt when args is empty
    name_given: str = None       # the name as the viewer takes it, when typed
    stdout_to_file: bool = False
    ends_with_break: bool = False
    check_left_over: bool = False
    title: str = None            # the window's title, when checked


@dataclass
class TextCase:
    """A run that ends with a message on the text screen."""
    name: str
    args: list
    code: int
    screen: list                 # the text screen at the end; None: any
    cleared: bool = False        # graphics entered and left: the screen was cleared
    typed_name: bytes = None
    typed_break: bool = False    # Ctrl-C at the prompt
    no_display: bool = False
    stdout_to_file: bool = False
    stdout: object = b""         # expected bytes, or a compiled pattern
    no_window: bool = False


def cmdline(args):
    return "$ vekshow" + "".join(" " + a for a in args)


PICTURE_CASES = [
    PictureCase("format 5 picture, Shift alone does not end the wait", ["mond"], "mond.vek",
                [("window-holds", "Shift_L"), ("window", "space")]),
    PictureCase("format 3 picture, extended key F1, standard output redirected", ["bild.vek"], "bild.vek",
                [("window", "F1")], stdout_to_file=True),
    PictureCase("format 5 unbroken rows, key typed into the terminal", ["endlos"], "endlos.vek",
                [("terminal", b"x")]),
    PictureCase("format 5 unbroken rows behind two leading lines", ["vorspann"], "vorspann.vek",
                [("window", "space")]),
    PictureCase("format 1 picture, second argument ignored", ["klein", "mond"], "klein.vek",
                [("window", "Return")]),
    PictureCase("format 4 picture taller than the screen under a long caption, "
                "ten keys typed at once are all read", ["ein_sehr_hohes_testbild"],
                "ein_sehr_hohes_testbild.vek", [("terminal", b"abc\x1b[A\x1bOPdefgh")], check_left_over=True),
    PictureCase("backslash separates the directory", ["bilder\\mond"], "bilder/mond.vek",
                [("window", "space")]),
    PictureCase("picture centred with black borders", ["mond"], "mond.vek", [("window", "space")],
                display="borders"),
    PictureCase("picture unscaled with black borders", ["bild"], "bild.vek", [("window", "space")],
                display="unscaled"),
    PictureCase("picture on a HiDPI output, a block of 3x3 device pixels each", ["mond"], "mond.vek",
                [("window", "space")], display="hidpi"),
    PictureCase("name typed at the prompt with editing", [], "bild.vek", [("window", "space")],
                typed_name=b"bilx\x7fd\r", name_given="bild"),
    PictureCase("break key at the key wait", ["mond"], "mond.vek", [("terminal", b"\x03")],
                ends_with_break=True),
    PictureCase("umlaut name as the argument, caption in the font's own umlaut", ["bär"], "bär.vek",
                [("window", "space")]),
    PictureCase("umlaut name typed at the prompt", [], "bär.vek", [("window", "space")],
                typed_name="bär\r".encode(), name_given="bär"),
    PictureCase("mixed-case file found through the upper-cased name", ["gemischt"], "Gemischt.VeK",
                [("window", "space")]),
    PictureCase("a slash separates the directory, the extension stays", ["bilder/mond.vek"], "bilder/mond.vek",
                [("window", "space")]),
    PictureCase("a long name keeps its extension", ["Sonnenuntergang.vek"], "Sonnenuntergang.vek",
                [("window", "space")]),
    PictureCase("an absolute path with spaces, caption too long to draw",
                ["{pictures}/Urlaub am Meer 1994 - Sonnenuntergang an der Ostsee.vek"],
                "Urlaub am Meer 1994 - Sonnenuntergang an der Ostsee.vek", [("window", "space")]),
    # Characters code page 437 lacks stand as "?" in the caption and the
    # title, and the file is found under the name as given.
    PictureCase("a euro sign in the name", ["Preis €.vek"], "Preis €.vek", [("window", "space")],
                title="PREIS ?.VEK – VekShow"),
    PictureCase("a Polish name", ["Łódź"], "Łódź.vek", [("window", "space")]),
    PictureCase("a Czech name", ["Řeka.vek"], "Řeka.vek", [("window", "space")]),
    PictureCase("a Cyrillic name, not its lower-case twin", ["Зима"], "Зима.vek", [("window", "space")],
                title="????.VEK – VekShow"),
    PictureCase("a Chinese name", ["雪景.vek"], "雪景.vek", [("window", "space")]),
    PictureCase("a name with characters code page 437 lacks typed at the prompt", [], "Łódź.vek",
                [("window", "space")], typed_name="Łódx\x7fź\r".encode(), name_given="?ód?"),
    PictureCase("a directory of the same name does not hide the picture", ["versteckt/bild"],
                "versteckt/bild.vek", [("window", "space")]),
]

TEXT_CASES = [
    TextCase("missing file", ["fehlt"], 1, [cmdline(["fehlt"]), "FEHLT.VEK" + MISSING], no_window=True),
    TextCase("umlaut name in the missing-file message", ["fehlö"], 1,
             [cmdline(["fehlö"]), "FEHLö.VEK" + MISSING], no_window=True),
    TextCase("a character code page 437 lacks opens no file", ["nix€"], 1,
             [cmdline(["nix€"]), "NIX?.VEK" + MISSING], no_window=True),
    TextCase("a question mark typed is no part of a name", ["nix?"], 1,
             [cmdline(["nix?"]), "NIX?.VEK" + MISSING], no_window=True),
    TextCase("a character code page 437 lacks matches only itself", ["ЗИМА"], 1,
             [cmdline(["ЗИМА"]), "????.VEK" + MISSING], no_window=True),
    TextCase("a directory is no picture", ["ordner.vek"], 1, [cmdline(["ordner.vek"]), "ORDNER.VEK" + MISSING],
             no_window=True),
    TextCase("empty name at the prompt", [], 1, [cmdline([]), PROMPT, ".VEK" + MISSING], typed_name=b"\r",
             no_window=True),
    TextCase("break key at the prompt", [], 255, [cmdline([]), PROMPT + "^C"], typed_break=True, no_window=True),
    TextCase("no display", ["mond"], 1,
             [cmdline(["mond"]), "Dieses Programm benötigt EGA/VGA-Grafik !", "-2"], no_display=True,
             no_window=True),
    TextCase("no marker line, standard output redirected", ["kaputt"], 2, ["KAPUTT.VEK" + NOT_VEK], cleared=True,
             stdout_to_file=True),
    TextCase("marker line is the last line", ["ende.vek"], 2, ["ENDE.VEK" + NOT_VEK], cleared=True),
    TextCase("header without SOP", ["kopf"], 2, ["KOPF.VEK" + NOT_VEK], cleared=True),
    TextCase("format number 0", ["sop0"], 3, ["Ungültiges VEK-Format: sop0 !"], cleared=True),
    TextCase("negative format number", ["sopminus"], 3, ["Ungültiges VEK-Format: sop-7 !"], cleared=True),
    TextCase("format number with a trailing space", ["sopspace"], 3, ["Ungültiges VEK-Format: sop0 !"],
             cleared=True),
    TextCase("format number 6", ["sop6"], 3, ["Ungültiges VEK-Format: sop6 !"], cleared=True),
    TextCase("a read that fails: fatal report on standard output", ["roh"], 5,
             [cmdline(["roh"])], stdout_to_file=True, stdout=FATAL_REPORT),
]


def make_fixtures(source, encoder, directory):
    """The pictures the runs use, under the names the cases give."""
    examples = os.path.join(source, "examples")
    os.makedirs(os.path.join(directory, "bilder"))
    os.makedirs(os.path.join(directory, "ordner.vek"))
    for name in ("mond.vek", "bild.vek"):
        shutil.copy(os.path.join(examples, name), os.path.join(directory, name))
    shutil.copy(os.path.join(examples, "mond.vek"), os.path.join(directory, "bilder", "mond.vek"))
    shutil.copy(os.path.join(examples, "bild.vek"), os.path.join(directory, "bär.vek"))
    shutil.copy(os.path.join(examples, "mond.vek"), os.path.join(directory, "Gemischt.VeK"))
    shutil.copy(os.path.join(examples, "bild.vek"), os.path.join(directory, "Sonnenuntergang.vek"))
    shutil.copy(os.path.join(examples, "mond.vek"),
                os.path.join(directory, "Urlaub am Meer 1994 - Sonnenuntergang an der Ostsee.vek"))
    # Would be found if the euro sign were dropped, or taken literally.
    shutil.copy(os.path.join(examples, "bild.vek"), os.path.join(directory, "nix.vek"))
    shutil.copy(os.path.join(examples, "bild.vek"), os.path.join(directory, "nix?.vek"))
    # Names beyond code page 437, each beside a name it must not be taken
    # for.
    for name, picture in (("Preis €.vek", "mond"), ("Preis .vek", "bild"), ("Łódź.vek", "bild"),
                          ("Řeka.vek", "mond"), ("Зима.vek", "mond"), ("зима.vek", "bild"),
                          ("雪景.vek", "bild")):
        shutil.copy(os.path.join(examples, picture + ".vek"), os.path.join(directory, name))
    # A directory beside the file, both in the upper-cased and in another
    # spelling.
    os.makedirs(os.path.join(directory, "versteckt", "Bild.vek"))
    os.makedirs(os.path.join(directory, "versteckt", "BILD.VEK"))
    shutil.copy(os.path.join(examples, "mond.vek"), os.path.join(directory, "versteckt", "bild.vek"))

    def encode(options, pgm, out):
        subprocess.run([encoder, "--to", "vek"] + options + [pgm, os.path.join(directory, out)], check=True, timeout=60)

    encode(["--unbroken"], os.path.join(examples, "mond.pgm"), "endlos.vek")
    with open(os.path.join(directory, "endlos.vek"), "rb") as f:
        unbroken = f.read()
    # The raw reader skips the file's first three lines, whatever they are.
    with open(os.path.join(directory, "vorspann.vek"), "wb") as f:
        f.write(b"Noch eine Zeile davor\r\n" + unbroken)
    encode(["--format", "1", "--crop"], os.path.join(examples, "bild.pgm"), "klein.vek")
    tall = os.path.join(directory, "hoch.pgm")
    width, height = 224, 520
    pixels = bytes(85 * ((x // 4 + y // 3) % 4) if (x + y) % 50 else 255
                   for y in range(height) for x in range(width))
    with open(tall, "wb") as f:
        f.write(b"P5 %d %d 255\n" % (width, height) + pixels)
    encode([], tall, "ein_sehr_hohes_testbild.vek")
    os.remove(tall)

    texts = {
        "kaputt.vek": b"Dies ist kein Bild.\r\n//VKPIC\r\n//vkpic \r\nSOP3\r\n",
        "ende.vek": b"Kommentar\r\n//vkpic\r\n",
        "kopf.vek": b"//vkpic\r\nSIP3\r\n" + b"A" * 48 + b"\r\neop\r\n",
        "sop0.vek": b"//vkpic\r\nSOP0\r\n",
        "sopminus.vek": b"x\r\n//vkpic\r\nSOP-7\r\n",
        "sopspace.vek": b"//vkpic\r\nSOP3 \r\n" + b"A" * 48 + b"\r\n",
        "sop6.vek": b"//vkpic\r\nsop6\r\n",
    }
    for name, data in texts.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
    # The viewer's own memory opens like a file, but reading its first page
    # fails with an I/O error (5).
    os.symlink("/proc/self/mem", os.path.join(directory, "roh.vek"))


# ------------------------------------------------------------- the harness

class Context:
    def __init__(self, args, root):
        self.window = args.window
        self.binary = os.path.abspath(args.binary)
        self.encoder = os.path.abspath(args.encoder)
        self.source = os.path.abspath(args.source)
        self.root = root
        self.pictures = os.path.join(root, "pictures")
        self.home = os.path.join(root, "home")
        self.artifacts = os.path.join(root, "artifacts")
        for d in (self.home, self.artifacts):
            os.makedirs(d)
        self.sessions = {}
        self.font = vekdecode.load_font()
        self.expected_cache = {}

    def session(self, key):
        """The desktop of that size, of the window the run is for."""
        if key not in self.sessions:
            width, height = DISPLAYS[key]
            log = os.path.join(self.artifacts, "%s-%s.log" % (self.window, key))
            self.sessions[key] = (WaylandSession(width, height, log, OUTPUT_SCALES.get(key, 1))
                                  if self.window == "wayland" else XSession(width, height, log))
        return self.sessions[key]

    def env(self, session):
        """The viewer's environment, on that desktop (None: on none)."""
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
               "LANG": "C.UTF-8", "TERM": "xterm"}
        if session is not None:
            env.update(session.client_env())
        return env

    def close(self):
        for s in self.sessions.values():
            s.close()

    def expected_display(self, picture, caption, display_key):
        key = (picture, caption, display_key)
        if key not in self.expected_cache:
            with open(os.path.join(self.pictures, picture), "rb") as f:
                data = f.read()
            verdict, screen = vekdecode.expected_screen(data, caption, self.font)
            if screen is None:
                raise RuntimeError("%s does not decode to a picture: %r" % (picture, verdict))
            self.expected_cache[key] = (screen, compose_display(screen, *DISPLAYS[display_key]))
        return self.expected_cache[key]


def compose_display(screen, width, height):
    """The screen scaled by the largest whole factor that fits, centred on
    black."""
    scale = max(1, min(width // screen.width, height // screen.height))
    left = (width - screen.width * scale) // 2
    top = (height - screen.height * scale) // 2
    rows = screen.rgb(scale)
    stride = 3 * screen.width * scale
    out = bytearray(3 * width * height)
    for y in range(screen.height * scale):
        at = 3 * ((top + y) * width + left)
        out[at:at + stride] = rows[y * stride:(y + 1) * stride]
    return bytes(out)


def describe_difference(actual, expected, width, height, display_key):
    w, h = DISPLAYS[display_key]
    scale = max(1, min(w // 640, h // 480))
    left, top = (w - 640 * scale) // 2, (h - 480 * scale) // 2
    differing = 0
    samples = []
    box = [w, h, -1, -1]
    stride = 3 * width
    for y in range(height):
        a, e = actual[y * stride:(y + 1) * stride], expected[y * stride:(y + 1) * stride]
        if a == e:
            continue
        for x in range(width):
            if a[3 * x:3 * x + 3] != e[3 * x:3 * x + 3]:
                differing += 1
                box = [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
                sample = "screen (%d,%d) is #%s, expected #%s" % (
                    (x - left) // scale, (y - top) // scale, a[3 * x:3 * x + 3].hex(), e[3 * x:3 * x + 3].hex())
                if len(samples) < 5 and sample not in samples:
                    samples.append(sample)
    return "%d display pixels differ within (%d,%d)-(%d,%d); %s" % (
        differing, box[0], box[1], box[2], box[3], "; ".join(samples))


def wait_for_screen(session, run, expected, timeout):
    """Polls screenshots until the screen shows what is expected."""
    deadline = time.monotonic() + timeout
    shot = None
    while time.monotonic() < deadline:
        shot = session.screenshot()
        if shot == expected:
            return True, shot
        if not run.alive():
            return False, shot
        time.sleep(0.05)
    return False, shot


def check_exit(problems, run, code, expected):
    if run.timed_out:
        problems.append("the viewer did not end within %d s (killed)" % EXIT_TIMEOUT)
    else:
        problems.check(code == expected, "exit code %s, expected %d" % (code, expected))


def check_terminal_restored(problems, run):
    if run.timed_out:
        return  # killed: nobody could restore anything
    problems.check(run.stty_after == run.stty_before,
                   "terminal settings not restored:\n    before %s\n    after  %s" % (run.stty_before, run.stty_after))


def check_stdout(problems, path, expected):
    with open(path, "rb") as f:
        data = f.read()
    if isinstance(expected, bytes):
        problems.check(data == expected, "standard output holds %r, expected %r" % (data[:200], expected))
        return None
    m = expected.match(data)
    problems.check(m is not None, "standard output holds %r, expected a match of %r" % (data[:200], expected.pattern))
    return m


def save_png(path, display_key, rgb):
    w, h = DISPLAYS[display_key]
    vekdecode.write_png(path, w, h, rgb)


def run_picture_case(ctx, case, slug):
    problems = Problems()
    session = ctx.session(case.display)
    case = dataclasses.replace(case, args=[a.replace("{pictures}", ctx.pictures) for a in case.args])
    # The viewer's own texts are code page 437: so is the caption, where a
    # character the code page lacks stands as "?".
    given = (case.name_given if case.typed_name is not None else case.args[0]).encode("cp437", errors="replace")
    caption = vekdecode.resolve_picture_name(given)
    _, expected = ctx.expected_display(case.picture, caption, case.display)
    stdout_path = os.path.join(ctx.root, slug + ".stdout") if case.stdout_to_file else None
    run = TerminalRun([ctx.binary] + case.args, ctx.pictures, ctx.env(session),
                      stdout_path=stdout_path, shown_command=cmdline(case.args))
    try:
        if case.typed_name is not None:
            if not problems.check(run.wait_for_text(PROMPT, PROMPT_TIMEOUT), "no prompt %r" % PROMPT):
                return problems + ["terminal: %r" % run.text()[-300:]]
            run.type(case.typed_name)
        window = session.wait_for_window(run.proc.pid, run.alive, WINDOW_TIMEOUT)
        if not problems.check(window is not None, "no window appeared"):
            run.wait_exit(1)
            return problems + ["terminal: %r" % run.text()[-300:], "exit code %s" % run.proc.poll()]
        if case.title is not None:
            title = session.window_title(window)
            problems.check(title == case.title, "window title %r, expected %r" % (title, case.title))
        shown, shot = wait_for_screen(session, run, expected, PICTURE_TIMEOUT)
        if not shown:
            save_png(os.path.join(ctx.artifacts, slug + "-actual.png"), case.display, shot)
            save_png(os.path.join(ctx.artifacts, slug + "-expected.png"), case.display, expected)
            problems.append("screen differs from the expected picture: " +
                            describe_difference(shot, expected, *DISPLAYS[case.display], case.display))
        for kind, what in case.steps:
            if kind == "terminal":
                run.type(what)
            else:
                session.key(window, what)
            if kind == "window-holds":
                time.sleep(0.7)
                problems.check(run.alive(), "%s alone ended the key wait" % what)
        code = run.wait_exit(EXIT_TIMEOUT)
        run.finish()
        final = screen_of(run.raw())
        if case.ends_with_break:
            check_exit(problems, run, code, 255)
            problems.check(final.render() == [cmdline(case.args), "^C"],
                           "text screen %r, expected the command line and ^C" % final.render())
            problems.check(re.search(rb"\^C\r*\n", run.raw()) is not None, "^C not followed by a line end")
        else:
            check_exit(problems, run, code, 0)
            lines = final.render()
            problems.check(len(lines) == 1 and BANNER.match(lines[0]) is not None,
                           "text screen %r, expected the banner alone on its first line" % lines)
            problems.check(bool(final.before_clears), "the text screen was not cleared on leaving graphics")
        if case.typed_name is not None:
            typed = PROMPT + case.name_given
            problems.check(any(typed in shown_lines for shown_lines in final.before_clears + [final.render()]),
                           "the prompt line %r never stood on the screen: %r" % (typed, final.before_clears))
        check_terminal_restored(problems, run)
        if case.check_left_over:
            problems.check(run.left_over == b"", "keys left for the shell: %r" % run.left_over)
        if stdout_path:
            check_stdout(problems, stdout_path, b"")
    finally:
        run.close()
    return problems


def run_text_case(ctx, case, slug):
    problems = Problems()
    session = None if case.no_display else ctx.session("full")
    stdout_path = os.path.join(ctx.root, slug + ".stdout") if case.stdout_to_file else None
    run = TerminalRun([ctx.binary] + case.args, ctx.pictures, ctx.env(session),
                      stdout_path=stdout_path, shown_command=cmdline(case.args))
    windows_seen = False
    try:
        if case.typed_name is not None or case.typed_break:
            if not problems.check(run.wait_for_text(PROMPT, PROMPT_TIMEOUT), "no prompt %r" % PROMPT):
                return problems + ["terminal: %r" % run.text()[-300:]]
            run.type(b"\x03" if case.typed_break else case.typed_name)
        deadline = time.monotonic() + EXIT_TIMEOUT
        while run.alive() and time.monotonic() < deadline:
            if case.no_window and session and session.visible_windows(run.proc.pid):
                windows_seen = True
            time.sleep(0.02)
        code = run.wait_exit(1)
        run.finish()
        check_exit(problems, run, code, case.code)
        final = screen_of(run.raw())
        if case.screen is not None:
            problems.check(final.render() == case.screen,
                           "text screen %r, expected %r" % (final.render(), case.screen))
        problems.check(bool(final.before_clears) == case.cleared,
                       "the text screen was %scleared" % ("not " if case.cleared else ""))
        if case.typed_break:
            problems.check(b"^C^C" not in run.raw(), "^C shown twice")
        problems.check(not windows_seen, "a window appeared")
        check_terminal_restored(problems, run)
        if stdout_path:
            m = check_stdout(problems, stdout_path, case.stdout)
            if m is not None and m.re is FATAL_REPORT:
                problems.check(int(m.group(1)) == case.code, "report names error %s, exit code %s" % (m.group(1), code))
    finally:
        run.close()
    return problems


# ------------------------------------------- started from the desktop

def run_without_terminal(ctx, args, session, extra_env=None):
    """The viewer as a file manager starts it: no controlling terminal,
    standard input from /dev/null, standard error to a log."""
    env = ctx.env(session)
    env.update(extra_env or {})
    return subprocess.Popen([ctx.binary] + args, cwd=ctx.pictures, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)


def desktop_box_case(ctx, args, code, words):
    """A failed run with no terminal shows its words in a message box, and
    on standard error; the box's button (on Wayland, its close request)
    ends the run."""
    problems = Problems()
    session = ctx.session("full")
    proc = run_without_terminal(ctx, args, session)
    try:
        deadline = time.monotonic() + WINDOW_TIMEOUT
        boxes = []
        while time.monotonic() < deadline and proc.poll() is None:
            boxes = session.named_windows("VekShow")
            if boxes:
                break
            time.sleep(0.05)
        problems.check(bool(boxes), "no message box appeared (exit code %s)" % proc.poll())
        if boxes:
            time.sleep(0.2)
            problems.check(proc.poll() is None, "the run ended while its box stood")
            session.answer_box(boxes[0])
        try:
            out, err = proc.communicate(timeout=EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            problems.append("the run did not end when the box was closed")
        problems.check(proc.returncode == code, "exit code %s, expected %d" % (proc.returncode, code))
        for w in words:
            problems.check(w.encode() in err + out, "%r not written: stderr %r stdout %r" % (w, err[-200:], out[-200:]))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    return problems


def desktop_quiet_cases(ctx):
    """No box after a shown picture, nor without a display at all."""
    problems = Problems()
    session = ctx.session("full")
    proc = run_without_terminal(ctx, ["mond"], session)
    try:
        window = session.wait_for_window(proc.pid, lambda: proc.poll() is None, WINDOW_TIMEOUT)
        if problems.check(window is not None, "no window for the picture"):
            session.key(window, "space")
        code = proc.wait(timeout=EXIT_TIMEOUT)
        problems.check(code == 0, "exit code %s after the picture, expected 0" % code)
        problems.check(not session.named_windows("VekShow"), "a box stood after a shown picture")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    started = time.monotonic()
    proc = run_without_terminal(ctx, ["mond"], None)
    out, err = proc.communicate(timeout=EXIT_TIMEOUT)
    problems.check(proc.returncode == 1, "exit code %s without a display, expected 1" % proc.returncode)
    problems.check("Dieses Programm benötigt EGA/VGA-Grafik !".encode() in err, "no message on stderr: %r" % err)
    problems.check(time.monotonic() - started < 5, "without a display the run waited")
    return problems


def video_driver_case(ctx, driver):
    """An inherited SDL_VIDEODRIVER does not keep the window from its
    display."""
    problems = Problems()
    session = ctx.session("full")
    proc = run_without_terminal(ctx, ["bild"], session, {"SDL_VIDEODRIVER": driver})
    try:
        window = session.wait_for_window(proc.pid, lambda: proc.poll() is None, WINDOW_TIMEOUT)
        if problems.check(window is not None, "no window (exit code %s)" % proc.poll()):
            title = session.window_title(window)
            problems.check(title == "BILD.VEK – VekShow", "window title %r" % title)
            session.key(window, "space")
        out, err = proc.communicate(timeout=EXIT_TIMEOUT)
        problems.check(proc.returncode == 0, "exit code %s, expected 0" % proc.returncode)
        problems.check(b"error" not in err, "stray text on stderr: %r" % err)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    return problems


def desktop_box_on_wayland_case(ctx):
    """On Wayland with an X server beside it (Xwayland, say), the box comes
    on Wayland, the window's display, not on X; closing it ends the run."""
    if why_no_x_server():
        raise Missing(why_no_x_server())
    problems = Problems()
    session = ctx.session("full")
    x = XSession(640, 480, os.path.join(ctx.artifacts, "x-beside-wayland.log"))
    proc = run_without_terminal(ctx, ["kaputt"], session, x.client_env())
    try:
        deadline = time.monotonic() + WINDOW_TIMEOUT
        boxes = []
        while time.monotonic() < deadline and proc.poll() is None and not boxes:
            boxes = session.named_windows("VekShow")
            time.sleep(0.05)
        if not problems.check(bool(boxes), "no box on Wayland (exit code %s, a box on X: %s)"
                              % (proc.poll(), bool(x.named_windows("VekShow")))):
            return problems
        session.answer_box(boxes[0])
        try:
            proc.wait(timeout=EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            problems.append("the run did not end when the box was closed (a box on X as well: %s)"
                            % bool(x.named_windows("VekShow")))
        problems.check(proc.returncode == 2, "exit code %s, expected 2" % proc.returncode)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        x.close()
    return problems


def desktop_names_case(ctx):
    """The desktop knows the Wayland window by the program's desktop entry
    (its app_id) and by the picture's name in its title, full screen."""
    problems = Problems()
    session = ctx.session("full")
    run = TerminalRun([ctx.binary, "bär"], ctx.pictures, ctx.env(session), shown_command=cmdline(["bär"]))
    try:
        window = session.wait_for_window(run.proc.pid, run.alive, WINDOW_TIMEOUT)
        if not problems.check(window is not None, "no window appeared"):
            return problems
        node = session.window_node(window)
        problems.check(node.get("app_id") == "vekshow", "app_id %r" % node.get("app_id"))
        problems.check(node.get("name") == "BäR.VEK – VekShow", "title %r" % node.get("name"))
        problems.check(node.get("fullscreen_mode") == 1, "not full screen: %r" % node.get("fullscreen_mode"))
        problems.check(node.get("shell") == "xdg_shell", "shell %r" % node.get("shell"))
        session.key(window, "space")
        check_exit(problems, run, run.wait_exit(EXIT_TIMEOUT), 0)
    finally:
        run.close()
    return problems


# ------------------------------------------------------- encoder and files

def quantise(v, maxval):
    return (6 * v + maxval) // (2 * maxval)


def pgm_bytes(width, height, values, maxval=255, ascii_form=False):
    if ascii_form:
        body = "\n".join(" ".join(str(values[y * width + x]) for x in range(width)) for y in range(height))
        return ("P2\n# made by the tests\n%d %d\n%d\n%s\n" % (width, height, maxval, body)).encode()
    return b"P5\n%d %d\n%d\n" % (width, height, maxval) + bytes(values)


# width, height, options, expected format, unbroken, eop, P2 form, maxval
ENCODER_ROUND_TRIPS = [
    (7, 1, [], 1, False, True, True, 255),
    (57, 3, [], 2, False, True, False, 255),
    (168, 5, [], 3, False, True, True, 15),
    (224, 2, ["--leading", "Hallo Welt"], 4, False, True, False, 255),
    (280, 4, ["--no-eop"], 5, False, False, False, 255),
    (100, 2, ["--format", "5"], 5, False, True, False, 255),
    (300, 2, ["--crop"], 5, False, True, False, 255),
    (280, 6, ["--unbroken"], 5, True, True, False, 255),
    (200, 3, ["--unbroken", "--no-eop"], 5, True, False, False, 255),
]

ENCODER_REFUSALS = [
    ("wider than format 5", pgm_bytes(281, 1, [0] * 281), []),
    ("wider than the format asked for", pgm_bytes(57, 1, [0] * 57), ["--format", "1"]),
    ("format 6", pgm_bytes(7, 1, [0] * 7), ["--format", "6"]),
    ("unbroken rows in format 3", pgm_bytes(7, 1, [0] * 7), ["--unbroken", "--format", "3"]),
    ("maximum value above 65535", b"P5\n1 1\n65536\n\x00\x00", []),
    ("not a picture", b"P7\nWIDTH 1\nHEIGHT 1\nENDHDR\n\x00", []),
    ("pixel data cut short", b"P5\n4 4\n255\n\x00", []),
    ("leading line equal to the marker", pgm_bytes(7, 1, [0] * 7), ["--leading", "//vkpic"]),
]


def encoder_round_trip(ctx, entry):
    width, height, options, fmt, unbroken, eop, ascii_form, maxval = entry
    problems = Problems()
    rnd = random.Random(width * 1000 + height)
    values = [rnd.randint(0, maxval) for _ in range(width * height)]
    values[:min(len(values), maxval + 1)] = list(range(min(len(values), maxval + 1)))
    src = os.path.join(ctx.root, "rt.pgm")
    with open(src, "wb") as f:
        f.write(pgm_bytes(width, height, values, maxval, ascii_form))
    out = os.path.join(ctx.root, "rt.vek")
    result = subprocess.run([ctx.encoder, "--to", "vek", "--force"] + options + [src, out], capture_output=True,
                            timeout=60)
    if not problems.check(result.returncode == 0, "vekconv failed: %s" % result.stderr.decode(errors="replace")):
        return problems
    with open(out, "rb") as f:
        data = f.read()
    verdict = vekdecode.read_picture(data)
    problems.check(verdict.kind == "shown" and verdict.format == fmt and verdict.unbroken == unbroken,
                   "read back as %r, expected format %d%s" % (verdict, fmt, " unbroken" if unbroken else ""))
    drawn = [(y, row) for y, row in verdict.rows if len(row) == 16 * fmt]
    problems.check([y for y, _ in drawn] == list(range(height)),
                   "drawn rows %r, expected 0 to %d" % ([y for y, _ in drawn][:10], height - 1))
    problems.check((verdict.rows[-1][1] == b"eop") == eop, "last row text %r" % verdict.rows[-1][1][:10])
    if options[:2] == ["--leading", "Hallo Welt"]:
        problems.check(data.startswith(b"Hallo Welt\r\n//vkpic\r\n"), "leading line missing: %r" % data[:30])
    screen = vekdecode.Screen(height)
    screen.paint_rows(verdict)
    bad = []
    for y in range(height):
        for x in range(56 * fmt):
            level = quantise(values[y * width + x], maxval) if x < width else 0
            want = vekdecode.LEVEL_COLOUR.get(level, 0)
            if screen.at(x, y) != want and len(bad) < 3:
                bad.append("(%d,%d) colour %d, expected %d" % (x, y, screen.at(x, y), want))
    problems.check(not bad, "pixels differ: " + "; ".join(bad))
    stray = sorted({b for b in data if (b < 32 and b not in (13, 10)) or b == 127})
    problems.check(not stray, "control bytes in the file: %r" % stray)
    problems.check(all(line.endswith(b"\r") for line in data.split(b"\n")[:-1]) and data.count(b"\r") == data.count(b"\n"),
                   "line ends are not CR LF throughout")
    return problems


def encoder_refusal(ctx, entry):
    _, pgm, options = entry
    problems = Problems()
    src = os.path.join(ctx.root, "bad.pgm")
    with open(src, "wb") as f:
        f.write(pgm)
    out = os.path.join(ctx.root, "bad.vek")
    result = subprocess.run([ctx.encoder, "--to", "vek"] + options + [src, out], capture_output=True, timeout=60)
    problems.check(result.returncode != 0, "vekconv accepted it")
    first = result.stderr.split(b"\n")[0]
    problems.check(first.startswith(src.encode() + b": ") or first.startswith(b"vekconv: "),
                   "no message: %r" % result.stderr[:100])
    problems.check(not os.path.exists(out), "a refused picture left %s behind" % out)
    if os.path.exists(out):
        os.remove(out)
    return problems


def examples_up_to_date(ctx, name):
    """The shipped VEK file is what the encoder makes of the shipped PGM."""
    problems = Problems()
    examples = os.path.join(ctx.source, "examples")
    with open(os.path.join(examples, name + ".vek"), "rb") as f:
        shipped = f.read()
    leading, _, header = shipped.split(b"\r\n")[:3]
    verdict = vekdecode.read_picture(shipped)
    options = ["--leading", leading.decode(), "--format", header[3:].decode()]
    if verdict.unbroken:
        options.append("--unbroken")
    if verdict.rows[-1][1] != b"eop":
        options.append("--no-eop")
    made = subprocess.run([ctx.encoder, "--to", "vek"] + options + [os.path.join(examples, name + ".pgm"), "-"],
                          capture_output=True, timeout=60)
    problems.check(made.returncode == 0 and made.stdout == shipped,
                   "examples/%s.vek is not what vekconv makes of examples/%s.pgm (run scripts/make-examples.sh)"
                   % (name, name))
    return problems


# The format's worked examples, to keep the expected screens honest.
PAIR_EXAMPLES = [(b"AA", [1, 0, 0, 3, 0, 0, 2]), (b"@@", [0, 0, 0, 1, 0, 0, 2]), (b"\x7f\x7f", [3] * 7),
                 (b"\xff\xff", [3] * 7), (b"Ap", [1, 0, 0, 1, 0, 2, 3]), (b"  ", [0, 0, 2, 0, 0, 0, 1])]
HEADER_EXAMPLES = [(b"SOP3", 3), (b"sop3", 3), (b"SOP  3", 3), (b"SOP+3", 3), (b"SOP03", 3), (b"SOP$3", 3),
                   (b"SOP3 ", 0), (b"SOP\t3", 0), (b"SOP3x", 0), (b"SOP", 0), (b"SOP65537", 1),
                   (b"SOP-65535", 1), (b"SOP65536", 0), (b"SOP$FFFFFFFF", -1), (b"SOP-$10001", -1)]


def decoder_examples(ctx):
    problems = Problems()
    for pair, levels in PAIR_EXAMPLES:
        got = vekdecode.pair_levels(pair[0], pair[1])
        problems.check(got == levels, "pair %r gives %r, expected %r" % (pair, got, levels))
    for header, fmt in HEADER_EXAMPLES:
        verdict = vekdecode.read_picture(b"//vkpic\r\n" + header + b"\r\n")
        got = verdict.format if verdict.kind in ("shown", "bad_format") else None
        problems.check(got == fmt, "header %r gives %r, expected format %d" % (header, verdict, fmt))
    # Unbroken rows behind one leading line: every 80 bytes a row.
    rows = b"".join(bytes([65 + i]) * 80 for i in range(3))
    verdict = vekdecode.read_picture(b"x\r\n//vkpic\r\nSOP5\r\n" + rows + b"\r\neop\r\n")
    problems.check(verdict.unbroken and [r for _, r in verdict.rows[:3]] == [rows[i * 80:i * 80 + 80] for i in range(3)],
                   "unbroken rows read as %r" % verdict)
    return problems


# ------------------------------------------------------------------- main

def slugify(name):
    return re.sub(r"[^a-z0-9]+", "-", name.lower()).strip("-")[:60]


def parse_arguments(description):
    """The command line both end-to-end scripts take."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--encoder", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--window", choices=("x11", "wayland"), default="x11",
                        help="the desktop the viewer's window is shown on (default x11)")
    parser.add_argument("--only", help="run only the cases whose name matches this pattern")
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    return parser.parse_args()


def why_no_desktop(window):
    """None when the desktop the window is shown on can run here; else why
    not."""
    return why_no_compositor() if window == "wayland" else why_no_x_server()


def main():
    args = parse_arguments(__doc__)
    wayland = args.window == "wayland"
    if why_no_desktop(args.window):
        return end_without("every case on " + ("Wayland" if wayland else "X11"), why_no_desktop(args.window))

    root = tempfile.mkdtemp(prefix="vekshow-e2e-")
    ctx = Context(args, root)
    cases = []
    # The encoder and the decoder do not depend on the window: once, with
    # the X window's run.
    if not wayland:
        cases.append(("decoder agrees with the format's worked examples", lambda: decoder_examples(ctx)))
        for entry in ENCODER_ROUND_TRIPS:
            cases.append(("encoder round trip %dx%d %s" % (entry[0], entry[1], " ".join(entry[2]) or "(defaults)"),
                          lambda s=entry: encoder_round_trip(ctx, s)))
        for entry in ENCODER_REFUSALS:
            cases.append(("encoder refuses: " + entry[0], lambda s=entry: encoder_refusal(ctx, s)))
        for name in ("mond", "bild"):
            cases.append(("example %s.vek up to date" % name, lambda n=name: examples_up_to_date(ctx, n)))
    for case in PICTURE_CASES:
        cases.append((case.name, lambda c=case: run_picture_case(ctx, c, slugify(c.name))))
    for case in TEXT_CASES:
        cases.append((case.name, lambda c=case: run_text_case(ctx, c, slugify(c.name))))
    cases.append(("no terminal: a bad file shows its message in a box",
                  lambda: desktop_box_case(ctx, ["kaputt"], 2, ["KAPUTT.VEK" + NOT_VEK])))
    cases.append(("no terminal: a missing file shows its message in a box",
                  lambda: desktop_box_case(ctx, ["fehlt"], 1, ["FEHLT.VEK" + MISSING])))
    cases.append(("no terminal: a failed read shows its report in a box",
                  lambda: desktop_box_case(ctx, ["roh"], 5, ["Runtime error 005 at "])))
    cases.append(("no terminal: no box after a picture, none without a display", lambda: desktop_quiet_cases(ctx)))
    for driver in ("x11", "dummy") if wayland else ("wayland", "dummy"):
        cases.append(("SDL_VIDEODRIVER=%s: the window still comes on %s, titled"
                      % (driver, "Wayland" if wayland else "X"), lambda d=driver: video_driver_case(ctx, d)))
    if wayland:
        cases.append(("the desktop knows the window: app_id, title, full screen", lambda: desktop_names_case(ctx)))
        cases.append(("no terminal, an X server beside: the box on Wayland", lambda: desktop_box_on_wayland_case(ctx)))
    if args.only:
        cases = [c for c in cases if re.search(args.only, c[0])]

    return run_in_work_directory(ctx, cases, lambda: make_fixtures(ctx.source, ctx.encoder, ctx.pictures),
                                 only=args.only, keep=args.keep, kept="screenshots")


if __name__ == "__main__":
    sys.exit(main())
