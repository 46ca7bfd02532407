/*
 * Keeps, under one mutex, the documents a client named ahead (oldest first) and the PDF files a
 * preparing engine makes of them. The preparing engine takes the oldest unbegun document with
 * next, gets a name from fileFor, reports each rendering with made and ends with finished. The
 * client's print meanwhile calls take or has, which wait on the condition variable until the
 * wanted sheet's file appears, the document finishes, or the time runs out. A document leaves the
 * list when add evicts it, when it is found changed or given up after a time-out, when its last
 * file is taken after it finished, or on clear; its remaining files are unlinked then.
 */
#include "office/prepared_prints.h"

#include <algorithm>
#include <unistd.h>

namespace vh::office {

namespace {

// Documents named ahead that are kept: the one printing now, and two after it, so that a long
// document's printer time is used for the two after it.
constexpr std::size_t kKept = 3;

} // namespace

PreparedPrints::PreparedPrints(std::string folder)
    : m_folder(std::move(folder))
{ }

PreparedPrints::~PreparedPrints()
{
    clear();
}

// At most one entry matches, because add refuses a second entry with the same kind and path.
std::vector<PreparedPrints::Document>::iterator PreparedPrints::find(
    DocumentKind kind, const std::string& path)
{
    return std::find_if(m_documents.begin(), m_documents.end(),
        [&](const Document& d) { return d.request.kind == kind && d.request.path == path; });
}

// Serials are unique: m_serial only ever grows.
std::vector<PreparedPrints::Document>::iterator PreparedPrints::find(long serial)
{
    return std::find_if(m_documents.begin(), m_documents.end(),
        [&](const Document& d) { return d.request.serial == serial; });
}

// Removes the files but leaves the entry in the list; each caller erases it afterwards. Called
// with m_mutex already held.
void PreparedPrints::drop(Document& document)
{
    for (const Made& made : document.made)
        ::unlink(made.file.c_str());
    document.made.clear();
}

bool PreparedPrints::add(DocumentKind kind, const std::string& path)
{
    std::lock_guard lock(m_mutex);
    // A duplicate changes nothing, even when the existing entry is already done.
    if (find(kind, path) != m_documents.end())
        return false;
    // With three entries held, a fourth evicts the oldest, even one in work; that engine's later
    // made call then finds no serial and unlinks its file.
    while (m_documents.size() >= kKept) {
        drop(m_documents.front());
        m_documents.erase(m_documents.begin());
    }
    Document document;
    // The serial comes from the counter fileFor also advances, so serials rise but are not
    // consecutive.
    document.request = {.serial = ++m_serial, .kind = kind, .path = path};
    m_documents.push_back(std::move(document));
    // Wakes waiters too, since an eviction above may have removed the document they wait for.
    m_changed.notify_all();
    return true;
}

bool PreparedPrints::waiting()
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_documents.begin(), m_documents.end(), [](const Document& d) { return !d.begun; });
}

// Marked begun under the lock, so two preparing threads never receive the same document.
std::optional<PreparedPrints::Request> PreparedPrints::next()
{
    std::lock_guard lock(m_mutex);
    for (Document& document : m_documents)
        if (!document.begun) {
            document.begun = true;
            return document.request;
        }
    return std::nullopt;
}

// Built from the process id, the document's serial and a fresh counter value; for example pid
// 4711, serial 2 and counter 5 give "ahead-4711-2-6.pdf".
std::string PreparedPrints::fileFor(const Request& request)
{
    std::lock_guard lock(m_mutex);
    return m_folder + "/ahead-" + std::to_string(::getpid()) + "-" + std::to_string(request.serial) + "-"
        + std::to_string(++m_serial) + ".pdf";
}

void PreparedPrints::made(
    const Request& request, const FileStamp& stamp, std::optional<long> sheet, const std::string& file)
{
    std::lock_guard lock(m_mutex);
    auto it = find(request.serial);
    // The document was evicted, cleared or given up meanwhile, so the new file has no owner and
    // goes.
    if (it == m_documents.end()) {
        ::unlink(file.c_str());
        return;
    }
    it->made.push_back({stamp, sheet, file});
    m_changed.notify_all();
}

void PreparedPrints::finished(const Request& request)
{
    std::lock_guard lock(m_mutex);
    auto it = find(request.serial);
    if (it != m_documents.end()) {
        it->done = true;
        // With nothing made, the entry goes at once so a waiter finds its serial gone; with files
        // left, it stays until the last one is taken.
        if (it->made.empty())
            m_documents.erase(it);
    }
    // Notifies even when the entry was not found, so no waiter sleeps on until its deadline.
    m_changed.notify_all();
}

std::optional<std::string> PreparedPrints::take(DocumentKind kind, const std::string& path,
    const FileStamp& stamp, std::optional<long> sheet, std::chrono::milliseconds limit)
{
    return wait(kind, path, stamp, sheet, limit, false);
}

bool PreparedPrints::has(DocumentKind kind, const std::string& path, const FileStamp& stamp,
    std::optional<long> sheet, std::chrono::milliseconds limit)
{
    return wait(kind, path, stamp, sheet, limit, true).has_value();
}

std::optional<std::string> PreparedPrints::wait(DocumentKind kind, const std::string& path,
    const FileStamp& stamp, std::optional<long> sheet, std::chrono::milliseconds limit, bool keep)
{
    // The deadline is fixed before taking the lock, so time spent waiting for the mutex counts
    // against the limit.
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(m_mutex);
    auto it = find(kind, path);
    if (it == m_documents.end())
        return std::nullopt;
    // Not yet begun: the preparing engine has not started it, so it is dropped and the caller
    // renders it itself.
    if (!it->begun) {
        m_documents.erase(it);
        return std::nullopt;
    }
    // Kept by serial because the lock is released in wait_until and other threads may erase or add
    // entries, invalidating the iterator; each round looks it up again.
    const long serial = it->request.serial;
    bool timedOut = false;
    while (true) {
        it = find(serial);
        if (it == m_documents.end())
            return std::nullopt;
        auto made
            = std::find_if(it->made.begin(), it->made.end(), [&](const Made& m) { return m.sheet == sheet; });
        if (made != it->made.end()) {
            if (made->stamp != stamp) {
                // The file has changed since it was rendered: nothing made of it is of use.
                drop(*it);
                m_documents.erase(it);
                return std::nullopt;
            }
            if (keep)
                return made->file;
            // The file is moved out and now belongs to the caller; the entry goes once it is done
            // and holds no more files.
            std::string file = std::move(made->file);
            it->made.erase(made);
            if (it->done && it->made.empty())
                m_documents.erase(it);
            return file;
        }
        // Finished without a rendering for this sheet: none will come.
        if (it->done)
            return std::nullopt;
        // The time-out is acted on only after one more look, so a file made just at the deadline
        // is still used.
        if (timedOut) {
            // The caller renders it itself; what the other engine still makes of it goes.
            drop(*it);
            m_documents.erase(it);
            return std::nullopt;
        }
        // Counted only while actually asleep, for printsWaiting.
        ++m_printsWaiting;
        timedOut = m_changed.wait_until(lock, deadline) == std::cv_status::timeout;
        --m_printsWaiting;
    }
}

int PreparedPrints::printsWaiting()
{
    std::lock_guard lock(m_mutex);
    return m_printsWaiting;
}

void PreparedPrints::clear()
{
    std::lock_guard lock(m_mutex);
    for (Document& document : m_documents)
        drop(document);
    m_documents.clear();
    // Wakes every waiter, which then finds its serial gone and returns nullopt.
    m_changed.notify_all();
}

} // namespace vh::office
