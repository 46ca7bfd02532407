#!/usr/bin/env bash
# Builds the Debian package varnholt-pdf in a release build for /usr and checks what it holds:
# programs, bus activation files, the CUPS backend (root's, mode 0700) and PPD, man pages, the
# maintainer scripts and the package's dependencies. Usage: scripts/package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/package}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DVH_TESTS=OFF -DVH_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-2}"
rm -f "$build"/varnholt-pdf_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/varnholt-pdf_*.deb)
echo "package: $deb"

listing=$(dpkg-deb -c "$deb")
fail=0
expect() { # expect MODE PATH: the path is in the package with that mode
  if ! grep -qE "^$1 .* \./${2#/}$" <<<"$listing"; then
    echo "missing or wrong mode ($1): $2" >&2
    fail=1
  fi
}
for program in ferrox ferrox-convert belltap varnreg prinzo-setup prinzo-print prinzo-spooler \
  prinzo-saveas prinzo-splash inkrest-cli varnholt-office office-print; do
  expect -rwxr-xr-x "/usr/bin/$program"
done
expect -rwx------ /usr/lib/cups/backend/prinzo
expect -rw-r--r-- /usr/share/ppd/varnholt/PRINZO.ppd
expect -rw-r--r-- /usr/share/dbus-1/services/org.varnholt.Ferrox.service
expect -rw-r--r-- /usr/share/dbus-1/services/org.varnholt.Office.service
for page in ferrox-convert inkrest-cli office-print prinzo-setup prinzo-print varnreg; do
  expect -rw-r--r-- "/usr/share/man/man1/$page.1.gz"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || { echo "no $script" >&2; fail=1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for need in ghostscript poppler-utils libreoffice-writer-nogui libqt6widgets6 libsqlite3-0 cups-client cups-daemon \
  cups-filters; do
  grep -q "$need" <<<"$depends" || { echo "Depends lacks $need" >&2; fail=1; }
done
# The package unpacked into a throw-away root: the bus activation files name the installed programs.
dpkg-deb -x "$deb" "$work/root"
grep -q '^Exec=/usr/bin/ferrox$' "$work/root/usr/share/dbus-1/services/org.varnholt.Ferrox.service" \
  || { echo "Ferrox's activation file does not name /usr/bin/ferrox" >&2; fail=1; }
"$work/root/usr/lib/cups/backend/prinzo" | grep -q '^direct prinzo:/ ' \
  || { echo "the backend does not list its device" >&2; fail=1; }
[ $fail -eq 0 ] && echo "package contents: ok"
exit $fail
