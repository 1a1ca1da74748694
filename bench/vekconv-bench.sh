#!/usr/bin/env bash
# vekconv against its targets, side by side in one run on the same
# generated pictures, page cache warm:
#   1. 10,000 small VEK pictures (format 5, 480 rows, 40 KB each) to PNG
#      with one vekconv -j run, against a shell loop of ImageMagick's convert
#      over the same pictures as PGM (280 x 480, bench/make_pictures.py;
#      four grey levels into PNG); vekconv at least 10 x faster is the aim.
#      Beside it the other direction, the PGM pictures to VEK with vekconv -j.
#   2. a 1 GiB format-5 VEK picture of rows on lines of their own
#      (bench/make_vek.py) to PNG, against netpbm's pnmtopng making 2-bit
#      PNG of the same pixels as PGM; vekconv faster is the aim. pnmtopng
#      keeps libpng's limit of a million rows, so it gets the picture in
#      pieces of a million rows (pamdice); convert's PNG writer takes time
#      growing with the square of the rows, days for the 13 million rows of
#      this picture (bench/README.md).
#   3. --thumbnail 256 on examples/mond.vek, as a file manager asks for it:
#      median and mean under 20 ms.
#   4. --report over the 10,000 small VEK pictures (the viewer's verdict on
#      each, its pixels' SHA-256): at least 5,000 files/s with -j.
#   5. --report of the 1 GiB picture: a peak resident memory under 16 MiB.
#   6. the 10,000 VEK pictures in one ZIP (deflated) to PNG, against the
#      same files in their folder: within 1.5 x its time.
#   7. a contact sheet of the 10,000 pictures on A4 pages (PDF): its time
#      and peak resident memory, reported beside the targets.
#
#   bench/vekconv-bench.sh [--quick] [--build DIR] [--jobs N]
#
# --quick: 200 pictures and a 32 MiB VEK file, to see that everything works
# (CI runs it); the figures then mean little and no target fails the run.
# --jobs: vekconv's workers (default: the cores it may use). BENCH_DIR names
# the directory for the generated pictures (default /tmp/vekconv-bench,
# kept for the next run; the 1 GiB picture takes 4.7 GB there with its
# PGM pieces). Exits 1 when a target is not met (not with --quick).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/figures.sh"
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
for tool in hyperfine convert pnmtopng pamdice python3; do
  command -v "$tool" >/dev/null || { echo "vekconv-bench.sh: $tool is missing" >&2; exit 2; }
done

if [[ $quick -eq 1 ]]; then
  count=200; runs=2; big=32M; big_label="32 MiB"; thumb_runs=20
else
  count=10000; runs=3; big=1G; big_label="1 GiB"; thumb_runs=300
fi
jobs_option=()
[[ -n "$jobs" ]] && jobs_option=(-j "$jobs")

bench_dir="${BENCH_DIR:-/tmp/vekconv-bench}"
mkdir -p "$bench_dir"
bench_dir="$(cd "$bench_dir" && pwd)"
pictures="$bench_dir/pgm$count-280x480"
if [[ ! -f "$pictures/done" ]]; then
  rm -rf "$pictures"
  python3 "$root/bench/make_pictures.py" "$count" "$pictures"
  touch "$pictures/done"
fi
# The same pictures as VEK files, made by vekconv from the PGM ones.
vek_pictures="$bench_dir/vek$count-280x480"
if [[ ! -f "$vek_pictures/done" ]]; then
  rm -rf "$vek_pictures"
  (cd "$pictures" && "$vekconv" -q --to vek -o "$vek_pictures" .)
  touch "$vek_pictures/done"
fi
# The big picture, and its pixels as PGM for pnmtopng: made by vekconv, cut
# into pieces of at most a million rows, libpng's limit that pnmtopng keeps.
big_vek="$bench_dir/ln${big,,}.vek"
big_pgm="$bench_dir/ln${big,,}-pgm"
if [[ ! -f "$big_vek" ]]; then
  python3 "$root/bench/make_vek.py" "$big" "$big_vek.part"
  mv "$big_vek.part" "$big_vek"
fi
if [[ ! "$big_pgm/done" -nt "$big_vek" ]]; then
  rm -rf "$big_pgm"
  mkdir -p "$big_pgm"
  "$vekconv" -q --to pgm "$big_vek" - | pamdice -height 1000000 -outstem "$big_pgm/rows"
  touch "$big_pgm/done"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The page cache warm.
cat "$pictures"/*.pgm "$vek_pictures"/*.vek "$big_vek" "$big_pgm"/*.pgm "$root/examples/mond.vek" >/dev/null

results="$work/results"
: >"$results"

# Runs hyperfine quietly; its report is shown only when a command fails.
measure() {
  hyperfine --style none "$@" >"$work/hyperfine.log" 2>&1 || {
    cat "$work/hyperfine.log" >&2
    exit 2
  }
}

# WIDTH HEIGHT DEPTH COLOUR-TYPE of a PNG file, from its header.
png_header() {
  python3 -c 'import struct, sys; print(*struct.unpack(">IIBB", open(sys.argv[1], "rb").read(26)[16:]))' "$1"
}

# ---- 1: small pictures, vekconv -j against a loop of convert ----------------------
name="vekconv ${jobs_option[*]:-(all cores)}"
to_png="$vekconv -q ${jobs_option[*]} -o $work/from-vek $vek_pictures"
to_vek="$vekconv -q ${jobs_option[*]} --to vek -o $work/vek $pictures"
loop="for f in $pictures/*.pgm; do n=\${f##*/}; convert \"\$f\" -depth 2 \"$work/png/\${n%.pgm}.png\"; done"
measure --runs "$runs" --export-json "$work/small.json" \
  --prepare "rm -rf $work/from-vek" --prepare "rm -rf $work/vek" --prepare "rm -rf $work/png; mkdir -p $work/png" \
  --command-name "$name, VEK to PNG" "$to_png" \
  --command-name "$name, PGM to VEK" "$to_vek" \
  --command-name "convert loop" "bash -c '$loop'"
# Each run converted every picture, the right way round.
for made in "vekconv:$work/from-vek:png" "vekconv:$work/vek:vek" "convert:$work/png:png"; do
  IFS=: read -r who dir ext <<<"$made"
  n="$(find "$dir" -name "*.$ext" | wc -l)"
  [[ "$n" -eq "$count" ]] || { echo "vekconv-bench.sh: $who made $n of $count .$ext files" >&2; exit 2; }
done

python3 - "$work/small.json" "$count" "$results" <<'PYEOF'
import json, sys
to_png, to_vek, loop = json.load(open(sys.argv[1]))["results"]
count = int(sys.argv[2])
with open(sys.argv[3], "a") as out:
    out.write("%d pictures: convert loop, PGM to PNG, mean|%.2f +- %.2f|s|%.0f files/s|-|-\n"
              % (count, loop["mean"], loop["stddev"], count / loop["mean"]))
    for run, targeted in ((to_png, True), (to_vek, False)):
        ratio = loop["mean"] / run["mean"]
        out.write("%d pictures: %s, mean|%.3f +- %.3f|s|%.0f files/s, %.1f x faster|%s|%s\n"
                  % (count, run["command"], run["mean"], run["stddev"], count / run["mean"], ratio,
                     ">= 10 x faster" if targeted else "-", int(ratio >= 10) if targeted else "-"))
PYEOF

# ---- 2: the big picture to PNG, vekconv against pnmtopng ---------------------------
pieces="for f in $big_pgm/*.pgm; do n=\${f##*/}; pnmtopng \"\$f\" >\"$work/netpbm/\${n%.pgm}.png\"; done"
measure --runs "$runs" --export-json "$work/big.json" --prepare true --prepare "rm -rf $work/netpbm; mkdir $work/netpbm" \
  --command-name "vekconv" "$vekconv -q -f $big_vek $work/big-vekconv.png" \
  --command-name "pnmtopng" "bash -c '$pieces'"
# Both made the whole picture in 2-bit grey, 280 pixels wide: vekconv a row
# for every line of the file but the leading, marker, header and eop lines,
# pnmtopng as many in its pieces.
rows=$(($(wc -l <"$big_vek") - 4))
header="$(png_header "$work/big-vekconv.png")"
[[ "$header" == "280 $rows 2 0" ]] || { echo "vekconv-bench.sh: vekconv made $header, not 280 $rows 2 0" >&2; exit 2; }
piece_rows=0
for png in "$work"/netpbm/*.png; do
  read -r width height depth type <<<"$(png_header "$png")"
  [[ "$width $depth $type" == "280 2 0" ]] || { echo "vekconv-bench.sh: $png is not 280 pixels of 2-bit grey" >&2; exit 2; }
  piece_rows=$((piece_rows + height))
done
[[ $piece_rows -eq $rows ]] || { echo "vekconv-bench.sh: pnmtopng made $piece_rows of $rows rows" >&2; exit 2; }

python3 - "$work/big.json" "$big_label" "$big_pgm" "$results" <<'PYEOF'
import glob, json, os, sys
vekconv, netpbm = json.load(open(sys.argv[1]))["results"]
label = sys.argv[2]
pieces = glob.glob(os.path.join(sys.argv[3], "*.pgm"))
pgm_bytes = sum(os.path.getsize(piece) for piece in pieces)
ratio = vekconv["mean"] / netpbm["mean"]
with open(sys.argv[4], "a") as out:
    out.write("%s VEK to PNG: pnmtopng, PGM in %d piece%s (%.2f GB), mean|%.2f +- %.2f|s|%.0f MB/s of PGM|-|-\n"
              % (label, len(pieces), "s" if len(pieces) > 1 else "", pgm_bytes / 1e9, netpbm["mean"], netpbm["stddev"],
                 pgm_bytes / 1e6 / netpbm["mean"]))
    out.write("%s VEK to PNG: vekconv, one PNG, mean|%.2f +- %.2f|s|%.2f x pnmtopng|faster than pnmtopng|%d\n"
              % (label, vekconv["mean"], vekconv["stddev"], ratio, ratio < 1))
PYEOF

# ---- 3: a thumbnail as a file manager asks for it --------------------------------
measure -N --warmup 10 --runs "$thumb_runs" --export-json "$work/thumb.json" \
  --command-name "vekconv --thumbnail 256" "$vekconv -q -f --thumbnail 256 $root/examples/mond.vek $work/thumb.png"
header="$(png_header "$work/thumb.png")"
[[ "$header" =~ ^(256\ [0-9]+|[0-9]+\ 256)\ 8\ 0$ ]] || { echo "vekconv-bench.sh: the thumbnail is $header" >&2; exit 2; }

python3 - "$work/thumb.json" "$thumb_runs" "$results" <<'PYEOF'
import json, sys
run = json.load(open(sys.argv[1]))["results"][0]
with open(sys.argv[3], "a") as out:
    spread = " +- %.1f" % (run["stddev"] * 1000)
    for what, value, spread in (("median", run["median"], ""), ("mean", run["mean"], spread)):
        ms = value * 1000
        out.write("--thumbnail 256 of mond.vek, %s of %s runs|%.1f%s|ms|%.2f of the target|< 20 ms|%d\n"
                  % (what, sys.argv[2], ms, spread, ms / 20, ms < 20))
PYEOF

# ---- 4: a report of every small picture -----------------------------------------------
measure --runs "$runs" --export-json "$work/report.json" \
  --command-name "vekconv --report" "$vekconv -q -f ${jobs_option[*]} --report $work/report.csv $vek_pictures"
lines=$(($(wc -l <"$work/report.csv") - 1))
[[ $lines -eq $count ]] || { echo "vekconv-bench.sh: the report holds $lines of $count files" >&2; exit 2; }
python3 - "$work/report.json" "$count" "$results" <<'PYEOF'
import json, sys
run = json.load(open(sys.argv[1]))["results"][0]
count = int(sys.argv[2])
rate = count / run["mean"]
with open(sys.argv[3], "a") as out:
    out.write("%d pictures: --report, mean|%.3f +- %.3f|s|%.0f files/s, %.2f of the target|>= 5,000 files/s|%d\n"
              % (count, run["mean"], run["stddev"], rate, rate / 5000, rate >= 5000))
PYEOF

# ---- 5: a report of the big picture, in little memory ----------------------------------
/usr/bin/time -f "%M" -o "$work/report-peak" "$vekconv" -q --report "$work/big.csv" "$big_vek"
peak="$(tail -n 1 "$work/report-peak")"
grep -q '^"[^"]*",true,0,' <(tail -n 1 "$work/big.csv") || { echo "vekconv-bench.sh: the big picture's report is wrong" >&2; exit 2; }
echo "$big_label VEK picture: --report, peak resident memory|$peak|KiB|$(python3 -c "print('%.2f of the target' % ($peak / 16384))")|< 16 MiB|$((peak < 16384 ? 1 : 0))" >>"$results"

# ---- 6: a ZIP of the small pictures against their folder --------------------------------
zipped="$bench_dir/vek$count.zip"
if [[ ! "$zipped" -nt "$vek_pictures/done" ]]; then
  python3 - "$vek_pictures" "$zipped.part" <<'PYEOF'
import os, sys, zipfile
folder = sys.argv[1]
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as z:
    for name in sorted(os.listdir(folder)):
        if name.endswith(".vek"):
            z.write(os.path.join(folder, name), name)
PYEOF
  mv "$zipped.part" "$zipped"
fi
cat "$zipped" >/dev/null
measure --runs "$runs" --export-json "$work/zip.json" --prepare "rm -rf $work/from-zip" --prepare "rm -rf $work/from-folder" \
  --command-name "ZIP" "$vekconv -q ${jobs_option[*]} -o $work/from-zip $zipped" \
  --command-name "folder" "$vekconv -q ${jobs_option[*]} -o $work/from-folder $vek_pictures"
n="$(find "$work/from-zip" -name "*.png" | wc -l)"
[[ "$n" -eq "$count" ]] || { echo "vekconv-bench.sh: the ZIP gave $n of $count PNGs" >&2; exit 2; }
python3 - "$work/zip.json" "$count" "$(du -m "$zipped" | cut -f1)" "$results" <<'PYEOF'
import json, sys
zipped, folder = json.load(open(sys.argv[1]))["results"]
count = int(sys.argv[2])
ratio = zipped["mean"] / folder["mean"]
with open(sys.argv[4], "a") as out:
    out.write("%d pictures in their folder to PNG, mean|%.3f +- %.3f|s|-|-|-\n" % (count, folder["mean"], folder["stddev"]))
    out.write("the same in one ZIP (%s MB, deflated), mean|%.3f +- %.3f|s|%.2f x the folder|<= 1.5 x|%d\n"
              % (sys.argv[3], zipped["mean"], zipped["stddev"], ratio, ratio <= 1.5))
PYEOF

# ---- 7: a contact sheet of every small picture, on paper -------------------------------
measure --runs 1 --export-json "$work/sheet.json" \
  --command-name "vekconv --contact-sheet" "$vekconv -q -f ${jobs_option[*]} --contact-sheet $work/sheet.pdf $vek_pictures"
/usr/bin/time -f "%M" -o "$work/sheet-peak" "$vekconv" -q -f ${jobs_option[*]} --contact-sheet "$work/sheet.pdf" "$vek_pictures"
python3 - "$work/sheet.json" "$count" "$(tail -n 1 "$work/sheet-peak")" "$results" <<'PYEOF'
import json, math, sys
run = json.load(open(sys.argv[1]))["results"][0]
count, peak = int(sys.argv[2]), int(sys.argv[3])
with open(sys.argv[4], "a") as out:
    out.write("%d pictures: --contact-sheet, %d A4 pages of PDF|%.2f|s|%.0f pictures/s|-|-\n"
              % (count, math.ceil(count / 42), run["mean"], count / run["mean"]))
    out.write("the same: peak resident memory|%d|KiB|-|-|-\n" % peak)
PYEOF

# ---- the figures ----------------------------------------------------------------------
note=""
[[ $quick -eq 1 ]] && note=", quick: few and small pictures, figures only indicative"
echo "== vekconv against its targets ($(nproc) cores, $(date -u +%Y-%m-%d)$note) =="
failed=0
print_figures "$results" || failed=1

[[ $quick -eq 1 ]] && exit 0
exit "$failed"
