#!/usr/bin/env bash
# The main job on the embedded default: the installed programs, the SQLite registry in the
# user's folder and a session bus of its own.
set -euo pipefail
prefix=${PREFIX:-$HOME/.local}
export PATH="$prefix/bin:$PATH"

echo "== completion flag: belltap -EndConvert"
varnreg add 'HKCU\Software\Varnholt\DLLs\Ferrox' /v EndConvert /t REG_SZ /d FALSE /f >/dev/null
belltap -EndConvert
varnreg query 'HKCU\Software\Varnholt\DLLs\Ferrox' /v EndConvert

echo "== PRINZO: print a document"
prinzo_folder="${XDG_DATA_HOME:-$HOME/.local/share}/prinzo/"
demo_work=$(mktemp -d)
trap 'rm -rf "$demo_work"' EXIT
printf '<html><body><h1>Varnholt demo</h1><p>Printed through the PRINZO printer.</p></body></html>\n' \
  > "$demo_work/prinzo-demo.html"
soffice -env:UserInstallation="file://$demo_work/profile" --headless --convert-to pdf \
  --outdir "$demo_work" "$demo_work/prinzo-demo.html" >/dev/null 2>&1
pdftocairo -ps "$demo_work/prinzo-demo.pdf" "$demo_work/prinzo-demo.ps"
before=$(date +%s)
# Without a display the printer names the PDF itself instead of asking.
env -u DISPLAY -u WAYLAND_DISPLAY prinzo-print -T prinzo-demo.html "$demo_work/prinzo-demo.ps"
pdf=""
for _ in $(seq 1 300); do
  pdf=$(find "$prinzo_folder" -name '*.pdf' -newermt "@$before" -print -quit 2>/dev/null || true)
  [ -n "$pdf" ] && break
  sleep 0.1
done
if [ -z "$pdf" ]; then
  echo "no PDF appeared; see ${prinzo_folder}prinzo/prinzo.log" >&2
  exit 1
fi
echo "made $pdf"
pdftotext "$pdf" - | head -3
