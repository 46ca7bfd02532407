// temp.ps and temp1.ps on disk; the printer's regeneration script.
#include "utility/pipeline/job_file.h"

#include "common/prinzo_install.h"
#include "platform/core/files.h"
#include "prinzo/spooler.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vh::inkrest {

namespace {

// The object owns one descriptor and closes it once. It cannot be copied, so two owners can never
// close the same number.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    { }
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // The descriptor is set to -1 after closing, so the destructor does not close it again. A
    // second call returns 0.
    int close()
    {
        int r = 0;
        if (m_fd >= 0)
            r = ::close(m_fd);
        m_fd = -1;
        return r;
    }

private:
    int m_fd;
};

// The reader does not own the descriptor; the FileDescriptor in rewriteJobFile does. pread leaves
// the file offset alone, so reads at any offset need no seek.
class FileJobInput : public JobInput {
public:
    FileJobInput(int fd, std::uint64_t size)
        : m_fd(fd)
        , m_size(size)
    { }
    std::uint64_t size() const override { return m_size; }
    Result<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t count) override
    {
        // An interrupted read is retried. A short count is returned as it stands, and 0 at the end
        // of the file.
        for (;;) {
            const ssize_t n = ::pread(m_fd, buffer, count, static_cast<off_t>(offset));
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (errno != EINTR)
                return makeError("cannot read the job: " + errnoText(errno), errno, "RewriteJob");
        }
    }

private:
    int m_fd;
    std::uint64_t m_size;
};

// The writer does not own the descriptor. A partial write is continued from where it stopped.
class FileJobOutput : public JobOutput {
public:
    explicit FileJobOutput(int fd)
        : m_fd(fd)
    { }
    Result<void> write(std::string_view bytes) override
    {
        while (!bytes.empty()) {
            const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            // A write of zero bytes counts as a failure, so the loop cannot spin without making
            // progress.
            if (n <= 0)
                return makeError("cannot write the new job: " + errnoText(errno), errno, "RewriteJob");
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }

private:
    int m_fd;
};

} // namespace

bool IsWindows9x()
{
    return false;
}

// Because IsWindows9x returns false, this yields PageMarker.
PlacementMode toolPlacementMode()
{
    return IsWindows9x() ? PlacementMode::PageSetup : PlacementMode::PageMarker;
}

PlacementMode underPagePlacement()
{
    return PlacementMode::PageSetup;
}

JobRewrite rewriteJobFile(
    const PageContext& context, const JobCopy& copy, const std::function<void()>& beforeCopy)
{
    const std::string jobPath = context.path(prinzo::kJobFile);
    const std::string workPath = context.path(prinzo::kRewrittenJobFile);
    // A document printed as a PDF has its PostScript made now, when a tool first needs it.
    if (!prinzo::prepareJobFile(context.installFolder(), context.launcher)) {
        context.ui.message(kJobOpenFailed);
        return JobRewrite::NotOpened;
    }

    // O_CLOEXEC keeps both descriptors out of any program launched while they are open.
    FileDescriptor job(::open(jobPath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info { };
    // The job must be a regular file; only then is st_size the byte count the copy reads up to.
    if (!job.valid() || ::fstat(job.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        context.ui.message(kJobOpenFailed);
        return JobRewrite::NotOpened;
    }
    FileDescriptor work(
        ::open(workPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 07777));
    if (!work.valid())
        return JobRewrite::NotCreated;
    // This runs only after both files have opened. Callers can therefore tie a wait cursor to it
    // and know that an early failure never showed one.
    if (beforeCopy)
        beforeCopy();

    // The length is fixed here, from fstat. If the file shrinks later, the copy sees a zero-byte
    // read and reports an error.
    FileJobInput input(job.get(), static_cast<std::uint64_t>(info.st_size));
    FileJobOutput output(work.get());
    auto copied = copy(input, output);
    if (copied && !*copied) {
        // Declined: the copy is of no use to anyone.
        work.close();
        ::unlink(workPath.c_str());
        return JobRewrite::CopyFailed;
    }
    // After a read or write error, temp1.ps is closed by the destructor and is not removed here.
    if (!copied)
        return JobRewrite::CopyFailed;
    // No fdatasync: the job is a scratch copy that the printer makes again with every print, and
    // syncing hundreds of megabytes would triple the time of every tool. The rename still means
    // that no crash of ours leaves a partial temp.ps (and ext4 orders a replacing rename after
    // the data).
    if (work.close() != 0)
        return JobRewrite::CopyFailed;
    job.close();
    // On failure, temp1.ps is left in place, holding the complete new job.
    if (::rename(workPath.c_str(), jobPath.c_str()) != 0) {
        context.ui.message(
            "A file error occurred while accessing an unnamed file (" + errnoText(errno) + ").");
        return JobRewrite::NotReplaced;
    }
    return JobRewrite::Done;
}

bool RewriteJob(const PageContext& context, PlacementMode mode, const InsertionSource& source)
{
    // This overload is for callers that do not need to tell the no-page case apart.
    bool noPage = false;
    return RewriteJob(context, mode, source, noPage);
}

bool RewriteJob(const PageContext& context, PlacementMode mode, const InsertionSource& source, bool& noPage)
{
    // The flag is cleared first, so a value left from an earlier call never survives a failed open
    // or a read error.
    noPage = false;
    const JobRewrite result = rewriteJobFile(context, [&](JobInput& in, JobOutput& out) -> Result<bool> {
        auto stats = rewriteJob(in, out, mode, source);
        if (!stats)
            return stats.error();
        // A job in which no page can be found is left as it is: there is nothing to make again.
        noPage = stats->insertions == 0;
        // Zero insertions decline the copy. rewriteJobFile then removes temp1.ps and reports
        // CopyFailed, with noPage set to true.
        return !noPage;
    });
    return result == JobRewrite::Done;
}

Result<void> RegeneratePdf(const PageContext& context, std::string_view folder)
{
    return RunPrinterBatch(context.launcher, context.path(folder), context.path(prinzo::kRegenScript));
}

std::string regenerationFailedMessage(const Error& error)
{
    return "The PDF could not be generated again: " + error.description;
}

Outcome runRewriteTool(const PageContext& context, const RewriteTool& tool)
{
    PageUi& ui = context.ui;
    WaitCursor wait(ui);
    ui.setStatus(tool.workingText);
    if (tool.repaintWorkingText)
        ui.repaintStatus();
    bool noPage = false;
    // Failures other than "no page" show no message here; rewriteJobFile has already shown one
    // where it has one.
    if (!RewriteJob(context, tool.mode, tool.source, noPage)) {
        // The cursor is hidden before any message box is shown, on each failure and success path.
        wait.hide();
        ui.setStatus("");
        if (noPage)
            ui.message(std::string(kNoPageFound));
        return Outcome::Failure;
    }
    ui.setStatus(kGeneratingPdf);
    ui.repaintStatus();
    auto regenerated = RegeneratePdf(context, tool.folder);
    wait.hide();
    ui.setStatus("");
    if (!regenerated) {
        ui.message(regenerationFailedMessage(regenerated.error()));
        return Outcome::Failure;
    }
    ui.message(tool.successMessage);
    return Outcome::Success;
}

} // namespace vh::inkrest
