// The printer's log: one appended line per event.
#include "prinzo/printer_log.h"

#include "platform/core/paths.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vh::prinzo {

namespace {

constexpr std::string_view kLogFile = "prinzo/prinzo.log";
constexpr size_t kLogLimit = 1 << 20;

} // namespace

PrinterLog::PrinterLog(std::string_view installFolder)
    : m_file(path::join(installFolder, kLogFile))
{ }

void PrinterLog::write(std::string_view line) const
{
    struct stat st { };
    if (::stat(m_file.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) > kLogLimit)
        ::rename(m_file.c_str(), (m_file + ".1").c_str());
    std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
    std::string text = stamp + std::string(line);
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    // One write with O_APPEND, so lines of concurrent writers never mix; no flush to disk: a
    // line lost in a crash costs nothing, a flush per job would cost more than the job.
    text += '\n';
    int fd = ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // A short write loses the end of one line of a log: nothing to do about it.
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

} // namespace vh::prinzo
