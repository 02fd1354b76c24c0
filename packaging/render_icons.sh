#!/usr/bin/env bash
# Renders the PNG sizes of the hicolor icons from their SVG drawings (rsvg-convert, librsvg2-bin).
# The PNGs are kept in the tree, so a build needs no renderer; run this after changing a drawing.
set -euo pipefail
cd "$(dirname "$0")/icons/hicolor"
for context in apps mimetypes; do
  for svg in scalable/"$context"/*.svg; do
    name=$(basename "$svg" .svg)
    for size in 16 22 24 32 48 64 128 256; do
      mkdir -p "${size}x${size}/$context"
      rsvg-convert -w "$size" -h "$size" "$svg" -o "${size}x${size}/$context/$name.png"
    done
  done
done
