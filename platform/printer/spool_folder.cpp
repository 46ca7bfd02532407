// The spool folder: job copies and their tickets.
#include "platform/printer/spool_folder.h"

#include "platform/core/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace vh::printer {

namespace {

Result<void> makeFolders(const std::string& folder)
{
    std::string path;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = folder.find('/', pos + 1);
        path = folder.substr(0, pos);
        if (path.empty())
            continue;
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
            return makeError(path + ": " + errnoText(errno), errno, "printer");
    }
    return {};
}

// Nanoseconds since the epoch, zero-padded so that names sort by time, then the process and a
// counter so that two submissions in one clock tick never share a stem.
std::string newStem()
{
    static std::atomic<unsigned> counter {0};
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                  .count();
    char buf[80];
    std::snprintf(buf, sizeof buf, "job-%020lld-%010d-%06u", static_cast<long long>(ns),
        static_cast<int>(::getpid()), counter++ % 1000000u);
    return buf;
}

// Copies without fsync: the ticket, written after the copy, is what makes the job count.
Result<void> copyFile(const std::string& from, const std::string& to)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return makeError(from + ": " + errnoText(errno), errno, "printer");
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        int err = errno;
        ::close(in);
        return makeError(to + ": " + errnoText(err), err, "printer");
    }
    char buf[1 << 16];
    int err = 0;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                err = errno;
                break;
            }
            done += w;
        }
        if (err)
            break;
    }
    ::close(in);
    if (::close(out) != 0 && !err)
        err = errno;
    if (err) {
        ::unlink(to.c_str());
        return makeError(from + ": " + errnoText(err), err, "printer");
    }
    return {};
}

bool endsWith(std::string_view s, std::string_view tail)
{
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

} // namespace

bool isPdfFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char head[5] {};
    ssize_t n;
    while ((n = ::read(fd, head, sizeof head)) < 0 && errno == EINTR) { }
    ::close(fd);
    return n == static_cast<ssize_t>(sizeof head) && std::string_view(head, sizeof head) == "%PDF-";
}

namespace {

// Copies the job in under a new stem and writes its ticket; `beforeTicket` runs with the stem's
// path (the folder and stem, no ending) once the stem is chosen, before anything of the job is
// written. The ticket's path.
Result<std::string> spoolUnderNewStem(const std::string& folder, std::string_view title,
    const std::string& document, const std::function<Result<void>(const std::string&)>& beforeTicket)
{
    struct stat st { };
    if (::stat(document.c_str(), &st) != 0)
        return makeError(document + ": " + errnoText(errno), errno, "printer");
    if (S_ISDIR(st.st_mode))
        return makeError(document + ": is a folder", EISDIR, "printer");
    if (auto made = makeFolders(folder); !made)
        return made.error();
    std::string base = folder;
    if (base.back() != '/')
        base += '/';
    base += newStem();
    if (beforeTicket)
        if (auto ready = beforeTicket(base); !ready)
            return ready.error();
    std::string copy = base + (isPdfFile(document) ? ".pdf" : ".ps");
    std::string ticket = base + ".job";
    if (auto copied = copyFile(document, copy); !copied)
        return copied.error();
    // The ticket appears whole or not at all, so the spooler never sees half of one; no flush, as
    // for the copy: submitting must stay cheap.
    if (auto written = writeFileAtomic(ticket, title, {.mode = 0600, .durability = Durability::Disposable});
        !written) {
        ::unlink(copy.c_str());
        return written.error();
    }
    return ticket;
}

} // namespace

Result<std::string> spoolJob(const std::string& folder, std::string_view title, const std::string& document)
{
    return spoolUnderNewStem(folder, title, document, {});
}

namespace {

constexpr std::string_view kTicket = ".job", kTakenTicket = ".printing";

// `folder` with a slash at its end.
std::string withSlash(const std::string& folder)
{
    return folder.empty() || folder.back() != '/' ? folder + '/' : folder;
}

// The paths in `folder` of the jobs' files that end in `ending`, without it, oldest job first.
std::vector<std::string> jobStems(const std::string& folder, std::string_view ending)
{
    std::vector<std::string> stems;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return stems;
    const std::string base = withSlash(folder);
    while (dirent* e = ::readdir(dir)) {
        std::string_view name(e->d_name);
        if (name.rfind("job-", 0) == 0 && endsWith(name, ending))
            stems.push_back(base + std::string(name.substr(0, name.size() - ending.size())));
    }
    ::closedir(dir);
    std::sort(stems.begin(), stems.end());
    return stems;
}

// The jobs in `folder` whose ticket ends in `ticketEnding`, oldest first.
std::vector<SpooledJob> jobsWithTicket(const std::string& folder, std::string_view ticketEnding)
{
    std::vector<SpooledJob> jobs;
    for (const auto& stem : jobStems(folder, ticketEnding)) {
        std::string pdf = stem + ".pdf";
        SpooledJob job {
            stem + std::string(ticketEnding), ::access(pdf.c_str(), F_OK) == 0 ? pdf : stem + ".ps", {}};
        auto title = readFile(job.ticket);
        if (!title)
            continue; // taken by another spooler in the meantime
        job.title = std::move(*title);
        jobs.push_back(std::move(job));
    }
    return jobs;
}

} // namespace

std::vector<SpooledJob> pendingJobs(const std::string& folder)
{
    return jobsWithTicket(folder, kTicket);
}

Result<void> takeJob(SpooledJob& job)
{
    if (!endsWith(job.ticket, kTicket))
        return makeError(job.ticket + ": not a pending job's ticket", EINVAL, "printer");
    std::string taken = job.ticket.substr(0, job.ticket.size() - kTicket.size()) + std::string(kTakenTicket);
    if (::rename(job.ticket.c_str(), taken.c_str()) != 0)
        return makeError(job.ticket + ": " + errnoText(errno), errno, "printer");
    job.ticket = std::move(taken);
    return {};
}

std::vector<SpooledJob> takenJobs(const std::string& folder)
{
    return jobsWithTicket(folder, kTakenTicket);
}

void removeJob(const SpooledJob& job)
{
    ::unlink(job.ticket.c_str());
    ::unlink(job.document.c_str());
}

std::string queueLockPath(const std::string& folder)
{
    return folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + ".lock";
}

namespace {

// Whether someone else holds a lock on `path` (a shared lock is refused while another process
// holds its exclusive one); false when the file is missing.
bool heldByOther(const std::string& path, int openFlags = 0)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | openFlags);
    if (fd < 0)
        return false;
    int locked;
    while ((locked = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) { }
    const bool held = locked != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Whether a spooler holds the folder's lock. A spooler that comes meanwhile waits the moment
// this one is held. No lock file: no spooler has run here.
bool queueLocked(const std::string& folder)
{
    return heldByOther(queueLockPath(folder));
}

// Whether the submitter waiting on `path` (its wait file) still holds it.
bool submitterWaits(const std::string& path)
{
    return heldByOther(path, O_NOFOLLOW);
}

constexpr std::string_view kWaitEnding = ".wait", kResultEnding = ".result";
constexpr std::string_view kMade = "made", kFailed = "failed", kCancelled = "cancelled";

std::string stemOf(const std::string& ticket)
{
    for (std::string_view ending : {kTicket, kTakenTicket})
        if (endsWith(ticket, ending))
            return ticket.substr(0, ticket.size() - ending.size());
    return ticket;
}

std::optional<JobResult> readResult(const std::string& path)
{
    auto text = readFile(path);
    if (!text)
        return std::nullopt;
    size_t end = text->find('\n');
    std::string_view state = std::string_view(*text).substr(0, end);
    JobResult result;
    result.state = state == kMade ? JobResult::State::Made
        : state == kCancelled     ? JobResult::State::Cancelled
                                  : JobResult::State::Failed;
    result.detail = end == std::string::npos ? std::string() : text->substr(end + 1);
    return result;
}

} // namespace

bool spoolerBusy(const std::string& folder)
{
    return !pendingJobs(folder).empty() || queueLocked(folder);
}

Result<AwaitedJob> spoolAwaitedJob(
    const std::string& folder, std::string_view title, const std::string& document)
{
    AwaitedJob job;
    job.m_folder = folder;
    // The wait file is locked before the ticket exists: a spooler never sees the job unawaited.
    auto ticket = spoolUnderNewStem(folder, title, document, [&](const std::string& stem) -> Result<void> {
        job.m_stem = stem;
        job.m_lock = lockFile(stem + std::string(kWaitEnding), O_RDWR | O_CREAT | O_EXCL, LOCK_EX);
        if (job.m_lock < 0)
            return makeError(stem + std::string(kWaitEnding) + ": " + errnoText(errno), errno, "printer");
        return {};
    });
    if (!ticket)
        return ticket.error();
    job.m_ticket = std::move(*ticket);
    return job;
}

AwaitedJob::AwaitedJob(AwaitedJob&& other) noexcept
    : m_folder(std::move(other.m_folder))
    , m_stem(std::move(other.m_stem))
    , m_ticket(std::move(other.m_ticket))
    , m_lock(std::exchange(other.m_lock, -1))
{ }

AwaitedJob& AwaitedJob::operator=(AwaitedJob&& other) noexcept
{
    if (this != &other) {
        release();
        m_folder = std::move(other.m_folder);
        m_stem = std::move(other.m_stem);
        m_ticket = std::move(other.m_ticket);
        m_lock = std::exchange(other.m_lock, -1);
    }
    return *this;
}

AwaitedJob::~AwaitedJob()
{
    release();
}

void AwaitedJob::release()
{
    if (m_lock < 0)
        return;
    ::unlink((m_stem + std::string(kResultEnding)).c_str());
    ::unlink((m_stem + std::string(kWaitEnding)).c_str());
    ::close(m_lock);
    m_lock = -1;
}

Result<JobResult> AwaitedJob::wait(std::chrono::milliseconds poll, std::chrono::milliseconds grace) const
{
    const std::string result = m_stem + std::string(kResultEnding);
    auto lastSeenAtWork = std::chrono::steady_clock::now();
    for (;;) {
        if (auto found = readResult(result))
            return *found;
        auto now = std::chrono::steady_clock::now();
        if (queueLocked(m_folder))
            lastSeenAtWork = now;
        else if (now - lastSeenAtWork > grace) {
            // The spooler may have written it just before it ended.
            if (auto found = readResult(result))
                return *found;
            bool waiting = ::access((m_stem + std::string(kTicket)).c_str(), F_OK) == 0
                || ::access((m_stem + std::string(kTakenTicket)).c_str(), F_OK) == 0;
            return makeError(waiting ? "the PRINZO spooler ended before it printed the job"
                                     : "the PRINZO spooler handled the job but left no word of how it ended",
                EIO, "printer");
        }
        std::this_thread::sleep_for(poll);
    }
}

void reportResult(const SpooledJob& job, const JobResult& result)
{
    std::string stem = stemOf(job.ticket);
    std::string wait = stem + std::string(kWaitEnding);
    if (!submitterWaits(wait)) {
        ::unlink(wait.c_str()); // nobody waits (any more)
        return;
    }
    std::string_view state = result.state == JobResult::State::Made ? kMade
        : result.state == JobResult::State::Cancelled               ? kCancelled
                                                                    : kFailed;
    // Without a result file the submitter finds the spooler gone and says so: nothing to add here.
    (void)writeFileAtomic(stem + std::string(kResultEnding), std::string(state) + "\n" + result.detail,
        {.mode = 0600, .durability = Durability::Disposable});
}

void removeUnawaitedResults(const std::string& folder)
{
    for (const auto& stem : jobStems(folder, kResultEnding))
        if (!submitterWaits(stem + std::string(kWaitEnding))) {
            ::unlink((stem + std::string(kResultEnding)).c_str());
            ::unlink((stem + std::string(kWaitEnding)).c_str());
        }
}

} // namespace vh::printer
