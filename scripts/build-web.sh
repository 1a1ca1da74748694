#!/usr/bin/env bash
# Builds the page: build/web/vekshow.html, one file with the viewer's
# module (wasm) and every script in it, for any browser, from disk or any
# static server, offline.
#   scripts/build-web.sh [--tests]
# --tests also builds the layer tests as wasm (build/web-tests/, with
# threads, for node) and runs them under node.
#
# Steps: the page's npm packages (npm ci, from web/package-lock.json, by
# scripts/web-packages.sh); the page's scripts' JSDoc types checked (tsc);
# the 8x8 font, made by tools/fontgen.cpp built with the host's compiler
# (a cross build cannot run what it builds); the module, with emscripten's
# CMake (build/web-page/); the page put together (web/tools/make_page.mjs).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/build/web"
jobs="$(nproc 2>/dev/null || echo 4)"
tests=false
[[ "${1:-}" == "--tests" ]] && tests=true

for tool in em++ emcmake node npm c++; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "build-web: $tool is missing (scripts/install-packages.sh installs it)" >&2
    exit 1
  fi
done
# Debian's emscripten finds its node modules (acorn) only there.
export NODE_PATH=/usr/share/nodejs

"$root/scripts/web-packages.sh"
# The page's scripts against their JSDoc types: the page's, and the
# gallery worker's with a worker's globals.
echo "== the page's scripts' types (tsc)"
(cd "$root/web" && node_modules/.bin/tsc -p tsconfig.json && node_modules/.bin/tsc -p tsconfig.worker.json)

mkdir -p "$out"
if [[ ! -x "$out/fontgen" || "$root/tools/fontgen.cpp" -nt "$out/fontgen" ]]; then
  c++ -std=c++20 -O1 "$root/tools/fontgen.cpp" -o "$out/fontgen"
fi
"$out/fontgen" /usr/share/consolefonts "$out/font8x8.cpp.new"
if ! cmp -s "$out/font8x8.cpp.new" "$out/font8x8.cpp"; then mv "$out/font8x8.cpp.new" "$out/font8x8.cpp"; else rm "$out/font8x8.cpp.new"; fi

common=(-DVEKSHOW_VIEWER=OFF -DVEKSHOW_VEKCONV=OFF -DVEKSHOW_BENCH=OFF -DVEKSHOW_WERROR=ON
        -DVEKSHOW_FONT_MADE="$out/font8x8.cpp" -DCMAKE_BUILD_TYPE=Release)
echo "== the page's module (build/web-page)"
emcmake cmake -S "$root" -B "$root/build/web-page" "${common[@]}" -DVEKSHOW_WEB=ON -DVEKSHOW_TESTS=OFF \
  -DCMAKE_CXX_FLAGS_RELEASE=-O2 >/dev/null
cmake --build "$root/build/web-page" -j"$jobs"
node "$root/web/tools/make_page.mjs" "$root/build/web-page/web/vekshow_module.js" "$out/vekshow.html"

if $tests; then
  # The layer tests at -O1, which compiles in half the time of -O2 and
  # still finds what 32-bit wasm does differently.
  echo "== the layer tests as wasm (build/web-tests)"
  emcmake cmake -S "$root" -B "$root/build/web-tests" "${common[@]}" -DVEKSHOW_TESTS=ON -DVEKSHOW_WASM_THREADS=ON \
    -DCMAKE_CXX_FLAGS_RELEASE=-O1 >/dev/null
  cmake --build "$root/build/web-tests" -j"$jobs"
  (cd "$root/build/web-tests" && ctest --output-on-failure -j"$jobs")
fi
