#!/usr/bin/env bash
# Time from prinzo-print to the printer's "ProcessPDF" hook, beside a bare gs conversion of the
# same job with the same parameters. Needs the programs built (default build/release) and a
# PostScript job (default: one made here with LibreOffice).
# Usage: scripts/bench-printer.sh [--bin DIR] [--runs N] [JOB.ps]
set -euo pipefail
runs=7
usage_arg="[JOB.ps]"
source "$(dirname "$0")/bench-common.sh"
bench_start "$@"
job=$arg

if [ -z "$job" ]; then
  python3 - "$work/bench.html" <<'PY'
import sys
paras = "".join("<p>Paragraph %d of the benchmark job, with enough words to fill a line or two of text.</p>" % i
                for i in range(120))
open(sys.argv[1], "w").write("<html><body><h1>PRINZO benchmark</h1>%s</body></html>" % paras)
PY
  soffice -env:UserInstallation="file://$work/profile" --headless --convert-to pdf --outdir "$work" \
    "$work/bench.html" >/dev/null 2>&1
  pdftocairo -ps "$work/bench.pdf" "$work/bench.ps"
  job="$work/bench.ps"
fi

bench_prinzo /bin/true
params=$(sed -n 's/^Conversion Parameters=//p' "$ini" | tr -d '\r')
sed -i "s|^Output File=.*|Output File=bench\r|; s|^ProcessPDF=.*|ProcessPDF=touch '$work/done'\r|" "$ini"

python3 - "$bin/prinzo/prinzo-print" "$job" "$work" "$runs" "$params" <<'PY'
import os, shlex, statistics, subprocess, sys, time
printer, job, work, runs, params = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
conv = work + "/install/prinzo/res/convert/"
done = work + "/done"
def printed():
    if os.path.exists(done):
        os.remove(done)
    start = time.perf_counter()
    subprocess.run([printer, "-T", "bench.html", job], check=True)
    # A slow poll: a busy one would take a core from the conversion it waits for.
    while not os.path.exists(done):
        time.sleep(0.002)
    return time.perf_counter() - start
def bare():
    start = time.perf_counter()
    subprocess.run(["gs"] + shlex.split(params) + ["-sOutputFile=" + work + "/bare.pdf", "-f",
                    conv + "gs_init.ps", conv + "gs_pdfwr.ps", job], check=True,
                   env=dict(os.environ, PAPERSIZE=""))
    return time.perf_counter() - start
printed(); bare()  # warm the caches
# Side by side, one of each in turn, so that both meet the same load on a shared machine.
pairs = [(printed(), bare()) for _ in range(runs)]
p = statistics.median(a for a, _ in pairs)
g = statistics.median(b for _, b in pairs)
extra = statistics.median(a - b for a, b in pairs)
limit = 1.2 * g + 0.050
print("job: %d bytes, %d runs of each, in turn (medians; fastest in brackets)" % (os.path.getsize(job), runs))
print("bare gs:                    %7.1f ms  (%.1f)" % (g * 1000, min(b for _, b in pairs) * 1000))
print("prinzo-print to ProcessPDF: %7.1f ms  (%.1f)" % (p * 1000, min(a for a, _ in pairs) * 1000))
print("printer's own time:         %7.1f ms  (median of the differences)" % (extra * 1000))
print("limit 1.2 x gs + 50 ms:     %7.1f ms  -> %s" % (limit * 1000, "within" if p <= limit else "OVER"))
PY
