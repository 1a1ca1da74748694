#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The vek module installed as a user installs it: pip from the clone,
offline (no index, no build isolation: Debian's setuptools), into a folder
of its own; then Pillow in a fresh interpreter opens a picture through it,
with vekconv's pixels.

    pip_install.py --source TREE --work DIR      (VEKCONV names vekconv)

The clone's python/ folder is copied first, so that the build writes
nothing into the tree (VEK_TREE tells setup.py where libvek's sources are).
"""

import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from conftest import vekconv_greys  # noqa: E402

CHECK = """
import sys
import vek
from PIL import Image
assert vek.__file__.startswith(sys.argv[2]), vek.__file__
with Image.open(sys.argv[1]) as image:
    sys.stdout.buffer.write(b"%d %d %s\\n" % (image.size + (image.mode.encode(),)) + image.tobytes())
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    package = os.path.join(args.work, "python")
    shutil.copytree(os.path.join(args.source, "python"), package,
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
    site = os.path.join(args.work, "site")
    env = dict(os.environ, VEK_TREE=os.path.abspath(args.source), PIP_CONFIG_FILE=os.devnull,
               PIP_DISABLE_PIP_VERSION_CHECK="1")
    env.pop("PYTHONPATH", None)
    installed = subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-index",
                                "--target", site, package], env=env, capture_output=True, timeout=600)
    if installed.returncode != 0:
        sys.stderr.buffer.write(installed.stdout + installed.stderr)
        print("pip could not install the vek module offline", file=sys.stderr)
        return 1
    picture = os.path.join(args.source, "examples", "mond.vek")
    shown = subprocess.run([sys.executable, "-c", CHECK, picture, site], env=dict(env, PYTHONPATH=site),
                           capture_output=True, timeout=120)
    if shown.returncode != 0:
        sys.stderr.buffer.write(shown.stderr)
        return 1
    head, pixels = shown.stdout.split(b"\n", 1)
    width, height, greys = vekconv_greys(open(picture, "rb").read())
    if head != b"%d %d L" % (width, height) or pixels != greys:
        print("the installed module reads %r, not vekconv's %dx%d" % (head, width, height), file=sys.stderr)
        return 1
    print("installed by pip offline into %s; Pillow reads mond.vek as vekconv converts it" % site)
    return 0


if __name__ == "__main__":
    sys.exit(main())
