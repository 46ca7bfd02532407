// What every Inkrest page shares: the printer's install folder, the context an operation runs
// in (its page, the launcher, the install folder), the process launcher for programs nobody
// waits for, the Help page, and opening a file with the desktop's default program.
#pragma once

#include "platform/core/launcher.h"
#include "utility/shell/page_ui.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace vh::reg {
class RegistryStore;
}

namespace vh::inkrest {

// Whether an operation did its job. Pages ignore it (the messages say everything); the command
// line turns it into its exit status.
enum class Outcome { Success, Failure };

// The install folder: HKEY_LOCAL_MACHINE "Software\Prinzo" "Path", read afresh on every call;
// "/" when the value cannot be read. Paths are the folder followed directly by a relative text
// ("prinzo/..."): no separator is inserted, so a value without its final "/" gives odd paths,
// as it always has.
std::string GetInstallFolder();
std::string GetInstallFolder(reg::RegistryStore& store);

// Everything an operation needs from its surroundings.
struct PageContext {
    PageUi& ui;
    Launcher& launcher;
    // Asked afresh by every operation that builds a path (GetInstallFolder on a real sheet).
    std::function<std::string()> installFolder;

    // The absolute path of an install-relative text.
    std::string path(std::string_view relative) const { return installFolder() + std::string(relative); }
};

// Starts a complete command line (program and arguments, split by POSIX shell word rules,
// never given to a shell) as a new process and returns at once. Window::Hidden starts it
// without a window or terminal. Always returns true: a program that cannot be started is not
// reported, as the pages expect.
bool RunCommandLine(Launcher& launcher, std::string_view commandLine, Window window);

// Opens `target` (a file or web address) with the desktop's default program (xdg-open), shown,
// without waiting. `target` is one argument: no quoting or shell is involved.
void OpenWithDesktop(Launcher& launcher, const std::string& target);

// How long a page waits for one of the printer's scripts.
inline constexpr std::chrono::milliseconds kPrinterBatchTimeout {300'000};

// Runs one of the printer's scripts (an absolute path) hidden, in `folder`, and waits for it, at
// most `timeout`. Succeeds only when the script started, ended in time and exited with status 0;
// the error says which of these failed. A script without its execute bit runs under /bin/sh.
Result<void> RunPrinterBatch(Launcher& launcher, const std::string& folder, const std::string& script,
    std::chrono::milliseconds timeout = kPrinterBatchTimeout);

// The Help button of every page: opens "prinzo/res/utilities/readme.html" in the browser.
void ShowReadme(const PageContext& context);

} // namespace vh::inkrest
