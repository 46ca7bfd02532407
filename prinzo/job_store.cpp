// The last job, kept for the tools.
#include "prinzo/job_store.h"

#include "common/prinzo_install.h"
#include "platform/core/files.h"
#include "prinzo/page_setup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vh::prinzo {

namespace {

// temp.ps and temp.pdfjob are the printer's working files, rewritten on every job: no flush.
constexpr WriteOptions kWorkingFile {.durability = Durability::Disposable};

} // namespace

JobStore::JobStore(std::string installFolder, PdfRenderer renderer, WorkFolders workFolders, PrinterLog log)
    : m_installFolder(std::move(installFolder))
    , m_renderer(std::move(renderer))
    , m_workFolders(std::move(workFolders))
    , m_log(std::move(log))
{ }

std::string JobStore::path(std::string_view relative) const
{
    return InstallPath(m_installFolder, relative);
}

// The job is read before the lock is taken, so the lock covers only the write of temp.pdfjob.
// prepare and storeJob take the same lock file. temp.ps is left as it was until prepare renders
// the PDF into it.
Result<void> JobStore::storePdfJob(const std::string& pdf) const
{
    auto bytes = readFile(pdf);
    if (!bytes)
        return makeError("the job cannot be read: " + bytes.error().description);
    HeldLock lock(path(kJobLockFile), O_RDWR | O_CREAT, LOCK_EX);
    std::string jobFile = path(kPdfJobFile);
    if (auto written = writeFileAtomic(jobFile, *bytes, kWorkingFile); !written)
        return makeError("cannot write " + jobFile + ": " + written.error().description);
    return {};
}

// Failures are written to the printer's log as well as returned.
Result<void> JobStore::prepare() const
{
    HeldLock lock(path(kJobLockFile), O_RDWR | O_CREAT, LOCK_EX);
    auto prepared = prepareLocked();
    if (!prepared)
        m_log.write("the last job could not be rendered as PostScript: " + prepared.error().description);
    return prepared;
}

// The caller must already hold the job lock. When temp.pdfjob cannot be stat'ed, for any reason,
// there is no pending PDF job and the call succeeds without doing anything.
Result<void> JobStore::prepareLocked() const
{
    const std::string pdf = path(kPdfJobFile);
    struct stat st { };
    if (::stat(pdf.c_str(), &st) != 0)
        return {};
    // temp.pdfjob goes only once temp.ps holds its job: an interrupted rendering is done again.
    return m_workFolders.run([&](const std::string& work) -> Result<void> {
        std::string ps = work + "job.ps";
        // The job is rendered into the work folder rather than over temp.ps, so that a failed
        // rendering leaves the earlier temp.ps intact.
        auto rendered = m_renderer.renderKeepingText(pdf, ps, work);
        if (!rendered)
            return rendered;
        auto job = readFile(ps);
        if (!job)
            return job.error();
        if (auto written
            = writeFileAtomic(path(kJobFile), withEofLine(withPageSetupFirst(*job)), kWorkingFile);
            !written)
            return written;
        ::unlink(pdf.c_str());
        return {};
    });
}

// Reading the new job and adding its page setup and "%%EOF" line happen before the lock is taken.
Result<void> JobStore::storeJob(Combine combine, const std::string& postscriptFile) const
{
    auto job = readFile(postscriptFile);
    if (!job)
        return makeError("the job cannot be read: " + job.error().description);
    std::string bytes = withEofLine(withPageSetupFirst(*job));
    std::string jobFile = path(kJobFile);
    HeldLock lock(path(kJobLockFile), O_RDWR | O_CREAT, LOCK_EX);
    if (combine == Combine::Yes) {
        // The job is appended to the last one, which must be PostScript by now.
        if (auto prepared = prepareLocked(); !prepared)
            return makeError("the last job could not be rendered as PostScript to combine this one with it: "
                + prepared.error().description);
        auto old = readFile(jobFile);
        // A missing temp.ps counts as empty, so the new job is then stored alone.
        std::string all = old ? std::move(*old) : std::string();
        // The old text is made to end in a line break, so that the new job's first line is not
        // joined to its last line.
        if (!all.empty() && all.back() != '\n' && all.back() != '\r')
            all += '\n';
        bytes = all + bytes;
    }
    if (auto written = writeFileAtomic(jobFile, bytes, kWorkingFile); !written)
        return makeError("cannot write " + jobFile + ": " + written.error().description);
    // This job is the last one now, not a PDF job before it.
    ::unlink(path(kPdfJobFile).c_str());
    return {};
}

// The job is left as it is only when its last non-blank line is exactly "%%EOF". For example,
// "a\n%%EOF\n\n" is kept, "a" becomes "a\n%%EOF\n", "x %%EOF" gets a new line added, and ""
// becomes "%%EOF\n".
std::string withEofLine(std::string job)
{
    size_t end = job.find_last_not_of(" \t\r\n\f");
    size_t lineStart = end == std::string::npos ? 0 : job.find_last_of("\r\n", end);
    lineStart = lineStart == std::string::npos || end == std::string::npos ? 0 : lineStart + 1;
    if (end != std::string::npos && job.compare(lineStart, end + 1 - lineStart, "%%EOF") == 0)
        return job;
    if (!job.empty() && job.back() != '\n' && job.back() != '\r')
        job += '\n';
    job += "%%EOF\n";
    return job;
}

// Returns the text after the line of the last "%%EOF" that starts a line, is not the final one and
// is not followed by "end". Tracing "A\n%%EOF\nB\n%%EOF\n": the search stops before the final
// "%%EOF", finds the one at 2, and returns "B\n%%EOF\n". Text that is all blank, or has no such
// "%%EOF", is returned whole.
std::string_view lastJob(std::string_view jobs)
{
    size_t end = jobs.find_last_not_of(" \t\r\n\f");
    if (end == std::string_view::npos)
        return jobs;
    std::string_view body = jobs.substr(0, end + 1);
    // The "%%EOF" that ends the job before the last one starts a line and is not the final one.
    // One followed by "end" closes a document embedded in a page (Inkrest's stationery), not a job.
    size_t search
        = body.size() >= 5 && body.substr(body.size() - 5) == "%%EOF" ? body.size() - 5 : body.size();
    while (search > 0) {
        // rfind with position search - 1 finds only a match that starts before `search`, so each
        // pass moves strictly backwards and the loop ends.
        size_t at = body.rfind("%%EOF", search - 1);
        if (at == std::string_view::npos)
            break;
        std::string_view after = body.substr(at + 5);
        bool embedded = after.substr(0, 5) == "\r\nend" || after.substr(0, 4) == "\nend";
        if (!embedded && (at == 0 || body[at - 1] == '\n' || body[at - 1] == '\r')) {
            size_t next = jobs.find('\n', at);
            // When that "%%EOF" line has no line break after it, nothing follows it, and the
            // result is empty.
            return next == std::string_view::npos ? std::string_view() : jobs.substr(next + 1);
        }
        search = at;
    }
    return jobs;
}

// Drops every line that begins with "%%EOF" or "%%Page:" and copies all the others unchanged,
// their line breaks included. Inside a job, lastJob would otherwise take an EPS line starting with
// "%%EOF" as the end of a job.
std::string embeddableEps(std::string_view eps)
{
    std::string out;
    while (!eps.empty()) {
        size_t end = eps.find('\n');
        std::string_view line = eps.substr(0, end == std::string_view::npos ? eps.size() : end + 1);
        eps.remove_prefix(line.size());
        if (line.substr(0, 5) == "%%EOF" || line.substr(0, 7) == "%%Page:")
            continue;
        out += line;
    }
    return out;
}

} // namespace vh::prinzo
