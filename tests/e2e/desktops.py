#!/usr/bin/env python3
"""End to end on desktops as testers meet them: busy, slow, silent or
unlike the usual one. The built viewer runs on a pseudo-terminal against
real servers: Xvfb, headless sway (with two outputs of different scales),
weston's fullscreen shell, and displays that have stopped or never answer.

- Quick exits (no marker line: exit 2; a bad format number: exit 3) while
  busy loops hold every core the viewer, the server and the watcher may
  use: each run's window is seen by a client of the display of its own (on
  X11 CreateNotify and MapNotify on the root, on Wayland sway's window
  events).
- An X server that resets when its last client goes: starts from several
  terminals at once under busy loops all find the display.
- A display that does not answer (stopped, or a socket nobody answers on):
  after its time the viewer falls back to the X display or says there is
  no graphics; the break key ends the wait at once.
- The first frame on sway with two outputs of different scales, and a move
  to the other one, by what the viewer sends (WAYLAND_DEBUG).
- weston's fullscreen shell (no xdg-shell): the X display instead.
- mutter, GNOME's compositor, headless: keys through its RemoteDesktop
  interface, and its close shortcut.

    desktops.py --binary build/vekshow --source . [--only REGEX] [--keep]
"""

import argparse
import fcntl
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from cases import Missing, Problems, run_in_work_directory  # noqa: E402
from wlsession import UNPRIVILEGED, WaylandSession, why_no_compositor  # noqa: E402
from xsession import XSession, first_missing, stop_process, why_no_x_server  # noqa: E402

# Less than the five seconds a display has to answer.
STOPPED_DISPLAY_ANSWER = 3.0
NO_GRAPHICS = "Dieses Programm benötigt EGA/VGA-Grafik !\r\n-2\r\n"
QUICK_EXITS = [("kein", b"Dies ist kein Bild.\r\n", 2), ("sop0", b"//vkpic\r\nSOP0\r\n", 3)]
PICTURE = b"//vkpic\r\nSOP1\r\n" + b"\x7f\x7f" * 8 + b"\r\neop\r\n"


# ------------------------------------------------------------- the harness

class Context:
    def __init__(self, args, root):
        self.binary = os.path.abspath(args.binary)
        self.source = os.path.abspath(args.source)
        self.root = root
        self.pictures = os.path.join(root, "bilder")
        self.home = os.path.join(root, "home")
        os.makedirs(self.home)
        # The load and everything measured under it share the same cores:
        # two of those this test may use, or the one it has.
        allowed = sorted(os.sched_getaffinity(0))
        self.cores = set(allowed[:2])

    def log(self, name):
        return os.path.join(self.root, name + ".log")

    def make_fixtures(self):
        for name, data, _ in QUICK_EXITS:
            write(os.path.join(self.pictures, name + ".vek"), data)
        write(os.path.join(self.pictures, "bild.vek"), PICTURE)

    def close(self):
        """Each case stops the servers it started."""


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def pinned(cores):
    return lambda: os.sched_setaffinity(0, cores)


class BusyLoops:
    """A busy loop on each of the cores, as long as the block runs."""

    def __init__(self, cores):
        self.cores = cores
        self.loops = []

    def __enter__(self):
        for core in self.cores:
            self.loops.append(subprocess.Popen(["sh", "-c", "while :; do :; done"], preexec_fn=pinned({core})))
        return self

    def __exit__(self, *_):
        for loop in self.loops:
            loop.kill()
            loop.wait()


def run_viewer(ctx, args, env, typed=None, limit=60, stderr_path=None, pid=None):
    """One run of the viewer on a pseudo-terminal of its own, as its
    controlling terminal, on the context's cores: (exit code, what the
    terminal showed, seconds). `typed` is (seconds, bytes) typed then;
    `pid`, a list, gets the viewer's process id once it runs."""
    master, slave = os.openpty()
    err = open(stderr_path, "wb") if stderr_path else None
    started = time.monotonic()

    def setup():
        os.sched_setaffinity(0, ctx.cores)
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    env = dict(env, LANG="C.UTF-8", HOME=ctx.home)
    proc = subprocess.Popen([ctx.binary] + args, cwd=ctx.pictures, env=env, stdin=slave, stdout=slave,
                            stderr=err or slave, start_new_session=True, preexec_fn=setup)
    os.close(slave)
    if err:
        err.close()
    if pid is not None:
        pid.append(proc.pid)
    shown = b""
    while True:
        now = time.monotonic() - started
        if typed and now >= typed[0]:
            os.write(master, typed[1])
            typed = None
        if now > limit:
            os.killpg(proc.pid, signal.SIGKILL)
            break
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
    proc.wait()
    os.close(master)
    return proc.returncode, shown.decode(errors="replace").replace("\r\r\n", "\r\n"), time.monotonic() - started


def start_xvfb(ctx, name, reset=False):
    """An Xvfb of its own, on the context's cores, without a window manager;
    `reset`: as started plainly, so that it resets when its last client
    goes. Gives (process, display)."""
    read_end, write_end = os.pipe()
    argv = ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "640x480x24", "-nolisten", "tcp"]
    if not reset:
        argv.append("-noreset")
    log = open(ctx.log(name), "ab")
    xvfb = subprocess.Popen(argv, pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                            preexec_fn=pinned(ctx.cores), start_new_session=True)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 15
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([read_end], [], [], 1)
        chunk = os.read(read_end, 32) if ready else b""
        if ready and not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.endswith(b"\n"):
        stop_process(xvfb)
        raise RuntimeError("Xvfb did not report a display number")
    return xvfb, ":" + number.decode().strip()


class LineWatcher:
    """A client of the display of its own that writes a line for each event
    it sees; its lines are read on a thread, so it never waits on us."""

    def __init__(self, argv, env):
        self.proc = subprocess.Popen(["stdbuf", "-oL"] + argv, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.lines = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.lines.append(line.decode(errors="replace"))

    def count(self, pattern):
        with self.lock:
            return sum(1 for line in self.lines if re.search(pattern, line))

    def wait_for(self, pattern, n, timeout):
        deadline = time.monotonic() + timeout
        while self.count(pattern) < n and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.count(pattern)

    def close(self):
        stop_process(self.proc)
        self.reader.join(timeout=5)


def need(*tools):
    missing = first_missing(tools)
    if missing:
        raise Missing(missing)


def need_compositor():
    missing = why_no_compositor()
    if missing:
        raise Missing(missing)


def as_unprivileged(argv):
    if os.geteuid() != 0:
        return argv
    return ["setpriv", "--reuid=%d" % UNPRIVILEGED, "--regid=%d" % UNPRIVILEGED, "--clear-groups"] + argv


def private_runtime(ctx, name):
    """A runtime directory for a compositor run unprivileged, and its home."""
    home = tempfile.mkdtemp(prefix=name + "-", dir=ctx.root)
    runtime = os.path.join(home, "run")
    os.chmod(home, 0o755)
    os.mkdir(runtime, 0o700)
    if os.geteuid() == 0:
        os.chown(home, UNPRIVILEGED, UNPRIVILEGED)
        os.chown(runtime, UNPRIVILEGED, UNPRIVILEGED)
    return home, runtime


# ------------------------------------------------------------ quick exits

def quick_exits_seen(ctx, kind, runs_each):
    """Every quick exit's window reaches the display, however loaded the
    machine: the watcher sees each one come."""
    problems = Problems()
    if kind == "x11":
        need("Xvfb", "xev")
        xvfb, display = start_xvfb(ctx, "quick-x11")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display}
        watcher = LineWatcher(["xev", "-root", "-event", "substructure"], env)
        came = r"^CreateNotify event"
        shown = r"^MapNotify event"
        server = xvfb
    else:
        need_compositor()
        session = WaylandSession(640, 480, ctx.log("quick-wayland"))
        os.sched_setaffinity(session.sway.pid, ctx.cores)
        env = dict(session.env)
        watcher = LineWatcher(["swaymsg", "-s", session.ipc, "-m", "-t", "subscribe", '["window"]'], env)
        came = r'"change": "new".*"app_id": "vekshow"'
        shown = came
        server = session
    try:
        time.sleep(0.3)  # the watcher is listening
        codes = {}
        with BusyLoops(ctx.cores):
            for i in range(runs_each * len(QUICK_EXITS)):
                name, _, code = QUICK_EXITS[i % len(QUICK_EXITS)]
                got, _, _ = run_viewer(ctx, [name], env, limit=30)
                codes[(name, got)] = codes.get((name, got), 0) + 1
        runs = runs_each * len(QUICK_EXITS)
        want = {(name, code): runs_each for name, _, code in QUICK_EXITS}
        problems.check(codes == want, "exit codes %s, expected %s" % (codes, want))
        seen = watcher.wait_for(came, runs, 10)
        problems.check(seen == runs, "%d of %d windows seen coming" % (seen, runs))
        mapped = watcher.count(shown)
        problems.check(mapped == runs, "%d of %d windows seen shown" % (mapped, runs))
    finally:
        watcher.close()
        if kind == "x11":
            stop_process(server)
        else:
            server.close()
    return problems


def resetting_x_server(ctx, starts):
    """An X server started plainly resets when its last client goes, and
    drops the connections made meanwhile: starts from three terminals at
    once, under busy loops, all find the display."""
    need("Xvfb")
    problems = Problems()
    xvfb, display = start_xvfb(ctx, "resetting", reset=True)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display}
    codes = {}
    lock = threading.Lock()

    def terminal(first):
        for _ in range(first, starts, 3):
            got, shown, _ = run_viewer(ctx, ["sop0"], env, limit=30)
            with lock:
                codes[got] = codes.get(got, 0) + 1
                if got != 3 and len(problems) < 3:
                    problems.append("exit %s: %r" % (got, shown[-120:]))

    try:
        with BusyLoops(ctx.cores):
            threads = [threading.Thread(target=terminal, args=(k,)) for k in range(3)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
    finally:
        stop_process(xvfb)
    problems.check(codes == {3: starts}, "exit codes %s of %d starts, expected 3 for all" % (codes, starts))
    return problems


# ------------------------------------------------- displays that do not answer

class SilentSocket:
    """A socket that takes connections and never answers them."""

    def __init__(self, path):
        self.path = path
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(path)
        self.sock.listen(16)
        os.chmod(path, 0o777)
        self.held = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.sock.accept()
            except OSError:
                return
            self.held.append(connection)

    def close(self):
        self.sock.close()
        for connection in self.held:
            connection.close()
        os.unlink(self.path)


def free_x_display_number():
    for number in range(180, 400):
        if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists("/tmp/.X%d-lock" % number):
            return number
    raise RuntimeError("no free X display number")


def unanswered_displays(ctx):
    """A compositor that stopped, a Wayland socket and an X socket nobody
    answers on, an X server that stopped: after the display's time the
    viewer takes the X display when there is one, else says there is no
    graphics; Ctrl-C during the wait ends the run at once with "^C" and
    255. The waits run side by side."""
    need_compositor()
    need("Xvfb")
    problems = Problems()
    path = os.environ.get("PATH", "/usr/bin:/bin")
    stopped_sway = WaylandSession(640, 480, ctx.log("stopped-sway"))
    stopped_sway.sway.send_signal(signal.SIGSTOP)
    home, runtime = private_runtime(ctx, "silent-wayland")
    silent_wayland = SilentSocket(os.path.join(runtime, "wayland-0"))
    os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
    number = free_x_display_number()
    silent_x = SilentSocket("/tmp/.X11-unix/X%d" % number)
    stopped_x, stopped_display = start_xvfb(ctx, "stopped-x")
    stopped_x.send_signal(signal.SIGSTOP)
    working_x, working_display = start_xvfb(ctx, "working-x")
    stopped = stopped_sway.client_env()
    silent = {"XDG_RUNTIME_DIR": runtime, "WAYLAND_DISPLAY": "wayland-0"}
    # (name, environment, typed, exit code, what the terminal shows at the end)
    cases = [
        ("a stopped compositor, no X display", stopped, None, 1, NO_GRAPHICS),
        ("a stopped compositor, an X display beside", dict(stopped, DISPLAY=working_display), None, 3,
         "Ungültiges VEK-Format: sop0 !\r\n"),
        ("a Wayland socket nobody answers on", silent, None, 1, NO_GRAPHICS),
        ("an X socket nobody answers on", {"DISPLAY": ":%d" % number}, None, 1, NO_GRAPHICS),
        ("a stopped X server", {"DISPLAY": stopped_display}, None, 1, NO_GRAPHICS),
        ("Ctrl-C while a stopped compositor is waited for", stopped, (1.0, b"\x03"), 255, "^C\r\n"),
        ("Ctrl-C while an X socket nobody answers on is waited for", {"DISPLAY": ":%d" % number}, (1.0, b"\x03"),
         255, "^C\r\n"),
        ("Ctrl-C while a stopped compositor is waited for, an X display beside",
         dict(stopped, DISPLAY=working_display), (1.0, b"\x03"), 255, "^C\r\n"),
    ]
    results = {}

    def run(case):
        name, env, typed, _, _ = case
        results[name] = run_viewer(ctx, ["sop0"], dict(env, PATH=path), typed=typed, limit=40)

    try:
        threads = [threading.Thread(target=run, args=(case,)) for case in cases]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        stopped_sway.sway.send_signal(signal.SIGCONT)
        stopped_sway.close()
        stopped_x.send_signal(signal.SIGCONT)
        for server in (stopped_x, working_x):
            stop_process(server)
        silent_wayland.close()
        silent_x.close()
        shutil.rmtree(home, ignore_errors=True)
    for name, _, typed, code, ending in cases:
        got, shown, took = results[name]
        problems.check(got == code, "%s: exit %s, expected %d (after %.1f s)" % (name, got, code, took))
        # The screen's clearing and the like stand before the last line.
        problems.check(shown.endswith(ending) and (typed is None or shown == ending),
                       "%s: the terminal shows %r, expected it to end in %r" % (name, shown[-100:], ending))
    return problems


def break_with_display_stopped(ctx):
    """The break key ends a standing picture at once, also when its display
    has stopped meanwhile: nothing waits for a display that cannot answer."""
    need_compositor()
    missing = why_no_x_server()
    if missing:
        raise Missing(missing)
    problems = Problems()
    typed_at = 4.0
    for make in (lambda: XSession(640, 480, ctx.log("stopped-later-x")),
                 lambda: WaylandSession(640, 480, ctx.log("stopped-later-wayland"))):
        desktop = make()
        server = desktop.xvfb if desktop.kind == "x11" else desktop.sway
        env = dict(desktop.client_env(), PATH=os.environ.get("PATH", "/usr/bin:/bin"))
        result = {}
        pid = []
        runner = threading.Thread(target=lambda: result.update(
            run=run_viewer(ctx, ["bild"], env, typed=(typed_at, b"\x03"), limit=30, pid=pid)))
        try:
            runner.start()
            window = desktop.wait_for_window(lambda: pid[0] if pid else None, runner.is_alive, typed_at - 1)
            problems.check(window is not None, "%s: no window before the break" % desktop.kind)
            server.send_signal(signal.SIGSTOP)
            runner.join(timeout=30)
        finally:
            server.send_signal(signal.SIGCONT)
            desktop.close()
        code, shown, took = result.get("run", (None, "", 0))
        problems.check(code == 255 and shown.endswith("^C\r\n"), "%s: exit %s, %r" % (desktop.kind, code,
                                                                                    shown[-40:]))
        problems.check(took - typed_at < STOPPED_DISPLAY_ANSWER, "%s: the run ended %.1f s after the break" %
                       (desktop.kind, took - typed_at))
    return problems


# ------------------------------------------------------- the first frame

def sent_buffers(debug_text):
    """What the viewer committed, in order, from its WAYLAND_DEBUG lines:
    (width, height, buffer scale) of each buffer attached."""
    sizes = {}
    scale = 1
    committed = []
    for line in debug_text.splitlines():
        if " -> " not in line:
            continue
        made = re.search(r"create_buffer\(new id wl_buffer@(\d+), \d+, (\d+), (\d+),", line)
        if made:
            sizes[made.group(1)] = (int(made.group(2)), int(made.group(3)))
        scaled = re.search(r"wl_surface@\d+\.set_buffer_scale\((\d+)\)", line)
        if scaled:
            scale = int(scaled.group(1))
        attached = re.search(r"wl_surface@\d+\.attach\(wl_buffer@(\d+),", line)
        if attached:
            committed.append(sizes.get(attached.group(1), (0, 0)) + (scale,))
    return committed


def first_frame_on_two_outputs(ctx):
    """sway with two outputs of 1920x1080, the second at scale 2: the first
    frame is one buffer, of the output the window comes to at its scale;
    after a move to the other output no buffer goes at the old scale."""
    need_compositor()
    problems = Problems()
    session = WaylandSession(1920, 1080, ctx.log("two-outputs"), outputs=2,
                             config=["output HEADLESS-1 scale 1 position 0 0",
                                     "output HEADLESS-2 scale 2 position 1920 0", "focus output HEADLESS-1"])
    debug = os.path.join(ctx.root, "two-outputs.wayland-debug")
    write(debug, b"")
    env = dict(session.env, WAYLAND_DEBUG="1")
    result = {}
    runner = threading.Thread(target=lambda: result.update(
        run=run_viewer(ctx, ["bild"], env, limit=60, stderr_path=debug)))
    try:
        runner.start()
        window = session.wait_for_window(lambda: next((n["pid"] for n in session.windows()
                                                       if n.get("app_id") == "vekshow"), None),
                                         runner.is_alive, 20)
        problems.check(window is not None, "no window came")
        time.sleep(0.5)
        with open(debug, errors="replace") as f:
            before = sent_buffers(f.read())
        if window is not None:
            session.swaymsg(["[con_id=%s]" % window, "move", "to", "output", "HEADLESS-2"], check=False)
            session.swaymsg(["[con_id=%s]" % window, "focus"], check=False)
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                with open(debug, errors="replace") as f:
                    if len(sent_buffers(f.read())) > len(before):
                        break
                time.sleep(0.05)
            time.sleep(0.5)
            session.run(["wtype", "-k", "space"], check=False)
        runner.join(timeout=30)
    finally:
        session.close()
    with open(debug, errors="replace") as f:
        everything = sent_buffers(f.read())
    after = everything[len(before):]
    problems.check(before == [(1920, 1080, 1)], "at start-up the viewer committed %s, expected one buffer of "
                   "1920x1080 at scale 1" % before)
    problems.check(after and all(sent == (1920, 1080, 2) for sent in after),
                   "after the move it committed %s, expected buffers of 1920x1080 at scale 2 only" % after)
    code = result.get("run", (None,))[0]
    problems.check(code == 0, "exit %s" % code)
    return problems


# --------------------------------------------------- weston's fullscreen shell

def fullscreen_shell(ctx):
    """weston's fullscreen shell offers no xdg-shell: the window opens on
    the X display beside it; without one there is no graphics."""
    need("weston")
    missing = why_no_x_server()
    if missing:
        raise Missing(missing)
    problems = Problems()
    home, runtime = private_runtime(ctx, "weston")
    log = open(ctx.log("weston"), "ab")
    weston = subprocess.Popen(as_unprivileged(
        ["env", "-i", "HOME=" + home, "XDG_RUNTIME_DIR=" + runtime, "PATH=/usr/bin:/bin", "weston",
         "--backend=headless-backend.so", "--shell=fullscreen-shell.so", "--socket=wayland-fs", "--width=640",
         "--height=480"]), stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    desktop = None
    try:
        deadline = time.monotonic() + 15
        while not os.path.exists(os.path.join(runtime, "wayland-fs")) and time.monotonic() < deadline:
            if weston.poll() is not None:
                raise RuntimeError("weston ended at once (exit %s)" % weston.returncode)
            time.sleep(0.05)
        compositor = {"XDG_RUNTIME_DIR": runtime, "WAYLAND_DISPLAY": "wayland-fs",
                      "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        got, shown, _ = run_viewer(ctx, ["bild"], compositor, limit=30)
        problems.check(got == 1 and shown.endswith(NO_GRAPHICS), "without X: exit %s, %r" % (got, shown[-80:]))
        desktop = XSession(640, 480, ctx.log("weston-x"))
        env = dict(compositor, DISPLAY=desktop.display)
        result = {}
        pid = []
        runner = threading.Thread(target=lambda: result.update(run=run_viewer(ctx, ["bild"], env, limit=30, pid=pid)))
        runner.start()
        window = desktop.wait_for_window(lambda: pid[0] if pid else None, runner.is_alive, 20)
        problems.check(window is not None, "no window on the X display")
        if window is not None:
            desktop.key(window, "space")
        runner.join(timeout=30)
        code = result.get("run", (None,))[0]
        problems.check(code == 0, "beside the X display: exit %s" % code)
    finally:
        if desktop is not None:
            desktop.close()
        stop_process(weston)
        log.close()
        shutil.rmtree(home, ignore_errors=True)
    return problems


# A client of mutter's RemoteDesktop interface, as a remote desktop's
# server drives it: one session for the whole run (mutter ends the session
# with its client), keys by their evdev codes, a line on standard input for
# each chord ("56 62": Alt+F4), "done" for each once sent.
REMOTE_DESKTOP = """
import sys, time, dbus
bus = dbus.SessionBus()
name = "org.gnome.Mutter.RemoteDesktop"
path = bus.get_object(name, "/org/gnome/Mutter/RemoteDesktop").CreateSession(dbus_interface=name)
session = dbus.Interface(bus.get_object(name, path), name + ".Session")
session.Start()
print("started", flush=True)
for line in sys.stdin:
    codes = [dbus.UInt32(int(c)) for c in line.split()]
    for code in codes:
        session.NotifyKeyboardKeycode(code, True)
        time.sleep(0.02)
    for code in reversed(codes):
        session.NotifyKeyboardKeycode(code, False)
    print("done", flush=True)
"""


class MutterDesktop:
    """mutter 43 headless with a monitor of its own, on a session bus of its
    own, run unprivileged as the sway sessions are; keys come through its
    RemoteDesktop interface (it has no virtual keyboard protocol)."""

    def __init__(self, ctx):
        self.home, self.runtime = private_runtime(ctx, "mutter")
        self.log = open(ctx.log("mutter"), "ab")
        self.env = {"HOME": self.home, "XDG_RUNTIME_DIR": self.runtime, "PATH": "/usr/bin:/bin"}
        self.bus = subprocess.Popen(as_unprivileged(
            ["env", "-i"] + ["%s=%s" % kv for kv in self.env.items()] +
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"]), stdout=subprocess.PIPE,
            stdin=subprocess.DEVNULL, stderr=self.log, start_new_session=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.stdout.readline().decode().strip()
        self.mutter = subprocess.Popen(as_unprivileged(
            ["env", "-i"] + ["%s=%s" % kv for kv in self.env.items()] +
            ["mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor", "1280x1024",
             "--wayland-display=wayland-m"]), stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
            start_new_session=True)
        self.keys = None
        deadline = time.monotonic() + 20
        while not os.path.exists(os.path.join(self.runtime, "wayland-m")):
            if self.mutter.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise RuntimeError("mutter did not come up")
            time.sleep(0.05)
        self.client_env = {"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": "wayland-m"}

    def start_keys(self):
        self.keys = subprocess.Popen(as_unprivileged(
            ["env", "-i"] + ["%s=%s" % kv for kv in self.env.items()] + ["/usr/bin/python3", "-c", REMOTE_DESKTOP]),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log, text=True)
        return self.keys.stdout.readline().strip() == "started"

    def press(self, codes):
        self.keys.stdin.write(codes + "\n")
        self.keys.stdin.flush()
        return self.keys.stdout.readline().strip() == "done"

    def close(self):
        if self.keys is not None:
            self.keys.stdin.close()
            stop_process(self.keys)
        for proc in (self.mutter, self.bus):
            stop_process(proc)
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)


def mutter_keys(ctx):
    """On GNOME's compositor (mutter 43 headless): the window takes the
    whole monitor in one buffer, a key that is no keystroke (Shift) leaves
    it standing, Space ends the run; in the next run Alt+F4 closes it, which
    counts as Esc. The keys come through mutter's RemoteDesktop interface,
    whose keyboard comes with its first key, once the window stands."""
    need("mutter", "dbus-daemon")
    probe = subprocess.run(["/usr/bin/python3", "-c", "import dbus"], capture_output=True)
    if probe.returncode != 0:
        raise Missing("python3-dbus is not installed (scripts/install-packages.sh installs it)")
    problems = Problems()
    desktop = MutterDesktop(ctx)
    try:
        for keys, name in ((["42", "57"], "Shift, then Space"), (["56 62"], "Alt+F4")):
            debug = os.path.join(ctx.root, "mutter.wayland-debug")
            write(debug, b"")
            env = dict(desktop.client_env, WAYLAND_DEBUG="1", PATH=os.environ.get("PATH", "/usr/bin:/bin"))
            result = {}
            runner = threading.Thread(target=lambda: result.update(
                run=run_viewer(ctx, ["bild"], env, limit=30, stderr_path=debug)))
            runner.start()
            deadline = time.monotonic() + 15
            while runner.is_alive() and time.monotonic() < deadline:
                with open(debug, errors="replace") as f:
                    if sent_buffers(f.read()):
                        break
                time.sleep(0.05)
            if desktop.keys is None:
                problems.check(desktop.start_keys(), "the RemoteDesktop session did not start")
            for chord in keys[:-1]:
                desktop.press(chord)
            time.sleep(0.5)
            problems.check(runner.is_alive(), "%s: the run ended before its last key" % name)
            desktop.press(keys[-1])
            runner.join(timeout=20)
            code, shown, _ = result.get("run", (None, "", 0))
            problems.check(code == 0 and "VekShow V1.0" in shown, "%s: exit %s, %r" % (name, code, shown[-80:]))
            with open(debug, errors="replace") as f:
                buffers = sent_buffers(f.read())
            problems.check(buffers[:1] == [(1280, 1024, 1)], "%s: the window's buffers %s, expected the "
                           "monitor's 1280x1024 at scale 1" % (name, buffers))
    finally:
        desktop.close()
    return problems


# ------------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--only", help="run only the cases whose name matches this pattern")
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="vekshow-desktops-")
    os.chmod(root, 0o755)
    ctx = Context(args, root)
    cases = [
        ("150 quick exits of each kind under load, every X window seen", lambda: quick_exits_seen(ctx, "x11", 150)),
        ("150 quick exits of each kind under load, every Wayland window seen",
         lambda: quick_exits_seen(ctx, "wayland", 150)),
        ("500 starts on an X server that resets, under load, all find it", lambda: resetting_x_server(ctx, 500)),
        ("displays that do not answer: the time-out, the fallback and Ctrl-C", lambda: unanswered_displays(ctx)),
        ("Ctrl-C while the picture stands on a display that stopped", lambda: break_with_display_stopped(ctx)),
        ("the first frame on two outputs of different scales, and a move", lambda: first_frame_on_two_outputs(ctx)),
        ("weston's fullscreen shell: the X display instead", lambda: fullscreen_shell(ctx)),
        ("mutter: its RemoteDesktop keys reach the window, Alt+F4 closes it", lambda: mutter_keys(ctx)),
    ]
    if args.only:
        cases = [c for c in cases if re.search(args.only, c[0])]
    return run_in_work_directory(ctx, cases, ctx.make_fixtures, only=args.only, keep=args.keep,
                                 kept="the servers' logs and the viewer's WAYLAND_DEBUG")


if __name__ == "__main__":
    sys.exit(main())
