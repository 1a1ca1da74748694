#!/usr/bin/env bash
# Builds vekshow and shows the sample picture examples/mond.vek (format 5).
# Needs a desktop: run it in a terminal of an X11 session. Press any key to
# close the picture.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-packages.sh" build

if [[ -z "${DISPLAY:-}" ]]; then
  echo "show-sample.sh: no desktop (DISPLAY is not set); run it in a terminal on your desktop." >&2
  exit 1
fi

build="$root/build"
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 4)" --target vekshow
cd "$root/examples"
exec "$build/vekshow" mond
