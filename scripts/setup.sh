#!/usr/bin/env bash
# Sets up a fresh machine: installs the Debian packages, builds and installs the programs, and
# creates the PRINZO printer.
#   scripts/setup.sh [--prefix DIR] [--no-demo]
#       for the user who runs it: into ~/.local (or DIR), PRINZO in the user's data folder, the
#       file managers' "Convert to PDF" entries, then the main job once. Only that user can print
#       to it (prinzo-print, Ferrox).
#   sudo scripts/setup.sh --system [--prefix DIR]
#       for the machine: into /usr/local (or DIR) and the CUPS queue PRINZO every user prints to
#       with lp or from any application.
#   sudo scripts/setup.sh --system --remove [--prefix DIR]
#       takes the queue, its backend, the machine values and the installed files away again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
system=0
remove=0
demo=1
prefix=""
usage() {
  echo "usage: $0 [--prefix DIR] [--no-demo]" >&2
  echo "       $0 --system [--remove] [--prefix DIR]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) [ $# -ge 2 ] || usage; prefix="$2"; shift 2 ;;
    --no-demo) demo=0; shift ;;
    --system) system=1; shift ;;
    --remove) remove=1; shift ;;
    *) usage ;;
  esac
done
[ "$remove" -eq 0 ] || [ "$system" -eq 1 ] || usage
cd "$root"

# A compiler cache, when there is one, makes a second build quick.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

if [ "$system" -eq 0 ]; then
  prefix=${prefix:-$HOME/.local}
  scripts/install-deps.sh
  build="$root/build/release"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVH_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${launcher[@]}" >/dev/null
  cmake --build "$build" -j "$(nproc)"
  cmake --install "$build" >/dev/null
  echo "installed into $prefix"
  # The file managers' "Convert to PDF" that only read the user's own folders (Thunar, and
  # Nautilus without its Python extension); the others read what was just installed.
  "$prefix/share/varnholt/install-user-entries"

  export PATH="$prefix/bin:$PATH"
  if command -v prinzo-setup >/dev/null; then
    prinzo-setup
  fi
  [ "$demo" -eq 1 ] && exec "$root/scripts/demo.sh"
  exit 0
fi

# --- For the machine ------------------------------------------------------------------------------
[ "$(id -u)" -eq 0 ] || { echo "setup: --system installs for every user: run it as root (sudo)" >&2; exit 2; }
prefix=${prefix:-/usr/local}
case "$prefix" in /*) ;; *) echo "setup: --prefix must be an absolute path" >&2; exit 2 ;; esac
# The lists of installed files and of the folders the install made, kept with them so that
# --remove needs no build tree and leaves the folders that were there before.
manifest="$prefix/share/varnholt/installed-files"
made="$prefix/share/varnholt/installed-folders"

if [ "$remove" -eq 1 ]; then
  status=0
  if [ -x "$prefix/bin/prinzo-setup" ]; then
    "$prefix/bin/prinzo-setup" --cups --remove || status=1
  else
    echo "setup: no $prefix/bin/prinzo-setup; the queue PRINZO is left as it is" >&2
    status=1
  fi
  rmdir /etc/varnholt 2>/dev/null || true # the machine values' folder, when nothing else is in it
  if [ -f "$manifest" ]; then
    folders=$(sort -r "$made" 2>/dev/null || true) # read before the list itself goes
    while IFS= read -r file; do
      case "$file" in "$prefix"/*) rm -f -- "$file" ;; esac
    done <"$manifest"
    # The folders the install made go when empty, deepest first.
    while IFS= read -r folder; do
      case "$folder" in "$prefix"/*) rmdir -- "$folder" 2>/dev/null || true ;; esac
    done <<<"$folders"
    echo "removed the programs from $prefix"
  else
    echo "setup: no $manifest: nothing of ours is installed in $prefix" >&2
  fi
  exit $status
fi

umask 022 # what is installed is for every user to read and run
scripts/install-deps.sh
build="$root/build/system"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVH_TESTS=OFF -DVH_BENCHMARKS=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix" "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
before=$(mktemp)
trap 'rm -f "$before"' EXIT
if [ -f "$made" ]; then # installed before: the folders that install made are still ours
  find "$prefix" -xdev -type d 2>/dev/null | grep -vxF -f "$made" | sort >"$before" || true
else
  find "$prefix" -xdev -type d 2>/dev/null | sort >"$before" || true
fi
cmake --install "$build" >/dev/null
mkdir -p "$(dirname "$manifest")"
{ cat "$build/install_manifest.txt"; echo; echo "$manifest"; echo "$made"; } | sed '/^$/d' >"$manifest"
while IFS= read -r file; do
  folder=$(dirname -- "$file")
  while [ "${#folder}" -gt "${#prefix}" ]; do
    echo "$folder"
    folder=$(dirname -- "$folder")
  done
done <"$manifest" | sort -u | comm -23 - "$before" >"$made"
echo "installed into $prefix"
if ! LC_ALL=C lpstat -r 2>/dev/null | grep -q '^scheduler is running'; then
  echo "setup: CUPS is not running; start it (service cups start) and run '$prefix/bin/prinzo-setup --cups'" >&2
  exit 1
fi
"$prefix/bin/prinzo-setup" --cups
echo "Dolphin, Nautilus and Nemo offer \"Convert to PDF\"; for Thunar each user runs $prefix/share/varnholt/install-user-entries once"
echo "every user prints to PRINZO (lp -d PRINZO FILE); the PDFs land in ~/.local/share/prinzo/prinzo/output/"
