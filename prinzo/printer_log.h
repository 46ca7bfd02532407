// The printer's log, prinzo/prinzo.log in an installation: why a job made no PDF, what the
// spooler dropped or cleaned up. Anyone working on an installation may add a line (the spooler,
// the print system's backend) without building a spooler.
#pragma once

#include <string>
#include <string_view>

namespace vh::prinzo {

class PrinterLog {
public:
    // The log of the installation in `installFolder` (the folder holding "prinzo/").
    explicit PrinterLog(std::string_view installFolder);

    // Appends `line` stamped with the local time, its line breaks made spaces. Lines of processes
    // writing at once never mix. The log is kept to about a megabyte: a longer one is moved to
    // prinzo.log.1 first. Never fails: a line that cannot be written is dropped.
    void write(std::string_view line) const;

    const std::string& file() const { return m_file; }

private:
    std::string m_file;
};

} // namespace vh::prinzo
