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
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

Result<std::string> spoolJob(const std::string& folder, std::string_view title, const std::string& document)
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

namespace {

constexpr std::string_view kTicket = ".job", kTakenTicket = ".printing";

// The jobs in `folder` whose ticket ends in `ticketEnding`, oldest first.
std::vector<SpooledJob> jobsWithTicket(const std::string& folder, std::string_view ticketEnding)
{
    std::vector<SpooledJob> jobs;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return jobs;
    std::string base = folder;
    if (base.empty() || base.back() != '/')
        base += '/';
    std::vector<std::string> stems;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name(e->d_name);
        if (name.rfind("job-", 0) == 0 && endsWith(name, ticketEnding))
            stems.emplace_back(name.substr(0, name.size() - ticketEnding.size()));
    }
    ::closedir(dir);
    std::sort(stems.begin(), stems.end());
    for (const auto& stem : stems) {
        std::string pdf = base + stem + ".pdf";
        SpooledJob job {base + stem + std::string(ticketEnding),
            ::access(pdf.c_str(), F_OK) == 0 ? pdf : base + stem + ".ps", {}};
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

bool spoolerBusy(const std::string& folder)
{
    if (!pendingJobs(folder).empty())
        return true;
    // A shared lock is refused while a spooler holds its exclusive one; a spooler that comes
    // meanwhile waits the moment this one is held. No lock file: no spooler has run here.
    int fd = ::open(queueLockPath(folder).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int locked;
    while ((locked = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) { }
    const bool busy = locked != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return busy;
}

} // namespace vh::printer
