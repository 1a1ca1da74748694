#!/usr/bin/env python3
"""Robustness of the built viewer: bad and hostile inputs, files that vanish,
shrink or fail while they are read, names that are odd or too long, signals
at every stage, the X server going away, and no writes to disk.

Uses the end-to-end harness of run_e2e.py (Xvfb, a window manager, a
pseudo-terminal). Files are made to vanish or shrink at an exact point by
stopping the viewer under strace right after a chosen call on the picture.
With --window wayland, the cases that concern the window run on a headless
sway instead: no writes to disk, the signals at the key wait, and the
compositor going away.

    robustness.py --binary build/vekshow --encoder build/vekconv/vekconv --source .
                  [--window x11|wayland] [--only REGEX] [--keep]
"""

import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import run_e2e as e2e  # noqa: E402
from cases import end_without, run_in_work_directory  # noqa: E402
from cases import tree_state as cases_tree_state  # noqa: E402
import vekdecode  # noqa: E402
from terminal import TerminalRun, screen_of  # noqa: E402
from wlsession import WaylandSession  # noqa: E402
from xsession import XSession  # noqa: E402

WINDOW_TIMEOUT = 20
PICTURE_TIMEOUT = 20
EXIT_TIMEOUT = 30
# After a signal or the X server's end, the run has nothing left to wait for.
SIGNALLED_EXIT_TIMEOUT = 10
PROMPT_TIMEOUT = 10
STOP_TIMEOUT = 20
READING_TIMEOUT = 20

PROMPT = e2e.PROMPT
MISSING = e2e.MISSING
NOT_VEK = e2e.NOT_VEK
BREAK_LINE = "^C"

# The picture a name case opens, and the name of 126 characters.
NAME_PICTURE = "bild.vek"
LONG_NAME = "n" * 126

# The big picture of the signal cases: 200 MB of rows.
BIG_ROWS = 200 * 1024 * 1024 // 82


def visible(args):
    """The command line as the shell left it on the screen, control
    characters shown as "?"."""
    return "$ vekshow" + "".join(" " + re.sub(r"[\x00-\x1f\x7f]", "?", a) for a in args)


def caption_of(given):
    """The caption a name gives: cut to 126 characters, then resolved."""
    return vekdecode.resolve_picture_name(given.encode("cp437")[:126])


def fatal(error, site):
    return ("Runtime error %03d at %s.\r\n" % (error, site)).encode()


# --------------------------------------------------------------- fixtures

def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def random_bytes(seed, count):
    return random.Random(seed).getrandbits(8 * count).to_bytes(count, "little")


def format3_rows(count):
    return b"".join(bytes([0x40 + i % 60]) * 48 + b"\r\n" for i in range(count))


# A long undrawn first row (one screen row), then drawn rows: cut inside
# the long row, the picture loses every drawn row.
def cut_picture():
    return b"//vkpic\r\nSOP3\r\n" + b"A" * 300000 + b"\r\n" + format3_rows(100) + b"eop\r\n"


CUT_AT = 200000


def make_fixtures(ctx):
    d = ctx.pictures
    examples = os.path.join(ctx.source, "examples")
    bild = os.path.join(examples, NAME_PICTURE)
    shutil.copy(bild, os.path.join(d, NAME_PICTURE))
    os.mkdir(os.path.join(d, "ordner.vek"))
    write(os.path.join(d, "leer.vek"), b"")
    os.symlink("/dev/null", os.path.join(d, "x.vek"))
    os.symlink("/dev/zero", os.path.join(d, "endlos.vek"))
    os.mkfifo(os.path.join(d, "fifo.vek"))
    os.mkfifo(os.path.join(d, "stumm.vek"))
    write(os.path.join(d, "zufall.vek"), random_bytes(6, 65536))
    write(os.path.join(d, "zufkopf.vek"), b"//vkpic\r\nSOP5\r\n" + random_bytes(7, 65536))
    write(os.path.join(d, "nul.vek"), bytes(1 << 20))
    write(os.path.join(d, "zeile.vek"), b"A" * 10_000_000 + b"\r\n")
    write(os.path.join(d, "langzeile.vek"),
          b"//vkpic\r\nSOP3\r\n" + b"B" * 10_000_000 + b"\r\n" + format3_rows(20) + b"eop\r\n")
    with open(os.path.join(d, "leerzeilen.vek"), "wb") as f:
        f.write(b"//vkpic\r\nSOP1\r\n")
        block = b"\r\n" * 1_000_000
        for _ in range(10):
            f.write(block)
    # What ten million empty rows leave on the screen: no row drawn.
    write(os.path.join(d, "stand-in-leerzeilen.vek"), b"//vkpic\r\nSOP1\r\n\r\n")

    row = bytes(range(0x40, 0x90)) + b"\r\n"
    with open(os.path.join(d, "gross.vek"), "wb") as f:
        f.write(b"//vkpic\r\nSOP5\r\n")
        block = row * 10000
        for _ in range(BIG_ROWS // 10000):
            f.write(block)
        f.write(b"eop\r\n")

    # An unbroken picture larger than the reader's buffer.
    width, height = 280, 3000
    pgm = os.path.join(ctx.root, "hoch.pgm")
    write(pgm, b"P5 %d %d 255\n" % (width, height) +
          bytes(85 * ((x // 4 + y // 3) % 4) for y in range(height) for x in range(width)))
    subprocess.run([ctx.encoder, "--to", "vek", "--unbroken", pgm, os.path.join(d, "unbroken.vek")], check=True, timeout=60)
    os.remove(pgm)

    # Names.
    for name in ("mit leer.vek", "steuer\x01\t.vek", "größe.vek", LONG_NAME + ".vek"):
        shutil.copy(bild, os.path.join(d, name))

    # The fixtures are what the cases take them to be.
    for name, kind in (("zufall.vek", "not_vek"), ("nul.vek", "not_vek"), ("zeile.vek", "not_vek"),
                       ("zufkopf.vek", "shown"), ("langzeile.vek", "shown")):
        with open(os.path.join(d, name), "rb") as f:
            verdict = vekdecode.read_picture(f.read())
        if verdict.kind != kind:
            raise RuntimeError("fixture %s reads as %r, not %s" % (name, verdict, kind))


# Files the cases change themselves, made afresh before each run.
def fresh_copy(name, source=NAME_PICTURE):
    def setup(ctx):
        shutil.copy(os.path.join(ctx.pictures, source), os.path.join(ctx.pictures, name))
    return setup


def fresh_data(name, data):
    def setup(ctx):
        write(os.path.join(ctx.pictures, name), data)
    return setup


MUTABLE = {"weg.vek", "geleert.vek", "schnitt.vek", "schnitt5.vek"}


# ------------------------------------------------------------------ strace

@dataclass
class Trace:
    """The viewer runs under strace with these options, "{when}" in them
    standing for `when`: a call's number, or a function of the context giving
    it, for calls whose number depends on the reader's buffering. With
    `stop`, the options stop the viewer with SIGSTOP right after a call on
    the picture; `stop` is then done to the file before the viewer goes on.
    `check_log` looks at the log afterwards."""
    options: list
    stop: object = None
    when: object = None
    check_log: object = None


def strace_usable():
    if shutil.which("strace") is None:
        return "strace is not installed (scripts/install-packages.sh installs it)"
    result = subprocess.run(["strace", "-f", "-o", "/dev/null", "true"], capture_output=True, timeout=30)
    if result.returncode != 0:
        return "strace cannot trace here: %s" % result.stderr.decode(errors="replace").strip()
    return None


def traced_argv(ctx, trace, log, argv):
    when = trace.when(ctx) if callable(trace.when) else trace.when
    options = [option.replace("{when}", str(when)) for option in trace.options]
    return ["strace", "-f", "-qq", "-o", log] + options + argv


def viewer_pid(run, traced):
    """The viewer's process: the run itself, or strace's child."""
    if not traced:
        return run.proc.pid
    try:
        with open("/proc/%d/task/%d/children" % (run.proc.pid, run.proc.pid)) as f:
            children = f.read().split()
        return int(children[0]) if children else None
    except OSError:
        return None


def wait_for_log(path, needle, run, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open(path, errors="replace") as f:
                if needle in f.read():
                    return True
        except OSError:
            pass
        if not run.alive():
            return False
        time.sleep(0.01)
    return False


def reads_before_open(log_text, nth_open):
    """How many reads of the picture came before its nth opening."""
    opens = reads = 0
    for line in log_text.splitlines():
        if " openat(" in line and "= -1" not in line:
            opens += 1
            if opens == nth_open:
                return reads
        elif " read(" in line:
            reads += 1
    raise RuntimeError("the picture was opened only %d times" % opens)


# ------------------------------------------------------------------- cases

@dataclass
class Case:
    """One run of the viewer and how it must end.

    A case with `picture` waits until the screen shows that picture (worked
    out from the file, or from `expected_from`) and then types a key: it
    must end with the banner and 0. Other cases end on their own."""
    name: str
    args: list
    code: int = 0
    screen: list = None            # the final text screen; None: not compared
    cleared: object = False        # graphics entered and left; None: not checked
    stdout: bytes = b""
    typed: bytes = None            # typed at the prompt
    picture: str = None
    expected_from: object = None   # file name, or function of the context giving the data
    trace: Trace = None
    setup: object = None
    message: object = None         # the line after the command, unwrapped (text or pattern)
    clean_output: bool = False     # no control byte of the name reaches the terminal


def not_vek(name):
    return [name + NOT_VEK]


def missing(args, name):
    return [visible(args), name + MISSING]


def cut_expected(ctx):
    return cut_picture()[:CUT_AT]


def truncate_to(name, size):
    def stop(ctx):
        os.truncate(os.path.join(ctx.pictures, name), size)
    return stop


def remove(name):
    def stop(ctx):
        os.remove(os.path.join(ctx.pictures, name))
    return stop


_byte_reads = {}


def first_byte_read(ctx):
    """The number of the unbroken picture's first read as a byte file: the
    reads of the picture before its third opening (the existence test and
    the text reader come first), plus one. Found by tracing a normal run."""
    if "n" not in _byte_reads:
        case = Case("trace of a normal unbroken run", ["unbroken"], picture="unbroken.vek",
                    trace=Trace(["-P", "unbroken.vek", "-e", "trace=openat,read"]))
        problems, log_text = run_case(ctx, case, "trace-unbroken")
        if problems:
            raise RuntimeError("tracing the unbroken picture failed: %s" % "; ".join(map(str, problems)))
        _byte_reads["n"] = reads_before_open(log_text, 3) + 1
    return _byte_reads["n"]


def stop_after(call, name, when, action):
    return Trace(["-P", name, "-e", "trace=openat,read",
                  "-e", "inject=%s:signal=SIGSTOP:when={when}" % call], stop=action, when=when)


BAD_INPUTS = [
    Case("a directory", ["ordner.vek"], 1, missing(["ordner.vek"], "ORDNER.VEK")),
    Case("an empty file", ["leer"], 2, not_vek("LEER.VEK"), cleared=True),
    Case("/dev/null as x.vek", ["x"], 2, not_vek("X.VEK"), cleared=True),
    Case("a FIFO with no writer", ["fifo"], 2, not_vek("FIFO.VEK"), cleared=True),
    Case("random bytes", ["zufall"], 2, not_vek("ZUFALL.VEK"), cleared=True),
    Case("NUL bytes", ["nul"], 2, not_vek("NUL.VEK"), cleared=True),
    Case("one line of 10 MB", ["zeile"], 2, not_vek("ZEILE.VEK"), cleared=True),
    Case("a row line of 10 MB: undrawn, the rows behind it drawn", ["langzeile"], picture="langzeile.vek"),
    Case("random bytes behind a format-5 header", ["zufkopf"], picture="zufkopf.vek"),
    Case("ten million empty lines behind the header", ["leerzeilen"], picture="leerzeilen.vek",
         expected_from="stand-in-leerzeilen.vek"),
    Case("file removed between the existence test and the reader's opening", ["weg"], 2, [visible(["weg"])],
         stdout=fatal(2, "0002:0001"), setup=fresh_copy("weg.vek"),
         trace=stop_after("openat", "weg.vek", 1, remove("weg.vek"))),
    Case("file emptied between the existence test and the reader's opening", ["geleert"], 2,
         not_vek("GELEERT.VEK"), cleared=True, setup=fresh_copy("geleert.vek"),
         trace=stop_after("openat", "geleert.vek", 1, truncate_to("geleert.vek", 0))),
    Case("file cut short while its rows are read", ["schnitt"], picture="schnitt.vek", expected_from=cut_expected,
         setup=fresh_data("schnitt.vek", cut_picture()),
         trace=stop_after("read", "schnitt.vek", 1, truncate_to("schnitt.vek", CUT_AT))),
    # The byte file takes its size at the opening: a read where the file
    # now ends finds no byte, the read past the end.
    Case("unbroken file cut short while its rows are read", ["schnitt5"], 100, [visible(["schnitt5"])],
         stdout=fatal(100, "0003:0004"), setup=fresh_copy("schnitt5.vek", "unbroken.vek"),
         trace=stop_after("read", "schnitt5.vek", first_byte_read, truncate_to("schnitt5.vek", 150000))),
    Case("read error in unbroken mode", ["unbroken"], 5, [visible(["unbroken"])],
         stdout=fatal(5, "0003:0004"),
         trace=Trace(["-P", "unbroken.vek", "-e", "trace=openat,read",
                      "-e", "inject=read:error=EIO:when={when}"], when=first_byte_read)),
]

# A control character of a name, as the screen shows it: some visible sign.
SHOWN_CONTROL = "[^\x00-\x1f\x7f]"

NAME_CASES = [
    Case("name with a space", ["mit leer"], picture=NAME_PICTURE),
    Case("name with a space typed at the prompt", [], picture=NAME_PICTURE, typed=b"mit leer\r"),
    Case("name with control characters", ["steuer\x01\t"], picture=NAME_PICTURE),
    Case("missing name with control characters: shown, not acted on", ["a\x01b\x1b[2Jc\td\x1b[?25l"], 1,
         cleared=None, clean_output=True,
         message=re.compile("A{0}B{0}\\[2JC{0}D{0}\\[\\?25L\\.VEK".format(SHOWN_CONTROL) + MISSING)),
    Case("name with umlauts", ["größe"], picture=NAME_PICTURE),
    Case("missing name with an umlaut", ["übel"], 1, missing(["übel"], "üBEL.VEK")),
    Case("name of 126 characters", [LONG_NAME], picture=NAME_PICTURE),
    Case("name of 140 characters is cut to 126", [LONG_NAME + "x" * 14], picture=NAME_PICTURE),
    Case("extension behind the 126th character is cut off", [LONG_NAME + ".txt"], picture=NAME_PICTURE),
    Case("missing name of 150 characters", ["m" * 150], 1, message="M" * 126 + ".VEK" + MISSING),
    Case("name of 126 umlauts, too long for the file system", ["ä" * 126], 1, message="ä" * 126 + ".VEK" + MISSING),
]


# ----------------------------------------------------------------- running

def start(ctx, args, session, trace=None, log=None, stdout_path=None, stderr_path=None):
    argv = [ctx.binary] + args
    if trace is not None:
        argv = traced_argv(ctx, trace, log, argv)
    return TerminalRun(argv, ctx.pictures, ctx.env(session), stdout_path=stdout_path,
                       shown_command=visible(args), stderr_path=stderr_path)


def wait_for_picture(ctx, session, run, traced, expected, slug, problems):
    window = session.wait_for_window(lambda: viewer_pid(run, traced), run.alive, WINDOW_TIMEOUT)
    if not problems.check(window is not None, "no window appeared"):
        return False
    shown, shot = e2e.wait_for_screen(session, run, expected, PICTURE_TIMEOUT)
    if not shown and shot is not None:
        e2e.save_png(os.path.join(ctx.artifacts, slug + "-actual.png"), "full", shot)
        e2e.save_png(os.path.join(ctx.artifacts, slug + "-expected.png"), "full", expected)
        problems.append("screen differs from the expected picture: " +
                        e2e.describe_difference(shot, expected, *e2e.DISPLAYS["full"], "full"))
    return True


def expected_display(ctx, case, caption):
    source = case.expected_from or case.picture
    if callable(source):
        data = source(ctx)
        _, screen = vekdecode.expected_screen(data, caption, ctx.font)
        if screen is None:
            raise RuntimeError("%s: the expected data show no picture" % case.name)
        return e2e.compose_display(screen, *e2e.DISPLAYS["full"])
    return ctx.expected_display(source, caption, "full")[1]


def check_end(problems, run, code, expected, timeout=EXIT_TIMEOUT):
    if run.timed_out:
        problems.append("the viewer did not end within %d s (killed)" % timeout)
    else:
        problems.check(code == expected, "exit code %s, expected %d" % (code, expected))


def run_case(ctx, case, slug):
    """Runs a case; gives its problems and the strace log (or "")."""
    problems = e2e.Problems()
    if case.trace is not None and ctx.strace_problem:
        return [ctx.strace_problem], ""
    if case.setup:
        case.setup(ctx)
    session = ctx.session("full")
    stdout_path = os.path.join(ctx.root, slug + ".stdout")
    log = os.path.join(ctx.artifacts, slug + ".strace")
    traced = case.trace is not None
    expected = None
    if case.picture:
        given = case.typed.rstrip(b"\r").decode() if case.typed is not None else case.args[0]
        expected = expected_display(ctx, case, caption_of(given))
    run = start(ctx, case.args, session, case.trace, log, stdout_path=stdout_path,
                stderr_path=os.path.join(ctx.artifacts, slug + ".stderr") if traced else None)
    try:
        if case.typed is not None:
            if not problems.check(run.wait_for_text(PROMPT, PROMPT_TIMEOUT), "no prompt %r" % PROMPT):
                return problems + ["terminal: %r" % run.text()[-300:]], ""
            run.type(case.typed)
        if case.trace is not None and case.trace.stop is not None:
            if not problems.check(wait_for_log(log, "--- stopped by SIGSTOP ---", run, STOP_TIMEOUT),
                                  "the viewer never stopped at the chosen call"):
                return problems, ""
            pid = viewer_pid(run, True)
            if not problems.check(pid is not None, "the viewer ended while stopped"):
                return problems, ""
            case.trace.stop(ctx)
            os.kill(pid, signal.SIGCONT)
        if case.picture and wait_for_picture(ctx, session, run, traced, expected, slug, problems):
            run.type(b"x")
        code = run.wait_exit(EXIT_TIMEOUT)
        run.finish()
        check_end(problems, run, code, case.code)
        final = screen_of(run.raw())
        lines = final.render()
        if case.picture:
            problems.check(len(lines) == 1 and e2e.BANNER.match(lines[0]) is not None,
                           "text screen %r, expected the banner alone" % lines)
            problems.check(bool(final.before_clears), "the text screen was not cleared on leaving graphics")
        else:
            if case.screen is not None:
                problems.check(lines == case.screen, "text screen %r, expected %r" % (lines, case.screen))
            if case.cleared is not None:
                problems.check(bool(final.before_clears) == case.cleared,
                               "the text screen was %scleared" % ("not " if case.cleared else ""))
        if case.message is not None:
            # Long lines wrap on the screen: compare what follows the command.
            whole = "".join(lines)
            shown = whole[len(visible(case.args)):] if whole.startswith(visible(case.args)) else whole
            matches = (case.message.fullmatch(shown) is not None if isinstance(case.message, re.Pattern)
                       else shown == case.message)
            problems.check(matches, "message %r, expected %r" % (shown, getattr(case.message, "pattern", case.message)))
        if case.clean_output:
            written = run.raw().split(b"\n", 1)[1]
            stray = sorted({b for b in written if b < 32 and b not in (13, 10)})
            problems.check(not stray, "control bytes of the name reached the terminal: %r (output %r)"
                           % (stray, written[:120]))
        e2e.check_terminal_restored(problems, run)
        e2e.check_stdout(problems, stdout_path, case.stdout)
        log_text = ""
        if traced and os.path.exists(log):
            with open(log, errors="replace") as f:
                log_text = f.read()
            if case.trace.check_log:
                problems.extend(case.trace.check_log(log_text))
    finally:
        run.close()
    return problems, log_text


# ----------------------------------------------------------------- signals

def picture_fd_position(pid, path):
    """Where the viewer's descriptor of `path` stands; None when it has
    none open."""
    try:
        fds = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return None
    for fd in fds:
        try:
            if os.readlink("/proc/%d/fd/%s" % (pid, fd)) == path:
                with open("/proc/%d/fdinfo/%s" % (pid, fd)) as f:
                    return int(f.read().split()[1])
        except (OSError, ValueError, IndexError):
            continue
    return None


def stop_while_reading(run, path, problems):
    """Stops the viewer with SIGSTOP while it reads `path`, part-way. True
    when it was caught reading."""
    size = os.path.getsize(path)
    deadline = time.monotonic() + READING_TIMEOUT
    while time.monotonic() < deadline and run.alive():
        position = picture_fd_position(run.proc.pid, path)
        if position:
            os.kill(run.proc.pid, signal.SIGSTOP)
            position = picture_fd_position(run.proc.pid, path)
            if position is not None and position < size:
                return True
            os.kill(run.proc.pid, signal.SIGCONT)
            problems.append("the picture was read to its end before the viewer could be stopped")
            return False
        time.sleep(0.0005)
    problems.append("the viewer was never seen reading %s" % path)
    return False


SIGNAL_ENDS = {
    # how: (exit code, the line it leaves)
    "Ctrl-C": (255, BREAK_LINE),
    "SIGINT": (255, BREAK_LINE),
    "SIGTERM": (-signal.SIGTERM, None),
    "SIGHUP": (-signal.SIGHUP, None),
}

SIGNAL_STAGES = {
    # where: (args, what the viewer is doing: "prompt", "key wait", "reading"
    # a file that ends, or "stuck" on one that never does, and that file)
    "at the prompt": ([], "prompt", None),
    "while drawing 200 MB of rows": (["gross"], "reading", "gross.vek"),
    "at the key wait": (["bild"], "key wait", NAME_PICTURE),
    "while reading a file without end (/dev/zero)": (["endlos"], "stuck", "/dev/zero"),
    "while reading a FIFO that stays silent": (["stumm"], "stuck", "stumm.vek"),
}


def wait_until_open(run, path, problems):
    deadline = time.monotonic() + READING_TIMEOUT
    while picture_fd_position(run.proc.pid, path) is None:
        if time.monotonic() > deadline or not run.alive():
            problems.append("the viewer never opened %s" % path)
            return
        time.sleep(0.01)


def send(run, how):
    if how == "Ctrl-C":
        run.type(b"\x03")
    else:
        os.kill(run.proc.pid, getattr(signal, how))


def run_signal_case(ctx, how, where, slug):
    problems = e2e.Problems()
    args, doing, picture = SIGNAL_STAGES[where]
    path = os.path.join(ctx.pictures, picture) if picture else None
    session = ctx.session("full")
    stdout_path = os.path.join(ctx.root, slug + ".stdout")
    # A writer that never writes keeps the FIFO's reader waiting.
    writer = os.open(path, os.O_RDWR | os.O_NONBLOCK) if path and stat.S_ISFIFO(os.stat(path).st_mode) else None
    run = start(ctx, args, session, stdout_path=stdout_path)
    stopped = False
    try:
        if doing == "prompt":
            if not problems.check(run.wait_for_text(PROMPT, PROMPT_TIMEOUT), "no prompt %r" % PROMPT):
                return problems
        elif doing == "key wait":
            caption = caption_of(args[0])
            wait_for_picture(ctx, session, run, False, ctx.expected_display(picture, caption, "full")[1],
                             slug, problems)
        elif doing == "stuck":
            wait_until_open(run, path, problems)
            time.sleep(0.5)
        else:
            stopped = stop_while_reading(run, path, problems)
        send(run, how)
        if stopped:
            time.sleep(0.1)
            os.kill(run.proc.pid, signal.SIGCONT)
        code = run.wait_exit(SIGNALLED_EXIT_TIMEOUT)
        run.finish()
        expected_code, line = SIGNAL_ENDS[how]
        check_end(problems, run, code, expected_code, SIGNALLED_EXIT_TIMEOUT)
        if args:
            expected = [visible(args)] + ([line] if line else [])
        else:
            expected = [visible(args), PROMPT + (line or "")]
        final = screen_of(run.raw())
        problems.check(final.render() == expected, "text screen %r, expected %r" % (final.render(), expected))
        problems.check(not final.before_clears, "the text screen was cleared")
        if line:
            problems.check(re.search(rb"\^C\r*\n", run.raw()) is not None, "^C not followed by a line end")
        e2e.check_terminal_restored(problems, run)
        e2e.check_stdout(problems, stdout_path, b"")
    finally:
        run.close()
        if writer is not None:
            os.close(writer)
    return problems


# ------------------------------------------------------- the display lost

DISPLAY_LOST_STAGES = ["at the key wait", "while drawing", "at the prompt, before the window"]


def run_display_lost_case(ctx, where, slug):
    """The X server or the compositor goes away: the run ends with exit
    code 1 and the terminal's settings back, and hangs nowhere."""
    problems = e2e.Problems()
    log = os.path.join(ctx.artifacts, slug + ".log")
    session = WaylandSession(1280, 960, log) if ctx.window == "wayland" else XSession(1280, 960, log)
    stdout_path = os.path.join(ctx.root, slug + ".stdout")
    args = [] if where.startswith("at the prompt") else (["gross"] if where == "while drawing" else ["bild"])
    run = start(ctx, args, session, stdout_path=stdout_path)
    try:
        stopped = False
        if not args:
            if not problems.check(run.wait_for_text(PROMPT, PROMPT_TIMEOUT), "no prompt %r" % PROMPT):
                return problems
        elif where == "while drawing":
            stopped = stop_while_reading(run, os.path.join(ctx.pictures, "gross.vek"), problems)
        else:
            wait_for_picture(ctx, session, run, False,
                             ctx.expected_display(NAME_PICTURE, caption_of("bild"), "full")[1], slug, problems)
            time.sleep(0.5)  # the key wait sleeps on the connection by now
        session.kill_display()
        if stopped:
            os.kill(run.proc.pid, signal.SIGCONT)
        if not args:
            run.type(b"bild\r")
        code = run.wait_exit(SIGNALLED_EXIT_TIMEOUT)
        run.finish()
        check_end(problems, run, code, 1, SIGNALLED_EXIT_TIMEOUT)
        first = [visible(args), PROMPT + "bild"] if not args else [visible(args)]
        final = screen_of(run.raw())
        problems.check(final.render() == first, "text screen %r, expected %r" % (final.render(), first))
        problems.check(not final.before_clears, "the text screen was cleared")
        e2e.check_terminal_restored(problems, run)
        e2e.check_stdout(problems, stdout_path, b"")
    finally:
        run.close()
        session.close()
    return problems


# ---------------------------------------------------------------- no writes

# Calls that change the file system, whatever they are given.
CHANGING_CALLS = {
    "creat", "mkdir", "mkdirat", "rmdir", "rename", "renameat", "renameat2", "unlink", "unlinkat",
    "link", "linkat", "symlink", "symlinkat", "mknod", "mknodat", "truncate", "ftruncate", "fallocate",
    "chmod", "fchmod", "fchmodat", "chown", "fchown", "lchown", "fchownat", "utime", "utimes",
    "utimensat", "futimesat", "setxattr", "lsetxattr", "fsetxattr", "removexattr", "lremovexattr",
    "fremovexattr", "mount", "umount2", "name_to_handle_at", "copy_file_range", "sync_file_range",
}
WRITE_CALLS = {"write", "writev", "pwrite64", "pwritev", "pwritev2", "sendfile", "splice", "vmsplice"}
OPEN_CALLS = {"open", "openat", "openat2", "creat"}
WRITING_FLAGS = ("O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND", "O_TMPFILE")
TERMINALS = re.compile(r"^/dev/(tty|ptmx|pts/\d+)$")
# Memory with a descriptor (memfd_create), as the Wayland window's buffers
# are made: no file of the file system.
MEMORY = "/memfd:"
CALL = re.compile(r"^\d+\s+(\w+)\((.*)$")
# With -y every descriptor carries what it is: 5</dev/pts/3>.
FD_TARGET = re.compile(r"^-?\d+<([^>]*)>")


def no_writes_in(log_text):
    problems = []
    if " execve(" not in log_text or '"/dev/tty"' not in log_text:
        return ["the trace shows no run of the viewer"]
    for line in log_text.splitlines():
        m = CALL.match(line)
        if not m:
            continue
        call, rest = m.groups()
        if call in CHANGING_CALLS:
            target = FD_TARGET.match(rest)
            if not (target and target.group(1).startswith(MEMORY)):
                problems.append("changes the file system: " + line[:200])
        elif call in OPEN_CALLS:
            path = re.search(r'"((?:[^"\\]|\\.)*)"', rest)
            flags = rest.split('"', 2)[2] if path else rest
            if any(flag in flags for flag in WRITING_FLAGS) and not (path and TERMINALS.match(path.group(1))):
                problems.append("opened for writing: " + line[:200])
        elif call in WRITE_CALLS:
            target = FD_TARGET.match(rest)
            where = target.group(1) if target else "?"
            if where.startswith("/") and not TERMINALS.match(where):
                problems.append("writes to a file: " + line[:200])
        elif call == "mmap" and "MAP_SHARED" in rest and "PROT_WRITE" in rest:
            target = re.search(r"\d+<(/[^>]*)>", rest)
            if target and not target.group(1).startswith(("/dev/", MEMORY)):
                problems.append("maps a file for writing: " + line[:200])
    return problems[:20]


def whole_trace():
    return Trace(["-y", "-s", "512"], check_log=no_writes_in)


NO_WRITE_CASES = [
    Case("no writes: a line-mode picture named at the prompt", [], picture=NAME_PICTURE, typed=b"bild\r",
         trace=whole_trace()),
    Case("no writes: an unbroken picture", ["unbroken"], picture="unbroken.vek", trace=whole_trace()),
    Case("no writes: not a VEK file", ["leer"], 2, not_vek("LEER.VEK"), cleared=True, trace=whole_trace()),
]


# ------------------------------------------------------------------- main

def tree_state(top):
    return {k: v for k, v in cases_tree_state(top).items() if k not in MUTABLE}


def main():
    args = e2e.parse_arguments(__doc__)
    wayland = args.window == "wayland"
    if e2e.why_no_desktop(args.window):
        return end_without("every case on " + ("Wayland" if wayland else "X11"), e2e.why_no_desktop(args.window))

    root = tempfile.mkdtemp(prefix="vekshow-robust-")
    ctx = e2e.Context(args, root)
    ctx.strace_problem = strace_usable()

    # On Wayland, the cases where the window has a part: the whole run's
    # writes, the signals while the picture stands, the display's end.
    cases = []
    for case in NO_WRITE_CASES if wayland else BAD_INPUTS + NAME_CASES + NO_WRITE_CASES:
        cases.append((case.name, lambda c=case: run_case(ctx, c, e2e.slugify(c.name))[0]))
    for where in ["at the key wait"] if wayland else SIGNAL_STAGES:
        for how in SIGNAL_ENDS:
            name = "%s %s" % (how, where)
            cases.append((name, lambda h=how, w=where, n=name: run_signal_case(ctx, h, w, e2e.slugify(n))))
    for where in DISPLAY_LOST_STAGES:
        name = ("compositor gone " if wayland else "X server gone ") + where
        cases.append((name, lambda w=where, n=name: run_display_lost_case(ctx, w, e2e.slugify(n))))
    if args.only:
        cases = [c for c in cases if re.search(args.only, c[0])]

    return run_in_work_directory(ctx, cases, lambda: make_fixtures(ctx), only=args.only, keep=args.keep,
                                 kept="screenshots and traces", pictures_state=tree_state)


if __name__ == "__main__":
    sys.exit(main())
