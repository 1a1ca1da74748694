#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The loaders in their hosts against the hosts' own PNG readers, page
# cache warm, side by side:
#   1. gdk_pixbuf_new_from_file of a VEK picture (the module) against the
#      same picture as vekconv's PNG (gdk-pixbuf's PNG loader), and
#      QImageReader of Qt 5 and of Qt 6 the same (the plug-in against Qt's
#      PNG reader), on examples/mond.vek and on a picture of 100,000 rows
#      (on lines, and unbroken): no slower than the PNG;
#   2. the peak memory of each loader's opening beyond the decoded image:
#      at most 2 MiB.
#
#   bench/loaders-bench.sh [--quick] [--build DIR]
#
# --quick: a picture of 2,000 rows and few rounds, to see that everything
# works (CI runs it); the figures then mean little and no target fails the
# run. BENCH_DIR names the directory for the generated pictures (default
# /tmp/loaders-bench, kept for the next run). Exits 1 when a target is not
# met (not with --quick).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/figures.sh"
read_bench_options "$@"
vekconv="$build/vekconv/vekconv"
hosts=(pixbuf qt5 qt6)
for host in "${hosts[@]}"; do
  [[ -x "$build/bench/${host}_bench" ]] ||
    cmake --build "$build" -j"$(nproc 2>/dev/null || echo 4)" --target pixbuf_bench qt5_bench qt6_bench vekconv
done

if [[ $quick -eq 1 ]]; then
  rounds=3; tall_rows=2000
else
  rounds=15; tall_rows=100000
fi
bench_dir="${BENCH_DIR:-/tmp/loaders-bench}"
mkdir -p "$bench_dir"
bench_dir="$(cd "$bench_dir" && pwd)"
results=$(mktemp)
trap 'rm -f "$results"' EXIT

tall="$bench_dir/tall-$tall_rows.vek"
[[ -s "$tall" ]] || python3 "$root/bench/make_vek.py" "$((tall_rows * 82 + 64))" "$tall"
# The same rows unbroken: one line to the end of the file.
unbroken="$bench_dir/unbroken-$tall_rows.vek"
[[ -s "$unbroken" ]] || python3 "$root/bench/make_vek.py" --unbroken "$((tall_rows * 80 + 64))" "$unbroken"
cp "$root/examples/mond.vek" "$bench_dir/mond.vek"
declare -A label=([pixbuf]="gdk-pixbuf" [qt5]="Qt 5 QImageReader" [qt6]="Qt 6 QImageReader")
for picture in "$bench_dir/mond.vek" "$tall" "$unbroken"; do
  png="${picture%.vek}.png"
  [[ -s "$png" ]] || "$vekconv" -q -f "$picture" "$png"
  cat "$picture" "$png" >/dev/null  # into the page cache
  name="$(basename "$picture")"
  for host in "${hosts[@]}"; do
    read -r _ vek _ _ png_seconds _ _ ratio < <("$build/bench/${host}_bench" --rounds "$rounds" "$picture" "$png")
    met=$(python3 -c "print(1 if $vek <= $png_seconds else 0)")
    echo "${label[$host]}, $name: VEK (PNG $png_seconds s)|$vek|s|$ratio x PNG|no slower than PNG|$met" >>"$results"
    read -r _ image _ extra < <("$build/bench/${host}_bench" --memory "$picture")
    extra_mib=$(python3 -c "print('%.2f' % ($extra / 1048576))")
    met=$(python3 -c "print(1 if $extra <= 2 * 1048576 else 0)")
    echo "${label[$host]}, $name: memory beyond the image's $image bytes|$extra_mib|MiB|-|<= 2 MiB|$met" >>"$results"
  done
done

echo "The loaders in their hosts ($(nproc) cores, $(date -u +%Y-%m-%dT%H:%MZ)):"
if ! print_figures "$results"; then
  [[ $quick -eq 1 ]] || exit 1
fi
