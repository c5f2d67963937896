#!/usr/bin/env bash
# Draws the desktop icons (packaging/icons/hicolor/NxN/apps/cantorello.png, in
# the freedesktop sizes) with ImageMagick: the program's own picture,
# data/images/cantorello.png (a white note on a blue rounded square, drawn on
# a 64-unit grid), drawn again as vectors at each size so that the large
# icons are sharp. Run it again after changing the drawing; the icons are
# kept in the sources, so a build does not need it.
set -eu
out=${1:-"$(cd "$(dirname "$0")/.." && pwd)/packaging/icons/hicolor"}

# The picture on its 64-unit grid.
drawing="
fill '#3060A0' roundrectangle 2,2 61.5,61.5 9,9
fill white
rectangle 31,12 35.8,46
polygon 31,12 35.8,12 50.8,19.6 50.8,26.8 35.8,19.4 31,19.4
push graphic-context
translate 24.6,44.4 rotate -20 ellipse 0,0 8.6,6.3 0,360
pop graphic-context
"

for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$out/${size}x${size}/apps"
  scale=$(awk -v s="$size" 'BEGIN { printf "%.6f", s / 64 }')
  convert -size "${size}x${size}" xc:none -stroke none \
    -draw "scale $scale,$scale $drawing" \
    -define png:color-type=6 -strip "$out/${size}x${size}/apps/cantorello.png"
done
