"""A pseudo-terminal for the viewer and a small screen model of what it shows.

`TerminalRun` starts a program with the pseudo-terminal as its controlling
terminal, collects everything written to the terminal and lets a test type
into it. `TextScreen` replays the collected bytes like a simple VT100-style
terminal, so a test can look at the text screen as the user would see it.
"""

import fcntl
import os
import re
import select
import signal
import struct
import subprocess
import termios
import threading
import time

COLUMNS = 80
ROWS = 25


class TextScreen:
    """Replays terminal output: printable text, CR, LF, backspace, tab and
    the usual cursor and erase sequences. Every full clear of the screen
    keeps a copy of what stood on it before."""

    CSI = re.compile(r"\x1b\[([0-?]*)([ -/]*)([@-~])")

    def __init__(self, columns=COLUMNS):
        self.columns = columns
        self.lines = []
        self.row = 0
        self.col = 0
        self.saved = (0, 0)
        self.before_clears = []

    def _line(self, row):
        while len(self.lines) <= row:
            self.lines.append([])
        return self.lines[row]

    def _put(self, ch):
        if self.col >= self.columns:
            self.col = 0
            self.row += 1
        line = self._line(self.row)
        while len(line) < self.col:
            line.append(" ")
        if self.col < len(line):
            line[self.col] = ch
        else:
            line.append(ch)
        self.col += 1

    def _clear_all(self):
        self.before_clears.append(self.render())
        self.lines = []

    def feed(self, text):
        i = 0
        while i < len(text):
            ch = text[i]
            if ch == "\x1b":
                i = self._escape(text, i)
                continue
            if ch == "\r":
                self.col = 0
            elif ch == "\n":
                self.row += 1
            elif ch == "\b":
                self.col = max(0, min(self.col, self.columns) - 1)
            elif ch == "\t":
                self.col = min(self.columns - 1, (self.col // 8 + 1) * 8)
            elif ord(ch) >= 32 and ch != "\x7f":
                self._put(ch)
            i += 1

    def _escape(self, text, i):
        m = self.CSI.match(text, i)
        if m:
            self._csi(m.group(1), m.group(3))
            return m.end()
        nxt = text[i + 1:i + 2]
        if nxt == "]":  # OSC up to BEL or ST
            end = len(text)
            for term in ("\x07", "\x1b\\"):
                j = text.find(term, i + 2)
                if j >= 0:
                    end = min(end, j + len(term))
            return end
        if nxt == "c":
            self._clear_all()
            self.row = self.col = 0
        elif nxt == "7":
            self.saved = (self.row, self.col)
        elif nxt == "8":
            self.row, self.col = self.saved
        elif nxt in ("(", ")", "#", "%"):
            return i + 3
        return i + 2

    def _csi(self, params, final):
        if params.startswith("?") or params.startswith(">"):
            return
        nums = [int(p) if p.isdigit() else 0 for p in params.split(";")] if params else []
        first = nums[0] if nums else 0
        count = max(1, first)
        if final in "Hf":
            self.row = max(1, first) - 1
            self.col = (max(1, nums[1]) - 1) if len(nums) > 1 else 0
        elif final == "J":
            if first in (2, 3) or (first == 0 and self.row == 0 and self.col == 0):
                self._clear_all()
            elif first == 0:
                del self.lines[self.row + 1:]
                del self._line(self.row)[self.col:]
            elif first == 1:
                for r in range(min(self.row, len(self.lines))):
                    self.lines[r] = []
                line = self._line(self.row)
                for c in range(min(self.col + 1, len(line))):
                    line[c] = " "
        elif final == "K":
            line = self._line(self.row)
            if first == 0:
                del line[self.col:]
            elif first == 1:
                for c in range(min(self.col + 1, len(line))):
                    line[c] = " "
            else:
                line.clear()
        elif final == "A":
            self.row = max(0, self.row - count)
        elif final == "B":
            self.row += count
        elif final == "C":
            self.col = min(self.columns - 1, self.col + count)
        elif final == "D":
            self.col = max(0, self.col - count)
        elif final == "G":
            self.col = max(1, first) - 1
        elif final == "d":
            self.row = max(1, first) - 1

    def render(self):
        out = ["".join(line).rstrip() for line in self.lines]
        while out and not out[-1]:
            out.pop()
        return out


def screen_of(data):
    screen = TextScreen()
    screen.feed(data.decode("utf-8", errors="replace"))
    return screen


def stty_settings(fd):
    return subprocess.run(["stty", "-g"], stdin=fd, capture_output=True, text=True, timeout=10).stdout.strip()


class TerminalRun:
    """One run of a program on its own pseudo-terminal."""

    def __init__(self, argv, cwd, env, stdout_path=None, shown_command=None, stderr_path=None):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.stty_before = stty_settings(self.slave)
        self.output = bytearray()
        self.lock = threading.Lock()
        self.stopping = False
        self.reader = threading.Thread(target=self._read_loop, daemon=True)
        self.reader.start()
        if shown_command:
            # What the shell would have left on the screen.
            os.write(self.slave, shown_command.encode() + b"\n")
            self._wait_output_settles(0.1, 2.0)
        self.stdout_file = open(stdout_path, "wb") if stdout_path else None
        stderr_file = open(stderr_path, "wb") if stderr_path else None
        self.timed_out = False
        self.started = time.monotonic()

        def make_controlling_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(
            argv, cwd=cwd, env=env,
            stdin=self.slave, stdout=self.stdout_file or self.slave, stderr=stderr_file or self.slave,
            start_new_session=True, preexec_fn=make_controlling_terminal, close_fds=True)
        if self.stdout_file:
            self.stdout_file.close()
        if stderr_file:
            stderr_file.close()

    def _read_loop(self):
        while not self.stopping:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                continue
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                break
            if not chunk:
                break
            with self.lock:
                self.output += chunk

    def text(self):
        with self.lock:
            return bytes(self.output).decode("utf-8", errors="replace")

    def raw(self):
        with self.lock:
            return bytes(self.output)

    def _wait_output_settles(self, quiet, limit):
        end = time.monotonic() + limit
        last = -1
        last_change = time.monotonic()
        while time.monotonic() < end:
            with self.lock:
                size = len(self.output)
            if size != last:
                last, last_change = size, time.monotonic()
            elif time.monotonic() - last_change >= quiet:
                return
            time.sleep(0.02)

    def wait_for_text(self, needle, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if needle in self.text():
                return True
            if self.proc.poll() is not None:
                self._wait_output_settles(0.1, 1.0)
                return needle in self.text()
            time.sleep(0.02)
        return False

    def type(self, data):
        os.write(self.master, data)

    def alive(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.timed_out = True
            self.kill()
            return None

    def kill(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait(timeout=10)

    def pending_input(self):
        """Bytes typed into the terminal that nobody read: what the shell
        would receive after the program."""
        saved = termios.tcgetattr(self.slave)
        raw = termios.tcgetattr(self.slave)
        raw[3] &= ~(termios.ICANON | termios.ECHO)
        raw[6][termios.VMIN] = 0
        raw[6][termios.VTIME] = 0
        termios.tcsetattr(self.slave, termios.TCSANOW, raw)
        try:
            return os.read(self.slave, 4096)
        except OSError:
            return b""
        finally:
            termios.tcsetattr(self.slave, termios.TCSANOW, saved)

    def finish(self):
        """After the exit: settle the output and take the terminal's settings."""
        self._wait_output_settles(0.15, 2.0)
        self.stty_after = stty_settings(self.slave)
        self.left_over = self.pending_input()

    def close(self):
        self.kill()
        self.stopping = True
        self.reader.join(timeout=5)
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass

