#!/usr/bin/env bash
# Draws the example pictures (examples/*.pgm) and encodes them as VEK files
# (examples/mond.vek in format 5, examples/bild.vek in format 3).
# Usage: scripts/make-examples.sh [path/to/vekconv]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
vekconv="${1:-}"
if [[ -z "$vekconv" ]]; then
  build="$root/build"
  if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" >/dev/null
  fi
  cmake --build "$build" --target vekconv >/dev/null
  vekconv="$build/vekconv/vekconv"
fi

python3 "$root/scripts/draw_examples.py" "$root/examples"
"$vekconv" --to vek --force --format 5 --leading "Mond - ein Beispielbild" "$root/examples/mond.pgm" "$root/examples/mond.vek"
"$vekconv" --to vek --force --format 3 --leading "Haus mit Baum - ein Beispielbild" "$root/examples/bild.pgm" "$root/examples/bild.vek"
echo "examples written to $root/examples"
