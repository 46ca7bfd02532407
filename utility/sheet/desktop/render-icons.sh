#!/bin/sh
# Renders Inkrest's icon from inkrest.svg in every size of the hicolor theme (needs librsvg2-bin).
# The PNGs are committed; run this after changing the drawing.
set -eu
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256 512; do
  rsvg-convert -w "$size" -h "$size" inkrest.svg -o "inkrest-$size.png"
done
# The names the program and the package have used since the beginning.
cp inkrest-256.png inkrest.png
