// The spooler's queue: the jobs of a spool folder, oldest first, one spooler at a time; the PDF
// jobs among the next ones rendered ahead while the one before them converts.
#include "prinzo/spooler.h"

#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/printer/spool_folder.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace vh::prinzo {

namespace {

// How many PDF jobs of the queue are rendered ahead, one after another, while the jobs before
// them convert.
constexpr size_t kRenderedAhead = 4;

} // namespace

int Spooler::runQueue(const std::string& spoolFolder)
{
    std::string lockPath = printer::queueLockPath(spoolFolder);
    int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        log("cannot open the spool lock " + lockPath + ": " + errnoText(errno));
        return 0;
    }
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) { }
    // With the lock held, a job still marked as printing is one whose spooler died on it (killed
    // or crashed). It is not printed again: the settings it was printed with have changed since,
    // its ProcessPDF would end the wait of whichever job is awaited now, and a job that brings the
    // spooler down would do so on every run.
    printer::removeUnawaitedResults(spoolFolder);
    for (const auto& job : printer::takenJobs(spoolFolder)) {
        log("job " + shellQuote(job.title) + ": not printed: its spooler ended before the PDF was made");
        printer::reportResult(
            job, {printer::JobResult::State::Failed, "its spooler ended before the PDF was made"});
        printer::removeJob(job);
    }
    // The jobs listed so far, oldest first; the first PDF jobs among them are rendered ahead. A
    // job is taken only at its turn: should this spooler die, the later ones are still waiting.
    struct Upcoming {
        printer::SpooledJob job;
        bool pdf = false;
        std::unique_ptr<Rendering> rendering;
    };
    std::deque<Upcoming> upcoming;
    std::shared_future<void> lastStarted;
    auto listAndRenderAhead = [&] {
        for (auto& job : printer::pendingJobs(spoolFolder))
            if (std::none_of(upcoming.begin(), upcoming.end(),
                    [&](const Upcoming& u) { return u.job.ticket == job.ticket; })) {
                bool pdf = printer::isPdfFile(job.document);
                upcoming.push_back({std::move(job), pdf, nullptr});
            }
        // PDF jobs are rendered as PostScript only when the settings need them so.
        const SpoolerSettings settings = loadSettings();
        if (!needsPostScript(settings))
            return;
        size_t ahead = 0;
        for (auto& u : upcoming) {
            if (ahead == kRenderedAhead)
                break;
            if (!u.pdf)
                continue;
            if (!u.rendering) {
                u.rendering = std::make_unique<Rendering>(
                    m_renderer, m_workFolders, u.job.document, transparencyOf(settings), lastStarted);
                lastStarted = u.rendering->finished();
            }
            ++ahead;
        }
    };
    int handled = 0;
    for (;;) {
        listAndRenderAhead();
        if (upcoming.empty())
            break;
        Upcoming next = std::move(upcoming.front());
        upcoming.pop_front();
        // A job that cannot be marked is printed all the same; only a crash would repeat it.
        (void)printer::takeJob(next.job);
        // Waits for the job's rendering to end, however it ended; printJob reads how.
        if (next.rendering)
            (void)next.rendering->postscript();
        // Jobs that came while this one rendered start rendering while it converts.
        listAndRenderAhead();
        JobOutcome outcome = printJob(next.job.title, next.job.document, next.rendering.get());
        next.rendering.reset();
        using State = printer::JobResult::State;
        printer::reportResult(next.job,
            outcome.made
                ? printer::JobResult {State::Made, outcome.pdf}
                : printer::JobResult {outcome.cancelled ? State::Cancelled : State::Failed, outcome.reason});
        printer::removeJob(next.job);
        ++handled;
    }
    ::close(lock);
    return handled;
}

} // namespace vh::prinzo
