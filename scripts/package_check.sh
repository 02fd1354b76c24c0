#!/usr/bin/env bash
# package_check.sh [BUILD_DIR]: builds the Debian package of a build folder (default: build, with
# the window), installs it with apt-get as a user would, runs it from /usr/bin, checks that the
# desktop knows its menu entry, file types and icons, removes it again and checks that nothing of
# it is left. It installs into the system, so it runs only in CI (CI=true) or as root.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ "${CI:-}" != true ] && [ "$(id -u)" -ne 0 ]; then
  echo "package_check: skipped (installs into the system: runs in CI or as root)"
  exit 0
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
fail() { echo "package_check: FAILED: $*" >&2; exit 1; }
scratch=$(mktemp -d)
removed=0
cleanup() {
  [ "$removed" = 1 ] || $SUDO apt-get purge -y -qq lodexa >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

cmake --build "$build" --target lodexa lodexa-cli --parallel "${LODEXA_BUILD_JOBS:-$(nproc)}" >/dev/null
[ -x "$build/src/gui/lodexa" ] || fail "$build has no window program (configure it with Qt 6 and LODEXA_GUI=ON)"
rm -f "$build"/lodexa_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/lodexa_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single lodexa_*.deb"
deb=$(realpath "${debs[0]}")
echo "package_check: $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "the package does not depend on the Qt libraries it links"
for p in libzip libxml2; do  # loaded while the program runs: not seen by the linked-library scan
  dpkg-deb -f "$deb" Depends | grep -q "\b$p" || fail "the package does not depend on $p, which reads .docx and .xlsx"
done

# The files of the package, and the folders they go to as they were before.
expected=(/usr/bin/lodexa /usr/bin/lodexa-cli /usr/share/applications/lodexa.desktop
          /usr/share/mime/packages/lodexa.xml /usr/share/metainfo/org.lodexa.Lodexa.metainfo.xml
          /usr/share/man/man1/lodexa.1 /usr/share/man/man1/lodexa-cli.1
          /usr/share/bash-completion/completions/lodexa-cli
          /usr/share/icons/hicolor/scalable/apps/lodexa.svg /usr/share/icons/hicolor/48x48/apps/lodexa.png
          /usr/share/icons/hicolor/256x256/apps/lodexa.png
          /usr/share/icons/hicolor/scalable/mimetypes/application-x-lodexa.svg
          /usr/share/icons/hicolor/32x32/mimetypes/application-x-lodexa-catalog.png
          /usr/share/kio/servicemenus/lodexa-search-here.desktop /usr/share/nemo/actions/lodexa-search-here.nemo_action)
places=(/usr/bin /usr/share/applications /usr/share/mime /usr/share/metainfo /usr/share/man/man1
        /usr/share/bash-completion /usr/share/icons/hicolor /usr/share/kio /usr/share/nemo /usr/share/doc)
listing() { for p in "${places[@]}"; do [ -e "$p" ] && find "$p" | sort; done; true; }
listing > "$scratch/before.txt"

$SUDO apt-get install -y -qq "$deb" >/dev/null || fail "apt-get install $deb"

# Run from /usr/bin: the version and a search.
version=$(/usr/bin/lodexa-cli --version)
[[ $version == "lodexa-cli "* ]] || fail "lodexa-cli --version printed: $version"
found=$(/usr/bin/lodexa-cli fn=lodexa.desktop path=/usr/share/applications ns | cut -f1)
[ "$found" = /usr/share/applications/lodexa.desktop ] || fail "the search from /usr/bin found: $found"
listed=$(dpkg -L lodexa)
for f in "${expected[@]}"; do
  grep -qx "$f" <<<"$listed" || fail "dpkg -L lodexa does not list $f"
  [ -f "$f" ] || fail "$f is not installed"
done
desktop-file-validate /usr/share/applications/lodexa.desktop || fail "the installed desktop entry"

# The desktop as a new user sees it: the types are known (the MIME database was refreshed), a catalog
# opens in Lodexa (the menu database lists its entry), the menu entry runs the installed program.
home="$scratch/home"
mkdir -p "$home" "$scratch/files"
printf 'x\234catalog' > "$scratch/files/disks.lodexa_catalog"
user=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_CACHE_HOME="$scratch/cache" XDG_CURRENT_DESKTOP=GNOME)
type=$("${user[@]}" xdg-mime query filetype "$scratch/files/disks.lodexa_catalog")
[ "$type" = application/x-lodexa-catalog ] || fail "a .lodexa_catalog file is of type: $type"
default=$("${user[@]}" xdg-mime query default application/x-lodexa-catalog)
[ "$default" = lodexa.desktop ] || fail "the default application of a catalog is: $default"
status=$("${user[@]}" /usr/bin/lodexa-cli register_extensions) || fail "lodexa-cli register_extensions"
grep -qx "Shell extensions: .lodexa_catalog is registered" <<<"$status" || fail "after register_extensions: $status"
status=$("${user[@]}" /usr/bin/lodexa unregister_extensions) || fail "lodexa unregister_extensions"
grep -qx "GNOME Files: Status: unregistered" <<<"$status" || fail "after unregister_extensions: $status"
[ -z "$(find "$home" -mindepth 1 -not -path "$home/.config" -not -path "$home/.config/lodexa*")" ] ||
  fail "unregister_extensions left files: $(find "$home" -mindepth 1)"

$SUDO apt-get purge -y -qq lodexa >/dev/null || fail "apt-get purge lodexa"
removed=1
! dpkg -s lodexa >/dev/null 2>&1 || fail "dpkg still knows lodexa"
for f in "${expected[@]}"; do [ ! -e "$f" ] || fail "$f is left after removing the package"; done
[ ! -e /usr/share/mime/application/x-lodexa-catalog.xml ] || fail "the MIME database still knows the catalog type"
! grep -q 'lodexa\.desktop' /usr/share/applications/mimeinfo.cache 2>/dev/null || fail "mimeinfo.cache still names lodexa"
listing > "$scratch/after.txt"
diff "$scratch/before.txt" "$scratch/after.txt" >&2 || fail "the package left files behind (above)"
echo "package_check: installed, ran and removed $(basename "$deb"); nothing left"
