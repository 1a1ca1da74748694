#!/usr/bin/env bash
# Installs the Debian packages that building and testing vekshow need, the
# missing ones only, without questions. Uses sudo when not run as root.
#   scripts/install-packages.sh [build|test]   (default: test, which is all)
set -euo pipefail

build_packages=(
  build-essential cmake pkg-config
  libsdl2-dev libx11-dev
  libpng-dev libcli11-dev   # vekconv: PNG through libpng, its command line through CLI11
  libgtest-dev libbenchmark-dev   # the default configuration builds the tests too
  console-data            # the 8x8 font is made from its cp865-8x8 and iso01.f08 fonts
)
test_packages=(
  python3
  xvfb x11-apps x11-utils xdotool matchbox-window-manager imagemagick
  clang libclang-rt-dev   # the fuzzers: libFuzzer and the sanitizers' runtime
  strace                  # the robustness tests trace and fail system calls
  hyperfine time          # the benchmarks time whole runs and take their peak memory
)

packages=("${build_packages[@]}")
if [[ "${1:-test}" == "test" ]]; then
  packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

sudo=()
if [[ "$(id -u)" -ne 0 ]]; then
  sudo=(sudo)
fi
echo "installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
