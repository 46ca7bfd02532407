#!/usr/bin/env bash
# A batch of ten real mixed documents through ferrox-convert, its 1000 ms pause after each
# document cut to 1 ms (so that no work done during a pause counts in its favour), beside office-print of the same documents onto PRINZO until the printer has made
# every PDF. Both run in turn on one session bus with the office engine already running. With
# "long", the ten are documents of the shape real batches have (bench-long-documents.sh), and
# LibreOffice's own one-call conversion of the ten runs in turn beside them.
# Needs the programs built (default build/release).
# Usage: scripts/bench-ferrox.sh [--bin DIR] [--runs N] [long]
set -euo pipefail
runs=5
usage_arg="[long]"
source "$(dirname "$0")/bench-common.sh"
bench_start "$@"
mkdir -p "$work/docs"

if [ "$arg" = long ]; then
  "$root/scripts/bench-long-documents.sh" "$work/docs"
else
  "$root/scripts/bench-documents.sh" "$work/docs"
fi

bench_prinzo "$bin/notifier/belltap"
# office-print's jobs are counted by ProcessPDF. Ferrox puts its own settings in for its batch
# and gives these back after it.
bench_count_pdfs

bench_bus org.varnholt.Office="$bin/office/varnholt-office" org.varnholt.Ferrox="$bin/server/ferrox"

cat >"$work/run.py" <<'PY'
import glob, os, shutil, statistics, subprocess, sys, time
from bench_office_print import print_documents
work, office_print, convert, runs, long_docs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5] == "long"
docs = sorted(glob.glob(work + "/docs/*.*"))
def soffice():
    out = work + "/soffice-out"
    shutil.rmtree(out, ignore_errors=True)
    start = time.perf_counter()
    subprocess.run(["soffice", "-env:UserInstallation=file://" + work + "/soffice-profile", "--headless",
                    "--convert-to", "pdf", "--outdir", out] + docs,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start
def office():
    return print_documents(work, office_print, docs)[1]
def ferrox():
    for pdf in glob.glob(work + "/docs/*.pdf"):
        os.remove(pdf)
    start = time.perf_counter()
    subprocess.run([convert] + docs, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if len(glob.glob(work + "/docs/*.pdf")) != len(docs):
        sys.exit("ferrox-convert: too few PDFs")
    return elapsed - len(docs) * 0.001  # the pause after each document
office(); ferrox()  # start the services and the engine
if long_docs:
    soffice()  # its profile is made once, outside the figures
    triples = [(ferrox(), office(), soffice()) for _ in range(runs)]
else:
    triples = [(ferrox(), office(), 0.0) for _ in range(runs)]
f = statistics.median(a for a, _, _ in triples)
o = statistics.median(b for _, b, _ in triples)
lines = ["%d documents, %d runs of each in turn, warm engine; medians (fastest in brackets)" % (len(docs), runs),
         "office-print to the last PDF:        %6.2f s  (%.2f)" % (o, min(b for _, b, _ in triples)),
         "ferrox-convert without its pauses:   %6.2f s  (%.2f)" % (f, min(a for a, _, _ in triples))]
if long_docs:
    # Each run's figures too: on a shared machine one run's neighbours can slow one side alone.
    lines += ["  run %d: ferrox-convert %.2f s, office-print %.2f s, soffice %.2f s: %.2f and %.2f"
              % (k + 1, a, b, c, a / c, b / c) for k, (a, b, c) in enumerate(triples)]
    s = statistics.median(c for _, _, c in triples)
    lines += ["soffice --convert-to, one call:      %6.2f s  (%.2f)" % (s, min(c for _, _, c in triples)),
              "ferrox-convert / soffice %.2f, office-print / soffice %.2f (goal at most 1.3)" % (f / s, o / s)]
else:
    lines.append("ratio %.2f (goal at most 1.3) -> %s" % (f / o, "within" if f <= 1.3 * o else "OVER"))
open(work + "/result", "w").write("\n".join(lines) + "\n")
PY

# The services inherit the bus's output; a pipe read here would wait for them to end.
FERROX_PAUSE_MS=1 dbus-run-session --config-file="$work/bus.conf" -- python3 "$work/run.py" "$work" \
  "$bin/office/office-print" "$bin/server/ferrox-convert" "$runs" "$arg" >"$work/bus.log" 2>&1 ||
  { cat "$work/bus.log" >&2; exit 1; }
cat "$work/result"
