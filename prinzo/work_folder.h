// Where the spooler's tools run: a fresh work folder per step in the installation's "prinzo/"
// folder, removed afterwards, and the tools (gs, pdftocairo, pdftotext...) started there with
// their output in a file of the folder.
#pragma once

#include "platform/core/launcher.h"
#include "platform/core/result.h"
#include "prinzo/printer_log.h"

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vh::prinzo {

inline constexpr std::chrono::seconds kToolTimeout {300};

// Holds an flock until it goes out of scope; not held when the file cannot be opened.
class HeldLock {
public:
    HeldLock(const std::string& path, int openFlags, int operation);
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

class WorkFolders {
public:
    // The work folders of the installation in `installFolder` (ending in "/"); what was cleaned
    // up goes to `log`.
    WorkFolders(std::string installFolder, PrinterLog log);

    // Runs `step` in a fresh work folder (prinzo/.work-XXXXXX, given to it ending in "/"), removed
    // afterwards; the tools run there and are given names relative to it. The folder stays locked
    // while this process lives, so that a folder left by a spooler that was killed at work can be
    // told from one in use, and removed by the next one made. Safe from several threads at once.
    Result<void> run(const std::function<Result<void>(const std::string& folder)>& step) const;

private:
    void removeDead() const;

    std::string m_installFolder;
    PrinterLog m_log;
};

// The first `count` lines of `text` that are not blank, joined with " | ".
std::string firstLines(const std::string& text, size_t count);

// A program started without a window.
SpawnOptions hidden(const std::string& program, std::vector<std::string> args);

struct ToolRun {
    std::chrono::seconds timeout = kToolTimeout;
    std::vector<std::pair<std::string, std::string>> environment {};
    std::string outputName = "tool-output.txt"; // in the work folder; tools run at once need their own
};

// Runs a tool in the work folder; what it said, when it succeeded. The error names the program,
// its status and the first lines it said.
Result<std::string> runToolForOutput(Launcher& launcher, const std::string& program,
    std::vector<std::string> args, const std::string& workFolder, ToolRun how = {});
Result<void> runTool(Launcher& launcher, const std::string& program, std::vector<std::string> args,
    const std::string& workFolder, ToolRun how = {});

// Starts a program that is left running (a viewer, a mail program, the ProcessPDF hook). Its
// output goes nowhere, so that whoever reads ours (the caller of regen.sh, say) never waits for
// it to end.
Result<void> startDetachedTool(Launcher& launcher, const std::string& program, std::vector<std::string> args);

} // namespace vh::prinzo
