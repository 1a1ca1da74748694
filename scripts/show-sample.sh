#!/usr/bin/env bash
# Builds vekshow and shows the sample picture examples/mond.vek (format 5).
# Needs a desktop: run it in a terminal of a Wayland or an X11 session.
# Press any key to close the picture.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The display first, so that nothing is installed for a run that cannot
# show anything.
no_display() {
  echo "show-sample.sh: $1; run it in a terminal on your desktop." >&2
  exit 1
}
# The viewer takes the Wayland compositor when there is one, X otherwise.
wayland_socket=""
if [[ -n "${WAYLAND_DISPLAY:-}" ]]; then
  wayland_socket="$WAYLAND_DISPLAY"
  [[ "$wayland_socket" == /* ]] || wayland_socket="${XDG_RUNTIME_DIR:-}/$wayland_socket"
fi
if [[ -n "$wayland_socket" && -S "$wayland_socket" ]]; then
  :
elif [[ -z "${DISPLAY:-}" ]]; then
  if [[ -n "$wayland_socket" ]]; then
    no_display "no compositor listens on $wayland_socket, and DISPLAY is not set"
  fi
  no_display "no desktop (neither WAYLAND_DISPLAY nor DISPLAY is set)"
elif command -v xdpyinfo >/dev/null 2>&1; then
  xdpyinfo >/dev/null 2>&1 || no_display "the X server of DISPLAY=$DISPLAY does not answer"
elif [[ "$DISPLAY" =~ ^:([0-9]+)(\.[0-9]+)?$ ]]; then
  # A local display without xdpyinfo: its socket must be there.
  [[ -S "/tmp/.X11-unix/X${BASH_REMATCH[1]}" ]] || no_display "no X server listens on DISPLAY=$DISPLAY"
fi

"$root/scripts/install-packages.sh" build

build="$root/build"
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 4)" --target vekshow
cd "$root/examples"
exec "$build/vekshow" mond
