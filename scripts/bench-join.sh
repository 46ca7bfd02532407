#!/usr/bin/env bash
# Times the joining of the PostScript that pdftocairo makes of the two halves of a long workbook
# (350 pages), against one pdftocairo run over the whole range and two runs side by side.
# Usage: scripts/bench-join.sh [--bin DIR]      (DIR: a build with VH_BENCHMARKS=ON, default build/release)
set -euo pipefail
source "$(dirname "$0")/bench-common.sh"
bench_start "$@"
src="$work/src" dir="$work/docs"
mkdir -p "$src" "$dir"

python3 - "$src/book.csv" <<'PY'
import random, sys
random.seed(1)
with open(sys.argv[1], "w") as out:
    for r in range(19000):
        out.write(",".join("%d.%02d" % (random.randint(0, 999), random.randint(0, 99)) for _ in range(5)))
        out.write(",Row %d (text) with /f-0-0 1 Tf \\ item %d\n" % (r, random.randint(0, 999)))
PY
bench_lo 'xls:MS Excel 97' "$src/book.csv"
bench_lo pdf "$dir/book.xls"
pdf="$dir/book.pdf"
pages=$(pdfinfo "$pdf" | sed -n 's/^Pages: *//p')
[ "$pages" -ge 350 ] || { echo "bench-join: the workbook has only $pages pages" >&2; exit 1; }

milliseconds() { local start=$(date +%s%N); "$@"; echo $((($(date +%s%N) - start) / 1000000)); }
whole=$(milliseconds pdftocairo -ps -f 1 -l 350 "$pdf" "$work/whole.ps")
halves=$(milliseconds bash -c "pdftocairo -ps -f 1 -l 175 '$pdf' '$work/1.ps' & pdftocairo -ps -f 176 -l 350 '$pdf' '$work/2.ps' & wait")
echo "pdftocairo, 350 pages in one run: ${whole} ms; two halves side by side: ${halves} ms"
ls -l "$work/whole.ps" "$work/1.ps" "$work/2.ps" | awk '{ print $5, $NF }'
VH_JOIN_PARTS="$work/1.ps:$work/2.ps" "$bin/prinzo/prinzo_join_bench"
