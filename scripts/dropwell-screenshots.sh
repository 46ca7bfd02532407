#!/bin/sh
# Screenshots of Dropwell's windows under a private X server (Xvfb), written to a folder:
#   scripts/dropwell-screenshots.sh [BUILD_DIR] [OUT_DIR]
set -eu
build=${1:-build/asan}
out=${2:-$build/screenshots}
ninja -C "$build" dropwell-shots dropwell-data >/dev/null
display=:$((90 + $$ % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
done
DISPLAY=$display QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
    "$build/frontend/dropwell-shots" "$build/share/dropwell" "$out"
echo "screenshots in $out"
