// The hand-off between the printer layer and a spooler: a job waits in the spool folder as two
// files with one stem, "<stem>.ps" or "<stem>.pdf" (the document, PostScript or PDF, written
// first) and "<stem>.job" (the ticket:
// the job's title as bytes, written last, atomically). A ticket therefore always names a complete
// job. Stems sort in the order of submission, so the spooler takes jobs first come, first served.
// While a job prints, its ticket is "<stem>.printing".
#pragma once

#include "platform/core/result.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace vh::printer {

struct SpooledJob {
    std::string ticket; // absolute path of "<stem>.job"
    std::string document; // absolute path of "<stem>.ps" or "<stem>.pdf"
    std::string title; // the ticket's content
};

// Puts a copy of `document` into `folder` (created as needed) and returns its ticket path. A file
// that starts with "%PDF-" is kept as a PDF, anything else as PostScript.
Result<std::string> spoolJob(const std::string& folder, std::string_view title, const std::string& document);

// Whether the file starts as a PDF does ("%PDF-"); false when it cannot be read.
bool isPdfFile(const std::string& path);

// The complete jobs in `folder`, oldest first. A missing folder holds none.
std::vector<SpooledJob> pendingJobs(const std::string& folder);

// Marks `job` as being printed: its ticket becomes "<stem>.printing" (and `job.ticket` names it),
// so that it is no longer pending. A spooler that ends while printing leaves the job so marked.
Result<void> takeJob(SpooledJob& job);

// The jobs taken and never finished, oldest first. Only whoever alone takes jobs from `folder`
// (the holder of the spooler's lock) may read these as jobs of a spooler that died.
std::vector<SpooledJob> takenJobs(const std::string& folder);

// Takes a job out of the folder once it has been handled (ticket and document).
void removeJob(const SpooledJob& job);

// The lock a spooler holds on `folder` while it takes and prints the folder's jobs.
std::string queueLockPath(const std::string& folder);

// Whether the folder's printer still has work: a job waiting, or a spooler holding the queue
// lock (printing, or about to end after its last job).
bool spoolerBusy(const std::string& folder);

// How a job ended, for a submitter that waits for it.
struct JobResult {
    enum class State { Made, Failed, Cancelled } state = State::Failed;
    std::string detail; // the PDF's path when made, else why not
};

// A job whose submitter waits for its result (the print system's backend, which reports it). While
// it waits it holds "<stem>.wait" locked; the spooler, once it has handled the job, writes
// "<stem>.result" only while that lock is held, so that a job nobody waits for leaves nothing
// behind. Destroying it gives the wait up and removes both files.
class AwaitedJob {
public:
    AwaitedJob() = default;
    AwaitedJob(AwaitedJob&& other) noexcept;
    AwaitedJob& operator=(AwaitedJob&& other) noexcept;
    ~AwaitedJob();

    const std::string& ticket() const { return m_ticket; }
    // Waits until the spooler has handled the job (`poll` between looks). Fails when no spooler
    // has held the folder's lock for `grace` without the job being handled (the spooler ended or
    // never came), or when the job was handled without a result.
    Result<JobResult> wait(std::chrono::milliseconds poll, std::chrono::milliseconds grace) const;

private:
    friend Result<AwaitedJob> spoolAwaitedJob(const std::string&, std::string_view, const std::string&);
    void release();
    std::string m_folder, m_stem; // the stem as a path without its ending
    std::string m_ticket;
    int m_lock = -1;
};

// spoolJob for a submitter that waits for the job's result.
Result<AwaitedJob> spoolAwaitedJob(
    const std::string& folder, std::string_view title, const std::string& document);

// The spooler's side: records how `job` (taken or pending) ended, for a submitter that waits for it.
void reportResult(const SpooledJob& job, const JobResult& result);

// Removes results and wait files that nobody waits for any more (a submitter that ended in the
// meantime). For the holder of the spooler's lock.
void removeUnawaitedResults(const std::string& folder);

} // namespace vh::printer
