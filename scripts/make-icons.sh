#!/usr/bin/env bash
# Renders the program's icon desktop/icons/vekshow.svg as the PNG sizes that
# are installed beside it (desktop/icons/SIZExSIZE/vekshow.png). The PNGs are
# kept in the tree, so building needs no SVG renderer; run this after
# changing the SVG. Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
icons="$root/desktop/icons"
if ! command -v rsvg-convert >/dev/null; then
  echo "make-icons.sh: rsvg-convert is missing (Debian package librsvg2-bin)" >&2
  exit 1
fi
for size in 48 256; do
  mkdir -p "$icons/${size}x${size}"
  rsvg-convert --width "$size" --height "$size" --format png \
    --output "$icons/${size}x${size}/vekshow.png" "$icons/vekshow.svg"
done
echo "icons written to $icons"
