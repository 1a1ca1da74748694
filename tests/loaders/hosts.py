#!/usr/bin/env python3
"""The loaders inside the real programs that load them, each given the
built loaders and the tests' MIME database (which knows image/x-vek) by
its environment, as an installed package gives them:

  eog         Eye of GNOME shows a VEK picture in a real window on a private
              Xvfb display: the screenshot holds vekconv's PNG pixel for
              pixel, at 1:1
  gwenview    Gwenview, the same
  thumbnails  gdk-pixbuf-thumbnailer (GNOME's thumbnails) and KIO's preview
              job with kio-extras' image thumbnailer (Dolphin's) make the
              same thumbnail of a VEK picture as of vekconv's PNG of it

    hosts.py --build BUILD --source SOURCE --host NAME... [--installed]

With --installed the hosts take the installed packages' loaders and file
type, where they look for them themselves.

Exit status 0 when no case failed, 1 when one did. A host program that is
missing is a failure: scripts/install-packages.sh installs them.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from cases import Problems, run_cases  # noqa: E402
from xsession import XSession  # noqa: E402

WINDOW_TIMEOUT = 30
PICTURE_TIMEOUT = 20


def png_greys(path):
    """(width, height, grey bytes row by row) of a grey PNG of 1 to 8 bits
    without interlace, as vekconv writes them."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s is no PNG file" % path)
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if colour != 0 or interlace != 0 or depth > 8:
        raise ValueError("%s is no plain grey PNG: %r" % (path, header))
    raw = zlib.decompress(idat)
    stride = (width * depth + 7) // 8
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 1] if i >= 1 else 0
            up, corner = previous[i], previous[i - 1] if i >= 1 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                near = min((abs(p - left), 0, left), (abs(p - up), 1, up), (abs(p - corner), 2, corner))[2]
                line[i] = (line[i] + near) & 255
        previous = line
        white = (1 << depth) - 1
        for x in range(width):
            bit = x * depth
            value = (line[bit // 8] >> (8 - depth - bit % 8)) & white
            rows.append(value * 255 // white)
    return width, height, bytes(rows)


def find_picture(shot, screen_width, width, height, greys):
    """Where the picture stands at 1:1 in an RGB screenshot, or None."""
    rgb_rows = [bytes(g for g in greys[y * width:(y + 1) * width] for _ in range(3)) for y in range(height)]
    # The row that tells the most: the one with the most changes.
    key = max(range(height), key=lambda y: sum(a != b for a, b in zip(rgb_rows[y], rgb_rows[y][3:])))
    line = 3 * screen_width
    screen_height = len(shot) // line
    for top in range(screen_height - height + 1):
        row = shot[(top + key) * line:(top + key + 1) * line]
        x = row.find(rgb_rows[key])
        while x >= 0:
            if x % 3 == 0 and all(shot[(top + y) * line + x:(top + y) * line + x + 3 * width] == rgb_rows[y]
                                  for y in range(height)):
                return x // 3, top
            x = row.find(rgb_rows[key], x + 1)
    return None


class Context:
    def __init__(self, args):
        self.installed = args.installed
        self.build = os.path.abspath(args.build)
        self.source = os.path.abspath(args.source)
        self.work = tempfile.mkdtemp(prefix="vek-hosts-")
        self.share = os.path.join(self.build, "tests", "loaders", "share")
        self.vekconv = os.path.join(self.build, "vekconv", "vekconv")
        self.mond = os.path.join(self.source, "examples", "mond.vek")

    def scratch(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path, exist_ok=True)
        return path

    def env(self, name, extra=None):
        """A host's environment: a home and runtime folder of its own, the
        built loaders, the tests' MIME database."""
        home = self.scratch(name + "-home")
        runtime = self.scratch(name + "-run")
        os.chmod(runtime, 0o700)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "XDG_RUNTIME_DIR": runtime,
               "LANG": "C.UTF-8",
               # KIO's workers are forked by the job, not started by a launcher
               # on a session of its own; no accessibility bus is looked for.
               "KDE_FORK_SLAVES": "1", "NO_AT_BRIDGE": "1"}
        if not self.installed:
            env.update({"XDG_DATA_DIRS": self.share + ":/usr/share",
                        "GDK_PIXBUF_MODULE_FILE": os.path.join(self.build, "tests", "loaders", "pixbuf-loaders.cache"),
                        "QT_PLUGIN_PATH": os.path.join(self.build, "loaders", "qt5")})
        env.update(extra or {})
        return env

    def picture(self, name):
        """mond.vek copied under `name`, and vekconv's PNG of it."""
        folder = self.scratch(name)
        vek = os.path.join(folder, "mond.vek")
        png = os.path.join(folder, "mond.png")
        shutil.copyfile(self.mond, vek)
        subprocess.run([self.vekconv, "-q", "-f", vek, png], check=True, timeout=60)
        return vek, png

    def close(self, failed):
        if failed:
            print("work directory kept: %s" % self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)


def needs(program):
    if not shutil.which(program):
        raise RuntimeError("%s is not installed (scripts/install-packages.sh installs it)" % program)


def case_viewer_shows(ctx, program, argv_of):
    """The program shows mond.vek in its window at 1:1, exactly as vekconv
    converts it."""
    needs(program)
    needs("dbus-run-session")
    vek, png = ctx.picture(program)
    width, height, greys = png_greys(png)
    problems = Problems()
    session = XSession(1280, 960, os.path.join(ctx.work, program + "-x.log"))
    log = open(os.path.join(ctx.work, program + ".log"), "wb")
    proc = None
    try:
        env = ctx.env(program, session.client_env())
        proc = subprocess.Popen(["dbus-run-session", "--"] + argv_of(vek), env=env, stdin=subprocess.DEVNULL,
                                stdout=log, stderr=log, start_new_session=True)
        deadline = time.monotonic() + WINDOW_TIMEOUT
        found = None
        while time.monotonic() < deadline and found is None and proc.poll() is None:
            time.sleep(0.5)
            found = find_picture(session.screenshot(), session.width, width, height, greys)
        problems.check(proc.poll() is None, "%s ended (%s) before the picture showed" % (program, proc.poll()))
        problems.check(found is not None, "%s shows no %dx%d picture equal to vekconv's PNG within %d s"
                       % (program, width, height, WINDOW_TIMEOUT))
    finally:
        if proc is not None and proc.poll() is None:
            os.killpg(proc.pid, 15)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, 9)
                proc.wait(timeout=10)
        log.close()
        session.close()
    if problems:
        with open(os.path.join(ctx.work, program + ".log"), "rb") as f:
            problems.append("its output ends: %s" % f.read()[-1500:].decode(errors="replace"))
    return problems


def case_same_thumbnails(ctx, name, argv_of):
    """A thumbnailer makes of mond.vek the very thumbnail it makes of
    vekconv's PNG of it: the same pixels, scaled the same way."""
    vek, png = ctx.picture(name)
    problems = Problems()
    made = {}
    for source in (vek, png):
        out = source + ".thumbnail.png"
        argv = argv_of(source, out)
        needs(argv[0])
        result = subprocess.run(argv, env=ctx.env(name, {"QT_QPA_PLATFORM": "offscreen"}), capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=120)
        if problems.check(result.returncode == 0 and os.path.exists(out),
                          "%s ended with %d and no thumbnail: %s"
                          % (" ".join(argv), result.returncode, (result.stdout + result.stderr)[-1500:].decode(
                              errors="replace"))):
            made[source] = subprocess.run(["convert", out, "-depth", "8", "rgb:-"], capture_output=True,
                                          check=True).stdout
            size = subprocess.run(["identify", "-format", "%w %h", out], capture_output=True,
                                  check=True).stdout.split()
            problems.check(size == [b"119", b"128"], "the thumbnail of %s is %s, not 119x128" % (source, size))
    if len(made) == 2:
        problems.check(made[vek] == made[png], "the thumbnail of the VEK picture differs from that of its PNG")
    return problems


def thumbnailer_argv(source, out):
    return ["gdk-pixbuf-thumbnailer", "-s", "128", source, out]


def kio_argv_of(ctx):
    program = os.path.join(ctx.build, "tests", "loaders", "kio_thumbnail")
    return lambda source, out: ["dbus-run-session", "--", program, source, "128", out]


def cases_of(ctx, host):
    if host == "eog":
        return [("Eye of GNOME shows the picture as vekconv converts it",
                 lambda: case_viewer_shows(ctx, "eog", lambda vek: ["eog", vek]))]
    if host == "gwenview":
        return [("Gwenview shows the picture as vekconv converts it",
                 lambda: case_viewer_shows(ctx, "gwenview", lambda vek: ["gwenview", vek]))]
    if host == "thumbnails":
        return [("gdk-pixbuf-thumbnailer makes the thumbnail of the picture's PNG",
                 lambda: case_same_thumbnails(ctx, "gdk-pixbuf-thumbnailer", thumbnailer_argv)),
                ("KIO's image thumbnailer makes the thumbnail of the picture's PNG",
                 lambda: case_same_thumbnails(ctx, "kio", kio_argv_of(ctx)))]
    raise ValueError(host)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--host", action="append", choices=["eog", "gwenview", "thumbnails"], required=True)
    parser.add_argument("--installed", action="store_true", help="the installed packages' loaders and file type")
    args = parser.parse_args()
    ctx = Context(args)
    failed = 1
    try:
        cases = [case for host in args.host for case in cases_of(ctx, host)]
        passed, failed, skipped = run_cases(cases)
    finally:
        ctx.close(failed)
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
