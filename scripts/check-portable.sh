#!/usr/bin/env bash
# Compiles the portable parts (the picture core and vekconv_core) with
# emscripten's em++ and the project's warnings as errors, to show they build
# for the browser too: a 32-bit size_t, no POSIX, no libpng. Compiles only;
# nothing is linked or run. Not part of the test command.
#   scripts/check-portable.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
emxx=$(command -v em++ || true)
if [[ -z "$emxx" ]]; then
  echo "check-portable: em++ is missing (Debian package emscripten)" >&2
  exit 1
fi
cd "$root"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mapfile -t sources < <(ls platform/*/*.cpp picture/*.cpp render/*.cpp vekconv/core/*.cpp)
export NODE_PATH=/usr/share/nodejs
printf '%s\n' "${sources[@]}" | xargs -P"$(nproc 2>/dev/null || echo 2)" -I{} sh -c \
  '"$0" -std=c++20 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror -I. -c "$1" -o "$2/$(echo "$1" | tr / _).o"' \
  "$emxx" {} "$out"
echo "check-portable: ${#sources[@]} files compile with em++"
