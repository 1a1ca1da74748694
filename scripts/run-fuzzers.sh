#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   scripts/run-fuzzers.sh [SECONDS_PER_TARGET]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
clangxx=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$clangxx" ]; then
  echo "run-fuzzers: clang++ is missing (Debian packages clang and libclang-rt-dev)" >&2
  exit 1
fi
build="$top/build-fuzz"
CXX="$clangxx" cmake -S "$top" -B "$build" -DVEKSHOW_FUZZ=ON -DVEKSHOW_TESTS=OFF -DVEKSHOW_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_reader fuzz_names >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/reader" "$work/names"
# Seeds: the shipped pictures and small files of every layout the reader knows.
cp "$top"/examples/*.vek "$work/reader/"
printf '\000lead\r\n//vkpic\r\nSOP1\r\n0123456789abcdef\r\neop\r\n' >"$work/reader/lines"
printf '\000//vkpic\r\nSOP5\r\n%0240d\r\neop\r\n' 0 >"$work/reader/unbroken"
printf '\000x\r\n//vkpic\r\nsop$5\r\n%0170d\n%080d\r%079d\r\n' 0 0 0 >"$work/reader/breaks"
printf 'bild' >"$work/names/a"; printf 'd:\\bilder.alt\\mond' >"$work/names/b"; printf '  -$80000000' >"$work/names/c"

status=0
for target in reader names; do
  echo "fuzz_$target: $seconds s"
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 "$work/$target" >"$work/$target.log" 2>&1; then
    status=1
    tail -n 40 "$work/$target.log"
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$work/$target.log" | sed "s/^/  fuzz_$target /"
done
exit $status
