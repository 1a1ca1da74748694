#!/usr/bin/env bash
# Builds vekshow with warnings as errors into build/ and runs every test:
# the unit tests, the host tests and the end-to-end tests on the built
# program (these start their own Xvfb display; no desktop needed).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-packages.sh" test

build="$root/build"
jobs="$(nproc 2>/dev/null || echo 4)"
cmake -S "$root" -B "$build" -DVEKSHOW_WERROR=ON
cmake --build "$build" -j"$jobs"
cd "$build"
ctest --output-on-failure -j"$jobs"
