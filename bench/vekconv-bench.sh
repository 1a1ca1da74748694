#!/usr/bin/env bash
# vekconv against its targets, side by side in one run on the same
# generated pictures, page cache warm:
#   1. images to VEK: 10,000 small grey pictures (200 x 200 PGM, 40 KB each,
#      bench/make_pictures.py) with one vekconv -j run, against a shell loop
#      of ImageMagick's convert over the same PGM files (four grey levels
#      into PNG); vekconv at least 10 x faster is the aim
#   2. VEK to images: the 1 GiB VEK -> PNG run and --thumbnail 256 (below,
#      once vekconv reads VEK pictures)
#
#   bench/vekconv-bench.sh [--quick] [--build DIR] [--jobs N]
#
# --quick: 200 pictures, to see that everything works (CI runs it); the
# figures then mean little and no target fails the run. --jobs: vekconv's
# workers (default: the cores it may use). BENCH_DIR names the directory for
# the generated pictures (default /tmp/vekconv-bench, kept for the next run).
# Exits 1 when a target is not met (not with --quick).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
quick=0
jobs=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --quick) quick=1 ;;
    --build) build="$(cd "$2" && pwd)"; shift ;;
    --jobs) jobs="$2"; shift ;;
    *) echo "usage: $0 [--quick] [--build DIR] [--jobs N]" >&2; exit 2 ;;
  esac
  shift
done

vekconv="$build/vekconv/vekconv"
[[ -x "$vekconv" ]] || cmake --build "$build" -j"$(nproc 2>/dev/null || echo 4)" --target vekconv
for tool in hyperfine convert python3; do
  command -v "$tool" >/dev/null || { echo "vekconv-bench.sh: $tool is missing" >&2; exit 2; }
done

if [[ $quick -eq 1 ]]; then
  count=200; runs=2
else
  count=10000; runs=3
fi
jobs_option=()
[[ -n "$jobs" ]] && jobs_option=(-j "$jobs")

bench_dir="${BENCH_DIR:-/tmp/vekconv-bench}"
pictures="$bench_dir/pgm$count"
mkdir -p "$bench_dir"
if [[ ! -f "$pictures/done" ]]; then
  rm -rf "$pictures"
  python3 "$root/bench/make_pictures.py" "$count" "$pictures"
  touch "$pictures/done"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat "$pictures"/*.pgm >/dev/null  # the page cache warm

results="$work/results"
: >"$results"

# ---- 1: images to VEK, vekconv -j against a loop of convert --------------------
to_vek="$vekconv -q ${jobs_option[*]} --to vek -o $work/vek $pictures"
loop="for f in $pictures/*.pgm; do n=\${f##*/}; convert \"\$f\" -depth 2 \"$work/png/\${n%.pgm}.png\"; done"
hyperfine --style none --runs "$runs" --export-json "$work/to-vek.json" \
  --prepare "rm -rf $work/vek" --prepare "rm -rf $work/png; mkdir -p $work/png" \
  --command-name "vekconv ${jobs_option[*]:-(all cores)}" "$to_vek" \
  --command-name "convert loop" "bash -c '$loop'" >"$work/hyperfine.log" 2>&1 || {
  cat "$work/hyperfine.log" >&2
  exit 2
}
# The run converted every picture, the right way round.
made="$(find "$work/vek" -name '*.vek' | wc -l)"
[[ "$made" -eq "$count" ]] || { echo "vekconv-bench.sh: vekconv made $made of $count VEK files" >&2; exit 2; }

python3 - "$work/to-vek.json" "$count" "$results" <<'PYEOF'
import json, sys
data = json.load(open(sys.argv[1]))["results"]
count = int(sys.argv[2])
vekconv, loop = data[0], data[1]
ratio = loop["mean"] / vekconv["mean"]
with open(sys.argv[3], "a") as out:
    out.write("%d pictures to VEK: convert loop, mean|%.2f +- %.2f|s|%.0f files/s|-|-\n"
              % (count, loop["mean"], loop["stddev"], count / loop["mean"]))
    out.write("%d pictures to VEK: %s, mean|%.3f +- %.3f|s|%.0f files/s, %.1f x faster|>= 10 x faster|%d\n"
              % (count, vekconv["command"], vekconv["mean"], vekconv["stddev"], count / vekconv["mean"], ratio,
                 ratio >= 10))
PYEOF

# ---- 2: VEK to images -------------------------------------------------------------
# The reading side's rows go here: vekconv on a 1 GiB format-5 VEK file to
# PNG (bench/make_vek.py makes the file) beside cat and netpbm's pnmtopng on
# the same picture, and --thumbnail 256 on it. Measured once vekconv reads
# VEK pictures.

# ---- the figures ----------------------------------------------------------------------
note=""
[[ $quick -eq 1 ]] && note=", quick: few pictures, figures only indicative"
echo "== vekconv against its targets ($(nproc) cores, $(date -u +%Y-%m-%d)$note) =="
failed=0
while IFS='|' read -r name value unit ratio target met; do
  case "$met" in
    1) verdict="met" ;;
    0) verdict="NOT met"; failed=1 ;;
    *) verdict="" ;;
  esac
  if [[ "$target" == "-" ]]; then
    printf '  %-58s %16s %s   %s\n' "$name" "$value" "$unit" "$ratio"
  else
    printf '  %-58s %16s %s   %s   target %s   %s\n' "$name" "$value" "$unit" "$ratio" "$target" "$verdict"
  fi
done <"$results"

[[ $quick -eq 1 ]] && exit 0
exit "$failed"
