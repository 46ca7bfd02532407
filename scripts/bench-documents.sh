#!/usr/bin/env bash
# Makes the ten mixed documents the benchmarks print: two each of .doc, .rtf, .xls, .ppt and .htm,
# written by LibreOffice from generated sources. Usage: scripts/bench-documents.sh DIR
set -euo pipefail
source "$(dirname "$0")/bench-common.sh"
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
dir=$1
src=$(mktemp -d)
trap 'rm -rf "$src"' EXIT
mkdir -p "$dir"

python3 - "$src" "$dir" <<'PY'
import sys
src, out = sys.argv[1], sys.argv[2]
for i in (1, 2):
    paras = "".join("<p>Paragraph %d of document %d, with enough words to fill a line or two of text "
                    "on the page.</p>" % (k, i) for k in range(60 * i))
    open("%s/report%d.html" % (src, i), "w").write("<html><body><h1>Report %d</h1>%s</body></html>" % (i, paras))
    open("%s/letter%d.html" % (src, i), "w").write("<html><body><h1>Letter %d</h1>%s</body></html>" % (i, paras[:3000]))
    open("%s/page%d.htm" % (out, i), "w").write("<html><body><h1>Page %d</h1>%s</body></html>" % (i, paras))
    open("%s/table%d.csv" % (src, i), "w").write(
        "".join("%d,item %d,%d.%02d\n" % (r, r, r * 3, r % 100) for r in range(1, 200 * i)))
    slides = "".join(
        '<draw:page draw:name="s%d"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm">'
        '<draw:text-box><text:p>Slide %d of deck %d</text:p></draw:text-box></draw:frame></draw:page>' % (k, k, i)
        for k in range(1, 4 + i))
    open("%s/deck%d.fodp" % (src, i), "w").write(
        '<?xml version="1.0" encoding="UTF-8"?>\n<office:document '
        'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
        'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
        'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2" '
        'office:mimetype="application/vnd.oasis.opendocument.presentation"><office:body><office:presentation>'
        '%s</office:presentation></office:body></office:document>' % slides)
PY

bench_lo 'doc:MS Word 97' "$src"/report1.html "$src"/report2.html
bench_lo --infilter='HTML (StarWriter)' 'rtf:Rich Text Format' "$src"/letter1.html "$src"/letter2.html
bench_lo 'xls:MS Excel 97' "$src"/table1.csv "$src"/table2.csv
bench_lo 'ppt:MS PowerPoint 97' "$src"/deck1.fodp "$src"/deck2.fodp
count=$(find "$dir" -maxdepth 1 -type f \( -name '*.doc' -o -name '*.rtf' -o -name '*.xls' -o -name '*.ppt' -o -name '*.htm' \) | wc -l)
[ "$count" -eq 10 ] || { echo "bench-documents: made $count documents instead of 10" >&2; exit 1; }
