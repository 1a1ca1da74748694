"""A private Wayland desktop for the viewer: sway 1.7 headless (no input
devices, the pixman renderer, no X server), screenshots by grim and keys by
wtype, the same calls as the X session's (xsession.py).

sway refuses to run as root: run by root, it runs as the unprivileged user
nobody, with a home and a runtime directory of its own owned by that user;
its clients (the viewer, grim, wtype, swaymsg) may stay root and reach its
sockets all the same. A key goes through wtype's virtual keyboard, which
comes for each call and brings its own keymap: the window must be given the
keyboard before the key is pressed, so wtype waits a moment first."""

import json
import os
import shutil
import subprocess
import tempfile
import time

from xsession import Desktop, first_missing, parse_ppm, stop_process

UNPRIVILEGED = 65534  # nobody, nogroup


class WaylandSessionError(Exception):
    pass


def why_no_compositor():
    """None when a headless sway can run here; else why not."""
    missing = first_missing(("sway", "grim", "wtype", "swaymsg"))
    if missing is None and os.geteuid() == 0 and shutil.which("setpriv") is None:
        missing = "setpriv (util-linux) is missing to run sway unprivileged"
    return missing


class WaylandSession(Desktop):
    """`width` x `height` are the output's device pixels; `scale` its whole
    scale, so the desktop is `width / scale` wide."""

    kind = "wayland"
    error = WaylandSessionError

    def __init__(self, width, height, log_path, scale=1, outputs=1, config=()):
        """`outputs` headless outputs of that size, `config` more lines of
        sway's configuration (for each output's own settings)."""
        self.scale = scale
        self.outputs = outputs
        self.config = list(config)
        self.sway = None
        self.home = tempfile.mkdtemp(prefix="vekshow-sway-")
        self.runtime = os.path.join(self.home, "run")
        super().__init__(width, height, log_path)

    def _start(self):
        os.chmod(self.home, 0o755)
        os.mkdir(self.runtime, 0o700)
        config = os.path.join(self.home, "sway.conf")
        with open(config, "w") as f:
            f.write("output * resolution %dx%d bg #000000 solid_color\n" % (self.width, self.height))
            f.write("output * scale %d\n" % self.scale)
            f.write("default_border none\nxwayland disable\n")
            f.write("".join(line + "\n" for line in self.config))
        sway_env = {"HOME": self.home, "XDG_RUNTIME_DIR": self.runtime, "PATH": "/usr/bin:/bin",
                    "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman",
                    "WLR_HEADLESS_OUTPUTS": str(self.outputs)}
        argv = ["sway", "--config", config]
        if os.geteuid() == 0:
            for path in (self.home, self.runtime, config):
                os.chown(path, UNPRIVILEGED, UNPRIVILEGED)
            argv = ["setpriv", "--reuid=%d" % UNPRIVILEGED, "--regid=%d" % UNPRIVILEGED, "--clear-groups"] + argv
        self.sway = subprocess.Popen(argv, env=sway_env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                     start_new_session=True)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            names = os.listdir(self.runtime)
            sockets = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            ipc = [n for n in names if n.startswith("sway-ipc.")]
            if sockets and ipc:
                self.display = sockets[0]
                self.ipc = os.path.join(self.runtime, ipc[0])
                self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": self.runtime,
                            "WAYLAND_DISPLAY": self.display}
                self._wait_for_output()
                return
            if self.sway.poll() is not None:
                raise WaylandSessionError("sway ended at once (exit %s)" % self.sway.returncode)
            time.sleep(0.01)
        raise WaylandSessionError("sway did not come up")

    def _wait_for_output(self):
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            outputs = json.loads(self.swaymsg(["-t", "get_outputs"]).stdout or b"[]")
            if any(o.get("current_mode", {}).get("width") == self.width for o in outputs):
                return
            time.sleep(0.02)
        raise WaylandSessionError("sway's output never came to %dx%d" % (self.width, self.height))

    def client_env(self):
        """What a client of this desktop needs in its environment."""
        return {"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": self.display}

    def swaymsg(self, args, check=True):
        return self.run(["swaymsg", "-s", self.ipc] + args, check=check)

    def screenshot(self):
        """The whole output in its device pixels, as RGB bytes, row by row."""
        return parse_ppm(self.run(["grim", "-t", "ppm", "-"]).stdout, self.width, self.height)

    def windows(self):
        """Every window (sway's view) as its tree node."""
        tree = json.loads(self.swaymsg(["-t", "get_tree"]).stdout)
        found = []
        stack = [tree]
        while stack:
            node = stack.pop()
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                found.append(node)
            stack.extend(node.get("nodes", []) + node.get("floating_nodes", []))
        return found

    def window_node(self, window):
        return next((node for node in self.windows() if str(node["id"]) == window), None)

    def visible_windows(self, pid):
        return [str(node["id"]) for node in self.windows() if node["pid"] == pid and node.get("visible")]

    def named_windows(self, name):
        return [str(node["id"]) for node in self.windows() if node.get("name") == name]

    def window_title(self, window):
        node = self.window_node(window)
        return node.get("name") if node else None

    def key(self, window, keysym):
        self.swaymsg(["[con_id=%s]" % window, "focus"], check=False)
        self.run(["wtype", "-k", keysym])

    def answer_box(self, window):
        """Ends a message box: by its close request, as its close button
        would. (wtype's keys do not reach zenity's box.)"""
        self.swaymsg(["[con_id=%s]" % window, "kill"], check=False)

    def kill_display(self):
        """The compositor goes away at once."""
        self.sway.kill()
        self.sway.wait(timeout=10)

    def close(self):
        stop_process(self.sway)
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)
