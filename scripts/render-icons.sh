#!/usr/bin/env bash
# Renders the program icon's PNGs and the Windows .ico from the SVG sources in assets/icons.
# The results are committed; run this after changing a source.
set -euo pipefail
cd "$(dirname "$0")/../assets/icons"

for size in 16 22 24; do
  rsvg-convert -w "$size" -h "$size" kelvara-small.svg -o "kelvara-$size.png"
done
for size in 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" kelvara.svg -o "kelvara-$size.png"
done
# ImageMagick's own convert: another one earlier in the search path may only stand in for it.
/usr/bin/convert kelvara-16.png kelvara-24.png kelvara-32.png kelvara-48.png kelvara-64.png kelvara-128.png \
  kelvara-256.png kelvara.ico
