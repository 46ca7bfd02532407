#!/usr/bin/env bash
# PostScript jobs as other programs print them (and a PDF as the office path hands it over), each
# printed through PRINZO onto an installation of its own, then stamped, numbered and given
# stationery with inkrest-cli; every page of every PDF is rendered after each tool and checked for
# the tool's pixels where the page was white.
#
#   scripts/postscript-jobs.sh [BUILD]     # BUILD: a build folder (default build/asan), or
#                                          # "installed" for the programs on PATH
#
# One line per job and tool: the pages that show the overlay, of all pages (stationery lies under
# the page, so a job whose pages paint themselves white hides it), and any word of the job that
# pdftotext no longer finds after the tool. A job whose maker is not installed, or that makes no
# job, is reported as skipped (scripts/install-deps.sh installs the makers). Last, a job that uses an operator of one printer model only: the printer must
# make no PDF of it and say why. Exits 1 when an overlay is missing from a page, or when that
# job made a PDF or no reason.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/asan}
if [ "$build" = installed ]; then
  setup=prinzo-setup print=prinzo-print cli=inkrest-cli
else
  setup=$build/prinzo/prinzo-setup print=$build/prinzo/prinzo-print cli=$build/utility/cli/inkrest-cli
  for p in "$setup" "$print" "$cli" "$build/prinzo/prinzo-spooler"; do
    [ -x "$p" ] || { echo "missing $p: build prinzo-setup prinzo-print prinzo-spooler inkrest-cli" >&2; exit 2; }
  done
fi
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/.ci/lsan.supp}

work=$(mktemp -d)
[ -n "${KEEP_WORK:-}" ] && echo "work folder: $work" >&2 || trap 'rm -rf "$work"' EXIT
export VARNHOLT_REGISTRY_DIR=$work/registry XDG_DATA_HOME=$work/data VARNHOLT_TOOL_XDG_OPEN=true
unset DISPLAY WAYLAND_DISPLAY
install=$work/install
"$setup" --folder "$install/" >"$work/setup.log" 2>&1 || { cat "$work/setup.log" >&2; exit 2; }
# Each PDF named after its job, no dialog.
ini=$install/prinzo/res/prinzo.ini
sed -i 's/^Output File=.*/Output File=SAMEASDOCUMENT/' "$ini"
jobs=$work/jobs
mkdir -p "$jobs"

have() { command -v "$1" >/dev/null 2>&1; }

# ---- The jobs -----------------------------------------------------------------------------
make_jobs() {
  # groff, through man: a manual page of several pages.
  if have man && have groff; then
    man -t find >"$jobs/groff-man.ps" 2>/dev/null || rm -f "$jobs/groff-man.ps"
  fi
  # dvips: a LaTeX document whose front matter is numbered in roman numerals ("%%Page: i 1").
  if have latex && have dvips; then
    mkdir -p "$work/latex"
    cat >"$work/latex/book.tex" <<'TEX'
\documentclass{report}
\begin{document}
\pagenumbering{roman}
\title{Harbour Operations}\author{Lindqvist Shipping}\maketitle
\tableofcontents
\chapter*{Preface}Front matter of a book, numbered in roman numerals.
\clearpage
\pagenumbering{arabic}
\chapter{Quays}Every quay of the harbour, one after the other.
\chapter{Cranes}The cranes and what they lift.
\section{Older cranes}Some are older than the harbour office.
\chapter{Tides}The tide tables of the year.
\end{document}
TEX
    (cd "$work/latex" && latex -interaction=batchmode book.tex && latex -interaction=batchmode book.tex &&
      dvips -q -o "$jobs/dvips-latex.ps" book.dvi) >/dev/null 2>&1 || rm -f "$jobs/dvips-latex.ps"
  fi
  # dvips: a texinfo manual (title page, contents in roman numerals, chapters).
  if have texi2dvi && have dvips; then
    mkdir -p "$work/texinfo"
    cat >"$work/texinfo/manual.texi" <<'TEXI'
\input texinfo
@settitle Harbour Manual
@titlepage
@title Harbour Manual
@author Lindqvist Shipping
@end titlepage
@contents
@node Top
@top Harbour Manual
@menu
* Quays::
* Cranes::
@end menu
@node Quays
@chapter Quays
Every quay of the harbour.
@node Cranes
@chapter Cranes
The cranes and what they lift.
@bye
TEXI
    (cd "$work/texinfo" && texi2dvi -q -b manual.texi && dvips -q -o "$jobs/dvips-texinfo.ps" manual.dvi) \
      >/dev/null 2>&1 || rm -f "$jobs/dvips-texinfo.ps"
  fi
  # Ghostscript's PostScript writer and cairo, from the office suite's PDFs of mixed page sizes.
  if have gs; then
    gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=ps2write -sOutputFile="$jobs/gs-ps2write.ps" \
      "$root/testing/documents/mixed.pdf" >/dev/null 2>&1 || rm -f "$jobs/gs-ps2write.ps"
  fi
  if have pdftocairo; then
    pdftocairo -ps "$root/testing/documents/landscape.pdf" "$jobs/cairo.ps" >/dev/null 2>&1 ||
      rm -f "$jobs/cairo.ps"
  fi
  # The office path's own job: the office suite's PDF of mixed page sizes, handed over as it is.
  cp "$root/testing/documents/mixed.pdf" "$jobs/office-pdf.pdf"
  # A workbook as the office path prints it: each sheet a PDF of its own, the second combined with
  # the first (here a page of ligatures, Chinese and Japanese after two sheets' subsets of one tag).
  cp "$root/testing/documents/sheet1.pdf" "$jobs/office-sheets.pdf"
  cp "$root/testing/documents/sheet2.pdf" "$jobs/office-sheets-2.pdf"
  cp "$root/testing/documents/languages.pdf" "$jobs/office-sheets-3.pdf"
  # The office suite's own printing, to a file: PostScript from its generic printer, which it
  # takes when told to leave CUPS aside (with CUPS, it prints to the default queue's format; with
  # no queue, a PDF). It names the file after the document with ".ps" or ".pdf".
  if have soffice; then
    mkdir -p "$work/office/profile/user/psprint"
    printf '[__Global_Printer_Defaults__]\n[Generic Printer]\nPrinter=SGENPRT/Generic Printer\nDefaultPrinter=1\nCommand=\nPDFDevice=0\nPSLevel=2\n' \
      >"$work/office/profile/user/psprint/psprint.conf"
    cp "$root/testing/documents/a4.fodt" "$work/office/office-print.fodt"
    HOME=$work/office SAL_DISABLE_CUPS=1 soffice -env:UserInstallation="file://$work/office/profile" \
      --headless --print-to-file --outdir "$work/office" "$work/office/office-print.fodt" >/dev/null 2>&1
    for made in "$work/office/office-print.ps" "$work/office/office-print.pdf"; do
      [ "$(head -c 4 "$made" 2>/dev/null)" = "%!PS" ] && mv "$made" "$jobs/libreoffice.ps" && break
    done
  fi
  # fig2dev: a drawing of one page.
  if have fig2dev; then
    cat >"$work/drawing.fig" <<'FIG'
#FIG 3.2  Produced by hand
Landscape
Center
Metric
A4
100.00
Single
-2
1200 2
2 2 0 3 0 7 50 -1 20 0.000 0 0 -1 0 0 5
	 1200 1200 7200 1200 7200 4800 1200 4800 1200 1200
4 0 0 50 -1 16 24 0.0000 4 300 3000 1500 2400 Crane layout\001
FIG
    fig2dev -L ps "$work/drawing.fig" "$jobs/fig2dev.ps" >/dev/null 2>&1 || rm -f "$jobs/fig2dev.ps"
  fi
  # A job in the manner of a Windows printer driver: every page first paints the whole page
  # white, then its text.
  cat >"$jobs/opaque-pages.ps" <<'PS'
%!PS-Adobe-3.0
%%Pages: 3
%%EndComments
%%BeginProlog
/F { /Helvetica findfont 14 scalefont setfont } bind def
%%EndProlog
%%Page: 1 1
1 setgray 0 0 612 792 rectfill 0 setgray F 72 700 moveto (An opaque page, number one) show showpage
%%Page: 2 2
1 setgray 0 0 612 792 rectfill 0 setgray F 72 700 moveto (An opaque page, number two) show showpage
%%Page: 3 3
1 setgray 0 0 612 792 rectfill 0 setgray F 72 700 moveto (An opaque page, number three) show showpage
%%EOF
PS
}

# The stationery: a bar down the left edge and a word, where no document of the set prints.
stationery_job() {
  cat >"$work/stationery.ps" <<'PS'
%!PS-Adobe-3.0
%%Pages: 1
%%EndComments
%%Page: 1 1
0.3 setgray 6 120 14 560 rectfill
/Helvetica findfont 9 scalefont setfont 0 setgray 8 100 moveto (LH) show
showpage
%%EOF
PS
}

# ---- Printing and checking -------------------------------------------------------------------
# Prints a job and prints the path of its PDF; fails when none appears.
print_job() {
  local name=$1 job=$2 last="$install/prinzo/lastpdf.txt"
  rm -f "$last" "$install/prinzo/output/$name.pdf"
  "$print" -P PRINZO -T "$name" "$job" >>"$work/print.log" 2>&1 || return 1
  for _ in $(seq 1 600); do
    if [ -s "$last" ] && [ "$(cat "$last")" = "$install/prinzo/output/$name.pdf" ]; then
      cat "$last"
      return 0
    fi
    # The spooler logs a job it could not convert.
    if grep -q "job $name: no PDF" "$install/prinzo/prinzo.log" 2>/dev/null; then return 1; fi
    sleep 0.1
  done
  return 1
}

# Renders every page of a PDF in grey at 50 dpi into folder $2 (PGM files).
render() {
  rm -rf "$2" && mkdir -p "$2" && pdftoppm -gray -r 50 "$1" "$2/p"
}

# Counts, per page of PDF $1, the pixels inside a box (points of the page's own space, before
# its rotation) that were white in the pictures of folder $2 and are clearly darker in folder $3;
# prints "shown total", a page counted as showing the overlay when at least $5 pixels changed.
# $4: left bottom right top.
painted_pages() {
  pdfinfo -f 1 -l 9999 "$1" | python3 -c '
import os, re, sys
info = sys.stdin.read()
before, after, box, least = sys.argv[1], sys.argv[2], [float(v) for v in sys.argv[3].split()], int(sys.argv[4])
sizes = {int(m[0]): (float(m[1]), float(m[2])) for m in re.findall(r"Page +(\d+) size: +([\d.]+) x ([\d.]+)", info)}
turns = {int(m[0]): int(m[1]) % 360 for m in re.findall(r"Page +(\d+) rot: +(-?\d+)", info)}
def read(path):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos+1].isspace(): pos += 1
        if data[pos:pos+1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        start = pos
        while not data[pos:pos+1].isspace(): pos += 1
        fields.append(data[start:pos])
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos+1:pos+1+w*h]
def place(x, y, W, H, turn, s):
    # Where a point of the unturned page lands on the picture the viewer shows.
    if turn == 90: return y * s, x * s
    if turn == 180: return (W - x) * s, y * s
    if turn == 270: return (H - y) * s, (W - x) * s
    return x * s, (H - y) * s
pages = sorted(f for f in os.listdir(after) if f.endswith(".pgm"))
shown = 0
for number, name in enumerate(pages, 1):
    if not os.path.exists(os.path.join(before, name)): continue
    w, h, a = read(os.path.join(after, name))
    w0, h0, b = read(os.path.join(before, name))
    if (w, h) != (w0, h0): continue
    W, H = sizes.get(number, (0, 0))
    corners = [place(x, y, W, H, turns.get(number, 0), 50 / 72) for x in (box[0], box[2]) for y in (box[1], box[3])]
    x0, x1 = int(min(c[0] for c in corners)), int(max(c[0] for c in corners))
    y0, y1 = int(min(c[1] for c in corners)), int(max(c[1] for c in corners))
    count = 0
    for y in range(max(0, y0), min(h, y1)):
        row = y * w
        for x in range(max(0, x0), min(w, x1)):
            if b[row + x] >= 230 and a[row + x] <= b[row + x] - 25:
                count += 1
    shown += count >= least
print(shown, len(pages))
' "$2" "$3" "$4" "$5"
}

make_jobs
stationery_job
status=0
printf '%-16s %-11s %s\n' job tool "pages showing it"
# The stationery comes from a one-page job printed first.
if print_job stationery "$work/stationery.ps" >/dev/null && "$cli" stationery create >>"$work/cli.log" 2>&1; then
  :
else
  echo "the stationery could not be made; see $install/prinzo/prinzo.log" >&2
  exit 1
fi
for name in ${ONLY:-groff-man dvips-latex dvips-texinfo gs-ps2write cairo office-pdf office-sheets libreoffice fig2dev opaque-pages}; do
  job=$jobs/$name.ps
  [ -e "$job" ] || job=$jobs/$name.pdf
  if [ ! -s "$job" ]; then
    printf '%-16s %-11s %s\n' "$name" - "skipped (no job made: its maker is missing or made none)"
    continue
  fi
  pdf=$(print_job "$name" "$job") || {
    printf '%-16s %-11s %s\n' "$name" print "FAILED: no PDF"
    status=1
    continue
  }
  # The jobs combined after it ("NAME-2.pdf", ...), as "Combine Documents" appends them.
  for more in "$jobs/$name"-[0-9].pdf; do
    [ -e "$more" ] || continue
    sed -i 's/^Combine Documents=[^\r]*/Combine Documents=1/' "$ini"
    pdf=$(print_job "$name" "$more") || pdf=""
    sed -i 's/^Combine Documents=[^\r]*/Combine Documents=0/' "$ini"
    [ -n "$pdf" ] || break
  done
  if [ -z "$pdf" ]; then
    printf '%-16s %-11s %s\n' "$name" print "FAILED: no PDF of the combined jobs"
    status=1
    continue
  fi
  # The words the job has: a PDF job's own (the printed PDF must have every one), else those of
  # the PDF printed.
  if [ "${job##*.}" = pdf ]; then
    for part in "$job" "$jobs/$name"-[0-9].pdf; do
      [ -e "$part" ] && pdftotext "$part" -
    done >"$work/words-before.txt"
  else
    pdftotext "$pdf" "$work/words-before.txt"
  fi
  render "$pdf" "$work/before"
  for step in "stamp:stamp ENTWURF:220 270 390 430:150" "number:number:285 30 325 55:4" \
    "stationery:stationery impose:6 120 20 680:40"; do
    IFS=: read -r tool arguments box least <<<"$step"
    # shellcheck disable=SC2086
    said=$("$cli" $arguments 2>&1)
    code=$?
    render "$pdf" "$work/after"
    read -r shown total < <(painted_pages "$pdf" "$work/before" "$work/after" "$box" "$least")
    verdict=ok
    if [ "$name" = opaque-pages ] && [ "$tool" = stationery ]; then
      # Stationery lies under the page's content, which paints these pages white.
      if [ "$code" -eq 0 ] && [ "$shown" -eq 0 ]; then
        verdict="ok, hidden under pages painted white"
      else
        verdict="UNEXPECTED (stationery lies under the page)"
        status=1
      fi
    else
      [ "$code" -eq 0 ] && [ "$shown" -eq "$total" ] && [ "$total" -gt 0 ] || { verdict=MISSING; status=1; }
    fi
    # Every word the job had is still there (a tool adds words, it loses none).
    pdftotext "$pdf" "$work/words-after.txt"
    lost=$(python3 -c '
import collections, sys
before, after = (collections.Counter(open(f, errors="replace").read().split()) for f in sys.argv[1:3])
print(" ".join(sorted((before - after).elements())[:5]))' "$work/words-before.txt" "$work/words-after.txt")
    [ -z "$lost" ] || { verdict="$verdict, WORDS LOST: $lost"; status=1; }
    printf '%-16s %-11s %s/%s %s\n' "$name" "$tool" "$shown" "$total" "$verdict$([ "$code" -ne 0 ] && echo " (inkrest-cli: ${said//$'\n'/ })")"
    rm -rf "$work/before" && mv "$work/after" "$work/before"
  done
done

# A job with an instruction that only the printer model its driver was made for knows.
cat >"$jobs/device-only.ps" <<'PS'
%!PS-Adobe-3.0
%%Pages: 1
%%EndComments
%%BeginSetup
1 debuglevel
%%EndSetup
%%Page: 1 1
/Helvetica findfont 12 scalefont setfont 72 700 moveto (Form) show showpage
%%EOF
PS
if print_job device-only "$jobs/device-only.ps" >/dev/null || [ -e "$install/prinzo/output/device-only.pdf" ]; then
  printf '%-16s %-11s %s\n' device-only print "FAILED: a PDF was made"
  status=1
elif reason=$(grep -o 'device-only: no PDF: the job uses "debuglevel"[^(]*' "$install/prinzo/prinzo.log"); then
  printf '%-16s %-11s %s\n' device-only print "ok, no PDF: ${reason#*no PDF: }"
else
  printf '%-16s %-11s %s\n' device-only print "FAILED: no reason in prinzo.log"
  status=1
fi
exit $status
