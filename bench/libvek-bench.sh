#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# libvek and its Python module against their targets, page cache warm:
#   1. libvek reading a 256 MiB picture held in memory to greys (the
#      opening, which counts the rows, and every row), against `wc -l` on
#      the same file from the page cache: at most 2 x its time; for rows on
#      lines and for unbroken rows (bench/make_vek.py), a row at a time into
#      one row and all at once into the whole picture;
#   2. the peak memory of libvek's all-at-once reading beyond the picture's
#      pixels: at most 2 MiB;
#   3. Image.open and load of a VEK picture in Pillow (the vek module)
#      against the same picture as vekconv's PNG through Pillow's own PNG
#      loader, on examples/mond.vek and on a picture of 100,000 rows: no
#      slower; and the Python loader's peak memory beyond the decoded image:
#      at most 2 MiB.
#
#   bench/libvek-bench.sh [--quick] [--build DIR]
#
# --quick: a 16 MiB picture and few rounds, to see that everything works
# (CI runs it); the figures then mean little and no target fails the run.
# BENCH_DIR names the directory for the generated pictures (default
# /tmp/libvek-bench, kept for the next run). Exits 1 when a target is not
# met (not with --quick).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/figures.sh"
read_bench_options "$@"
# Debian's interpreter, with Debian's Pillow.
python=/usr/bin/python3
bench="$build/bench/libvek_bench"
vekconv="$build/vekconv/vekconv"
[[ -x "$bench" && -x "$vekconv" && -d "$build/python/vek" ]] ||
  cmake --build "$build" -j"$(nproc 2>/dev/null || echo 4)" --target libvek_bench vekconv vek_python
for tool in hyperfine wc "$python"; do
  command -v "$tool" >/dev/null || { echo "libvek-bench.sh: $tool is missing" >&2; exit 2; }
done

if [[ $quick -eq 1 ]]; then
  big=16M; big_label="16 MiB"; rounds=2; runs=3; tall_rows=2000
else
  big=256M; big_label="256 MiB"; rounds=7; runs=15; tall_rows=100000
fi
bench_dir="${BENCH_DIR:-/tmp/libvek-bench}"
mkdir -p "$bench_dir"
bench_dir="$(cd "$bench_dir" && pwd)"
results=$(mktemp)
trap 'rm -f "$results"' EXIT

for kind in lines unbroken; do
  picture="$bench_dir/$kind-$big.vek"
  if [[ ! -s "$picture" ]]; then
    option=()
    [[ $kind == unbroken ]] && option=(--unbroken)
    python3 "$root/bench/make_vek.py" "${option[@]}" "$big" "$picture"
  fi
  cat "$picture" >/dev/null  # into the page cache
  wc_seconds=$(hyperfine --shell=none --style none --warmup 2 --runs "$runs" --export-json /dev/stdout "wc -l $picture" |
    python3 -c 'import json, sys; print("%.4f" % json.load(sys.stdin)["results"][0]["median"])')
  read -r _ row_seconds < <("$bench" "$picture" --rounds "$rounds" | grep '^row')
  read -r _ all_seconds < <("$bench" "$picture" --rounds "$rounds" | grep '^all')
  read -r _ pixels _ extra < <("$bench" "$picture" --memory)
  for way in row all; do
    seconds=$row_seconds
    label="a row at a time"
    [[ $way == all ]] && { seconds=$all_seconds; label="all at once"; }
    ratio=$(python3 -c "print('%.2f x wc -l' % ($seconds / $wc_seconds))")
    met=$(python3 -c "print(1 if $seconds <= 2 * $wc_seconds else 0)")
    echo "libvek, $big_label of $kind to greys, $label|$seconds|s|$ratio|<= 2 x wc -l ($wc_seconds s)|$met" >>"$results"
  done
  extra_mib=$(python3 -c "print('%.2f' % ($extra / 1048576))")
  met=$(python3 -c "print(1 if $extra <= 2 * 1048576 else 0)")
  echo "libvek all at once, $kind: memory beyond its $pixels bytes of pixels|$extra_mib|MiB|-|<= 2 MiB|$met" >>"$results"
done

tall="$bench_dir/tall-$tall_rows.vek"
if [[ ! -s "$tall" ]]; then
  python3 "$root/bench/make_vek.py" "$((tall_rows * 82 + 64))" "$tall"
fi
while read -r line; do
  name=${line%%:*}
  vek=$(sed -E 's/.*VEK ([0-9.]+) s.*/\1/' <<<"$line")
  png=$(sed -E 's/.*PNG ([0-9.]+) s.*/\1/' <<<"$line")
  ratio=$(sed -E 's/.*ratio ([0-9.]+).*/\1/' <<<"$line")
  memory=$(sed -E 's/.*image (-?[0-9.]+) MiB.*/\1/' <<<"$line")
  echo "Pillow, $name: VEK (PNG $png s)|$vek|s|$ratio x PNG|no slower than PNG|$(python3 -c "print(1 if $vek <= $png else 0)")" >>"$results"
  echo "Pillow, $name: memory beyond the image|$memory|MiB|-|<= 2 MiB|$(python3 -c "print(1 if $memory <= 2 else 0)")" >>"$results"
done < <(PYTHONPATH="$build/python" "$python" "$root/bench/pillow_bench.py" --vekconv "$vekconv" --rounds "$((rounds * 2 + 1))" \
  "$root/examples/mond.vek" "$tall")

echo "libvek and the vek module ($(nproc) cores, $(date -u +%Y-%m-%dT%H:%MZ)):"
if ! print_figures "$results"; then
  [[ $quick -eq 1 ]] || exit 1
fi
