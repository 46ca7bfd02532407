#!/usr/bin/env bash
# Makes ten documents of the shape real batches have, written by LibreOffice from generated
# sources: four long Word documents (headings, tables, pictures; 30 to 120 pages), a 23-slide deck
# with pictures, two workbooks (one of about 350 printed pages, one of three sheets), an RTF
# letter, an HTML page and a short Word document. Usage: scripts/bench-long-documents.sh DIR
set -euo pipefail
source "$(dirname "$0")/bench-common.sh"
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
dir=$1
src=$(mktemp -d)
trap 'rm -rf "$src"' EXIT
mkdir -p "$dir"

python3 - "$src" "$dir" <<'PY'
import base64, random, struct, sys, zlib
src, out = sys.argv[1], sys.argv[2]
random.seed(7)

def png(width, height, shade):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes((x * 255 // width, y * 255 // height, (shade + x * y) % 256))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b""))

def picture(shade):
    return '<img src="data:image/png;base64,%s" width="320" height="200">' % base64.b64encode(png(160, 100, shade)).decode()

words = ("the batch converter prints every document of the queue onto the printer and waits for its "
         "portable document before it takes the next one while the settings of the printer are kept "
         "in a file that is restored at the end").split()

def paragraph(n):
    return "<p>" + " ".join(random.choice(words) for _ in range(n)).capitalize() + ".</p>"

def report(chapters, name):
    body = ["<h1>%s</h1>" % name]
    for c in range(1, chapters + 1):
        body.append('<h2 style="page-break-before: always">Chapter %d</h2>' % c)
        body += [paragraph(random.randint(40, 90)) for _ in range(6)]
        body.append('<table border="1">' + "".join(
            "<tr>" + "".join("<td>%s %d.%d</td>" % (random.choice(words), c, r * 4 + k) for k in range(4)) + "</tr>"
            for r in range(12)) + "</table>")
        if c % 3 == 1:
            body.append("<p>" + picture(c * 17) + "</p>")
        body += [paragraph(random.randint(40, 90)) for _ in range(5)]
    return "<html><body>%s</body></html>" % "".join(body)

for name, chapters in (("manual", 40), ("handbook", 28), ("minutes", 16), ("specs", 12)):
    open("%s/%s.html" % (src, name), "w").write(report(chapters, name.capitalize()))
open("%s/note.html" % src, "w").write(report(2, "Note"))
open("%s/letter.html" % src, "w").write(report(3, "Letter"))
open("%s/page.htm" % out, "w").write(report(4, "Page").replace(picture(17), ""))

# The large workbook: 17000 rows of eight columns.
with open("%s/ledger.csv" % src, "w") as f:
    f.write("Entry,Date,Account,Description,Debit,Credit,Balance,Checked\n")
    balance = 0.0
    for r in range(1, 18300):
        debit = random.randint(0, 99999) / 100
        credit = random.randint(0, 99999) / 100
        balance += debit - credit
        f.write("%d,2024-%02d-%02d,%d,%s %s,%.2f,%.2f,%.2f,%s\n" % (
            r, r % 12 + 1, r % 28 + 1, 4000 + r % 37, random.choice(words), random.choice(words),
            debit, credit, balance, "yes" if r % 3 else "no"))

# A workbook of three sheets.
def sheet(name, rows):
    cells = "".join(
        "<table:table-row>" + "".join(
            '<table:table-cell office:value-type="float" office:value="%d"><text:p>%d</text:p></table:table-cell>' % (v, v)
            for v in (r, r * 7 % 101, r * r % 997, r * 13)) + "</table:table-row>" for r in range(1, rows))
    return '<table:table table:name="%s">%s</table:table>' % (name, cells)
ns = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.2"')
open("%s/quarters.fods" % src, "w").write(
    '<?xml version="1.0" encoding="UTF-8"?>\n<office:document %s office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
    '<office:body><office:spreadsheet>%s%s%s</office:spreadsheet></office:body></office:document>'
    % (ns, sheet("North", 150), sheet("South", 220), sheet("West", 90)))

# The deck: 23 slides, a title and bullet text each, a picture on every other one.
slides = []
for k in range(1, 24):
    pic = ""
    if k % 2:
        pic = ('<draw:frame svg:x="14cm" svg:y="8cm" svg:width="10cm" svg:height="6cm"><draw:image>'
               '<office:binary-data>%s</office:binary-data></draw:image></draw:frame>'
               % base64.b64encode(png(200, 120, k * 11)).decode())
    lines = "".join("<text:p>%s</text:p>" % " ".join(random.choice(words) for _ in range(8)) for _ in range(5))
    slides.append(
        '<draw:page draw:name="s%d"><draw:frame svg:x="2cm" svg:y="1cm" svg:width="24cm" svg:height="3cm">'
        '<draw:text-box><text:p>Slide %d: quarterly review</text:p></draw:text-box></draw:frame>'
        '<draw:frame svg:x="2cm" svg:y="5cm" svg:width="12cm" svg:height="12cm"><draw:text-box>%s</draw:text-box>'
        '</draw:frame>%s</draw:page>' % (k, k, lines, pic))
open("%s/review.fodp" % src, "w").write(
    '<?xml version="1.0" encoding="UTF-8"?>\n<office:document %s office:mimetype="application/vnd.oasis.opendocument.presentation">'
    '<office:body><office:presentation>%s</office:presentation></office:body></office:document>' % (ns, "".join(slides)))
PY

bench_lo 'doc:MS Word 97' "$src"/manual.html "$src"/handbook.html "$src"/minutes.html "$src"/specs.html "$src"/note.html
bench_lo --infilter='HTML (StarWriter)' 'rtf:Rich Text Format' "$src"/letter.html
bench_lo 'xls:MS Excel 97' "$src"/ledger.csv "$src"/quarters.fods
bench_lo 'ppt:MS PowerPoint 97' "$src"/review.fodp
count=$(find "$dir" -maxdepth 1 -type f \( -name '*.doc' -o -name '*.rtf' -o -name '*.xls' -o -name '*.ppt' -o -name '*.htm' \) | wc -l)
[ "$count" -eq 10 ] || { echo "bench-long-documents: made $count documents instead of 10" >&2; exit 1; }
