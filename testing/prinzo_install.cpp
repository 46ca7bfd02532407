// A test's PRINZO installation through the real prinzo-setup.
#include "testing/prinzo_install.h"

#include "platform/core/files.h"
#include "platform/core/process.h"
#include "testing/wait_until.h"

#include <atomic>
#include <chrono>
#include <unistd.h>

namespace vh::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The same root always yields the same three pairs, so make() and environment() give setup and
// later programs one registry and one data folder.
Environment prinzoTestEnvironment(const fs::path& root)
{
    return {{"VARNHOLT_REGISTRY_DIR", (root / "registry").string()},
        {"XDG_DATA_HOME", (root / "data").string()}, {"VARNHOLT_TOOL_XDG_OPEN", "true"}};
}

Ran runWithoutDisplay(const std::string& program, std::vector<std::string> arguments,
    const Environment& environment, const std::string& outputFile, std::chrono::seconds timeout)
{
    // DISPLAY and WAYLAND_DISPLAY are removed rather than emptied, so a program started from a
    // desktop session cannot find it.
    SpawnOptions o;
    o.program = program;
    o.arguments = std::move(arguments);
    o.output = Output::ToFile;
    o.outputFile = outputFile;
    o.environment = environment;
    o.unsetEnvironment = {"DISPLAY", "WAYLAND_DISPLAY"};
    auto status = runProcess(o, timeout);
    Ran r;
    // code keeps its default -1 unless the process ran and ended by itself: a failed start, a
    // timeout or a signal all leave -1, while exit status 3 gives 3.
    if (status && !status->timedOut && !status->signaled)
        r.code = status->code;
    // The output is read whatever the outcome, so a failed run still shows what it wrote; a
    // missing or unreadable file gives "".
    auto out = readFile(outputFile);
    r.output = out ? *out : "";
    return r;
}

Ran runWithoutDisplay(
    const std::string& program, std::vector<std::string> arguments, std::chrono::seconds timeout)
{
    // The pid and an atomic counter make each name unique across threads and test processes, e.g.
    // the third call in process 4242 writes vh-test-output-4242-3.
    static std::atomic<int> counter {0};
    const fs::path output = fs::temp_directory_path()
        / ("vh-test-output-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    Ran ran = runWithoutDisplay(program, std::move(arguments), {}, output.string(), timeout);
    std::error_code ignored;
    // The error is ignored, so a file that never came into being is no failure.
    fs::remove(output, ignored);
    return ran;
}

Result<PrinzoInstall> PrinzoInstall::make(
    const std::string& setupProgram, const fs::path& root, std::string_view folderName)
{
    PrinzoInstall install;
    install.m_root = root;
    // m_folder ends in "/" so that path() can append relative names directly.
    install.m_folder = (root / folderName).string() + "/";
    std::error_code ec;
    // Made before setup runs, since the environment passed below points VARNHOLT_REGISTRY_DIR at
    // this folder.
    fs::create_directories(root / "registry", ec);
    if (ec)
        return makeError((root / "registry").string() + ": " + ec.message());
    SpawnOptions setup;
    setup.program = setupProgram;
    setup.arguments = {"--folder", install.m_folder};
    setup.output = Output::ToFile;
    setup.outputFile = (root / "prinzo-setup.txt").string();
    setup.environment = prinzoTestEnvironment(root);
    auto status = runProcess(setup, 120s);
    // The output is read and removed before the status is checked, so the file is gone on every
    // path; the removal's own error is ignored.
    auto said = readFile(setup.outputFile);
    fs::remove(setup.outputFile, ec);
    if (!status)
        return status.error();
    if (!status->success())
        return makeError("prinzo-setup failed (status " + std::to_string(status->code)
            + "): " + (said ? *said : std::string()));
    return install;
}

Result<void> PrinzoInstall::setSetting(std::string_view key, std::string_view value) const
{
    std::string ini = path("prinzo/res/prinzo.ini");
    auto text = readFile(ini);
    if (!text)
        return text.error();
    // Matching "\nkey=" finds the key only at the start of a line, and the comparison at offset 0
    // uses the pattern without its newline to catch the very first line. For key "Output File" at
    // the top of the file, at is 0 and start is 12; found later at index 40, start is 53.
    std::string line = "\n" + std::string(key) + "=";
    size_t at = text->compare(0, line.size() - 1, line, 1) == 0 ? 0 : text->find(line);
    if (at == std::string::npos)
        return makeError(ini + " has no line " + std::string(key) + "=");
    size_t start = at == 0 ? line.size() - 1 : at + line.size();
    // Stopping at '\r' or '\n' keeps CRLF line ends intact; on an unterminated last line the value
    // runs to the end of the text.
    size_t end = text->find_first_of("\r\n", start);
    text->replace(start, end == std::string::npos ? std::string::npos : end - start, value);
    return writeFileAtomic(ini, *text);
}

Result<std::string> PrinzoInstall::printAndWait(
    const std::string& printProgram, std::string_view title, const std::string& job) const
{
    // The path follows from the title alone, e.g. title "report" gives
    // <folder>prinzo/output/report.pdf.
    const std::string pdf = path("prinzo/output/") + std::string(title) + ".pdf";
    Ran printed = runWithoutDisplay(printProgram, {"-P", "PRINZO", "-T", std::string(title), job},
        environment(), (m_root / "print-output.txt").string(), std::chrono::seconds(120));
    // A timeout or a signal also lands here, because runWithoutDisplay then reports code -1.
    if (printed.code != 0)
        return makeError(printProgram + " failed: " + printed.output);
    // The spooler runs detached; its PDF appears complete under its name.
    if (!waitUntil(
            [&] { return fs::exists(pdf); }, std::chrono::seconds(60), std::chrono::milliseconds(100))) {
        // The log is read only on failure, to explain why no PDF appeared.
        auto log = readFile(path("prinzo/prinzo.log"));
        return makeError("the printer made no PDF " + pdf + "; its log: " + (log ? *log : "none"));
    }
    return pdf;
}

// Leftovers of an earlier tree with the same name are removed first; errors here are ignored and
// show up later, when a file is written or read.
InstallTree::InstallTree(std::string_view name, std::initializer_list<std::string_view> subfolders)
    : m_folder((fs::temp_directory_path() / name).string() + "/")
{
    std::error_code ec;
    fs::remove_all(m_folder, ec);
    fs::create_directories(m_folder, ec);
    // Each sub-folder is appended to m_folder, which already ends in "/".
    for (std::string_view sub : subfolders)
        fs::create_directories(m_folder + std::string(sub), ec);
}

InstallTree::~InstallTree()
{
    std::error_code ec;
    fs::remove_all(m_folder, ec);
}

Result<void> InstallTree::write(std::string_view relative, std::string_view bytes) const
{
    return writeFileAtomic(path(relative), bytes);
}

std::string InstallTree::read(std::string_view relative) const
{
    auto bytes = readFile(path(relative));
    // Any read failure, not only a missing file, gives "<missing>".
    return bytes ? *bytes : std::string("<missing>");
}

bool InstallTree::exists(std::string_view relative) const
{
    std::error_code ec;
    // The error_code overload makes an unreadable path count as absent instead of throwing.
    return fs::exists(path(relative), ec);
}

} // namespace vh::testing
