#!/usr/bin/env bash
# Installs what building and testing Lodexa needs on Debian 12 (run as root, or with sudo at hand).
set -euo pipefail
PACKAGES=(build-essential cmake ninja-build pkg-config git
          libpcre2-dev libicu-dev zlib1g-dev libgtest-dev libzip-dev libxml2-dev
          libglib2.0-dev libglib2.0-bin  # GIO for file operations; the gio tool for the trash tests
          gvfs dbus-daemon  # trash:/// for `gio trash --list/--restore`, on a private session bus
          qt6-base-dev libgl-dev adwaita-icon-theme
          poppler-utils catdoc antiword)  # the converters of PDF, .doc and .xls text
# The window checked as a person would: a virtual display, typed keys, screenshots.
GUI_CHECK_PACKAGES=(xvfb xauth xdotool x11-apps imagemagick dbus-x11
                    at-spi2-core python3-pyatspi gir1.2-atspi-2.0 openbox)
# Tools the benchmark scripts compare against (handy for checking results by hand too), and Boost's
# headers as a real source tree to search.
BENCH_PACKAGES=(hyperfine fd-find ripgrep pigz time plocate python3 unzip
                libboost1.81-dev)  # its 15,000 headers: a real source tree for bench/real_trees.sh
# The desktop files and the Debian package: their validators, the MIME and menu databases, xdg-mime,
# dpkg-shlibdeps for cpack -G DEB; rsvg-convert renders the icons (packaging/render_icons.sh).
PACKAGING_PACKAGES=(desktop-file-utils appstream libxml2-utils shared-mime-info xdg-utils dpkg-dev file
                    groff-base librsvg2-bin)
# The fuzz targets (cmake -DLODEXA_FUZZ=ON with CC=clang CXX=clang++): clang and its libFuzzer.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

missing=()
for p in "${PACKAGES[@]}" "${BENCH_PACKAGES[@]}" "${GUI_CHECK_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}" \
         "${PACKAGING_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: run as root to install: ${missing[*]}" >&2; exit 1; }
  SUDO=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
