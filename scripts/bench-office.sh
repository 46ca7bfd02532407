#!/usr/bin/env bash
# Ten real mixed documents (.doc, .xls, .ppt, .rtf, .htm) made into PDFs, side by side in one run:
#   soffice-each   soffice --headless --convert-to pdf, once per document
#   soffice-all    one soffice --convert-to pdf call with all ten
#   office-cold    office-print onto PRINZO on a new session bus (no service, no engine running),
#                  until the printer has made all ten PDFs
#   office-warm    the same with the service and its engine already running
# With "long", the ten are documents of the shape real batches have (bench-long-documents.sh:
# long Word documents, a 23-slide deck, a workbook of about 350 pages) and each document is also
# timed alone, soffice --convert-to against office-print with the service warm.
# Needs the programs built (default build/release).
# Usage: scripts/bench-office.sh [--bin DIR] [--runs N] [long]
set -euo pipefail
runs=3
usage_arg="[long]"
source "$(dirname "$0")/bench-common.sh"
bench_start "$@"
mkdir -p "$work/docs"

if [ "$arg" = long ]; then
  "$root/scripts/bench-long-documents.sh" "$work/docs"
else
  "$root/scripts/bench-documents.sh" "$work/docs"
fi

bench_prinzo /bin/true
bench_count_pdfs

bench_bus org.varnholt.Office="$bin/office/varnholt-office"

# One office-print run onto PRINZO, timed until ProcessPDF has run once per document.
# Writes "<seconds to hand over> <seconds to the last PDF>" to $work/office-result.
cat >"$work/office.py" <<'PY'
import glob, sys
from bench_office_print import print_documents
work, office_print, mode = sys.argv[1], sys.argv[2], sys.argv[3]
docs = sorted(glob.glob(work + "/docs/*.*"))
if mode == "warm":
    print_documents(work, office_print, docs)
if mode == "alone":
    print_documents(work, office_print, docs[-1:])  # the engine starts outside the figures
    # Each document on its own, the service warm: one line of seconds per document.
    times = [print_documents(work, office_print, [d])[1] for d in docs]
    open(work + "/office-result", "w").write(" ".join("%f" % t for t in times))
else:
    open(work + "/office-result", "w").write("%f %f" % print_documents(work, office_print, docs))
PY

python3 - "$work" "$bin/office/office-print" "$runs" "$arg" <<'PY'
import glob, os, shutil, statistics, subprocess, sys, time
work, office_print, runs, long_docs = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "long"
docs = sorted(glob.glob(work + "/docs/*.*"))
profile = "-env:UserInstallation=file://" + work + "/soffice-profile"
def soffice(files):
    out = work + "/soffice-out"
    shutil.rmtree(out, ignore_errors=True)
    start = time.perf_counter()
    subprocess.run(["soffice", profile, "--headless", "--convert-to", "pdf", "--outdir", out] + files,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if len(glob.glob(out + "/*.pdf")) != len(files):
        sys.exit("soffice made too few PDFs")
    return elapsed
def each():
    return sum(soffice([d]) for d in docs)
def office(mode):
    # The service and its engines inherit the bus's output: a pipe here would wait for them.
    subprocess.run(["dbus-run-session", "--config-file=" + work + "/bus.conf", "--", "python3",
                    work + "/office.py", work, office_print, mode],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    out = open(work + "/office-result").read().split()
    if mode == "alone":
        return [float(t) for t in out]
    return float(out[0]), float(out[1])
soffice(docs[:1])  # the soffice profile is made once, outside the figures
rows = {"soffice-each": [], "soffice-all": [], "office-cold": [], "office-warm": []}
handed = {"office-cold": [], "office-warm": []}
for _ in range(runs):
    rows["soffice-each"].append(each())
    rows["soffice-all"].append(soffice(docs))
    for mode in ("cold", "warm"):
        h, t = office(mode)
        handed["office-" + mode].append(h)
        rows["office-" + mode].append(t)
    # Each run's figures as they come, so that a long run that is cut short still tells something.
    print("run %d: %s" % (len(rows["soffice-all"]), "  ".join("%s %.2f" % (k, v[-1]) for k, v in rows.items())),
          file=sys.stderr, flush=True)
med = {k: statistics.median(v) for k, v in rows.items()}
print("%d documents: %s" % (len(docs), " ".join(os.path.basename(d) for d in docs)))
print("%d runs of each, in turn; medians (fastest in brackets)" % runs)
for k, v in rows.items():
    extra = ""
    if k in handed:
        extra = "   jobs handed over after %.2f s" % statistics.median(handed[k])
    print("%-13s %7.2f s  (%.2f)%s" % (k, med[k], min(v), extra))
if long_docs:
    alone_soffice = [statistics.median(soffice([d]) for _ in range(runs)) for d in docs]
    alone_office = [statistics.median(x) for x in zip(*[office("alone") for _ in range(runs)])]
    print("each alone (medians): document, soffice --convert-to, office-print warm, ratio")
    worst = 0
    for d, s, o in zip(docs, alone_soffice, alone_office):
        worst = max(worst, o / s)
        print("  %-16s %6.2f s %6.2f s  %.2fx" % (os.path.basename(d), s, o, o / s))
    ten_limit = 1.3 * med["soffice-all"]
    print("goal: the ten warm within 1.3 x soffice-all = %.2f s -> %s" % (ten_limit, "within" if med["office-warm"] <= ten_limit else "OVER"))
    print("goal: no document alone over 1.5 x soffice -> worst %.2fx, %s" % (worst, "within" if worst <= 1.5 else "OVER"))
    sys.exit(0)
cold_limit = 0.3 * med["soffice-each"]
warm_limit = 1.2 * med["soffice-all"]
print("cold goal 0.3 x soffice-each = %.2f s -> %s" % (cold_limit, "within" if med["office-cold"] <= cold_limit else "OVER"))
print("warm goal 1.2 x soffice-all  = %.2f s -> %s" % (warm_limit, "within" if med["office-warm"] <= warm_limit else "OVER"))
PY
