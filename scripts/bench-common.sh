# Shared set-up of the benchmark scripts; sourced, not run.
#   bench_start "$@"      reads [--bin DIR] [--runs N] [ARG]: sets bin, runs (keep a default set
#                         before the call) and arg; makes the work folder $work (removed on exit)
#                         with a registry of its own, and no display
#   bench_prinzo BELLTAP  installs PRINZO in $work/install; sets ini to its settings file
#   bench_count_pdfs      PRINZO names each PDF after its document and counts the PDFs made in
#                         $work/done (see bench_office_print.py)
#   bench_bus NAME=EXEC…  a session bus configuration, $work/bus.conf, that starts these services
#                         and nothing installed elsewhere
#   bench_lo [--infilter=F] FORMAT FILE…
#                         LibreOffice converts the files into $dir, with a profile in $src
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin="$root/build/release"
arg=""

bench_start() {
  while [ $# -gt 0 ]; do
    case "$1" in
      --bin) bin="$2"; shift 2 ;;
      --runs) runs="$2"; shift 2 ;;
      -*) echo "usage: $0 [--bin DIR] [--runs N] ${usage_arg:-}" >&2; exit 2 ;;
      *) arg="$1"; shift ;;
    esac
  done
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export VARNHOLT_REGISTRY_DIR="$work/registry"
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  export PYTHONPATH="$root/scripts" PYTHONDONTWRITEBYTECODE=1 # bench_office_print.py, no cache beside it
  mkdir -p "$VARNHOLT_REGISTRY_DIR"
}

bench_prinzo() {
  "$bin/prinzo/prinzo-setup" --folder "$work/install" --spooler "$bin/prinzo/prinzo-spooler" \
    --belltap "$1" >/dev/null
  ini="$work/install/prinzo/res/prinzo.ini"
}

bench_count_pdfs() {
  sed -i "s|^Output File=.*|Output File=SAMEASDOCUMENT\r|; s|^ProcessPDF=.*|ProcessPDF=/bin/sh -c 'echo >> \"$work/done\"'\r|" "$ini"
}

bench_bus() {
  mkdir -p "$work/services"
  local service
  for service in "$@"; do
    printf '[D-BUS Service]\nName=%s\nExec=%s\n' "${service%%=*}" "${service#*=}" \
      >"$work/services/${service%%=*}.service"
  done
  cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$work/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
}

bench_lo() {
  # --outdir has to follow the output filter.
  local in=()
  case "$1" in --infilter=*) in=("$1"); shift ;; esac
  local to=$1; shift
  soffice -env:UserInstallation="file://$src/profile" --headless "${in[@]}" --convert-to "$to" \
    --outdir "$dir" "$@" >/dev/null 2>&1
}
