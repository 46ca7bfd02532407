#!/usr/bin/env bash
# Pictures of every page of Inkrest's sheet at 100 % and 200 %, on a fresh PRINZO installation:
# under Xvfb, or with --wayland in a headless weston (--scale 1 and 2) as a native Wayland client,
# the window's decorations included. Usage: scripts/inkrest-screenshots.sh [--wayland] BUILD_DIR OUTPUT_DIR
set -euo pipefail
wayland=0
if [ "${1:-}" = --wayland ]; then
  wayland=1
  shift
fi
build=${1:?build folder}
out=${2:?output folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VARNHOLT_REGISTRY_DIR="$work/registry" XDG_DATA_HOME="$work/data" ASAN_OPTIONS=detect_leaks=0
"$build/prinzo/prinzo-setup" --folder "$work/install/" >/dev/null 2>&1
for scale in 1 2; do
  if [ $wayland = 1 ]; then
    "$build/utility/sheet/inkrest_screenshots" --wayland $scale "$work/install/" "$out/scale$scale"
  else
    QT_SCALE_FACTOR=$scale xvfb-run -a -s "-screen 0 2400x1600x24" \
      "$build/utility/sheet/inkrest_screenshots" "$work/install/" "$out/scale$scale"
  fi
done
