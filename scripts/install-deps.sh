#!/usr/bin/env bash
# Installs every Debian package the project builds, runs or tests with. Idempotent and quick
# when everything is there already. Needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libsqlite3-dev sqlite3 zlib1g-dev
  libicu-dev # the charset detector that reads legacy-encoded plain text
  # The full office packages: the -nogui builds lack the window layouts that laying out a
  # document's comments needs, and the engine stops on such documents.
  libreoffice-writer libreoffice-calc libreoffice-impress libreoffice-dev
  ghostscript poppler-utils
  qpdf # the tests read a PDF's outline with it
  cups-daemon cups-client cups-filters cups-core-drivers cups-server-common libcups2-dev
  xdg-utils dbus-daemon dbus-x11
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils imagemagick
  fonts-dejavu-core fonts-liberation2
  # Chinese and Japanese: without them the office suite draws every such character as a box.
  fonts-wqy-zenhei fonts-ipafont-gothic fonts-ipafont-mincho
  # The desktop's validators, the Nautilus extension's loader, a headless Wayland session for tests
  # and the Qt plugin that shows windows there, and the renderer of Inkrest's icon.
  appstream desktop-file-utils python3-nautilus weston qt6-wayland librsvg2-bin
  # A compositor that issues activation tokens and honours them (sway), and what a test's launcher
  # asks it for one with.
  sway libwayland-dev wayland-protocols
  hyperfine time
  groff texlive-latex-base texlive-binaries texinfo fig2dev
  lintian
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# The -nogui builds conflict with the full ones; apt swaps them only when told to.
for p in libreoffice-core-nogui libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui \
  libreoffice-draw-nogui; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p-" "${p%-nogui}")
  fi
done
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
