#!/usr/bin/env bash
# A long batch: 100 mixed documents (the ten of bench-documents.sh nine times over, and ten that
# fail: corrupt Word files and empty CSV files) through one ferrox-convert run. Checks that every
# good document became a PDF and no failing one did, that the printer's settings file is back
# byte for byte with "Lock" = "FALSE", and that once the office service's idle time has passed
# no LibreOffice process and no temporary folder is left. Records the resident memory of ferrox,
# varnholt-office and the office engine after document 10 and after document 100.
# Needs the programs built (default build/release).
# Usage: scripts/bench-ferrox-long.sh [--bin DIR] [PAUSE_MS]   (the pause after each document,
# 1000 as designed unless given)
set -euo pipefail
usage_arg="[PAUSE_MS]"
source "$(dirname "$0")/bench-common.sh"
bench_start "$@"
pause=${arg:-1000}
mkdir -p "$work/docs" "$work/ten" "$work/tmp"

"$root/scripts/bench-documents.sh" "$work/ten"
python3 - "$work/ten" "$work/docs" <<'PY'
import os, random, shutil, sys
ten, docs = sys.argv[1], sys.argv[2]
sources = sorted(os.listdir(ten))
random.seed(15)
n = 0
for copy in range(9):
    for name in sources:
        n += 1
        shutil.copy(os.path.join(ten, name), os.path.join(docs, "%03d-%s" % (n, name)))
for k in range(5):
    # Failing documents spread over the batch: a Word file that is no document, an empty CSV.
    with open(os.path.join(docs, "%03d-corrupt.doc" % (12 + 20 * k)), "wb") as f:
        f.write(b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(random.getrandbits(8) for _ in range(4096)))
    open(os.path.join(docs, "%03d-empty.csv" % (17 + 20 * k)), "w").close()
PY
[ "$(ls "$work/docs" | wc -l)" -eq 100 ] || { echo "bench-ferrox-long: not 100 documents" >&2; exit 1; }

bench_prinzo "$bin/notifier/belltap"
cp "$ini" "$work/ini.before"

bench_bus org.varnholt.Office="$bin/office/varnholt-office" org.varnholt.Ferrox="$bin/server/ferrox"
# Everything the services make in temporary folders lands in $work/tmp; the office service ends
# its engines after 5 s of idleness and itself 5 s later, instead of a minute each.
export TMPDIR="$work/tmp" FERROX_PAUSE_MS="$pause" VARNHOLT_OFFICE_IDLE_MS=5000 VARNHOLT_OFFICE_EXIT_MS=5000

cat >"$work/run.py" <<'PY'
import glob, os, subprocess, sys, time
work, convert = sys.argv[1], sys.argv[2]
docs = sorted(glob.glob(work + "/docs/*"))
registry = ("VARNHOLT_REGISTRY_DIR=" + os.environ["VARNHOLT_REGISTRY_DIR"]).encode()

def ours():
    """Processes of this run (they carry its registry folder in their environment), by name."""
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if registry not in open("/proc/%s/environ" % pid, "rb").read().split(b"\0"):
                continue
            name = open("/proc/%s/comm" % pid).read().strip()
            rss = next(int(l.split()[1]) for l in open("/proc/%s/status" % pid) if l.startswith("VmRSS:"))
            found.setdefault(name, []).append(rss)
        except (OSError, StopIteration):
            pass
    return found

def memory():
    p = ours()
    return {name: sum(p.get(name, [])) for name in ("ferrox", "varnholt-office", "soffice.bin")}

start = time.perf_counter()
run = subprocess.Popen([convert] + docs, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
lines, at = [], {}
for line in run.stdout:
    lines.append(line.decode("utf-8", "replace").rstrip("\n"))
    if len(lines) % 10 == 0:
        at[len(lines)] = memory()
run.wait()
elapsed = time.perf_counter() - start
open(work + "/convert.out", "w").write("\n".join(lines) + "\n")

failures = []
good = [d for d in docs if "corrupt" not in d and "empty" not in d]
bad = [d for d in docs if d not in good]
missing = [d for d in good if not os.path.exists(os.path.splitext(d)[0] + ".pdf")]
made_bad = [d for d in bad if os.path.exists(os.path.splitext(d)[0] + ".pdf")]
if missing:
    failures.append("%d good documents without a PDF: %s" % (len(missing), ", ".join(map(os.path.basename, missing[:5]))))
if made_bad:
    failures.append("failing documents with a PDF: " + ", ".join(map(os.path.basename, made_bad)))
if len(lines) != 100:
    failures.append("%d lines of output for 100 documents" % len(lines))

# The office service's idle time, then its exit delay.
deadline = time.time() + 60
while time.time() < deadline and any(n in ours() for n in ("soffice.bin", "varnholt-office")):
    time.sleep(0.5)
left = sorted(n for n in ours() if n in ("soffice.bin", "oosplash", "varnholt-office"))
if left:
    failures.append("still running after the idle time: " + ", ".join(left))
leftovers = os.listdir(work + "/tmp") + [os.path.basename(p) for p in glob.glob(work + "/install/prinzo/.work-*")]
if leftovers:
    failures.append("temporary folders left: " + ", ".join(leftovers))

out = ["%d documents (%d good, %d failing), pause %s ms, ferrox-convert exit %d, %.1f s"
       % (len(docs), len(good), len(bad), os.environ["FERROX_PAUSE_MS"], run.returncode, elapsed),
       "resident memory (KiB)     after 10   after 100   change"]
for name in ("ferrox", "varnholt-office", "soffice.bin"):
    a, b = at.get(10, {}).get(name, 0), at.get(100, {}).get(name, 0)
    out.append("  %-20s %10d %11d   %+.1f %%" % (name, a, b, 100.0 * (b - a) / a if a else 0.0))
    if name != "soffice.bin" and a and (b - a) > 0.1 * a:
        failures.append("%s grew by more than 10 %%" % name)
for name in ("varnholt-office", "soffice.bin"):
    out.append("  %s every 10 documents: " % name + " ".join("%d" % at.get(n, {}).get(name, 0) for n in range(10, 101, 10)))
out += ["FAIL: " + f for f in failures] or ["every check passed"]
open(work + "/result", "w").write("\n".join(out) + "\n")
PY

# The services inherit the bus's output; a pipe read here would wait for them to end.
dbus-run-session --config-file="$work/bus.conf" -- python3 "$work/run.py" "$work" \
  "$bin/server/ferrox-convert" >"$work/bus.log" 2>&1 || { cat "$work/bus.log" >&2; exit 1; }

cmp -s "$ini" "$work/ini.before" && echo "printer settings: back byte for byte" >>"$work/result" ||
  echo "FAIL: printer settings differ from before the batch" >>"$work/result"
lock=$("$bin/tools/varnreg" query 'HKCU\Software\Varnholt\DLLs\Ferrox' /v Lock 2>&1 || true)
case "$lock" in
  *FALSE*) echo "Lock: FALSE" >>"$work/result" ;;
  *) echo "FAIL: Lock is not FALSE: $lock" >>"$work/result" ;;
esac
cat "$work/result"
! grep -q '^FAIL' "$work/result"
