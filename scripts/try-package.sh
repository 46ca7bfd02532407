#!/usr/bin/env bash
# Installs the Debian package on a clean Debian 12 (a debootstrap root entered with chroot) and
# checks that it works with no other set-up: apt pulls every dependency, cupsd has the queue
# PRINZO, one user prints a PDF and a text file with lp, another who never printed converts a .doc
# and an .xls with ferrox-convert in a session bus; then remove and purge leave nothing behind,
# with cupsd running and, installed again, with cupsd stopped (checked once it runs again).
# Root only; needs the Debian mirror; not part of CI. Prints one line per check and ends non-zero
# when one failed.
#   sudo scripts/try-package.sh [PACKAGE.deb]   (default: build/package/varnholt-pdf_*.deb)
# The clean root is made once in $VH_TRY_BASE (default /var/tmp/deb12-base) and copied afresh to
# $VH_TRY_ROOT (default /var/tmp/deb12) for every run; downloaded packages are kept in
# $VH_TRY_CACHE. Renders of the PDFs go to $VH_TRY_OUT (default /var/tmp/deb12-out).
set -euo pipefail
cd "$(dirname "$0")/.."

[ "$(id -u)" -eq 0 ] || { echo "try-package: run as root (it makes and enters a chroot)" >&2; exit 2; }
deb=${1:-$(ls build/package/varnholt-pdf_*.deb 2>/dev/null | head -n1 || true)}
[ -f "$deb" ] || { echo "try-package: no package; build it with scripts/package.sh" >&2; exit 2; }
deb=$(realpath "$deb")

# The chroot shares this machine's network: with its own cupsd stopped, its CUPS clients would fall
# back to a scheduler on localhost:631 of this machine and report on that one instead.
if LC_ALL=C lpstat -h localhost:631 -r 2>/dev/null | grep -q '^scheduler is running'; then
  echo "try-package: this machine's cupsd answers on localhost:631; stop it first" >&2
  exit 2
fi

base=${VH_TRY_BASE:-/var/tmp/deb12-base}
root=${VH_TRY_ROOT:-/var/tmp/deb12}
cache=${VH_TRY_CACHE:-/var/tmp/deb12-apt-cache}
out=${VH_TRY_OUT:-/var/tmp/deb12-out}

# The Debian archive this machine's apt uses (main and security), unless given.
sources() { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true; }
uris=$(sources | sed -nE 's/^(URIs:|deb)[[:space:]]+(\[[^]]*\][[:space:]]+)?(https?:[^[:space:]]+).*/\3/p')
mirror=${VH_TRY_MIRROR:-$(grep -E '/debian/?$' <<<"$uris" | head -n1 || true)}
security=${VH_TRY_SECURITY:-$(grep -E '/debian-security/?$' <<<"$uris" | head -n1 || true)}
mirror=${mirror:-http://deb.debian.org/debian}
security=${security:-http://deb.debian.org/debian-security}

failures=0
pass() { printf 'ok    %s\n' "$*"; }
fail() { printf 'FAIL  %s\n' "$*"; failures=$((failures + 1)); }
check() { # check TEXT COMMAND...: one report line for the command's outcome
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
# as_user USER COMMAND...: as a logged-in user would run it, in the user's home.
as_user() {
  local user=$1
  shift
  chroot --userspec="$user:$user" "$root" env -i HOME="/home/$user" USER="$user" LOGNAME="$user" \
    PATH=/usr/bin:/bin LANG=C.UTF-8 sh -c 'cd "$HOME" && exec "$@"' sh "$@"
}

# Processes running inside the chroot: their root folder is ours.
chroot_pids() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && echo "${p#/proc/}"
  done
  return 0
}
unmount_all() {
  local m
  for m in var/cache/apt/archives run dev/pts dev sys proc; do
    mountpoint -q "$root/$m" 2>/dev/null && umount -l "$root/$m"
  done
  return 0
}
stop_chroot() {
  local pids
  pids=$(chroot_pids)
  if [ -n "$pids" ]; then
    kill $pids 2>/dev/null || true
    sleep 2
    pids=$(chroot_pids)
    [ -z "$pids" ] || kill -9 $pids 2>/dev/null || true
  fi
  unmount_all
}

# --- The clean Debian 12 -------------------------------------------------------------------------
if [ ! -f "$base/etc/debian_version" ]; then
  command -v debootstrap >/dev/null || apt-get install -y debootstrap >/dev/null
  rm -rf "$base.new"
  echo "making a clean Debian 12 in $base from $mirror"
  debootstrap --variant=minbase bookworm "$base.new" "$mirror" >/dev/null
  mv "$base.new" "$base"
fi
if [ -d "$root" ]; then
  stop_chroot
  rm -rf --one-file-system "$root"
fi
cp -a "$base" "$root"
mkdir -p "$cache" "$out"
trap stop_chroot EXIT
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --bind /dev "$root/dev"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
mount -t tmpfs -o mode=0755 tmpfs "$root/run"
mount --bind "$cache" "$root/var/cache/apt/archives"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
# Services start when their packages are configured, as on a booted machine; in a chroot
# invoke-rc.d starts only what policy-rc.d allows: cupsd and the system bus, whose sockets are
# local. The rest (mDNS, printer browsing, scanners) would talk to the network and stay off.
rm -f "$root/usr/sbin/policy-rc.d"
printf '#!/bin/sh\ncase "$1" in cups | dbus) exit 0 ;; *) exit 101 ;; esac\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
cp "$deb" "$root/tmp/"
package="/tmp/$(basename "$deb")"
echo "package: $deb ($(du -h "$deb" | cut -f1))"

# --- Install -------------------------------------------------------------------------------------
in_root apt-get update -qq
log="$out/apt-install.log"
if in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "$package" >"$log" 2>&1; then
  pass "apt-get install $package ($(grep -oE '[0-9]+ newly installed' "$log" || true))"
else
  fail "apt-get install (see $log)"
  tail -n 20 "$log"
  exit 1
fi
{ grep -E '^varnholt-pdf:|PRINZO' "$log" || true; } | sed 's/^/      /'
echo "      cupsd: $(in_root sh -c 'LC_ALL=C lpstat -r' 2>&1)"
echo "      installed size: $(in_root dpkg-query -W -f='${Installed-Size}' varnholt-pdf) KiB"

check "the queue PRINZO is there and accepts jobs" in_root lpstat -a PRINZO
echo "      $(in_root lpstat -v PRINZO 2>&1)"

# --- Printing with lp ----------------------------------------------------------------------------
in_root useradd -m -s /bin/bash printer1
in_root useradd -m -s /bin/bash convert1
cat >"$root/home/printer1/letter.ps" <<'EOF'
%!PS
/Helvetica findfont 24 scalefont setfont
72 700 moveto (Varnholt package letter) show
showpage
EOF
as_user printer1 ps2pdf letter.ps letter.pdf
printf 'Plain text from the package try\nsecond line\n' >"$root/home/printer1/notes.txt"
chroot "$root" chown printer1:printer1 /home/printer1/notes.txt
check "lp -d PRINZO letter.pdf" as_user printer1 lp -d PRINZO letter.pdf
check "lp -d PRINZO notes.txt" as_user printer1 lp -d PRINZO notes.txt

output=/home/printer1/.local/share/prinzo/prinzo/output
for _ in $(seq 120); do
  [ -s "$root$output/letter.pdf" ] && [ -s "$root$output/notes.pdf" ] && break
  sleep 1
done
# has_text PDF TEXT: the PDF's text holds TEXT; its first page is rendered to $out.
has_text() {
  [ -s "$root$1" ] || return 1
  as_user "$3" pdftoppm -r 60 -png -singlefile -f 1 -l 1 "$1" "/tmp/render-$(basename "$1" .pdf)" || return 1
  cp "$root/tmp/render-$(basename "$1" .pdf).png" "$out/"
  as_user "$3" pdftotext "$1" - | grep -q "$2"
}
check "letter.pdf in $output with its text" has_text "$output/letter.pdf" "Varnholt package letter" printer1
check "notes.pdf in $output with its text" has_text "$output/notes.pdf" "Plain text from the package try" printer1
if [ ! -s "$root$output/notes.pdf" ] || [ ! -s "$root$output/letter.pdf" ]; then
  { ls -la "$root$output" 2>&1 || true; } | sed 's/^/      /'
  { grep -E '^[EW] ' "$root/var/log/cups/error_log" 2>/dev/null || true; } | tail -n 20 | sed 's/^/      cups: /'
  { cat "$root/home/printer1/.local/share/prinzo/prinzo/prinzo.log" 2>/dev/null || true; } | tail -n 20 \
    | sed 's/^/      prinzo: /'
fi

# --- Converting with ferrox-convert, for a user who never printed -------------------------------
mkdir -p "$root/tmp/docs"
printf 'Varnholt package memo\nconverted by Ferrox\n' >"$root/tmp/docs/memo.txt"
printf 'Item,Amount\nVarnholt sheet total,42\n' >"$root/tmp/docs/sheet.csv"
in_root env HOME=/tmp/docs sh -c 'cd /tmp/docs &&
  soffice --headless --convert-to doc:"MS Word 97" memo.txt >/dev/null 2>&1 &&
  soffice --headless --convert-to xls:"MS Excel 97" sheet.csv >/dev/null 2>&1'
for doc in memo.doc sheet.xls; do
  [ -s "$root/tmp/docs/$doc" ] && cp "$root/tmp/docs/$doc" "$root/home/convert1/"
done
chroot "$root" chown -R convert1:convert1 /home/convert1
converted="$out/ferrox-convert.log"
if as_user convert1 dbus-run-session -- ferrox-convert memo.doc sheet.xls >"$converted" 2>&1; then
  pass "ferrox-convert memo.doc sheet.xls (convert1 never printed)"
else
  fail "ferrox-convert memo.doc sheet.xls (see $converted)"
fi
sed 's/^/      /' "$converted"
check "memo.pdf with its text" has_text /home/convert1/memo.pdf "Varnholt package memo" convert1
check "sheet.pdf with its text" has_text /home/convert1/sheet.pdf "Varnholt sheet total" convert1

# --- Remove and purge ----------------------------------------------------------------------------
in_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y varnholt-pdf >"$out/apt-remove.log" 2>&1 \
  || fail "apt-get remove (see $out/apt-remove.log)"
check "after remove: no queue PRINZO" sh -c "! chroot '$root' lpstat -p PRINZO >/dev/null 2>&1"
check "after remove: no backend" test ! -e "$root/usr/lib/cups/backend/prinzo"
check "after remove: no machine values" test ! -e "$root/etc/varnholt/registry/HKEY_LOCAL_MACHINE.db"
check "after remove: the users' PDFs stay" test -s "$root$output/letter.pdf"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y varnholt-pdf >"$out/apt-purge.log" 2>&1 \
  || fail "apt-get purge (see $out/apt-purge.log)"
check "after purge: the package is unknown to dpkg" sh -c "! chroot '$root' dpkg -s varnholt-pdf >/dev/null 2>&1"
check "after purge: nothing left in /etc/varnholt" test ! -e "$root/etc/varnholt"

# --- Remove and purge while cupsd is stopped ----------------------------------------------------
cupsd_running() { in_root sh -c 'LC_ALL=C lpstat -r' 2>/dev/null | grep -q '^scheduler is running'; }
cupsd_pids() {
  local p
  for p in $(chroot_pids); do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = cupsd ] && echo "$p"
  done
  return 0
}
# cupsd as its init script starts and stops it, waited for: a stopped cupsd has written its files.
cupsd_stop() {
  in_root invoke-rc.d cups stop >/dev/null 2>&1 || true
  for _ in $(seq 30); do
    [ -z "$(cupsd_pids)" ] && return 0
    sleep 1
  done
  return 1
}
cupsd_start() {
  in_root invoke-rc.d cups start >/dev/null 2>&1 || true
  for _ in $(seq 30); do
    cupsd_running && return 0
    sleep 1
  done
  return 1
}
no_queue() { ! in_root lpstat -p PRINZO >/dev/null 2>&1 && ! in_root lpstat -v 2>/dev/null | grep -q 'prinzo:/'; }
for how in remove purge; do
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "$package" >"$out/apt-install-again.log" 2>&1 \
    || fail "apt-get install again (see $out/apt-install-again.log)"
  check "installed again: the queue PRINZO is there" in_root lpstat -a PRINZO
  check "cupsd stopped" cupsd_stop
  log="$out/apt-$how-stopped.log"
  in_root env DEBIAN_FRONTEND=noninteractive apt-get "$how" -y varnholt-pdf >"$log" 2>&1 \
    || fail "apt-get $how with cupsd stopped (see $log)"
  { grep -E 'PRINZO|CUPS' "$log" || true; } | sed 's/^/      /'
  check "$how with cupsd stopped: the package says what became of the queue" grep -q 'CUPS is not running' "$log"
  check "cupsd started again" cupsd_start
  check "after $how with cupsd stopped: no queue PRINZO once cupsd runs" no_queue
  check "after $how with cupsd stopped: no PPD of the queue" test ! -e "$root/etc/cups/ppd/PRINZO.ppd"
  check "after $how with cupsd stopped: no backend" test ! -e "$root/usr/lib/cups/backend/prinzo"
  check "after $how with cupsd stopped: no machine values" test ! -e "$root/etc/varnholt/registry/HKEY_LOCAL_MACHINE.db"
  if [ "$how" = purge ]; then
    check "after purge with cupsd stopped: the package is unknown to dpkg" \
      sh -c "! chroot '$root' dpkg -s varnholt-pdf >/dev/null 2>&1"
    check "after purge with cupsd stopped: nothing left in /etc/varnholt" test ! -e "$root/etc/varnholt"
  else
    in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y varnholt-pdf >>"$log" 2>&1 \
      || fail "apt-get purge (see $log)"
  fi
done

echo "renders and logs: $out"
if [ "$failures" -eq 0 ]; then
  echo "try-package: every check passed"
else
  echo "try-package: $failures check(s) failed"
fi
[ "$failures" -eq 0 ]
