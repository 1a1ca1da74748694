#!/usr/bin/env bash
# Installs the Debian packages that building and testing vekshow need, the
# missing ones only, without questions: as root directly, otherwise through
# sudo. With neither it says what to run and fails.
#   scripts/install-packages.sh [build|web|test]   (default: test, which is all)
# web: what building the page needs (scripts/build-web.sh) beside build.
set -euo pipefail

build_packages=(
  build-essential cmake pkg-config
  libx11-dev libxext-dev libx11-xcb-dev libxcb1-dev   # the X window: Xlib, MIT-SHM, the plain protocol
  libwayland-dev wayland-protocols   # the Wayland window: libwayland-client, wayland-scanner, the protocols' XML
  libxkbcommon-dev libxkbcommon-x11-dev   # the windows' keys; the X server's keymap through xkbcommon-x11
  libsdl2-dev             # the header of the message box, whose library is loaded at run time
  libcli11-dev libpng-dev         # vekconv: its command line and its PNG files
  libarchive-dev nlohmann-json3-dev nettle-dev libcairo2-dev   # vekconv: archives, the report's JSON, the pixels' SHA-256, the sheet's PDF
  libgtest-dev libbenchmark-dev   # the default configuration builds the tests too
  console-data            # the 8x8 font is made from its cp865-8x8 and iso01.f08 fonts
)
web_packages=(
  emscripten              # the page's module: the core compiled to wasm (its ports are never used)
  nodejs npm              # the page's packages (web/package.json), putting the page together
)
test_packages=(
  python3
  # The vek module's tests under Debian's Python: its C side (python3-dev),
  # Pillow and pytest, and pip installing it offline with Debian's setuptools.
  python3-dev python3-pil python3-pytest python3-pip python3-setuptools
  chromium firefox-esr    # the page's browser suite (tests/web/browser_suite.mjs)
  xvfb x11-apps x11-utils xdotool matchbox-window-manager imagemagick
  xfonts-base             # the core X fonts SDL's message box draws with on X11
  sway grim wtype         # the Wayland tests: a headless compositor, its screenshots, its keys
  weston                  # the Wayland tests: its fullscreen shell, a compositor without xdg-shell
  mutter dbus-daemon python3-dbus   # the Wayland tests on GNOME's compositor, its keys through D-Bus
  zenity                  # SDL's message box on Wayland
  imv                     # the Wayland image viewer the Wayland start-up is measured beside
  clang libclang-rt-dev   # the fuzzers: libFuzzer and the sanitizers' runtime
  clang-tidy clang-format # the checks over the sources, and their format
  strace                  # the robustness tests trace and fail system calls
  hyperfine time          # the benchmarks time whole runs and take their peak memory
  feh                     # the lean image viewer the start-up is measured beside
  netpbm                  # pnmtopng, vekconv's anchor on 1 GiB (convert takes days on millions of rows)
  poppler-utils           # pdfinfo and pdfimages read the pages of vekconv's contact sheets back (tests/vekconv)
  # The installed tree and the package (tests/install):
  desktop-file-utils appstream groff-base   # the validators of the desktop entry, AppStream data, manual pages
  shared-mime-info xdg-utils                # the file type's database and the queries of it
  libglib2.0-bin libfile-mimeinfo-perl      # the two ways xdg-mime reads the database (gio, mimetype)
  dpkg-dev lintian                          # cpack's dependency list (dpkg-shlibdeps), the package's check
  # The loaders (loaders/) and the programs that load them (tests/loaders):
  # gdk-pixbuf's, Qt 5's and Qt 6's development files, KIO's for the
  # thumbnail program; Eye of GNOME, Gwenview, kio-extras' thumbnailers,
  # gdk-pixbuf-thumbnailer, and dbus-run-session for their session bus.
  libgdk-pixbuf-2.0-dev qtbase5-dev qt6-base-dev libkf5kio-dev
  eog gwenview kio-extras libgdk-pixbuf2.0-bin dbus-daemon
)

packages=("${build_packages[@]}")
case "${1:-test}" in
  web) packages+=("${web_packages[@]}") ;;
  test) packages+=("${web_packages[@]}" "${test_packages[@]}") ;;
esac

missing=()
for p in "${packages[@]}"; do
  # A node that brings its own npm (another packaging of node) needs none.
  if [[ "$p" == npm ]] && command -v npm >/dev/null 2>&1; then continue; fi
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

apt_get=(env DEBIAN_FRONTEND=noninteractive apt-get)
if [[ "$(id -u)" -ne 0 ]]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-packages.sh: these Debian packages are missing: ${missing[*]}" >&2
    echo "install-packages.sh: not root and no sudo here, so they cannot be installed from this script; as root, run:" >&2
    echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  apt_get=(sudo "${apt_get[@]}")
fi
echo "installing: ${missing[*]}"
"${apt_get[@]}" update -q
"${apt_get[@]}" install -y -q --no-install-recommends "${missing[@]}"
