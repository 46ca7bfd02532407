#!/usr/bin/env bash
# Builds the Debian package varnholt-pdf in a release build for /usr and checks what it holds:
# programs (the users' in /usr/bin, each with its man page; the system's in /usr/libexec/varnholt),
# bus activation files naming them, the CUPS backend (root's, mode 0700) and PPD, copyright and
# changelog, what the desktop reads (launchers, metainfo, icons, the file managers' entries), the
# maintainer scripts and the package's dependencies; then lintian, when installed,
# with no error allowed. Usage: scripts/package.sh [BUILD_DIR]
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
users=(dropwell inkrest ferrox-convert ferrox-desktop belltap varnreg prinzo-setup prinzo-print inkrest-cli office-print)
for program in "${users[@]}"; do
  expect -rwxr-xr-x "/usr/bin/$program"
  expect -rw-r--r-- "/usr/share/man/man1/$program.1.gz"
done
for program in ferrox varnholt-office prinzo-spooler prinzo-saveas prinzo-splash; do
  expect -rwxr-xr-x "/usr/libexec/varnholt/$program"
done
# Nothing else in /usr/bin: a program there without a man page is a fault.
others=$(grep -oE ' \./usr/bin/[^ ]+$' <<<"$listing" | sed 's|.*/||' | grep -vxF -f <(printf '%s\n' "${users[@]}") || true)
[ -z "$others" ] || { echo "in /usr/bin but not expected (man page?): $others" >&2; fail=1; }
expect -rwx------ /usr/lib/cups/backend/prinzo
expect -rw-r--r-- /usr/share/ppd/varnholt/PRINZO.ppd
expect -rw-r--r-- /usr/share/dbus-1/services/org.varnholt.Ferrox.service
expect -rw-r--r-- /usr/share/dbus-1/services/org.varnholt.Office.service
expect -rw-r--r-- /usr/share/doc/varnholt-pdf/copyright
expect -rw-r--r-- /usr/share/doc/varnholt-pdf/changelog.gz
# Where the desktop finds the programs: launchers, software-centre entries, every size of both
# icons, and the file managers' menu entries.
for file in applications/org.varnholt.Dropwell.desktop applications/inkrest.desktop \
  metainfo/org.varnholt.Dropwell.metainfo.xml metainfo/org.varnholt.Inkrest.metainfo.xml \
  icons/hicolor/scalable/apps/inkrest.svg kio/servicemenus/varnholt-pdf-convert.desktop \
  kio/servicemenus/varnholt-pdf-merge.desktop nemo/actions/varnholt-pdf-convert.nemo_action \
  nemo/actions/varnholt-pdf-merge.nemo_action nautilus-python/extensions/varnholt-pdf.py varnholt/thunar-uca.xml; do
  expect -rw-r--r-- "/usr/share/$file"
done
for size in 16 32 48 64 128 256; do
  expect -rw-r--r-- "/usr/share/icons/hicolor/${size}x${size}/apps/dropwell.png"
done
for size in 16 22 24 32 48 64 128 256 512; do
  expect -rw-r--r-- "/usr/share/icons/hicolor/${size}x${size}/apps/inkrest.png"
done
expect -rwxr-xr-x /usr/share/varnholt/install-user-entries

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || { echo "no $script" >&2; fail=1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for need in ghostscript poppler-utils libreoffice-writer libqt6widgets6 libsqlite3-0 cups-client cups-daemon \
  cups-filters; do
  grep -q "$need" <<<"$depends" || { echo "Depends lacks $need" >&2; fail=1; }
done
# The package unpacked into a throw-away root: the bus activation files name the installed programs.
dpkg-deb -x "$deb" "$work/root"
for service in Ferrox:ferrox Office:varnholt-office; do
  grep -q "^Exec=/usr/libexec/varnholt/${service#*:}\$" "$work/root/usr/share/dbus-1/services/org.varnholt.${service%%:*}.service" \
    || { echo "org.varnholt.${service%%:*}.service does not name /usr/libexec/varnholt/${service#*:}" >&2; fail=1; }
done
# The menu entries name the installed program.
for entry in kio/servicemenus/varnholt-pdf-convert.desktop nemo/actions/varnholt-pdf-merge.nemo_action \
  nautilus-python/extensions/varnholt-pdf.py varnholt/thunar-uca.xml; do
  grep -q "/usr/bin/ferrox-desktop" "$work/root/usr/share/$entry" \
    || { echo "$entry does not name /usr/bin/ferrox-desktop" >&2; fail=1; }
done
recommends=$(dpkg-deb -f "$deb" Recommends)
for want in qt6-wayland python3-nautilus; do
  grep -q "$want" <<<"$recommends" || { echo "Recommends lacks $want" >&2; fail=1; }
done
# Every program in /usr/bin answers --version without a display, a bus or a registry.
for program in "${users[@]}"; do
  "$work/root/usr/bin/$program" --version | grep -q "^$program " \
    || { echo "$program --version does not answer" >&2; fail=1; }
done
"$work/root/usr/lib/cups/backend/prinzo" | grep -q '^direct prinzo:/ ' \
  || { echo "the backend does not list its device" >&2; fail=1; }
[ $fail -eq 0 ] && echo "package contents: ok"

# Debian's own checks: no error; the warnings left are answered in cmake/debian/lintian-overrides
# or in the README's section on the package.
if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 --show-overrides "$deb" >"$work/lintian" 2>&1 || true
  sed 's/^/lintian: /' "$work/lintian"
  if grep -q '^E: ' "$work/lintian"; then
    echo "lintian reports errors" >&2
    fail=1
  fi
else
  echo "lintian is not installed: Debian's checks skipped"
fi
exit $fail
