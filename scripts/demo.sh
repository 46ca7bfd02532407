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
cat > "$demo_work/prinzo-demo.fodt" <<'DOC'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:style style:name="Big" style:family="paragraph">
   <style:text-properties fo:font-size="20pt" fo:font-weight="bold"/>
  </style:style>
 </office:automatic-styles>
 <office:body><office:text>
  <text:p text:style-name="Big">Varnholt demo</text:p>
  <text:p>Printed through the PRINZO printer.</text:p>
 </office:text></office:body>
</office:document>
DOC
soffice -env:UserInstallation="file://$demo_work/profile" --headless --convert-to pdf \
  --outdir "$demo_work" "$demo_work/prinzo-demo.fodt" >/dev/null 2>&1
pdftocairo -ps "$demo_work/prinzo-demo.pdf" "$demo_work/prinzo-demo.ps"
# The printer names the last PDF it made in lastpdf.txt once the PDF is in place (a search for
# new PDFs could find Ghostscript's output while it is still being written in a work folder).
last="${prinzo_folder}prinzo/lastpdf.txt"
rm -f "$last"
# Without a display the printer names the PDF itself instead of asking.
env -u DISPLAY -u WAYLAND_DISPLAY prinzo-print -T prinzo-demo.odt "$demo_work/prinzo-demo.ps"
pdf=""
for _ in $(seq 1 300); do
  [ -s "$last" ] && pdf=$(cat "$last") && break
  sleep 0.1
done
if [ -z "$pdf" ]; then
  echo "no PDF appeared; see ${prinzo_folder}prinzo/prinzo.log" >&2
  exit 1
fi
echo "made $pdf"
pdftotext "$pdf" - | head -3

echo "== Ferrox: documents to PDFs over the session bus"
# A .doc and a workbook, made with LibreOffice, converted one PDF each and then merged; they
# stay in the printer's output folder for a look.
docs="${prinzo_folder}prinzo/output/demo"
mkdir -p "$docs"
cp "$demo_work/prinzo-demo.fodt" "$demo_work/letter.fodt"
printf 'Region,Sales\nNorth,120\nSouth,95\n' >"$demo_work/sales.csv"
soffice -env:UserInstallation="file://$demo_work/profile" --headless --convert-to 'doc:MS Word 97' \
  --outdir "$docs" "$demo_work/letter.fodt" >/dev/null 2>&1
soffice -env:UserInstallation="file://$demo_work/profile" --headless --convert-to 'xls:MS Excel 97' \
  --outdir "$docs" "$demo_work/sales.csv" >/dev/null 2>&1
# The bus finds the services installed with the programs.
cat >"$demo_work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <servicedir>$prefix/share/dbus-1/services</servicedir>
</busconfig>
CONF
convert_on_bus() {
  if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    ferrox-convert "$@"
  else
    # The bus's own chatter goes; the converter's errors are kept for a failure.
    dbus-run-session --config-file="$demo_work/bus.conf" -- ferrox-convert "$@" 2>"$demo_work/convert.err" ||
      { grep -v dbus-daemon "$demo_work/convert.err" >&2; return 1; }
  fi
}
convert_on_bus "$docs/letter.doc" "$docs/sales.xls"
convert_on_bus --merge "$docs/both.pdf" "$docs/letter.doc" "$docs/sales.xls"
for pdf in letter.pdf sales.pdf both.pdf; do
  echo "$pdf: $(pdfinfo "$docs/$pdf" | sed -n 's/^Pages: *//p') page(s):" \
    "$(pdftotext "$docs/$pdf" - | tr -s '\n\f' ' ' | cut -c1-70)"
done
echo "the documents and their PDFs are in $docs"
