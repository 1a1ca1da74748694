"""A private X display for the viewer: Xvfb on a free display number with a
small window manager, screenshots of the whole screen and key presses. The
Wayland desktop (wlsession.py) offers the same calls."""

import os
import re
import select
import shutil
import struct
import subprocess
import time


class XSessionError(Exception):
    pass


def stop_process(proc):
    """Ends a session's server: asked first, killed when it does not go."""
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(timeout=5)


def first_missing(tools):
    """Why one of `tools` cannot run here, or None when all are there."""
    for tool in tools:
        if shutil.which(tool) is None:
            return "%s is not installed (scripts/install-packages.sh installs it)" % tool
    return None


def why_no_x_server():
    """None when a private X display can run here; else why not."""
    missing = first_missing(("Xvfb", "matchbox-window-manager", "xprop", "xdotool", "xwininfo"))
    if missing is None and not (shutil.which("xwd") or shutil.which("import")):
        missing = "neither xwd (x11-apps) nor import (imagemagick) is installed to take screenshots"
    return missing


class Desktop:
    """What both kinds of desktop share: the server started with its log,
    and closed again when it does not come up; the clients' runs; waiting
    for a process's window. `_start()`, `close()` and `visible_windows()`
    are each desktop's own."""

    error = Exception

    def __init__(self, width, height, log_path):
        self.width = width
        self.height = height
        self.log = open(log_path, "ab")
        try:
            self._start()
        except Exception:
            self.close()
            raise

    def run(self, argv, check=True, timeout=10):
        result = subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        if check and result.returncode != 0:
            raise self.error("%s failed: %s" % (" ".join(argv), result.stderr.decode(errors="replace")))
        return result

    def wait_for_window(self, pid, alive, timeout):
        """The first visible window of process `pid` (a number, or a function
        giving it, None while it is not known), waited for up to `timeout`
        seconds while `alive()` holds; None when none came."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            known = pid() if callable(pid) else pid
            windows = self.visible_windows(known) if known is not None else []
            if windows:
                return windows[0]
            if not alive():
                return None
            time.sleep(0.05)
        return None


class XSession(Desktop):
    kind = "x11"
    error = XSessionError

    def __init__(self, width, height, log_path):
        self.xvfb = None
        self.wm = None
        super().__init__(width, height, log_path)

    def _start(self):
        read_end, write_end = os.pipe()
        try:
            # Xvfb picks a free display number itself and writes it to us.
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                 "%dx%dx24" % (self.width, self.height), "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                start_new_session=True)
        finally:
            os.close(write_end)
        number = b""
        deadline = time.monotonic() + 15
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                ready, _, _ = select.select([read_end], [], [], max(0.0, left))
                if not ready:
                    raise XSessionError("Xvfb did not report a display number")
                chunk = os.read(read_end, 32)
                if not chunk:
                    raise XSessionError("Xvfb ended before it reported a display number")
                number += chunk
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.display}

        self.wm = subprocess.Popen(
            ["matchbox-window-manager", "-use_titlebar", "no"], env=self.env,
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log, start_new_session=True)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            probe = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False)
            if "window id" in probe.stdout.decode(errors="replace"):
                return
            if self.wm.poll() is not None:
                raise XSessionError("the window manager ended at once")
            time.sleep(0.05)
        raise XSessionError("the window manager did not come up")

    def screenshot(self):
        """The whole screen as RGB bytes, row by row."""
        if shutil.which("xwd"):
            return parse_xwd(self.run(["xwd", "-root", "-silent"]).stdout, self.width, self.height)
        rgb = self.run(["import", "-window", "root", "-depth", "8", "rgb:-"]).stdout
        if len(rgb) != 3 * self.width * self.height:
            raise XSessionError("unexpected screenshot of %d bytes" % len(rgb))
        return rgb

    def visible_windows(self, pid):
        result = self.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], check=False)
        return [w for w in result.stdout.decode().split() if w.isdigit()]

    def client_env(self):
        """What a client of this display needs in its environment."""
        return {"DISPLAY": self.display}

    def named_windows(self, name):
        """The windows of that exact name. SDL's message box names itself in
        a way xdotool's search cannot read; xwininfo can."""
        tree = self.run(["xwininfo", "-root", "-tree"], check=False).stdout.decode(errors="replace")
        return [str(int(m.group(1), 16)) for m in re.finditer(r'^\s*(0x[0-9a-f]+) "([^"]*)":', tree, re.M)
                if m.group(2) == name]

    def window_title(self, window):
        return self.run(["xdotool", "getwindowname", window], check=False).stdout.decode().strip()

    def key(self, window, keysym):
        # Focus first, so the key reaches the window by way of the keyboard.
        self.run(["xdotool", "windowactivate", window], check=False)
        self.run(["xdotool", "windowfocus", window], check=False)
        self.run(["xdotool", "key", "--clearmodifiers", keysym])

    def answer_box(self, window):
        """Ends a message box by its one button's key."""
        self.key(window, "Return")

    def kill_display(self):
        """The display goes away at once."""
        self.xvfb.kill()
        self.xvfb.wait(timeout=10)

    def close(self):
        stop_process(self.wm)
        stop_process(self.xvfb)
        self.log.close()


def parse_ppm(data, width, height):
    """The pixels of a binary PPM (P6, 8 bits) of that size, as RGB bytes."""
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1  # the one white space after the maximum value
    if fields != [b"P6", str(width).encode(), str(height).encode(), b"255"]:
        raise XSessionError("unexpected screenshot: %r" % b" ".join(fields))
    pixels = data[at:at + 3 * width * height]
    if len(pixels) != 3 * width * height:
        raise XSessionError("screenshot cut short: %d bytes" % len(pixels))
    return pixels


def parse_xwd(data, width, height):
    fields = struct.unpack(">25I", data[:100])
    header_size = fields[0]
    depth, w, h = fields[3], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks = fields[14:17]
    ncolors = fields[19]
    if (w, h) != (width, height) or bits_per_pixel != 32 or depth != 24:
        raise XSessionError("unexpected screenshot: %dx%d, %d bits, depth %d" % (w, h, bits_per_pixel, depth))
    pixels = data[header_size + 12 * ncolors:]
    offsets = []
    for mask in masks:
        shift = {0xFF: 0, 0xFF00: 8, 0xFF0000: 16, 0xFF000000: 24}.get(mask)
        if shift is None:
            raise XSessionError("unexpected colour mask %#x" % mask)
        offsets.append(shift // 8 if byte_order == 0 else 3 - shift // 8)
    if bytes_per_line != 4 * w:
        pixels = b"".join(pixels[y * bytes_per_line:y * bytes_per_line + 4 * w] for y in range(h))
    pixels = pixels[:4 * w * h]
    rgb = bytearray(3 * w * h)
    for channel, offset in enumerate(offsets):
        rgb[channel::3] = pixels[offset::4]
    return bytes(rgb)

