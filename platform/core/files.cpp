// Whole-file helpers over POSIX calls.
#include "platform/core/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vh {

Result<std::string> makeTempFolder(const std::string& prefix)
{
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    // Falls back to /tmp when the library cannot name a temporary folder. mkdtemp replaces the six
    // X characters in place, so pattern becomes the new folder's path; the prefix "job-" gives for
    // example /tmp/job-a1B2c3.
    std::string pattern = ((ec ? std::filesystem::path("/tmp") : base) / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return makeError(pattern + ": " + errnoText(errno), errno);
    return pattern;
}

int lockFile(const std::string& path, int openFlags, int operation)
{
    // O_CLOEXEC keeps the locked descriptor out of programs started later, so a child cannot hold
    // the flock after this process closes it.
    int fd = ::open(path.c_str(), openFlags | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    int locked;
    // A blocking lock may be interrupted by a signal, so EINTR retries. Any other failure ends the
    // attempt, such as EWOULDBLOCK under LOCK_NB.
    while ((locked = ::flock(fd, operation)) != 0 && errno == EINTR) { }
    // The descriptor is closed on failure, so a caller owns a descriptor only while the lock is
    // held.
    if (locked != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int holdFolder(const std::string& folder)
{
    // O_NOFOLLOW refuses a symbolic link put in place of the folder, and LOCK_NB makes a folder
    // held by a living process fail at once instead of waiting.
    return lockFile(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, LOCK_EX | LOCK_NB);
}

int removeAbandonedTempFolders(const std::string& prefix, std::chrono::seconds minimumAge)
{
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec)
        base = "/tmp";
    int removed = 0;
    const auto now = std::chrono::system_clock::now();
    // Errors land in ec: an unreadable temporary folder yields no entries, and 0 is returned.
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        struct stat st { };
        // Only entries that carry the prefix, are real folders (lstat does not follow links) and
        // belong to this user are considered.
        if (name.rfind(prefix, 0) != 0 || ::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)
            || st.st_uid != ::getuid())
            continue;
        // Age counts from the last modification in whole seconds: with minimumAge 3600, a folder
        // changed 59 minutes ago stays.
        auto changed = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
        if (now - changed < minimumAge)
            continue;
        // The lock fails while the owning process still holds the folder. It is kept during
        // removal, so nobody else can hold the folder part-way through.
        int held = holdFolder(entry.path().string());
        if (held < 0)
            continue;
        std::error_code gone;
        // A folder counts only when something was removed and no error was reported, and the lock
        // is released either way.
        if (std::filesystem::remove_all(entry.path(), gone) > 0 && !gone)
            ++removed;
        ::close(held);
    }
    return removed;
}

std::string errnoText(int err)
{
    return std::strerror(err);
}

Result<std::string> readFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return makeError(path + ": " + errnoText(errno), errno);
    std::string out;
    char buf[65536];
    for (;;) {
        // Reads in 64 KiB pieces until read returns 0. EINTR retries, so a signal does not cut the
        // content short.
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // errno is saved first, because close may change it.
            int err = errno;
            ::close(fd);
            return makeError(path + ": " + errnoText(err), err);
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

// Loops because write may take fewer bytes than offered. On failure it returns false, with errno
// left by the failing write.
static bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Advances past what was taken: 10000 bytes with 4096 accepted leaves 5904 to write.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

Result<void> writeFileAtomic(const std::string& path, std::string_view bytes, WriteOptions options)
{
    // An existing file's permission bits, masked by 07777 so that setuid and sticky bits are
    // included, take the place of options.mode, so a replaced file keeps its permissions.
    unsigned mode = options.mode;
    struct stat st { };
    if (::stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    // The temporary file sits beside the target so that the rename stays within one file system,
    // which is what makes the swap atomic. mkstemp creates it 0600 before fchmod applies the
    // chosen mode.
    std::string tmpl = path + ".XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return makeError(path + ": cannot create a temporary file: " + errnoText(errno), errno);
    ::fchmod(fd, mode);
    // Durable adds an fsync before the rename, so after a crash the name holds the old or the new
    // content in full. On a write or flush error the temporary file is removed and the target is
    // left as it was.
    if (!writeAll(fd, bytes) || (options.durability == Durability::Durable && ::fsync(fd) != 0)) {
        int err = errno;
        ::close(fd);
        ::unlink(tmpl.c_str());
        return makeError(path + ": " + errnoText(err), err);
    }
    // close is checked as well, since a deferred write error may first show there. If rename
    // fails, the temporary file is unlinked.
    if (::close(fd) != 0 || ::rename(tmpl.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        return makeError(path + ": " + errnoText(err), err);
    }
    return {};
}

Result<void> appendFile(const std::string& path, std::string_view bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return makeError(path + ": " + errnoText(errno), errno);
    // errno is captured right after the write and flush, and is used only when one of them failed.
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    int err = errno;
    ::close(fd);
    if (!ok)
        return makeError(path + ": " + errnoText(err), err);
    return {};
}

FileStamp FileStamp::of(const std::string& path)
{
    FileStamp stamp;
    struct stat st { };
    // A stat failure or a path that is no regular file leaves the default stamp, so all missing
    // files compare equal.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        stamp.exists = true;
        stamp.device = st.st_dev;
        stamp.inode = st.st_ino;
        stamp.size = st.st_size;
        // Nanoseconds since the epoch: 2 s and 5 ns give 2000000005.
        stamp.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return stamp;
}

} // namespace vh

namespace vh {

Result<void> copyFile(const std::string& from, const std::string& to, WriteOptions options)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return makeError(from + ": " + errnoText(errno), errno);
    std::string target = to;
    // realpath succeeds only for an existing target. A symbolic link is then replaced at the file
    // it names; otherwise the path is used as given.
    if (char* resolved = ::realpath(to.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    unsigned mode = options.mode;
    struct stat st { };
    if (::stat(target.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    std::string tmpl = target + ".XXXXXX";
    int out = ::mkstemp(tmpl.data());
    if (out < 0) {
        int err = errno;
        ::close(in);
        return makeError(to + ": cannot create a temporary file: " + errnoText(err), err);
    }
    ::fchmod(out, mode);
    // fail closes both descriptors and removes the temporary file, so no error after mkstemp
    // touches the target.
    auto fail = [&](int err) -> Result<void> {
        ::close(in);
        ::close(out);
        ::unlink(tmpl.c_str());
        return makeError(to + ": " + errnoText(err), err);
    };
    // A 1 MiB buffer, held on the heap rather than the stack.
    std::string chunk(1 << 20, '\0');
    for (;;) {
        ssize_t n = ::read(in, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno);
        if (n == 0)
            break;
        if (!writeAll(out, std::string_view(chunk.data(), static_cast<std::size_t>(n))))
            return fail(errno);
    }
    if (options.durability == Durability::Durable && ::fsync(out) != 0)
        return fail(errno);
    ::close(in);
    // Messages name `to` as the caller spelled it, not the resolved target.
    if (::close(out) != 0 || ::rename(tmpl.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        return makeError(to + ": " + errnoText(err), err);
    }
    return {};
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb {};
    // A stat failure on either path gives false, even when both fail alike.
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    // Device and inode together identify the file, so a hard link or a path through a symbolic
    // link compares equal.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace vh
