#!/usr/bin/env bash
# Checks the format of the sources, builds vekshow with warnings as errors
# and runs every test:
#  0. clang-format over the tracked sources (.clang-format), Prettier and
#     ESLint over the JavaScript, first, as they take seconds;
#  1. the unit, host and end-to-end tests on the built program, under an
#     Xvfb display of their own; the Wayland tests start headless sway
#     compositors of their own (no desktop needed); the loaders of
#     gdk-pixbuf and Qt in their hosts (Eye of GNOME and Gwenview on Xvfb
#     displays of their own, GNOME's and KDE's thumbnailers), and the
#     packages installed and removed again;
#  1a. the page (scripts/build-web.sh): the layer tests again as wasm under
#     node, and the browser suite on the built page, in headless Chromium
#     and Firefox ESR;
#  2. clang-tidy's checks over the sources (.clang-tidy);
#  3. the fuzzers over the reader and the names, for a bounded time;
#  4. the reading tests (the files read ahead on worker threads, and the
#     reader and viewer over them, and libvek's handles on many threads)
#     built with ThreadSanitizer (build-tsan/);
#  5. the same suite again built with AddressSanitizer and
#     UndefinedBehaviorSanitizer (build-asan/).
# The first suite also runs the benchmarks once on small sizes, so they
# keep working.
# VEKSHOW_FUZZ_SECONDS (default 30 a target) bounds step 3.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-packages.sh" test
echo "== format"
"$root/scripts/check-format.sh"
jobs="$(nproc 2>/dev/null || echo 4)"
# A test that cannot find a server or tool it needs (an X display, sway,
# xdotool, wtype, a browser, ...) fails here instead of skipping: the
# packages above bring them all.
export VEKSHOW_REQUIRE_SERVERS=1

# One display for the tests that want a window of their own; the
# end-to-end scripts start theirs.
display_log=$(mktemp)
cleanup() {
  [[ -n "${wm_pid:-}" ]] && kill "$wm_pid" 2>/dev/null || true
  [[ -n "${xvfb_pid:-}" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -f "$display_log"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x960x24 -nolisten tcp 3>"$display_log" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$display_log" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$display_log")"
matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
wm_pid=$!

run_suite() {
  local build="$1"
  shift
  cmake -S "$root" -B "$build" -DVEKSHOW_WERROR=ON "$@"
  cmake --build "$build" -j"$jobs"
  (cd "$build" && ctest --output-on-failure -j"$jobs")
}

echo "== tests"
run_suite "$root/build" -DVEKSHOW_LOADERS=ON
echo "== the page: the layer tests as wasm, the browser suite"
"$root/scripts/build-web.sh" --tests
node "$root/tests/web/browser_suite.mjs" --page "$root/build/web/vekshow.html" --vekconv "$root/build/vekconv/vekconv"
echo "== clang-tidy"
"$root/scripts/run-tidy.sh" "$root/build"
echo "== fuzzers"
"$root/scripts/run-fuzzers.sh" "${VEKSHOW_FUZZ_SECONDS:-30}"
# The sanitized builds at -O1 with line tables only: they compile in half
# the time of the optimised build, and the sanitizers' reports still name
# file and line. Without NDEBUG, so the assertions are checked there too.
sanitized=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1")
echo "== reading tests with ThreadSanitizer"
cmake -S "$root" -B "$root/build-tsan" -DVEKSHOW_WERROR=ON -DVEKSHOW_TSAN=ON -DVEKSHOW_BENCH=OFF "${sanitized[@]}"
cmake --build "$root/build-tsan" -j"$jobs" --target vekshow_platform_tests vekshow_picture_tests vekshow_app_tests \
  vek_tests
for suite in platform picture app; do
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$root/build-tsan/tests/vekshow_${suite}_tests" --gtest_brief=1
done
# libvek's handles on many threads at once, and its readings from memory and streams.
TSAN_OPTIONS=halt_on_error=1 "$root/build-tsan/tests/libvek/vek_tests" --gtest_brief=1 \
  --gtest_filter='LibvekReading.*:LibvekVerdict.*'

# Last, so that the run ends on the test summary.
echo "== tests with AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite "$root/build-asan" -DVEKSHOW_SANITIZE=ON -DVEKSHOW_BENCH=OFF "${sanitized[@]}"
