// Install folder, process launching and Help, shared by every page.
#include "utility/shell/shell.h"

#include "common/prinzo_install.h"
#include "common/registry.h"

#include <unistd.h>

namespace vh::inkrest {

std::string GetInstallFolder()
{
    Registry registry;
    return prinzo::InstallFolder(registry);
}

std::string GetInstallFolder(reg::RegistryStore& store)
{
    Registry registry(store);
    return prinzo::InstallFolder(registry);
}

bool RunCommandLine(Launcher& launcher, std::string_view commandLine, Window window)
{
    // An empty line or one that cannot be split, such as an unterminated quote, starts nothing and
    // still returns true.
    auto words = splitShellWords(commandLine);
    if (!words || words->empty())
        return true;
    SpawnOptions options;
    // The first word is the program and the rest are its arguments, as words, with no shell
    // between.
    options.program = words->front();
    options.arguments.assign(words->begin() + 1, words->end());
    options.window = window;
    (void)launcher.start(options); // never reported, by contract
    return true;
}

void OpenWithDesktop(Launcher& launcher, const std::string& target)
{
    SpawnOptions options;
    options.program = toolPath("xdg-open");
    options.arguments = {target};
    options.window = Window::Shown;
    // Like the desktop's own "open", it says nothing when no program takes the file.
    (void)launcher.start(options);
}

Result<void> RunPrinterBatch(Launcher& launcher, const std::string& folder, const std::string& script,
    std::chrono::milliseconds timeout)
{
    SpawnOptions options;
    // A script with its execute bit runs directly; otherwise /bin/sh gets it as its one argument,
    // so a plain text file still runs.
    if (::access(script.c_str(), X_OK) == 0) {
        options.program = script;
    } else {
        options.program = "/bin/sh";
        options.arguments = {script};
    }
    options.workingDirectory = folder;
    options.window = Window::Hidden;
    // The checks below go in order: not started, timed out, ended by a signal, non-zero exit. The
    // first that holds gives the error. For a timeout, 300000 ms reads "300 seconds", and 200 ms
    // reads "0 seconds" because the division is integer.
    auto status = launcher.run(options, timeout);
    if (!status)
        return makeError(script + " could not be started: " + status.error().description,
            status.error().number, "inkrest");
    if (status->timedOut)
        return makeError(
            script + " did not end within " + std::to_string(timeout.count() / 1000) + " seconds", 0,
            "inkrest");
    // For a signal, code is reported as the signal and the error number stays 0; a non-zero exit
    // keeps its status as the error number.
    if (status->signaled)
        return makeError(script + " ended by signal " + std::to_string(status->code), 0, "inkrest");
    if (status->code != 0)
        return makeError(
            script + " exited with status " + std::to_string(status->code), status->code, "inkrest");
    return {};
}

void ShowReadme(const PageContext& context)
{
    // path glues the install folder and the readme's relative text together with no separator.
    OpenWithDesktop(context.launcher, context.path(prinzo::kReadme));
}

} // namespace vh::inkrest
