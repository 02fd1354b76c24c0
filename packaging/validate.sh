#!/usr/bin/env bash
# Checks each file of packaging/ with the validator made for it. Usage: validate.sh PACKAGING_DIR
set -euo pipefail
dir=${1:?usage: validate.sh PACKAGING_DIR}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0
check() {  # check DESCRIPTION COMMAND...: runs the command, reports and remembers a failure
  local what=$1; shift
  if ! out=$("$@" 2>&1); then
    echo "FAILED: $what"; echo "$out"; fail=1
  elif [ -n "$out" ]; then
    echo "$what: $out"
  fi
}
for tool in desktop-file-validate appstreamcli xmllint update-mime-database groff file; do
  command -v "$tool" >/dev/null || { echo "FAILED: $tool is not installed (scripts/setup.sh)"; exit 1; }
done

check "desktop entry" desktop-file-validate "$dir/lodexa.desktop"
check "AppStream metadata" appstreamcli validate --no-net "$dir/org.lodexa.Lodexa.metainfo.xml"
check "MIME definition (XML)" xmllint --noout "$dir/lodexa-mime.xml"

# The MIME definition as the database reads it: both types, their descriptions, globs and icons.
mkdir -p "$scratch/mime/packages"
cp "$dir/lodexa-mime.xml" "$scratch/mime/packages/lodexa.xml"
check "MIME database" env XDG_DATA_DIRS="$scratch:/usr/share" update-mime-database "$scratch/mime"
globs=$(cut -d: -f2- "$scratch/mime/globs2")
grep -qx 'application/x-lodexa-catalog:\*\.lodexa_catalog' <<<"$globs" ||
  { echo "FAILED: *.lodexa_catalog is not application/x-lodexa-catalog"; fail=1; }
grep -qx 'application/x-lodexa:\*\.lodexa' <<<"$globs" ||
  { echo "FAILED: *.lodexa is not application/x-lodexa"; fail=1; }
grep -q '<comment>Lodexa Catalog</comment>' "$scratch/mime/application/x-lodexa-catalog.xml" ||
  { echo "FAILED: the catalog type is not described as \"Lodexa Catalog\""; fail=1; }
grep -q '<comment>Lodexa Search Parameters</comment>' "$scratch/mime/application/x-lodexa.xml" ||
  { echo "FAILED: the parameters type is not described as \"Lodexa Search Parameters\""; fail=1; }
for type in application-x-lodexa application-x-lodexa-catalog; do
  grep -q ":$type\$" "$scratch/mime/icons" ||
    { echo "FAILED: no icon named for $type"; fail=1; }
  [ -f "$dir/icons/hicolor/scalable/mimetypes/$type.svg" ] ||
    { echo "FAILED: no icon drawn for $type"; fail=1; }
done

# Icons: each drawing is well-formed SVG; each PNG is a PNG of its folder's size.
for svg in "$dir"/icons/hicolor/scalable/*/*.svg; do check "icon $svg" xmllint --noout "$svg"; done
for png in "$dir"/icons/hicolor/*x*/*/*.png; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  info=$(file -b "$png")
  case "$info" in
    "PNG image data, ${size%x*} x ${size#*x},"*) ;;
    *) echo "FAILED: $png is not a ${size} PNG: $info"; fail=1 ;;
  esac
done

# Manual pages: groff reports every warning of its own.
for page in lodexa.1 lodexa-cli.1; do
  check "manual page $page" bash -c "groff -man -Tutf8 -ww -z '$dir/$page' 2>&1 | (! grep .)"
done
# The completion is valid bash and completes lodexa-cli's switches.
check "bash completion" bash -n "$dir/lodexa-cli.bash-completion"
completed=$(bash -c '
  complete() { :; }
  source "$1"
  COMP_WORDS=(lodexa-cli con); COMP_CWORD=1; COMPREPLY=()
  _lodexa_cli
  printf "%s\n" "${COMPREPLY[@]}"' _ "$dir/lodexa-cli.bash-completion")
for want in contents= contents_regex=; do
  grep -qx -- "$want" <<<"$completed" || { echo "FAILED: completion of 'con' lacks $want"; fail=1; }
done
exit $fail
