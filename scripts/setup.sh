#!/usr/bin/env bash
# Sets up a fresh machine: installs the Debian packages, builds, installs the programs into a
# user prefix (default ~/.local), creates the PRINZO installation in the user's data folder and
# runs the main job once. Usage: scripts/setup.sh [--prefix DIR] [--no-demo]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix="$HOME/.local"
demo=1
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix="$2"; shift 2 ;;
    --no-demo) demo=0; shift ;;
    *) echo "usage: $0 [--prefix DIR] [--no-demo]" >&2; exit 2 ;;
  esac
done

cd "$root"
scripts/install-deps.sh
build="$root/build/release"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVH_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$build" -j "$(nproc)"
cmake --install "$build" >/dev/null
echo "installed into $prefix"

export PATH="$prefix/bin:$PATH"
if command -v prinzo-setup >/dev/null; then
  prinzo-setup
fi
[ "$demo" -eq 1 ] && exec "$root/scripts/demo.sh"
exit 0
