#!/usr/bin/env bash
# The whole-process measurements of vekshow against its targets, side by
# side in one run on the same generated pictures, page cache warm:
#   1. line mode: vekshow on a 1 GiB format-5 file of 80-character rows, the
#      key typed ahead, wall time at most 1.5 x that of cat on the file
#   2. unbroken mode: the same on a 1 GiB unbroken format-5 file
#   3. peak resident memory on the 1 GiB files at most 1 MiB above that on
#      10 KiB files
#   4. processor time while the picture stands, over 5 s: below 1% of a core
#   5. start-up: until the window is mapped, and until the exit with a key
#      typed ahead, beside ImageMagick's display showing the same picture
# then the micro-benchmarks. Starts its own Xvfb and window manager.
#
#   bench/run-benchmarks.sh [--quick] [--build DIR] [--no-micro]
#
# --quick: small files and few runs, only to see that everything works (CI);
# the figures then mean little and no target fails the run. BENCH_DIR names
# the directory for the generated pictures (default /tmp/vekshow-bench).
# Exits 1 when a target is not met (not with --quick).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
quick=0
micro=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --quick) quick=1 ;;
    --build) build="$(cd "$2" && pwd)"; shift ;;
    --no-micro) micro=0 ;;
    *) echo "usage: $0 [--quick] [--build DIR] [--no-micro]" >&2; exit 2 ;;
  esac
  shift
done

viewer="$build/vekshow"
launch="$build/bench/vekshow_launch"
microbench="$build/bench/vekshow_bench"
if [[ ! -x "$viewer" || ! -x "$launch" || ( $micro -eq 1 && ! -x "$microbench" ) ]]; then
  cmake --build "$build" -j"$(nproc 2>/dev/null || echo 4)" --target vekshow vekshow_launch \
    $([[ $micro -eq 1 ]] && echo vekshow_bench)
fi
for tool in hyperfine Xvfb matchbox-window-manager display python3; do
  command -v "$tool" >/dev/null || { echo "run-benchmarks.sh: $tool is missing" >&2; exit 2; }
done

if [[ $quick -eq 1 ]]; then
  big=32M; big_label="32 MiB"; runs=3; warmup=1; hold=1; starts=3; rss_runs=3
else
  big=1G; big_label="1 GiB"; runs=20; warmup=3; hold=5; starts=15; rss_runs=9
fi
small=10K

bench_dir="${BENCH_DIR:-/tmp/vekshow-bench}"
mkdir -p "$bench_dir"
bench_dir="$(cd "$bench_dir" && pwd)"
work="$(mktemp -d)"

# ---- the display ------------------------------------------------------------
xvfb_pid=""
wm_pid=""
cleanup() {
  [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  [[ -n "$wm_pid" ]] && wait "$wm_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 1 -screen 0 1280x960x24 -nolisten tcp -noreset >"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s "$work/display" ]] && break
  sleep 0.05
done
[[ -s "$work/display" ]] || { echo "run-benchmarks.sh: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 2; }
export DISPLAY=":$(head -n1 "$work/display")"
matchbox-window-manager -use_titlebar no >"$work/wm.log" 2>&1 &
wm_pid=$!
sleep 0.3

# ---- the pictures -------------------------------------------------------------
make_picture() {  # SIZE KIND NAME
  local file="$bench_dir/$3"
  if [[ ! -f "$file" ]]; then
    python3 "$root/bench/make_vek.py" $([[ "$2" == unbroken ]] && echo --unbroken) "$1" "$file.part"
    mv "$file.part" "$file"
  fi
}
# Names as the viewer's users give them: eight letters at most, and the
# viewer hands no more than 79 characters of a name on, so no paths.
picture() { echo "$( [[ "$1" == lines ]] && echo ln || echo ub )$(echo "$2" | tr 'A-Z' 'a-z').vek"; }
for kind in lines unbroken; do
  for size in "$big" "$small"; do make_picture "$size" "$kind" "$(picture "$kind" "$size")"; done
done
cp "$root/examples/mond.vek" "$root/examples/mond.pgm" "$bench_dir/"
cd "$bench_dir"
cat ./*.vek >/dev/null  # the page cache warm

results="$work/results"
: >"$results"
# NAME VALUE UNIT RATIO TARGET-TEXT MET(1/0/-)
record() { echo "$1|$2|$3|$4|$5|$6" >>"$results"; }

window_class="$(basename "$viewer")"
display_class="$(basename "$(readlink -f "$(command -v display)")")"
viewer_run=("$launch" --pty --type-ahead x -- "$viewer")

# ---- 1, 2: wall time against cat ---------------------------------------------------
wall_time() {  # KIND LABEL
  local file
  file="$(picture "$1" "$big")"
  hyperfine -N --style none --warmup "$warmup" --runs "$runs" --export-json "$work/$1.json" \
    "cat $file" "${viewer_run[*]} $file" >"$work/hyperfine-$1.log" 2>&1 || { cat "$work/hyperfine-$1.log" >&2; exit 2; }
  python3 - "$work/$1.json" "$2" "$results" <<'EOF'
import json, sys
data = json.load(open(sys.argv[1]))["results"]
cat, viewer = data[0], data[1]
ratio = viewer["mean"] / cat["mean"]
median_ratio = viewer["median"] / cat["median"]
with open(sys.argv[3], "a") as out:
    out.write("%s: cat, mean (median %.1f)|%.1f ± %.1f|ms|-|-|-\n"
              % (sys.argv[2], cat["median"] * 1e3, cat["mean"] * 1e3, cat["stddev"] * 1e3))
    out.write("%s: vekshow, mean (median %.1f)|%.1f ± %.1f|ms|%.2f (medians %.2f)|<= 1.5 x cat (aim 1.0)|%d\n"
              % (sys.argv[2], viewer["median"] * 1e3, viewer["mean"] * 1e3, viewer["stddev"] * 1e3, ratio,
                 median_ratio, ratio <= 1.5))
EOF
}
wall_time lines "line mode, $big_label"
wall_time unbroken "unbroken mode, $big_label"

# ---- 3: peak resident memory ------------------------------------------------------
# The viewer's own memory (the X library's among it) varies by a
# few hundred KiB from run to run: the median of several runs.
peak_rss() {  # FILE -> KiB
  local i
  for i in $(seq "$rss_runs"); do
    if [[ -x /usr/bin/time ]]; then
      /usr/bin/time -v "${viewer_run[@]}" "$1" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
    else
      "${viewer_run[@]}" "$1" | sed -n 's/.*maxrss_kb=\([0-9]*\).*/\1/p'
    fi
  done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
for kind in lines unbroken; do
  big_rss="$(peak_rss "$(picture "$kind" "$big")")"
  small_rss="$(peak_rss "$(picture "$kind" "$small")")"
  grown=$(( big_rss - small_rss ))
  record "peak RSS (median), $kind, $small" "$small_rss" KiB - - -
  record "peak RSS (median), $kind, $big_label" "$big_rss" KiB - - -
  record "peak RSS growth, $kind, $big_label over $small" "$grown" KiB - "<= 1024 KiB" $(( grown <= 1024 ? 1 : 0 ))
done

# ---- 4: the standing picture ----------------------------------------------------
# Measured from half a second after the window is mapped, once the picture
# has been drawn; the first half second is reported as well.
standing() {  # SETTLE HOLD TARGETED
  local run
  run="$("$launch" --pty --class "$window_class" --settle "$1" --hold "$2" --then-type x -- "$viewer" mond.vek)"
  python3 - "$run" "$1" "$2" "$3" "$results" <<'EOF'
import sys
fields = dict(f.split("=") for f in sys.argv[1].split())
cpu, held = float(fields["cpu_ms"]), float(fields["held_ms"])
share = 100 * cpu / held if held > 0 else float("nan")
settle, hold, targeted = float(sys.argv[2]), sys.argv[3], sys.argv[4] == "1"
name = ("processor time, picture standing %s s, from %.1f s after the map" % (hold, settle) if targeted
        else "processor time, first %s s after the map (drawing)" % hold)
with open(sys.argv[5], "a") as out:
    out.write("%s|%.1f|ms|%.3f%% of a core|%s|%s\n"
              % (name, cpu, share, "< 1%" if targeted else "-", (1 if share < 1 else 0) if targeted else "-"))
EOF
}
standing 0 0.5 0
standing 0.5 "$hold" 1

# ---- 5: start-up, beside display ----------------------------------------------------
start_up() {  # NAME -> "MAPPED EXIT", medians in ms
  local i
  for i in $(seq "$starts"); do
    if [[ "$1" == vekshow ]]; then
      "$launch" --pty --type-ahead x --class "$window_class" -- "$viewer" mond.vek
    else
      "$launch" --class "$display_class" --then-key q -- display mond.pgm
    fi
  done | python3 -c '
import statistics, sys
rows = [dict(f.split("=") for f in line.split()) for line in sys.stdin if line.strip()]
print("%.1f %.1f" % (statistics.median(float(r["mapped_ms"]) for r in rows),
                     statistics.median(float(r["exit_ms"]) for r in rows)))'
}
read -r v_map v_exit <<<"$(start_up vekshow)"
read -r d_map d_exit <<<"$(start_up display)"
python3 - "$v_map" "$v_exit" "$d_map" "$d_exit" "$results" <<'EOF'
import sys
v_map, v_exit, d_map, d_exit = map(float, sys.argv[1:5])
with open(sys.argv[5], "a") as out:
    out.write("start-up to the window mapped: display|%.1f|ms|-|-|-\n" % d_map)
    out.write("start-up to the window mapped: vekshow|%.1f|ms|%.2f x display|beside display (no slower)|%d\n"
              % (v_map, v_map / d_map, v_map <= d_map))
    out.write("start-up to the exit, key at once: display|%.1f|ms|-|-|-\n" % d_exit)
    out.write("start-up to the exit, key typed ahead: vekshow|%.1f|ms|%.2f x display|beside display (no slower)|%d\n"
              % (v_exit, v_exit / d_exit, v_exit <= d_exit))
EOF

# ---- the micro-benchmarks -----------------------------------------------------------
if [[ $micro -eq 1 ]]; then
  echo "== micro-benchmarks (vekshow_bench) =="
  if [[ $quick -eq 1 ]]; then
    "$microbench" --benchmark_min_time=0.01
  else
    "$microbench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
  fi
  echo
fi

# ---- the figures ---------------------------------------------------------------------
echo "== vekshow against its targets ($(nproc) cores, $(date -u +%Y-%m-%d)$([[ $quick -eq 1 ]] && echo ', quick: small files, figures only indicative')) =="
failed=0
while IFS='|' read -r name value unit ratio target met; do
  case "$met" in
    1) verdict="met" ;;
    0) verdict="NOT met"; failed=1 ;;
    *) verdict="" ;;
  esac
  if [[ "$target" == "-" ]]; then
    printf '  %-62s %14s %s\n' "$name" "$value" "$unit"
  else
    printf '  %-62s %14s %s   ratio %s   target %s   %s\n' "$name" "$value" "$unit" "$ratio" "$target" "$verdict"
  fi
done <"$results"

if [[ $quick -eq 1 ]]; then
  exit 0
fi
exit "$failed"
