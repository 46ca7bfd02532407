// Work folders and the tools that run in them.
#include "prinzo/work_folder.h"

#include "platform/core/files.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

namespace vh::prinzo {

namespace fs = std::filesystem;

namespace {

// This is relative to the installation folder; every spooler of one installation locks this one
// file, which serialises making work folders with sweeping them.
constexpr std::string_view kWorkFoldersLock = "prinzo/.work.lock";
constexpr std::string_view kWorkFolderPrefix = ".work-";

} // namespace

// lockFile's result is kept as is, and a negative descriptor means the lock is not held.
HeldLock::HeldLock(const std::string& path, int openFlags, int operation)
    : m_fd(lockFile(path, openFlags, operation))
{ }

HeldLock::~HeldLock()
{
    // Closing the descriptor releases the flock taken on it.
    if (m_fd >= 0)
        ::close(m_fd);
}

WorkFolders::WorkFolders(std::string installFolder, PrinterLog log)
    : m_installFolder(std::move(installFolder))
    , m_log(std::move(log))
{ }

Result<void> WorkFolders::run(const std::function<Result<void>(const std::string&)>& step) const
{
    // mkdtemp replaces the trailing "XXXXXX" in place, so the name must stay a writable string
    // ending in exactly those six characters.
    std::string folder = m_installFolder + "prinzo/" + std::string(kWorkFolderPrefix) + "XXXXXX";
    std::optional<HeldLock> own;
    {
        // Making a folder and locking it is one step for the sweep, which takes the same lock.
        HeldLock making(m_installFolder + std::string(kWorkFoldersLock), O_RDWR | O_CREAT, LOCK_EX);
        // When the shared lock cannot be taken, the sweep is skipped but a work folder is still
        // made.
        if (making.held())
            removeDead();
        if (!::mkdtemp(folder.data()))
            return makeError(folder + ": " + errnoText(errno), errno, "prinzo");
        // The new folder is locked before the shared lock is released, so a sweep in another
        // spooler never finds it unlocked; `own` outlives this block and holds that lock through
        // the step.
        own.emplace(folder, O_RDONLY | O_DIRECTORY, LOCK_EX);
        if (!own->held()) {
            int err = errno;
            std::error_code ec;
            // A folder that cannot be locked is removed at once, since a later sweep would take it
            // for a dead one.
            fs::remove_all(folder, ec);
            return makeError(folder + ": cannot be locked: " + errnoText(err), err, "prinzo");
        }
    }
    // step gets the folder with a trailing "/" so that file names can be appended directly.
    Result<void> result = step(folder + "/");
    std::error_code ec;
    // The folder is removed while `own` still holds its lock, which is only released when run
    // returns, so no sweep can find it free first.
    fs::remove_all(folder, ec);
    return result;
}

void WorkFolders::removeDead() const
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_installFolder + "prinzo/", ec)) {
        const std::string name = entry.path().filename().string();
        // Only real directories carrying the prefix are considered, and symbolic links are
        // skipped; the probe also opens with O_NOFOLLOW.
        if (name.rfind(kWorkFolderPrefix, 0) != 0 || !entry.is_directory(ec) || entry.is_symlink(ec))
            continue;
        // Free only when its owner has ended: a living owner holds it until the folder is gone.
        HeldLock probe(entry.path().string(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, LOCK_EX | LOCK_NB);
        // A non-blocking exclusive lock fails while the owner still holds it, and also when the
        // folder cannot be opened, so such folders are left alone.
        if (!probe.held())
            continue;
        std::error_code removed;
        fs::remove_all(entry.path(), removed);
        // The removal is logged even when it failed, with the reason appended.
        m_log.write("removed the work folder " + name + " of a spooler that ended during a conversion"
            + (removed ? ": " + removed.message() : std::string()));
    }
}

// Blank lines (only spaces, tabs or CR) are skipped and not counted, and kept lines go in
// unchanged. Example: "a\n\n  \nb\nc\nd" with count 3 gives "a | b | c", and count 0 gives "".
std::string firstLines(const std::string& text, size_t count)
{
    std::string out;
    size_t pos = 0;
    while (count > 0 && pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // pos moves past the newline; a last line without one sets pos to the end, which ends the
        // loop.
        pos = end == std::string::npos ? text.size() : end + 1;
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        if (!out.empty())
            out += " | ";
        out += line;
        --count;
    }
    return out;
}

SpawnOptions hidden(const std::string& program, std::vector<std::string> args)
{
    SpawnOptions o;
    o.program = program;
    o.arguments = std::move(args);
    o.window = Window::Hidden;
    return o;
}

Result<std::string> runToolForOutput(Launcher& launcher, const std::string& program,
    std::vector<std::string> args, const std::string& workFolder, ToolRun how)
{
    // outputName is relative to the work folder, so two tools running at once in one folder need
    // different names or they overwrite each other's output.
    std::string output = workFolder + how.outputName;
    SpawnOptions o = hidden(program, std::move(args));
    o.workingDirectory = workFolder;
    o.output = Output::ToFile;
    o.outputFile = output;
    o.environment = std::move(how.environment);
    auto status = launcher.run(o, how.timeout);
    if (!status)
        return status.error();
    // The output is read and unlinked before the status is judged, so once the launch succeeds the
    // file is gone whatever the outcome.
    auto text = readFile(output);
    ::unlink(output.c_str());
    // A timeout is reported first, and whatever partial output there was is dropped.
    if (status->timedOut)
        return makeError(program + " did not finish in time", ETIMEDOUT, program);
    if (!status->success()) {
        std::string said = text ? firstLines(*text, 3) : std::string();
        // For a signaled run, code is reported as the signal number. Example: "gs exited with
        // status 1: <first lines>".
        return makeError(program + (status->signaled ? " was killed by signal " : " exited with status ")
                + std::to_string(status->code) + (said.empty() ? "" : ": " + said),
            status->code, program);
    }
    // A successful run whose output file cannot be read yields an empty string rather than an
    // error.
    return text ? std::move(*text) : std::string();
}

Result<void> runTool(Launcher& launcher, const std::string& program, std::vector<std::string> args,
    const std::string& workFolder, ToolRun how)
{
    auto ran = runToolForOutput(launcher, program, std::move(args), workFolder, std::move(how));
    return ran ? Result<void>() : Result<void>(ran.error());
}

Result<void> startDetachedTool(Launcher& launcher, const std::string& program, std::vector<std::string> args)
{
    SpawnOptions o = hidden(program, std::move(args));
    o.output = Output::Discard;
    return launcher.start(o);
}

} // namespace vh::prinzo
