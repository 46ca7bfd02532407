#!/usr/bin/env bash
# Office documents made by other programs (Excel 95 to 2003 on Windows and Mac, PowerPoint, Word,
# Cocoa and generated RTF; Japanese, Chinese, Korean, Mac Roman and Latin-1 code pages; pictures,
# charts, tables, French, Italian and Spanish text; plain text and CSV in Shift-JIS, Big5, EUC-KR
# and Windows-1252; HTML in UTF-8 and EUC-KR), fetched from Debian's package archive (apt-get
# download, unpacked with dpkg-deb, nothing installed), then made into PDFs twice: by one
# ferrox-convert run onto PRINZO and by one soffice --convert-to pdf call.
# Prints for each document whether each side made a PDF, the totals and the times, and keeps the
# PDFs in DIR/ferrox and DIR/soffice when DIR is given.
# With --fetch DIR, only puts the documents into DIR (for scripts/fidelity.sh DIR/*).
# Needs the programs built (default build/release).
# Usage: scripts/real-documents.sh [--bin DIR] [DIR] | --fetch DIR
set -euo pipefail
usage_arg="[DIR]"
fetch=""
if [ "${1:-}" = --fetch ]; then
  [ $# -eq 2 ] || { echo "usage: $0 --fetch DIR" >&2; exit 2; }
  fetch=$(realpath -m "$2")
  set --
fi
source "$(dirname "$0")/bench-common.sh"
bench_start "$@"
keep=$arg
mkdir -p "$work/debs" "$work/x" "$work/docs" "$work/tmp" "$work/soffice"

# package, then the paths of its documents (relative to the package's root).
documents=(
  "libspreadsheet-parseexcel-perl usr/share/doc/libspreadsheet-parseexcel-perl/examples/sample/Excel/"{AuthorK,AuthorK95,FmtTest,Rich,Test1904,Test95,Test95J,Test97,Test97J,oem}.xls
  "r-cran-readxl usr/lib/R/site-library/readxl/extdata/"{datasets,clippy,geometry,deaths,type-me}.xls
  "r-cran-gdata usr/lib/R/site-library/gdata/xls/"{latin-1,wide,ExampleExcelFile,iris}.xls
  "python3-xlrd usr/share/doc/python3-xlrd/examples/namesdemo.xls"
  "scilab-doc usr/share/scilab/modules/spreadsheet/demos/xls/"{Testbig,t1}.xls
  "libdbd-excel-perl usr/share/doc/libdbd-excel-perl/examples/dbdtest.xls"
  "libgdata-tests usr/libexec/installed-tests/libgdata/"{test.xls,test.ppt,test.doc}
  "libsystemc-doc usr/share/doc/libsystemc/examples/tlm/"{at_1_phase/docs/at_1_phase_example,lt/docs/lt_example,lt_dmi/docs/lt_dmi_example}.ppt
  "nyquist usr/share/nyquist/demos/allewis/cmusic_pres.ppt"
  "metastudent usr/lib/python3/dist-packages/metastudentPkg/lib/groupC/Report.doc"
  "sc3-plugins-language usr/share/SuperCollider/Extensions/SC3plugins/"{StkUGens/STKinstructions,LoopBufUGens/help/LoopBuf.help,BhobUGens/help/Gendy5.help}.rtf
  "cxref-doc usr/share/doc/cxref/examples/memory.c.rtf"
  "golang-github-gabriel-vasile-mimetype-dev usr/share/gocode/src/github.com/gabriel-vasile/mimetype/testdata/"{doc.doc,ppt.ppt,xls.xls,html.iso88591.html,html.utf8.html}
  "golang-github-rclone-rclone-dev usr/share/gocode/src/github.com/rclone/rclone/backend/drive/test/files/example2.doc"
  "libgdata-tests usr/libexec/installed-tests/libgdata/test_updated_file.ppt"
  "librtf-writer-perl usr/share/doc/librtf-writer-perl/examples/la_dame.rtf"
  "linuxdoc-tools usr/share/doc/linuxdoc-tools/rtf/guide.rtf"
  "topparser usr/share/doc/topparser/Manual.rtf"
  "lynkeos.app-common usr/share/GNUstep/Lynkeos.app/"{fr.lproj/Changelog,it.lproj/Credits,es.lproj/License}.rtf
  "libcifti-doc usr/share/doc/libcifti-dev/examples/data/ODC_PDDL.rtf"
  "afl++-doc usr/share/doc/afl++-doc/afl/testcases/others/rtf/small_document.rtf"
  "lyx-common usr/share/lyx/examples/sheet3.xls"
  "libdbd-excel-perl usr/share/doc/libdbd-excel-perl/examples/"{testj,thidden,newxl}.xls
  "libsoap-lite-perl usr/share/doc/libsoap-lite-perl/examples/COM/states.xls"
  "libole-storage-lite-perl usr/share/doc/libole-storage-lite-perl/examples/test.xls"
  "libspreadsheet-writeexcel-perl usr/share/doc/libspreadsheet-writeexcel-perl/examples/external_charts/"{Chart1,Chart3}.xls
  "r-cran-dslabs usr/lib/R/site-library/dslabs/extdata/2010_bigfive_regents.xls"
  "pcp-doc usr/share/doc/pcp-doc/html/diskmodel/model.xls"
  "python3-pyutilib usr/lib/python3/dist-packages/pyutilib/excel/tests/test_data.xls"
  "scilab-test usr/share/scilab/modules/spreadsheet/tests/"{nonreg_tests/bug_12246,unit_tests/readxls}.xls
  "libtext-csv-encoded-perl usr/share/doc/libtext-csv-encoded-perl/examples/"{sjis,utf8}.csv
  "golang-golang-x-text-dev usr/share/gocode/src/golang.org/x/text/encoding/testdata/"{rashomon-utf-8,rashomon-shift-jis,sunzi-bingfa-simplified-utf-8,sunzi-bingfa-traditional-big5,unsu-joh-eun-nal-euc-kr,candide-windows-1252}.txt
  "apache2-doc usr/share/doc/apache2-doc/manual/"{ja/index,ko/index,zh-cn/index,ja/content-negotiation,de/install}.html
  "w3m usr/share/doc/w3m/ja/"{MANUAL,STORY}.html
)
declare -A packages=()
for entry in "${documents[@]}"; do packages[${entry%% *}]=1; done
# apt's download user must be able to write into the folder.
chmod 755 "$work"
chmod 777 "$work/debs"
(cd "$work/debs" && apt-get download "${!packages[@]}" >/dev/null)
for deb in "$work"/debs/*.deb; do
  name=$(basename "$deb"); name=${name%%_*}
  dpkg-deb -x "$deb" "$work/x/$name"
done
for entry in "${documents[@]}"; do
  package=${entry%% *}; path=${entry#* }
  [ -f "$work/x/$package/$path" ] || { echo "real-documents: $package has no $path" >&2; exit 1; }
  # The package's name in front and the type in the name too: several packages ship files of the
  # same name, and one ships the same name in three types (their PDFs would take each other's place).
  base=$(basename "$path")
  name="$package-${base%.*}-${base##*.}.${base##*.}"
  # Two of one package with the same name: the folder's name tells them apart.
  [ -e "$work/docs/$name" ] && name="$package-$(basename "$(dirname "$path")")-${base%.*}-${base##*.}.${base##*.}"
  cp -L "$work/x/$package/$path" "$work/docs/$name"
done
if [ -n "$fetch" ]; then
  mkdir -p "$fetch"
  cp "$work"/docs/* "$fetch/"
  echo "${#documents[@]} documents in $fetch"
  exit 0
fi

bench_prinzo "$bin/notifier/belltap"
sed -i "s|^Output File=.*|Output File=SAMEASDOCUMENT\r|" "$ini"
bench_bus org.varnholt.Office="$bin/office/varnholt-office" org.varnholt.Ferrox="$bin/server/ferrox"
export TMPDIR="$work/tmp" VARNHOLT_OFFICE_IDLE_MS=5000 VARNHOLT_OFFICE_EXIT_MS=5000

python3 - "$work" "$bin/server/ferrox-convert" <<'PY'
import glob, os, subprocess, sys, time
work, convert = sys.argv[1], sys.argv[2]
docs = sorted(glob.glob(work + "/docs/*"))
start = time.perf_counter()
subprocess.run(["soffice", "-env:UserInstallation=file://" + work + "/soffice-profile", "--headless",
                "--convert-to", "pdf", "--outdir", work + "/soffice"] + docs,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
soffice_time = time.perf_counter() - start
start = time.perf_counter()
# The services inherit the bus's output: a pipe here would wait for them.
with open(work + "/ferrox.out", "w") as out:
    subprocess.run(["dbus-run-session", "--config-file=" + work + "/bus.conf", "--", convert] + docs,
                   stdout=out, stderr=subprocess.STDOUT)
ferrox_time = time.perf_counter() - start
stem = lambda d: os.path.splitext(os.path.basename(d))[0]
ours = {d: os.path.exists(os.path.splitext(d)[0] + ".pdf") for d in docs}
theirs = {d: os.path.exists(work + "/soffice/" + stem(d) + ".pdf") for d in docs}
print("%-62s %-7s %s" % ("document", "ferrox", "soffice"))
for d in docs:
    print("%-62s %-7s %s" % (os.path.basename(d), "PDF" if ours[d] else "-", "PDF" if theirs[d] else "-"))
print("%d documents: ferrox-convert made %d PDFs in %.1f s (with its pauses), soffice --convert-to %d in %.1f s"
      % (len(docs), sum(ours.values()), ferrox_time, sum(theirs.values()), soffice_time))
print("ferrox-convert said:")
print(open(work + "/ferrox.out").read().rstrip())
PY

if [ -n "$keep" ]; then
  mkdir -p "$keep/ferrox" "$keep/soffice" "$keep/documents"
  cp "$work"/docs/*.pdf "$keep/ferrox/" 2>/dev/null || true
  cp "$work"/soffice/*.pdf "$keep/soffice/" 2>/dev/null || true
  find "$work/docs" -maxdepth 1 -type f ! -name '*.pdf' -exec cp {} "$keep/documents/" \;
fi
