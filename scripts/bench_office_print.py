# office-print onto the benchmark's PRINZO installation (set up by bench_count_pdfs in
# bench-common.sh), timed until the printer has made every PDF. Imported by the benchmark scripts.
import glob, os, subprocess, sys, time


def print_documents(work, office_print, docs):
    """Returns (seconds until the jobs were handed over, seconds until the last PDF)."""
    done = work + "/done"
    output = work + "/install/prinzo/output/"
    if os.path.exists(done):
        os.remove(done)
    for pdf in glob.glob(output + "*.pdf"):
        os.remove(pdf)
    start = time.perf_counter()
    subprocess.run([office_print, "-P", "PRINZO"] + docs, check=True)
    handed = time.perf_counter() - start
    while not os.path.exists(done) or len(open(done).read().splitlines()) < len(docs):
        time.sleep(0.005)
    elapsed = time.perf_counter() - start
    made = len(glob.glob(output + "*.pdf"))
    if made != len(docs):
        sys.exit("office-print: only %d PDFs were made" % made)
    return handed, elapsed
