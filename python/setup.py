# SPDX-License-Identifier: MIT
"""Builds the vek module's C side (vek._vek) over libvek.

libvek comes from the tree this folder stands in (or the one VEK_TREE
names): CMake builds its static library alone (no viewer, no vekconv, no
tests) in the build folder, and the module carries it. With
VEK_LIBVEK=installed the module links the libvek that pkg-config finds
instead (libvek.so.1 of a package).
"""

import os
import shlex
import subprocess

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = os.environ.get("VEK_TREE") or os.path.dirname(HERE)


class BuildOverLibvek(build_ext):
    def build_extension(self, ext):
        if os.environ.get("VEK_LIBVEK") == "installed":
            flags = subprocess.check_output(["pkg-config", "--cflags", "--libs", "vek"], text=True)
            ext.extra_compile_args += [f for f in shlex.split(flags) if f.startswith("-I")]
            ext.extra_link_args += [f for f in shlex.split(flags) if not f.startswith("-I")]
        else:
            build = os.path.join(os.path.abspath(self.build_temp), "libvek-build")
            jobs = str(min(os.cpu_count() or 2, 8))
            subprocess.check_call(["cmake", "-S", TREE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                                   "-DVEKSHOW_VIEWER=OFF", "-DVEKSHOW_VEKCONV=OFF", "-DVEKSHOW_TESTS=OFF",
                                   "-DVEKSHOW_BENCH=OFF"], stdout=subprocess.DEVNULL)
            subprocess.check_call(["cmake", "--build", build, "--target", "vek_static", "-j", jobs],
                                  stdout=subprocess.DEVNULL)
            ext.include_dirs.append(os.path.join(TREE, "libvek"))
            ext.extra_objects.append(os.path.join(build, "libvek", "libvek.a"))
            ext.libraries += ["stdc++", "m"]
            ext.extra_link_args += ["-pthread"]
        super().build_extension(ext)


setup(
    ext_modules=[Extension("vek._vek", sources=["vek/_vek.c"], extra_compile_args=["-std=c11"])],
    cmdclass={"build_ext": BuildOverLibvek},
)
