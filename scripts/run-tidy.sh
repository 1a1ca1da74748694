#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every source of the
# programs, their tests and benchmarks, using the compile commands of a
# configured build; any finding fails.
#   scripts/run-tidy.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
tidy=$(command -v clang-tidy || command -v clang-tidy-14 || true)
if [[ -z "$tidy" ]]; then
  echo "run-tidy: clang-tidy is missing (Debian package clang-tidy)" >&2
  exit 1
fi
if [[ ! -f "$build/compile_commands.json" ]]; then
  echo "run-tidy: $build has no compile_commands.json; configure it with CMake first" >&2
  exit 1
fi
cd "$root"
# The fuzzers are built by clang in a build of their own; the page's
# module entries and its sides over the document only by emscripten.
mapfile -t sources < <(find app picture render platform host vekconv libvek loaders tools tests bench web -name '*.cpp' \
  -not -path 'web/browser/*' -not -path 'web/module/*' -not -path 'web/node_modules/*' 2>/dev/null | sort)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! printf '%s\n' "${sources[@]}" | xargs -P"$(nproc 2>/dev/null || echo 2)" -n4 "$tidy" -p "$build" --quiet >"$log" 2>&1; then
  grep -E "(warning|error):" -A3 "$log" | head -n 200 >&2
  echo "run-tidy: clang-tidy found faults" >&2
  exit 1
fi
echo "run-tidy: ${#sources[@]} files clean"
