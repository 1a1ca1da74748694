#!/usr/bin/env bash
# The whole-process measurements of vekshow against its targets, side by
# side in one run on the same generated pictures, page cache warm: every
# program is started by vekshow_launch, and the runs of the programs
# compared are interleaved (bench/side_by_side.py); the figures are medians.
#   1. reading 1 GiB, line mode and unbroken, against cat on the same file:
#      the wall time at most 0.8 x cat's; the processor time of the reading
#      (that of the 1 GiB run less that of a 40 KB picture) at most 1.5 x
#      cat's
#   2. peak resident memory on 1 GiB within 1 MiB of that on 10 KiB; no
#      processor time while the picture stands; on two cores the reading no
#      slower than on one, where the viewer reads alone
#   3. an unbroken file read from the page cache once: the bytes the
#      viewer's reads returned, against the file's size
#   4. start-up on examples/mond.vek beside feh showing the same picture as
#      PNG: until the window is mapped (seen by an X client watching for the
#      map) and until the exit after a key sent at the map, and the
#      processor time of the run, each at most feh's
#   5. start-up on Wayland, on a headless sway of 1280x960 with no X server,
#      beside the viewer on X11 under the Xvfb of the same size and beside
#      imv (Wayland) showing the same picture as PNG: until the first frame
#      is shown (the compositor's frame callback done; on X11, the picture's
#      first pixel on the screen) and until the exit after a key at that
#      frame (typed into the terminal for both viewers, by wtype for the
#      Wayland viewer and imv), each at most the others'
# then the micro-benchmarks. Starts its own Xvfb and window manager, and
# its own sway (as nobody when run by root: sway refuses root).
#
#   bench/run-benchmarks.sh [--quick] [--build DIR] [--no-micro]
#
# --quick: small files and few runs, only to see that everything works (CI);
# the figures then mean little and no target fails the run. BENCH_DIR names
# the directory for the generated pictures (default /tmp/vekshow-bench).
# Exits 1 when a target is not met (not with --quick).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/figures.sh"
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
converter="$build/vekconv/vekconv"
launch="$build/bench/vekshow_launch"
microbench="$build/bench/vekshow_bench"
if [[ ! -x "$viewer" || ! -x "$converter" || ! -x "$launch" || ( $micro -eq 1 && ! -x "$microbench" ) ]]; then
  cmake --build "$build" -j"$(nproc 2>/dev/null || echo 4)" --target vekshow vekconv vekshow_launch \
    $([[ $micro -eq 1 ]] && echo vekshow_bench)
fi
for tool in Xvfb matchbox-window-manager feh taskset python3 sway wtype imv-wayland; do
  command -v "$tool" >/dev/null || { echo "run-benchmarks.sh: $tool is missing" >&2; exit 2; }
done
# The viewer goes to X here unless a run names its compositor.
unset WAYLAND_DISPLAY

if [[ $quick -eq 1 ]]; then
  big=32M; big_label="32 MiB"; runs=3; warmup=1; hold=1; starts=3
else
  big=1G; big_label="1 GiB"; runs=20; warmup=3; hold=5; starts=20
fi
small=10K

bench_dir="${BENCH_DIR:-/tmp/vekshow-bench}"
mkdir -p "$bench_dir"
bench_dir="$(cd "$bench_dir" && pwd)"
work="$(mktemp -d)"

# ---- the display ------------------------------------------------------------
xvfb_pid=""
wm_pid=""
sway_pid=""
cleanup() {
  [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  [[ -n "$sway_pid" ]] && kill "$sway_pid" 2>/dev/null || true
  [[ -n "$wm_pid" ]] && wait "$wm_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && wait "$xvfb_pid" 2>/dev/null || true
  [[ -n "$sway_pid" ]] && wait "$sway_pid" 2>/dev/null || true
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

# sway headless, as the tests start it (scripts/run-tests.sh): nobody's when
# run by root.
sway_home="$work/sway"
mkdir -p -m 0755 "$sway_home"
mkdir -m 0700 "$sway_home/run"
printf 'output * resolution 1280x960 bg #000000 solid_color\ndefault_border none\nxwayland disable\n' \
  >"$sway_home/sway.conf"
unprivileged=()
if [[ "$(id -u)" -eq 0 ]]; then
  chmod 0755 "$work"
  chown -R 65534:65534 "$sway_home"
  unprivileged=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
env -i HOME="$sway_home" XDG_RUNTIME_DIR="$sway_home/run" PATH=/usr/bin:/bin WLR_BACKENDS=headless \
  WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman "${unprivileged[@]}" sway --config "$sway_home/sway.conf" \
  >"$work/sway.log" 2>&1 &
sway_pid=$!
socket=""
for _ in $(seq 100); do
  socket=$(find "$sway_home/run" -maxdepth 1 -name 'wayland-*' ! -name '*.lock' -printf '%f\n' 2>/dev/null | head -n1)
  [[ -n "$socket" ]] && break
  sleep 0.05
done
[[ -n "$socket" ]] || { echo "run-benchmarks.sh: sway did not start" >&2; cat "$work/sway.log" >&2; exit 2; }
# A run on Wayland sees no X display at all.
on_wayland="env -u DISPLAY XDG_RUNTIME_DIR=$sway_home/run WAYLAND_DISPLAY=$socket"

# ---- the pictures -------------------------------------------------------------
make_picture() {  # SIZE KIND NAME [FORMAT]
  local file="$bench_dir/$3"
  if [[ ! -f "$file" ]]; then
    python3 "$root/bench/make_vek.py" $([[ "$2" == unbroken ]] && echo --unbroken) --format "${4:-5}" "$1" "$file.part"
    mv "$file.part" "$file"
  fi
}
# Short names in the pictures' directory, as the viewer's users give them.
picture() { echo "$( [[ "$1" == lines ]] && echo ln || echo ub )$(echo "$2" | tr 'A-Z' 'a-z').vek"; }
for kind in lines unbroken; do
  for size in "$big" 40K; do make_picture "$size" "$kind" "$(picture "$kind" "$size")"; done
done
# The window's image takes memory for the screen rows drawn: the small
# picture the memory is compared with fills the screen as the big ones do.
# Of format 1, 10 KiB hold more rows than the screen; unbroken rows are
# format 5, and the smallest unbroken picture that fills it is 40 KB.
make_picture "$small" lines "$(picture lines "$small")" 1
declare -A small_picture=([lines]="$(picture lines "$small")" [unbroken]="$(picture unbroken 40K)")
cp "$root/examples/mond.vek" "$bench_dir/"
"$converter" -q -f "$bench_dir/mond.vek"  # mond.png beside it, for feh and imv
cd "$bench_dir"
cat ./*.vek >/dev/null  # the page cache warm

results="$work/results"
: >"$results"
# Each line of $results: a figure, as print_figures (bench/figures.sh) takes it.

window_class="$(basename "$viewer")"
side_by_side() { python3 "$root/bench/side_by_side.py" --rounds "$runs" --warmup "$warmup" "$@"; }
typed_ahead="$launch --pty --type-ahead x --"

# ---- 1, 2, 3: reading, against cat ------------------------------------------------
reading_runs=()
for kind in lines unbroken; do
  reading_runs+=("cat-$kind=$launch -- cat $(picture "$kind" "$big")"
                 "$kind-big=$typed_ahead $viewer $(picture "$kind" "$big")"
                 "$kind-40k=$typed_ahead $viewer $(picture "$kind" 40K)"
                 "$kind-small=$typed_ahead $viewer ${small_picture[$kind]}")
done
side_by_side "$work/reading.json" "${reading_runs[@]}"
python3 - "$work/reading.json" "$big_label" "$results" "$(stat -c %s "$(picture unbroken "$big")")" \
  "$(stat -c %s "${small_picture[lines]}")" "$(stat -c %s "${small_picture[unbroken]}")" <<'PYEOF'
import json, sys
runs, label, results, unbroken_size = json.load(open(sys.argv[1])), sys.argv[2], sys.argv[3], int(sys.argv[4])
small_sizes = {"lines": int(sys.argv[5]), "unbroken": int(sys.argv[6])}
def med(name, key):
    return runs[name][key]["median"]
with open(results, "a") as out:
    for kind, title in (("lines", "line mode"), ("unbroken", "unbroken")):
        cat_wall, cat_cpu = med("cat-" + kind, "exit_ms"), med("cat-" + kind, "run_cpu_ms")
        wall, cpu, cpu_small = med(kind + "-big", "exit_ms"), med(kind + "-big", "run_cpu_ms"), med(kind + "-40k", "run_cpu_ms")
        reading = cpu - cpu_small
        out.write("%s, %s: cat, wall / CPU|%.1f / %.1f|ms|-|-|-\n" % (title, label, cat_wall, cat_cpu))
        out.write("%s, %s: vekshow, wall|%.1f|ms|%.2f x cat|<= 0.8 x cat|%d\n"
                  % (title, label, wall, wall / cat_wall, wall <= 0.8 * cat_wall))
        out.write("%s, %s: vekshow, CPU / on 40 KB|%.1f / %.1f|ms|-|-|-\n" % (title, label, cpu, cpu_small))
        out.write("%s, %s: CPU of the reading (the difference)|%.1f|ms|%.2f x cat|<= 1.5 x cat|%d\n"
                  % (title, label, reading, reading / cat_cpu, reading <= 1.5 * cat_cpu))
    for kind in ("lines", "unbroken"):
        big_rss, small_rss = med(kind + "-big", "maxrss_kb"), med(kind + "-small", "maxrss_kb")
        out.write("peak RSS, %s, %d bytes / %s|%.0f / %.0f|KiB|+%.0f KiB|<= +1024 KiB|%d\n"
                  % (kind, small_sizes[kind], label, small_rss, big_rss, big_rss - small_rss,
                     big_rss - small_rss <= 1024))
    read = med("unbroken-big", "read_bytes")
    out.write("bytes read, unbroken %s (the file: %d)|%.0f|bytes|%.4f x the file|read once, <= 1.01 x|%d\n"
              % (label, unbroken_size, read, read / unbroken_size, read <= 1.01 * unbroken_size))
PYEOF

# On two cores the viewer reads with one worker beside the reader; on one,
# it reads alone.
side_by_side "$work/cores.json" \
  "two-cores=taskset -c 0,1 $typed_ahead $viewer $(picture lines "$big")" \
  "one-core=taskset -c 0 $typed_ahead $viewer $(picture lines "$big")"
python3 - "$work/cores.json" "$big_label" "$results" <<'PYEOF'
import json, sys
runs, label = json.load(open(sys.argv[1])), sys.argv[2]
two, one = runs["two-cores"]["exit_ms"]["median"], runs["one-core"]["exit_ms"]["median"]
with open(sys.argv[3], "a") as out:
    out.write("line mode, %s, one core (read alone): wall|%.1f|ms|-|-|-\n" % (label, one))
    out.write("line mode, %s, two cores (one worker): wall|%.1f|ms|%.2f x one core|<= 1.0 x one core|%d\n"
              % (label, two, two / one, two <= one))
PYEOF

# ---- 2: the standing picture ----------------------------------------------------
# Measured from half a second after the window is mapped, once the picture
# has been drawn; the first half second is reported as well.
standing() {  # SETTLE HOLD TARGETED
  local run
  run="$("$launch" --pty --class "$window_class" --settle "$1" --hold "$2" --then-type x -- "$viewer" mond.vek)"
  python3 - "$run" "$1" "$2" "$3" "$results" <<'PYEOF'
import sys
fields = dict(f.split("=") for f in sys.argv[1].split())
cpu, held = float(fields["cpu_ms"]), float(fields["held_ms"])
share = 100 * cpu / held if held > 0 else float("nan")
settle, hold, targeted = float(sys.argv[2]), sys.argv[3], sys.argv[4] == "1"
name = ("CPU, picture standing %s s, from %.1f s after the map" % (hold, settle) if targeted
        else "CPU, first %s s after the map (drawing)" % hold)
with open(sys.argv[5], "a") as out:
    out.write("%s|%.1f|ms|%.3f%% of a core|%s|%s\n"
              % (name, cpu, share, "< 1%" if targeted else "-", (1 if share < 1 else 0) if targeted else "-"))
PYEOF
}
standing 0 0.5 0
standing 0.5 "$hold" 1

# ---- 4: start-up, beside feh ------------------------------------------------------
# The key goes to each window as soon as it is mapped; the viewer's run
# with the key typed ahead into its terminal is shown beside.
python3 "$root/bench/side_by_side.py" --rounds "$starts" --warmup 2 "$work/start.json" \
  "vekshow=$launch --pty --class $window_class --then-key space -- $viewer mond.vek" \
  "vekshow-typed-ahead=$typed_ahead $viewer mond.vek" \
  "feh=$launch --class feh --then-key q -- feh mond.png"
python3 - "$work/start.json" "$results" <<'PYEOF'
import json, sys
runs = json.load(open(sys.argv[1]))
def med(name, key):
    return runs[name][key]["median"]
with open(sys.argv[2], "a") as out:
    for key, title in (("mapped_ms", "window mapped"), ("exit_ms", "exit, key at the map"),
                       ("run_cpu_ms", "CPU")):
        feh, viewer = med("feh", key), med("vekshow", key)
        out.write("start-up, %s: feh|%.1f|ms|-|-|-\n" % (title, feh))
        out.write("start-up, %s: vekshow|%.1f|ms|%.2f x feh|<= 1.0 x feh|%d\n"
                  % (title, viewer, viewer / feh, viewer <= feh))
    out.write("start-up, key typed ahead: vekshow exit / CPU|%.1f / %.1f|ms|-|-|-\n"
              % (med("vekshow-typed-ahead", "exit_ms"), med("vekshow-typed-ahead", "run_cpu_ms")))
    out.write("start-up, peak RSS: vekshow / feh|%.0f / %.0f|KiB|-|-|-\n"
              % (med("vekshow", "maxrss_kb"), med("feh", "maxrss_kb")))
PYEOF

# ---- 5: start-up on Wayland, beside X11 and imv ---------------------------------------
# The first frame on X11: the pixel at 280,300 of the 1280x960 screen is in
# the moon, scaled by 2; black until the picture is there.
python3 "$root/bench/side_by_side.py" --rounds "$starts" --warmup 2 "$work/wayland.json" \
  "wayland=$on_wayland $launch --pty --frames --then-type x -- $viewer mond.vek" \
  "x11=$launch --pty --class $window_class --frame-pixel 280,300 --then-type x -- $viewer mond.vek" \
  "wayland-wtype=$on_wayland $launch --pty --frames --then-wtype space -- $viewer mond.vek" \
  "imv=$on_wayland $launch --frames --then-wtype q -- imv-wayland -f mond.png"
python3 - "$work/wayland.json" "$results" <<'PYEOF'
import json, sys
runs = json.load(open(sys.argv[1]))
def med(name, key):
    return runs[name][key]["median"]
with open(sys.argv[2], "a") as out:
    names = {"x11": "vekshow on X11", "imv": "imv", "wayland": "vekshow", "wayland-wtype": "vekshow"}
    for anchor, ours, how in (("x11", "wayland", "key typed"), ("imv", "wayland-wtype", "key by wtype")):
        for key, what in (("frame_ms", "first frame"), ("exit_ms", "exit, %s at the frame" % how)):
            theirs, mine = med(anchor, key), med(ours, key)
            out.write("Wayland, %s: %s|%.1f|ms|-|-|-\n" % (what, names[anchor], theirs))
            out.write("Wayland, %s: vekshow|%.1f|ms|%.2f x %s|<= 1.0 x %s|%d\n"
                      % (what, mine, mine / theirs, anchor, anchor, mine <= theirs))
    for name in ("wayland", "x11", "imv"):
        out.write("Wayland, CPU / peak RSS: %s|%.1f / %.0f|ms, KiB|-|-|-\n"
                  % (names[name], med(name, "run_cpu_ms"), med(name, "maxrss_kb")))
PYEOF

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
print_figures "$results" || failed=1

if [[ $quick -eq 1 ]]; then
  exit 0
fi
exit "$failed"
