#!/usr/bin/env bash
# Dropwell's timings over the real server, office service and PRINZO, on a bus of its own:
#   launch to window shown (server already running), goal under 500 ms
#   click on convert to the PDF on disk for a 3-page .doc, engine warm, goal under 1 s
#   the first conversion when the user drops the document 5 s after the window opened (the
#   window warms the engine when it opens), goal: as fast as a warm one
# Needs the programs built (default build/release). Usage: scripts/bench-dropwell.sh [--bin DIR] [--runs N]
set -euo pipefail
runs=5
source "$(dirname "$0")/bench-common.sh"
bench_start "$@"
mkdir -p "$work/docs" "$work/program"

# A 3-page Word document.
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
pages = "".join('<p style="page-break-before: always">Page %d of the report. %s</p>' % (k, "Words on the page. " * 80)
                for k in range(1, 4))
open(work + "/report.html", "w").write("<html><body>%s</body></html>" % pages.replace(' style="page-break-before: always"', "", 1))
PY
HOME="$work" soffice -env:UserInstallation="file://$work/lo" --headless --convert-to doc:"MS Word 97" \
  --outdir "$work/docs" "$work/report.html" >/dev/null 2>&1
cp -r "$bin/share/dropwell/." "$work/program/"

bench_prinzo "$bin/notifier/belltap"
bench_bus org.varnholt.Office="$bin/office/varnholt-office" org.varnholt.Ferrox="$bin/server/ferrox"

cat >"$work/run.py" <<'PY'
import os, statistics, subprocess, sys, time
work, bindir, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
doc = work + "/docs/report.doc"
bench = [bindir + "/frontend/dropwell-bench"]
env = dict(os.environ, QT_QPA_PLATFORM="offscreen")

def pages():
    out = subprocess.run(["pdfinfo", work + "/docs/report.pdf"], capture_output=True, text=True).stdout
    return [l.split()[-1] for l in out.splitlines() if l.startswith("Pages:")]

# The first conversion 5 s after the window opened, with the office engine not yet started.
first = int(subprocess.run(bench + ["first", work + "/program", doc, "5000"], env=env, check=True,
                           capture_output=True, text=True).stdout.split()[0])
warm = [int(t) for t in subprocess.run(bench + ["warm", work + "/program", doc, str(runs)], env=env, check=True,
                                       capture_output=True, text=True).stdout.split()]
launch = []
for _ in range(runs):
    marker = work + "/shown"
    start = time.time()
    subprocess.run([bindir + "/frontend/dropwell"], env=dict(env, DROPWELL_SHOWN_FILE=marker), check=True)
    launch.append(int(open(marker).read()) - start * 1000)
    os.remove(marker)
lines = ["Dropwell, %d runs, medians (fastest in brackets)" % runs,
         "launch to window shown, server running:     %5.0f ms  (%.0f)  goal < 500 ms" % (statistics.median(launch), min(launch)),
         "convert click to PDF on disk, engine warm:  %5.0f ms  (%.0f)  goal < 1000 ms" % (statistics.median(warm), min(warm)),
         "first conversion, dropped 5 s after opening: %4.0f ms          goal: as a warm one" % first,
         "PDF pages: %s" % " ".join(pages())]
open(work + "/result", "w").write("\n".join(lines) + "\n")
PY

dbus-run-session --config-file="$work/bus.conf" -- python3 "$work/run.py" "$work" "$bin" "$runs" \
  >"$work/bus.log" 2>&1 || { cat "$work/bus.log" >&2; exit 1; }
cat "$work/result"
