#!/usr/bin/env bash
# How close our PDFs come to LibreOffice's own export. The documents are copied into a work folder
# and made into PDFs twice: by one ferrox-convert batch onto PRINZO (its pause after each document
# cut to 1 ms) and by one soffice --convert-to pdf call (a document that ends that call early is
# converted again alone, so that every document LibreOffice converts counts). Both start cold: a
# new engine, a new profile.
# One line per document:
#   pages    ours/LibreOffice's
#   sizes    "=" when every page has the same size and orientation (1 pt apart at most), else the
#            first page that differs and both sizes
#   words    similarity of the pdftotext words, in order (difflib's ratio on the word lists)
#   layout   the same for the words of pdftotext -layout, which reads each line across the page:
#            where words misses and layout does not, only the order pdftotext reads a table's cells
#            or a diagram's boxes in differs (it follows the font boxes each PDF gives)
#   blank    pages with text in LibreOffice's export and none in ours
#   fonts    fonts ours/LibreOffice's (pdffonts), and how many of ours have no text map ("!N")
#   size     our file's size over LibreOffice's
#   time     seconds from the previous PDF of the same run to this one, ours/LibreOffice's
#   result   ok, or the goals missed: pdf (LibreOffice made one, we did not), pages, sizes,
#            words (< 0.98), blank, larger (> 1.5x)
# then the totals. With --keep DIR, the documents and both PDFs of each stay in DIR.
# Needs the programs built (default build/release).
# Usage: scripts/fidelity.sh [--bin DIR] [--keep DIR] DOCUMENT...
set -euo pipefail
keep=""
bench_args=()
docs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bench_args=(--bin "$2"); shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    -*) echo "usage: $0 [--bin DIR] [--keep DIR] DOCUMENT..." >&2; exit 2 ;;
    *) docs+=("$(realpath "$1")"); shift ;;
  esac
done
[ ${#docs[@]} -gt 0 ] || { echo "usage: $0 [--bin DIR] [--keep DIR] DOCUMENT..." >&2; exit 2; }
source "$(dirname "$0")/bench-common.sh"
bench_start "${bench_args[@]}"
mkdir -p "$work/docs" "$work/tmp" "$work/soffice"
# Two documents of the same name but for the type (or from two folders) each keep their own PDF.
declare -A seen=()
for doc in "${docs[@]}"; do
  name=$(basename "$doc")
  [ -n "${seen[${name%.*}]:-}" ] && name="${#seen[@]}-$name"
  seen[${name%.*}]=1
  cp "$doc" "$work/docs/$name"
done

bench_prinzo "$bin/notifier/belltap"
sed -i "s|^Output File=.*|Output File=SAMEASDOCUMENT\r|" "$ini"
bench_bus org.varnholt.Office="$bin/office/varnholt-office" org.varnholt.Ferrox="$bin/server/ferrox"
# soffice waits for LibreOffice's start as long as it takes; so do we here (on a machine busy with
# other work a first start with a new profile can take a minute or more).
export TMPDIR="$work/tmp" VARNHOLT_OFFICE_IDLE_MS=5000 VARNHOLT_OFFICE_EXIT_MS=5000 FERROX_PAUSE_MS=1 \
  VARNHOLT_OFFICE_START_TIMEOUT_MS=600000

python3 - "$work" "$bin/server/ferrox-convert" <<'PY'
import difflib, glob, os, re, subprocess, sys, time
work, convert = sys.argv[1], sys.argv[2]
docs = sorted(glob.glob(work + "/docs/*"))
stem = lambda d: os.path.splitext(os.path.basename(d))[0]
ours = {d: os.path.splitext(d)[0] + ".pdf" for d in docs}
theirs = {d: work + "/soffice/" + stem(d) + ".pdf" for d in docs}

def soffice(files):
    subprocess.run(["soffice", "-env:UserInstallation=file://" + work + "/soffice-profile", "--headless",
                    "--convert-to", "pdf", "--outdir", work + "/soffice"] + files,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=3600)

start = time.perf_counter()
soffice(docs)
soffice_time = time.perf_counter() - start
# soffice stops at a document it crashes on; the documents after it are converted again, each alone.
again = [d for d in docs if not os.path.exists(theirs[d])]
for d in again:
    soffice([d])
soffice_again = time.perf_counter() - start - soffice_time
start = time.perf_counter()
# The services inherit the bus's output: a pipe here would wait for them.
with open(work + "/ferrox.out", "w") as out:
    subprocess.run(["dbus-run-session", "--config-file=" + work + "/bus.conf", "--", convert] + docs,
                   stdout=out, stderr=subprocess.STDOUT)
ferrox_time = time.perf_counter() - start

def gaps(pdfs):
    # Seconds from the previous PDF of the run (by time made) to each one.
    made = sorted((os.path.getmtime(p), p) for p in pdfs if os.path.exists(p))
    result, previous = {}, None
    for when, p in made:
        result[p] = when - previous if previous is not None else None
        previous = when
    return result

def info(pdf):
    out = subprocess.run(["pdfinfo", "-f", "1", "-l", "100000", pdf], capture_output=True, text=True,
                         errors="replace").stdout
    sizes, rotations = {}, {}
    for line in out.splitlines():
        m = re.match(r"Page\s+(\d+) size:\s+([\d.]+) x ([\d.]+)", line)
        if m:
            sizes[int(m.group(1))] = (float(m.group(2)), float(m.group(3)))
        m = re.match(r"Page\s+(\d+) rot:\s+(\d+)", line)
        if m:
            rotations[int(m.group(1))] = int(m.group(2)) % 180
    # The page as a reader shows it: a page turned by 90 degrees shows its width as its height.
    return [(h, w) if rotations.get(n) else (w, h) for n, (w, h) in sorted(sizes.items())]

def page_words(pdf, *options):
    text = subprocess.run(["pdftotext", "-enc", "UTF-8", *options, pdf, "-"], capture_output=True, text=True,
                          errors="replace").stdout
    pages = text.split("\f")
    if pages and not pages[-1].strip():
        pages.pop()
    return [p.split() for p in pages]

def fonts(pdf):
    lines = subprocess.run(["pdffonts", pdf], capture_output=True, text=True, errors="replace").stdout.splitlines()[2:]
    # The "uni" column: whether the font has a text map (ToUnicode).
    return len(lines), sum(1 for l in lines if len(l.split()) >= 5 and l.split()[-3] == "no")

def similarity(a, b):
    if not a and not b:
        return 1.0
    return difflib.SequenceMatcher(None, a, b, autojunk=len(a) + len(b) > 60000).ratio()

ours_gap, theirs_gap = gaps(ours.values()), gaps(theirs.values())
fmt = "%-52s %7s %-24s %6s %6s %5s %9s %6s %11s  %s"
print(fmt % ("document", "pages", "sizes", "words", "layout", "blank", "fonts", "size", "time", "result"))
misses = {k: [] for k in ("pdf", "pages", "sizes", "words", "blank", "larger")}
both = good = with_text = order_only = 0
for d in docs:
    name = os.path.basename(d)
    o, t = os.path.exists(ours[d]), os.path.exists(theirs[d])
    if not (o and t):
        missed = ["pdf"] if t else []
        if t:
            misses["pdf"].append(name)
        print(fmt % (name[:52], "%s/%s" % ("-" if not o else len(info(ours[d])), "-" if not t else len(info(theirs[d]))),
                     "", "", "", "", "", "", "", "no PDF from " + " or ".join(
                         s for s, made in (("ours", o), ("LibreOffice", t)) if not made)))
        continue
    both += 1
    oi, ti = info(ours[d]), info(theirs[d])
    ow, tw = page_words(ours[d]), page_words(theirs[d])
    sizes = "="
    for n, (a, b) in enumerate(zip(oi, ti), 1):
        if abs(a[0] - b[0]) > 1 or abs(a[1] - b[1]) > 1:
            sizes = "p%d %.0fx%.0f/%.0fx%.0f" % (n, a[0], a[1], b[0], b[1])
            break
    all_o = [w for p in ow for w in p]
    all_t = [w for p in tw for w in p]
    sim = similarity(all_o, all_t)
    laid_out = similarity([w for p in page_words(ours[d], "-layout") for w in p],
                          [w for p in page_words(theirs[d], "-layout") for w in p])
    blank = sum(1 for n, p in enumerate(tw) if p and (n >= len(ow) or not ow[n]))
    (fo, fo_nomap), (ft, _) = fonts(ours[d]), fonts(theirs[d])
    ratio = os.path.getsize(ours[d]) / max(1, os.path.getsize(theirs[d]))
    missed = []
    if len(oi) != len(ti):
        missed.append("pages")
    if sizes != "=":
        missed.append("sizes")
    if all_t:
        with_text += 1
        if sim < 0.98:
            missed.append("words")
            order_only += laid_out >= 0.98
    if blank:
        missed.append("blank")
    if ratio > 1.5:
        missed.append("larger")
    for m in missed:
        misses[m].append(name)
    good += not missed
    gap = lambda g, p: "-" if g.get(p) is None else "%.1f" % g[p]
    print(fmt % (name[:52], "%d/%d" % (len(oi), len(ti)), sizes, "%.3f" % sim, "%.3f" % laid_out, blank,
                 "%d/%d%s" % (fo, ft, " !%d" % fo_nomap if fo_nomap else ""), "%.2f" % ratio,
                 "%s/%s" % (gap(ours_gap, ours[d]), gap(theirs_gap, theirs[d])),
                 "ok" if not missed else " ".join(missed)))

made_o = sum(os.path.exists(ours[d]) for d in docs)
made_t = sum(os.path.exists(theirs[d]) for d in docs)
print()
print("%d documents: LibreOffice converted %d, we converted %d, both %d; %d of the %d as good on every count"
      % (len(docs), made_t, made_o, both, good, both))
print("missed: " + ", ".join("%s %d" % (k, len(v)) for k, v in misses.items())
      + " (words: of %d documents with text in LibreOffice's export; %d of the words missed read alike"
         " laid out)" % (with_text, order_only))
print("ferrox-convert %.1f s in one batch; soffice --convert-to %.1f s in one call%s"
      % (ferrox_time, soffice_time,
         ", and %.1f s for %d documents again alone" % (soffice_again, len(again)) if again else ""))
# What ferrox-convert said about the documents it did not convert (not the bus's chatter).
said = [l for l in open(work + "/ferrox.out", errors="replace").read().splitlines()
        if l.startswith("ferrox") and " -> " not in l]
if said:
    print("ferrox-convert said:\n" + "\n".join(said))
PY

if [ -n "$keep" ]; then
  mkdir -p "$keep/ferrox" "$keep/soffice" "$keep/documents"
  cp "$work"/docs/*.pdf "$keep/ferrox/" 2>/dev/null || true
  cp "$work"/soffice/*.pdf "$keep/soffice/" 2>/dev/null || true
  find "$work/docs" -maxdepth 1 -type f ! -name '*.pdf' -exec cp {} "$keep/documents/" \;
fi
