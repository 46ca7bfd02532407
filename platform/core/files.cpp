// Whole-file helpers over POSIX calls.
#include "platform/core/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vh {

Result<std::string> makeTempFolder(const std::string& prefix)
{
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::string pattern = ((ec ? std::filesystem::path("/tmp") : base) / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return makeError(pattern + ": " + errnoText(errno), errno);
    return pattern;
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
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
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

static bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

Result<void> writeFileAtomic(const std::string& path, std::string_view bytes, WriteOptions options)
{
    unsigned mode = options.mode;
    struct stat st { };
    if (::stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    std::string tmpl = path + ".XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return makeError(path + ": cannot create a temporary file: " + errnoText(errno), errno);
    ::fchmod(fd, mode);
    if (!writeAll(fd, bytes) || (options.durability == Durability::Durable && ::fsync(fd) != 0)) {
        int err = errno;
        ::close(fd);
        ::unlink(tmpl.c_str());
        return makeError(path + ": " + errnoText(err), err);
    }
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
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    int err = errno;
    ::close(fd);
    if (!ok)
        return makeError(path + ": " + errnoText(err), err);
    return {};
}

} // namespace vh
