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
# C too, for gdk-pixbuf's module (and the viewer's Wayland protocol code).
# The compilers come from CC and CXX at the first configure; naming them
# again on a configured build makes CMake throw its cache away.
clang=${clangxx/clang++/clang}
CC="$clang" CXX="$clangxx" cmake -S "$top" -B "$build" -DVEKSHOW_FUZZ=ON -DVEKSHOW_TESTS=OFF -DVEKSHOW_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_reader fuzz_names fuzz_image_to_vek fuzz_vek_to_image \
  fuzz_libvek fuzz_pixbuf_loader fuzz_archive >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/reader" "$work/names" "$work/image_to_vek" "$work/vek_to_image" "$work/libvek" "$work/pixbuf_loader" "$work/archive"
# Seeds: the shipped pictures and small files of every layout the reader
# knows (fuzz/seeds/, which the libvek tests read too), each of those
# behind the byte that picks the reader's way (0: the VGA screen, the file
# in one piece).
cp "$top"/examples/*.vek "$work/reader/"
for f in "$top"/fuzz/seeds/*.vek; do
  { printf '\000'; cat "$f"; } >"$work/reader/$(basename "$f" .vek)"
done
# Seeds for vekconv's images to VEK pictures, each behind the byte that picks
# the options: the shipped PGM pictures, PNM files of every kind, and PNG
# files of every colour type where ImageMagick is there to make them.
seed=0
add_image_seed() {  # OPTIONS-BYTE FILE
  seed=$((seed + 1))
  { printf "\\$(printf '%03o' "$1")"; cat "$2"; } >"$work/image_to_vek/seed$seed"
}
for f in "$top"/examples/*.pgm; do add_image_seed 0 "$f"; done
printf 'P2 3 2 15\n# grey\n0 5 10\n15 7 1\n' >"$work/p2"; add_image_seed 33 "$work/p2"
printf 'P3 2 1 65535\n65535 0 0 1 2 3\n' >"$work/p3"; add_image_seed 1 "$work/p3"
printf 'P6 1 2 255\n\377\000\200\001\002\003' >"$work/p6"; add_image_seed 8 "$work/p6"
{ printf 'P5 300 1 1000\n'; head -c 600 /dev/zero; } >"$work/p5"; add_image_seed 2 "$work/p5"
if command -v convert >/dev/null; then
  for kind in PNG8 PNG24 PNG32 PNG48 PNG64; do
    convert -size 70x6 gradient:black-white -fill '#ff000080' -draw 'rectangle 3,1 20,4' "$kind:$work/seed.png"
    add_image_seed 0 "$work/seed.png"
  done
  convert -size 300x5 gradient:white-black -colorspace Gray -depth 2 -interlace PNG "PNG:$work/seed.png"
  add_image_seed 3 "$work/seed.png"
  convert -size 9x9 xc:gray50 -alpha set -channel A -evaluate set 50% -colorspace Gray "PNG:$work/seed.png"
  add_image_seed 5 "$work/seed.png"
fi
# Seeds for vekconv's VEK pictures to images: the reader's pictures, each
# behind the byte that picks the conversion: the rows as PNG, as PGM (64),
# a thumbnail of 128 (40) and of one pixel (16), and the screens (1 to 4;
# 129: VGA with a caption too long to draw).
seed=0
add_vek_seed() {  # PICTURE
  for choice in 0 64 40 16 1 2 3 4 129; do
    seed=$((seed + 1))
    { printf "\\$(printf '%03o' "$choice")"; cat "$1"; } >"$work/vek_to_image/seed$seed"
  done
}
for f in "$top"/examples/*.vek; do add_vek_seed "$f"; done
for f in "$top"/fuzz/seeds/*.vek; do add_vek_seed "$f"; done
# Seeds for libvek: the reader's pictures behind the byte that picks the
# stream's way (fuzz_libvek.cpp): one that seeks, in reads of one byte (1)
# or of 614 (5); one that cannot, in reads of 4292 (28); under limits, the
# rows one at a time (0x61, 0xe4).
seed=0
for f in "$top"/examples/*.vek "$top"/fuzz/seeds/*.vek; do
  for choice in 1 5 28 97 228; do
    seed=$((seed + 1))
    { printf "\\$(printf '%03o' "$choice")"; cat "$f"; } >"$work/libvek/seed$seed"
  done
done
# Seeds for gdk-pixbuf's module: the reader's pictures behind the four bytes
# that pick the pieces they come in (one piece; pieces of up to 8 and of up
# to 4096 bytes).
for f in "$top"/examples/*.vek "$top"/fuzz/seeds/*.vek; do
  for pieces in '\020\000\000\000' '\003\000\000\000' '\014\000\000\000'; do
    seed=$((seed + 1))
    { printf "$pieces"; cat "$f"; } >"$work/pixbuf_loader/seed$seed"
  done
done
# Seeds for archives: a ZIP with a folder, a ZIP inside it and a path out
# of it, and a tar with a link.
python3 - "$work/archive" "$top/examples/bild.vek" <<'PYEOF'
import io, sys, tarfile, zipfile
out, picture = sys.argv[1], open(sys.argv[2], "rb").read()
inner = io.BytesIO()
with zipfile.ZipFile(inner, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("innen.vek", picture[:300])
with zipfile.ZipFile(out + "/zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a/bild.vek", picture[:500])
    z.writestr("a/innen.zip", inner.getvalue())
    z.writestr("../boese.vek", b"x")
with tarfile.open(out + "/tar", "w") as t:
    info = tarfile.TarInfo("bild.vek")
    info.size = 100
    t.addfile(info, io.BytesIO(picture[:100]))
    link = tarfile.TarInfo("verweis.vek")
    link.type = tarfile.SYMTYPE
    link.linkname = "/etc/passwd"
    t.addfile(link)
PYEOF
printf 'bild' >"$work/names/a"; printf 'd:\\bilder.alt\\mond' >"$work/names/b"; printf '  -$80000000' >"$work/names/c"

# Each fuzzer runs on one core: as many run side by side as there are
# cores, each for its full time.
fuzz_one() {  # TARGET
  if "$build/fuzz/fuzz_$1" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 "$work/$1" >"$work/$1.log" 2>&1; then
    echo ok >"$work/$1.status"
  fi
}
targets=(reader names image_to_vek vek_to_image libvek pixbuf_loader archive)
cores=$(nproc 2>/dev/null || echo 1)
running=0
for target in "${targets[@]}"; do
  echo "fuzz_$target: $seconds s"
  fuzz_one "$target" &
  running=$((running + 1))
  if ((running >= cores)); then
    wait -n
    running=$((running - 1))
  fi
done
wait
status=0
for target in "${targets[@]}"; do
  if [[ ! -f "$work/$target.status" ]]; then
    status=1
    echo "fuzz_$target failed:"
    tail -n 40 "$work/$target.log"
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$work/$target.log" | sed "s/^/  fuzz_$target /"
done
exit $status
