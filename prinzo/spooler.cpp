// The spooler's work: job file, naming, the gs conversion, the hooks after it.
#include "prinzo/spooler.h"

#include "common/prinzo_install.h"
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/printer/spool_folder.h"
#include "prinzo/char_records.h"
#include "prinzo/page_setup.h"
#include "prinzo/pdf_scan.h"
#include "prinzo/postscript_parts.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vh::prinzo {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kGsTimeout = 600s;
constexpr auto kToolTimeout = 300s;
// Below this many pages per part, a second pdftocairo costs more than it saves.
constexpr int kPagesPerPart = 40;
constexpr int kMostParts = 4;
// How many PDF jobs of the queue are rendered ahead, one after another, while the jobs before
// them convert.
constexpr size_t kRenderedAhead = 4;
constexpr std::string_view kLogFile = "prinzo/prinzo.log";
constexpr std::string_view kLastPdfFile = "prinzo/lastpdf.txt";
constexpr std::string_view kWorkFoldersLock = "prinzo/.work.lock";
constexpr size_t kLogLimit = 1 << 20;

// temp.ps and lastpdf.txt are the printer's working files, rewritten on every job: no flush.
constexpr WriteOptions kWorkingFile {.durability = Durability::Disposable};
// glibc's allocator settings for pdftocairo: never trim the heap, never map large blocks on their
// own. On pages with many small objects (a long workbook) cairo otherwise spends most of its time
// handing memory back to the system and asking for it again, page after page.
constexpr const char* kKeepFreedMemory
    = "glibc.malloc.trim_threshold=4294967295:"
      "glibc.malloc.mmap_threshold=4294967295:glibc.malloc.top_pad=67108864";

Result<void> makeFolders(const std::string& folder)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return makeError(folder + ": " + ec.message(), ec.value(), "prinzo");
    return {};
}

std::string folderOfPath(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// gs stops at a name the job uses that no PostScript interpreter defines, such as an operator of
// one printer model that its driver writes into every job: say which, and what to do.
Error explainUndefined(Error error)
{
    constexpr std::string_view kUndefined = "Error: /undefined in ";
    const size_t at = error.description.find(kUndefined);
    if (at == std::string::npos)
        return error;
    std::string name = error.description.substr(at + kUndefined.size());
    name.resize(std::min(name.find_first_of(" |\r\n"), name.size()));
    error.description = "the job uses \"" + name
        + "\", which PostScript does not define (a driver made for one printer model may write such "
          "instructions); print it with a generic PostScript printer driver. "
        + error.description;
    return error;
}

std::string firstLines(const std::string& text, size_t count)
{
    std::string out;
    size_t pos = 0;
    while (count > 0 && pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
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

struct ToolRun {
    std::chrono::seconds timeout = kToolTimeout;
    std::vector<std::pair<std::string, std::string>> environment {};
    std::string outputName = "tool-output.txt"; // in the work folder; tools run at once need their own
};

// Runs a tool in the work folder; what it said, when it succeeded.
Result<std::string> runToolForOutput(Launcher& launcher, const std::string& program,
    std::vector<std::string> args, const std::string& workFolder, ToolRun how = {})
{
    std::string output = workFolder + how.outputName;
    SpawnOptions o = hidden(program, std::move(args));
    o.workingDirectory = workFolder;
    o.output = Output::ToFile;
    o.outputFile = output;
    o.environment = std::move(how.environment);
    auto status = launcher.run(o, how.timeout);
    if (!status)
        return status.error();
    auto text = readFile(output);
    ::unlink(output.c_str());
    if (status->timedOut)
        return makeError(program + " did not finish in time", ETIMEDOUT, program);
    if (!status->success()) {
        std::string said = text ? firstLines(*text, 3) : std::string();
        return makeError(program + (status->signaled ? " was killed by signal " : " exited with status ")
                + std::to_string(status->code) + (said.empty() ? "" : ": " + said),
            status->code, program);
    }
    return text ? std::move(*text) : std::string();
}

Result<void> runTool(Launcher& launcher, const std::string& program, std::vector<std::string> args,
    const std::string& workFolder, ToolRun how = {})
{
    auto ran = runToolForOutput(launcher, program, std::move(args), workFolder, std::move(how));
    return ran ? Result<void>() : Result<void>(ran.error());
}

// The pages of the PDF "job.pdf" in the work folder, as pdfinfo counts them; 0 when it cannot.
int pageCount(Launcher& launcher, const std::string& work)
{
    auto info = runToolForOutput(launcher, toolPath("pdfinfo"), {"./job.pdf"}, work);
    if (!info)
        return 0;
    for (size_t at = 0; at < info->size();) {
        size_t end = info->find('\n', at);
        std::string_view line = std::string_view(*info).substr(at, end == std::string::npos ? end : end - at);
        if (line.rfind("Pages:", 0) == 0) {
            int pages = 0;
            auto digits = line.substr(line.find_first_not_of(" ", 6) == std::string_view::npos
                    ? 6
                    : line.find_first_not_of(" ", 6));
            auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pages);
            return ec == std::errc() ? pages : 0;
        }
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return 0;
}

// Moves a finished file to `target` so that it appears there complete or not at all: a rename,
// or across file systems a copy beside the target renamed over it.
Result<void> placeFile(const std::string& from, const std::string& target)
{
    std::string folder = folderOfPath(target);
    if (auto made = makeFolders(folder); !made)
        return made;
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(from.c_str(), 0666 & ~mask);
    if (::rename(from.c_str(), target.c_str()) == 0)
        return {};
    if (errno != EXDEV)
        return makeError(target + ": " + errnoText(errno), errno, "prinzo");
    auto bytes = readFile(from);
    if (!bytes)
        return bytes.error();
    return writeFileAtomic(target, *bytes, 0666 & ~mask);
}

// "report.pdf" as the `n`th name tried: "report.pdf", "report (2).pdf", "report (3).pdf"...
std::string numberedName(const std::string& path, int n)
{
    if (n == 1)
        return path;
    size_t name = path.find_last_of('/') + 1; // 0 without a folder
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot <= name)
        dot = path.size();
    return path.substr(0, dot) + " (" + std::to_string(n) + ")" + path.substr(dot);
}

constexpr int kMostNumberedNames = 9999;

// Moves a finished file to the first free name of `wanted` ("x.pdf", "x (2).pdf"...), never over
// an existing file, also when other spoolers name their PDFs alike at the same moment: each name
// is taken in one step that fails when it exists (a rename that does not replace, or a hard link,
// or on file systems with neither an exclusive create that the file is then renamed over). The
// name taken.
Result<std::string> placeUnderFreeName(const std::string& from, const std::string& wanted)
{
    std::string folder = folderOfPath(wanted);
    if (auto made = makeFolders(folder); !made)
        return made.error();
    mode_t mask = ::umask(0);
    ::umask(mask);
    std::string source = from, copy; // a copy beside the target when `from` is on another file system
    auto dropCopy = [&] {
        if (!copy.empty())
            ::unlink(copy.c_str());
    };
    enum class Step { NoReplaceRename, Link, ExclusiveCreate } step = Step::NoReplaceRename;
    for (int n = 1; n <= kMostNumberedNames;) {
        std::string name = numberedName(wanted, n);
        int rc = 0;
        if (step == Step::NoReplaceRename)
            rc = ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE);
        else if (step == Step::Link)
            rc = ::link(source.c_str(), name.c_str());
        else if (int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666 & ~mask); fd < 0)
            rc = -1;
        else {
            ::close(fd);
            rc = ::rename(source.c_str(), name.c_str());
            if (rc != 0) {
                int err = errno;
                ::unlink(name.c_str());
                errno = err;
            }
        }
        if (rc == 0) {
            if (step == Step::Link)
                ::unlink(source.c_str());
            return name;
        }
        int err = errno;
        if (err == EEXIST) {
            ++n;
        } else if (err == EXDEV && copy.empty()) {
            auto bytes = readFile(from);
            if (!bytes)
                return bytes.error();
            copy = folder + ".prinzo-XXXXXX";
            int fd = ::mkstemp(copy.data());
            if (fd < 0) {
                copy.clear();
                return makeError(folder + ": " + errnoText(errno), errno, "prinzo");
            }
            ::close(fd);
            if (auto written = writeFileAtomic(copy, *bytes, 0666 & ~mask); !written) {
                dropCopy();
                return written.error();
            }
            source = copy;
        } else if (step == Step::NoReplaceRename && (err == EINVAL || err == ENOSYS || err == ENOTSUP)) {
            step = Step::Link;
        } else if (step == Step::Link && (err == EPERM || err == ENOTSUP || err == EMLINK)) {
            step = Step::ExclusiveCreate;
        } else {
            dropCopy();
            return makeError(name + ": " + errnoText(err), err, "prinzo");
        }
    }
    dropCopy();
    return makeError(wanted + ": no free name left beside it", EEXIST, "prinzo");
}

// Starts a program that is left running (a viewer, a mail program, the ProcessPDF hook). Its
// output goes nowhere, so that whoever reads ours (the caller of regen.sh, say) never waits for
// it to end.
Result<void> startDetachedTool(Launcher& launcher, const std::string& program, std::vector<std::string> args)
{
    SpawnOptions o = hidden(program, std::move(args));
    o.output = Output::Discard;
    return launcher.start(o);
}

// Holds an flock until it goes out of scope; not held when the file cannot be opened.
class HeldLock {
public:
    HeldLock(const std::string& path, int openFlags, int operation)
        : m_fd(lockFile(path, openFlags, operation))
    { }
    ~HeldLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

constexpr std::string_view kWorkFolderPrefix = ".work-";

// True when the conversion parameters ask gs for a PDF level without transparency (below 1.4).
bool levelWithoutTransparency(const std::string& parameters)
{
    constexpr std::string_view key = "-dCompatibilityLevel=";
    auto words = splitShellWords(parameters);
    double level = 0;
    bool named = false;
    for (const auto& word : words ? *words : std::vector<std::string>())
        if (word.rfind(key, 0) == 0) {
            auto [end, ec] = std::from_chars(word.data() + key.size(), word.data() + word.size(), level);
            named = ec == std::errc() && end == word.data() + word.size();
        }
    return named && level < 1.4;
}

// Six capital letters: `n` in base 26.
std::string subsetTag(unsigned long long n)
{
    std::string tag;
    for (int i = 0; i < 6; ++i, n /= 26)
        tag += static_cast<char>('A' + n % 26);
    return tag;
}

// Gives each font that pdftocairo defines in `ps` a name of its own: a subset tag ("ABCDEF+")
// before its FontName, as a PDF names its subsets, counted on from `first`. A rendering defines its
// fonts under the font's own name ("/FontName /DejaVuSans"), one font for each subset of glyphs
// (the glyphs with Unicode names, the ligatures), and every rendering with the glyphs of its own
// document only; gs, given two fonts of one name in a job, mixes them up and draws glyphs as
// pictures without text ("DUMMY" read as "DMMY").
std::string withDistinctFontNames(std::string ps, unsigned long long first)
{
    constexpr std::string_view key = "/FontName /";
    for (size_t at = ps.find(key); at != std::string::npos; at = ps.find(key, at + key.size())) {
        if (at != 0 && ps[at - 1] != '\n')
            continue;
        size_t name = at + key.size();
        bool tagged = ps.size() > name + 7 && ps[name + 6] == '+'
            && std::all_of(
                ps.begin() + name, ps.begin() + name + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
        ps.replace(name, tagged ? 7 : 0, subsetTag(first++) + "+");
    }
    return ps;
}

// Where the subset tags of a rendering start: far from those of any other rendering, most likely.
unsigned long long firstSubsetTag()
{
    static std::atomic<unsigned> count {0};
    std::random_device random;
    return (static_cast<unsigned long long>(random()) << 16)
        ^ (static_cast<unsigned long long>(::getpid()) << 4) ^ (count++ << 12);
}

} // namespace

std::string withEofLine(std::string job)
{
    size_t end = job.find_last_not_of(" \t\r\n\f");
    size_t lineStart = end == std::string::npos ? 0 : job.find_last_of("\r\n", end);
    lineStart = lineStart == std::string::npos || end == std::string::npos ? 0 : lineStart + 1;
    if (end != std::string::npos && job.compare(lineStart, end + 1 - lineStart, "%%EOF") == 0)
        return job;
    if (!job.empty() && job.back() != '\n' && job.back() != '\r')
        job += '\n';
    job += "%%EOF\n";
    return job;
}

std::string_view lastJob(std::string_view jobs)
{
    size_t end = jobs.find_last_not_of(" \t\r\n\f");
    if (end == std::string_view::npos)
        return jobs;
    std::string_view body = jobs.substr(0, end + 1);
    // The "%%EOF" that ends the job before the last one starts a line and is not the final one.
    // One followed by "end" closes a document embedded in a page (Inkrest's stationery), not a job.
    size_t search
        = body.size() >= 5 && body.substr(body.size() - 5) == "%%EOF" ? body.size() - 5 : body.size();
    while (search > 0) {
        size_t at = body.rfind("%%EOF", search - 1);
        if (at == std::string_view::npos)
            break;
        std::string_view after = body.substr(at + 5);
        bool embedded = after.substr(0, 5) == "\r\nend" || after.substr(0, 4) == "\nend";
        if (!embedded && (at == 0 || body[at - 1] == '\n' || body[at - 1] == '\r')) {
            size_t next = jobs.find('\n', at);
            return next == std::string_view::npos ? std::string_view() : jobs.substr(next + 1);
        }
        search = at;
    }
    return jobs;
}

std::string embeddableEps(std::string_view eps)
{
    std::string out;
    while (!eps.empty()) {
        size_t end = eps.find('\n');
        std::string_view line = eps.substr(0, end == std::string_view::npos ? eps.size() : end + 1);
        eps.remove_prefix(line.size());
        if (line.substr(0, 5) == "%%EOF" || line.substr(0, 7) == "%%Page:")
            continue;
        out += line;
    }
    return out;
}

Spooler::Spooler(SpoolerOptions options)
    : m_options(std::move(options))
    , m_launcher(m_options.launcher ? *m_options.launcher : systemLauncher())
{
    if (!m_options.installFolder.empty() && m_options.installFolder.back() != '/')
        m_options.installFolder += '/';
}

std::string Spooler::path(std::string_view relative) const
{
    return InstallPath(m_options.installFolder, relative);
}

void Spooler::log(std::string_view line) const
{
    std::string file = path(kLogFile);
    struct stat st { };
    if (::stat(file.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) > kLogLimit)
        ::rename(file.c_str(), (file + ".1").c_str());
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
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

SpoolerSettings Spooler::loadSettings() const
{
    auto bytes = readFile(path(kIniFile));
    if (!bytes) {
        log("settings not readable, using the defaults: " + bytes.error().description);
        return parseSettings("");
    }
    return parseSettings(*bytes);
}

Result<void> Spooler::inWorkFolder(const std::function<Result<void>(const std::string&)>& step) const
{
    std::string folder = path("prinzo/") + std::string(kWorkFolderPrefix) + "XXXXXX";
    std::optional<HeldLock> own;
    {
        // Making a folder and locking it is one step for the sweep, which takes the same lock.
        HeldLock making(path(kWorkFoldersLock), O_RDWR | O_CREAT, LOCK_EX);
        if (making.held())
            removeDeadWorkFolders();
        if (!::mkdtemp(folder.data()))
            return makeError(folder + ": " + errnoText(errno), errno, "prinzo");
        own.emplace(folder, O_RDONLY | O_DIRECTORY, LOCK_EX);
        if (!own->held()) {
            int err = errno;
            std::error_code ec;
            fs::remove_all(folder, ec);
            return makeError(folder + ": cannot be locked: " + errnoText(err), err, "prinzo");
        }
    }
    Result<void> result = step(folder + "/");
    std::error_code ec;
    fs::remove_all(folder, ec);
    return result;
}

void Spooler::removeDeadWorkFolders() const
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(path("prinzo/"), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kWorkFolderPrefix, 0) != 0 || !entry.is_directory(ec) || entry.is_symlink(ec))
            continue;
        // Free only when its owner has ended: a living owner holds it until the folder is gone.
        HeldLock probe(entry.path().string(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, LOCK_EX | LOCK_NB);
        if (!probe.held())
            continue;
        std::error_code removed;
        fs::remove_all(entry.path(), removed);
        log("removed the work folder " + name + " of a spooler that ended during a conversion"
            + (removed ? ": " + removed.message() : std::string()));
    }
}

Result<void> Spooler::convert(const SpoolerSettings& settings, const std::string& job, const std::string& pdf,
    Writer writer, const std::string& workFolder) const
{
    std::vector<std::string> args;
    if (writer == Writer::Settings) {
        auto words = splitShellWords(settings.conversionParameters);
        if (!words)
            return makeError("Conversion Parameters: " + words.error().description, 87, "prinzo");
        args = std::move(*words);
    } else {
        args = {"-sDEVICE=pdfwrite", "-q", "-dAutoRotatePages=/None"};
    }
    bool hasDevice = false;
    for (const auto& a : args)
        hasDevice = hasDevice || a.rfind("-sDEVICE=", 0) == 0 || a.rfind("-dDEVICE=", 0) == 0;
    if (!hasDevice)
        args.insert(args.begin(), "-sDEVICE=pdfwrite");
    // Never interactive, whatever the settings hold.
    args.insert(args.end(), {"-dBATCH", "-dNOPAUSE"});

    // gs takes its file names as UTF-8 and "%d" in an output name as a page number, so it only
    // ever sees fixed names in the work folder; links there lead to the real files.
    const bool pdfInput = printer::isPdfFile(job);
    // The PDF reader gs 10.0 starts by default writes the text of a glyph that stands for several
    // letters (the ligatures "fi", "ffl") wrongly into the PDF's text map: "first" is then found
    // as "\u6600\u6900rst". A PDF that has such glyphs is read by gs's PostScript-written reader,
    // which keeps them, but takes about twice the time. Parameters that choose the reader
    // themselves keep their choice.
    if (pdfInput && std::none_of(args.begin(), args.end(), [](const std::string& a) {
            return a.rfind("-dNEWPDF", 0) == 0;
        })) {
        auto bytes = readFile(job);
        if (!bytes || mayMapGlyphsToSeveralCharacters(*bytes))
            args.push_back("-dNEWPDF=false");
    }
    const std::string jobName = pdfInput ? "job.pdf" : "job.ps";
    for (const auto& [link, target] : {std::pair {std::string("init.ps"), path(kGsInit)},
             std::pair {std::string("pdfwr.ps"), path(kGsPdfwr)}, std::pair {jobName, job}})
        if (::symlink(target.c_str(), (workFolder + link).c_str()) != 0)
            return makeError(workFolder + link + ": " + errnoText(errno), errno, "prinzo");
    args.push_back("-sOutputFile=./out.pdf");
    args.push_back("-f");
    args.push_back("./init.ps");
    if (writer == Writer::Settings)
        args.push_back("./pdfwr.ps");
    // "Rotate all pages": the document's page rotation, so the pages' own coordinates stay as
    // the job drew them (the character file and links placed from it still match the words).
    // It sits on the page tree, so a page that automatic rotation turns keeps its own value.
    if (writer == Writer::Settings && settings.rotateAll) {
        if (auto written = writeFileAtomic(workFolder + "rotate.ps", "[ /Rotate 90 /PAGES pdfmark\n");
            !written)
            return written;
        args.push_back("./rotate.ps");
    }
    args.push_back("./" + jobName);

    // An empty PAPERSIZE keeps the desktop's paper default out, so that gs_init.ps decides
    // (or -sPAPERSIZE in the parameters).
    auto said = runToolForOutput(m_launcher, toolPath("gs"), std::move(args), workFolder,
        {.timeout = kGsTimeout, .environment = {{"PAPERSIZE", ""}}});
    Result<void> ran = said ? Result<void>() : Result<void>(explainUndefined(said.error()));
    std::string made = workFolder + "out.pdf";
    struct stat st { };
    if (ran && (::stat(made.c_str(), &st) != 0 || st.st_size == 0))
        ran = makeError("gs wrote no PDF", 0, "gs");
    // gs answers a PDF it cannot read with a blank page and success.
    if (ran && pdfInput && said->find("No pages will be processed") != std::string::npos)
        ran = makeError("gs found no pages in the PDF: " + firstLines(*said, 2), 0, "gs");
    if (!ran)
        return ran;
    return placeFile(made, pdf);
}

Result<void> Spooler::renderPdf(const std::string& pdf, const std::string& ps, const std::string& work) const
{
    // The job under a name of the work folder's own: the tools take no name that could read as
    // an option, and gs's naming rules do not reach the spool folder's.
    std::error_code linkError;
    std::filesystem::create_symlink(pdf, work + "job.pdf", linkError);
    if (linkError)
        return makeError("cannot link the job into " + work + ": " + linkError.message());
    std::string name = ps.substr(0, work.size()) == work ? "./" + ps.substr(work.size()) : ps;
    auto render = [&](std::vector<std::string> range, const std::string& output, std::string toolOutput) {
        range.insert(range.begin(), "-ps");
        range.insert(range.end(), {"./job.pdf", output});
        return runTool(m_launcher, toolPath("pdftocairo"), std::move(range), work,
            {.environment = {{"GLIBC_TUNABLES", kKeepFreedMemory}}, .outputName = std::move(toolOutput)});
    };
    // A long document is rendered in page ranges at once, one pdftocairo per processor, and the
    // parts joined: cairo spends its time page by page on one processor.
    int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    int pages = processors >= 2 ? pageCount(m_launcher, work) : 0;
    int parts = std::min({processors, pages / kPagesPerPart, kMostParts});
    if (parts >= 2) {
        std::vector<std::string> files(parts);
        std::vector<Result<void>> rendered(parts);
        {
            std::vector<std::jthread> renderers;
            for (int k = 0; k < parts; ++k) {
                int first = 1 + k * pages / parts, last = (k + 1) * pages / parts;
                files[k] = "./part-" + std::to_string(k + 1) + ".ps";
                renderers.emplace_back([&, k, first, last] {
                    rendered[k] = render({"-f", std::to_string(first), "-l", std::to_string(last)}, files[k],
                        "part-" + std::to_string(k + 1) + ".txt");
                });
            }
        }
        std::vector<std::string> texts;
        for (int k = 0; k < parts; ++k) {
            if (!rendered[k])
                return rendered[k];
            auto text = readFile(work + files[k].substr(2));
            if (!text)
                return text.error();
            texts.push_back(std::move(*text));
            ::unlink((work + files[k].substr(2)).c_str());
        }
        auto joined = joinPostScriptParts(texts);
        if (joined)
            return writeFileAtomic(
                ps, withDistinctFontNames(std::move(*joined), firstSubsetTag()), kWorkingFile);
        log("the parts of a PDF job could not be joined (" + joined.error().description
            + "); rendering it in one run");
    }
    if (auto rendered = render({}, name, "tool-output.txt"); !rendered)
        return rendered;
    auto text = readFile(ps);
    if (!text)
        return text.error();
    return writeFileAtomic(ps, withDistinctFontNames(std::move(*text), firstSubsetTag()), kWorkingFile);
}

bool Spooler::usesTransparency(const std::string& pdf) const
{
    if (auto bytes = readFile(pdf); bytes && !mayUseTransparency(*bytes))
        return false;
    bool uses = false;
    (void)inWorkFolder([&](const std::string& work) -> Result<void> {
        std::error_code linkError;
        fs::create_symlink(pdf, work + "job.pdf", linkError);
        if (linkError)
            return {};
        // gs's PDF reader lists each page with "Page uses transparency features" when it does.
        auto info = runToolForOutput(m_launcher, toolPath("gs"),
            {"-q", "-dNODISPLAY", "-dBATCH", "-dNOPAUSE", "-dPDFINFO", "./job.pdf"}, work);
        uses = info && info->find("uses transparency") != std::string::npos;
        return {};
    });
    return uses;
}

// A PDF job rendered on a thread of its own, in a work folder that stays until the job has been
// stored: the queue renders the jobs ahead while gs converts the one before them. A rendering
// given the one before it starts once that one has finished, so they take turns on the processors.
class Spooler::Rendering {
public:
    Rendering(const Spooler& spooler, std::string pdf, std::shared_future<void> after = {})
        : m_pdf(std::move(pdf))
        , m_finished(m_finishing.get_future().share())
        , m_thread([this, &spooler, after = std::move(after)] {
            if (after.valid())
                after.wait();
            Result<void> folder = spooler.inWorkFolder([&](const std::string& work) -> Result<void> {
                std::string ps = work + "job.ps";
                auto rendered = spooler.renderPdf(m_pdf, ps, work);
                std::unique_lock lock(m_mutex);
                finish(rendered ? Result<std::string>(ps) : Result<std::string>(rendered.error()));
                m_changed.wait(lock, [&] { return m_used; });
                return {};
            });
            std::lock_guard lock(m_mutex);
            if (!m_ready)
                finish(folder.error());
        })
    { }
    ~Rendering()
    {
        {
            std::lock_guard lock(m_mutex);
            m_used = true;
            m_changed.notify_all();
        }
        m_thread.join();
    }
    Rendering(const Rendering&) = delete;
    Rendering& operator=(const Rendering&) = delete;

    // Ready once the PostScript is there or has failed.
    std::shared_future<void> finished() const { return m_finished; }
    // The PostScript file, once rendered (or why there is none); it lasts as long as this object.
    const Result<std::string>& postscript()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_ready; });
        return m_ps;
    }

private:
    // With m_mutex held.
    void finish(Result<std::string> ps)
    {
        m_ps = std::move(ps);
        m_ready = true;
        m_changed.notify_all();
        m_finishing.set_value();
    }

    std::string m_pdf;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ready = false, m_used = false;
    Result<std::string> m_ps = std::string();
    std::promise<void> m_finishing;
    std::shared_future<void> m_finished;
    std::thread m_thread; // last: it starts once everything it uses is there
};

bool needsPostScript(const SpoolerSettings& settings)
{
    return settings.combine || settings.autostationery || settings.rotateAll;
}

Result<void> prepareJobFile(const std::string& installFolder, Launcher& launcher)
{
    return Spooler({.installFolder = installFolder, .askSaveAs = {}, .launcher = &launcher}).prepareJobFile();
}

JobOutcome Spooler::printJob(std::string_view title, const std::string& document)
{
    return printJob(title, document, nullptr);
}

JobOutcome Spooler::printJob(std::string_view title, const std::string& document, Rendering* rendering)
{
    SpoolerSettings settings = loadSettings();
    JobOutcome outcome;
    const bool pdf = printer::isPdfFile(document);
    // A PDF job is made into the PDF directly, unless the settings need it as PostScript; then its
    // job is the PostScript it was rendered as, and everything after works on that. So is a PDF
    // that gs cannot read, which cairo may still render.
    bool direct = pdf && !needsPostScript(settings);
    // At a level without transparency gs would make each page that uses any into one picture,
    // its text and fonts lost. Cairo's PostScript paints only the translucent objects as
    // pictures, so such a PDF goes the PostScript way.
    if (direct && levelWithoutTransparency(settings.conversionParameters) && usesTransparency(document)) {
        log("job " + shellQuote(title)
            + ": its pages use transparency; rendered as PostScript for PDF "
              "without transparency");
        direct = false;
    }
    bool chosen = false, automatic = false;
    Result<void> done;
    if (direct) {
        done = choosePdf(settings, title, outcome.pdf, automatic);
        chosen = true;
        Result<void> made = done ? makePdf(settings, document, outcome.pdf, automatic) : Result<void>();
        // A PDF job becomes the last job once its PDF is made. Not kept, the PDF is still made;
        // the tools then work on the job before it.
        if (done && made) {
            if (auto stored = storePdfJob(document); !stored)
                log("job " + shellQuote(title) + ": not kept for the tools: " + stored.error().description);
        } else if (done) {
            log("job " + shellQuote(title) + ": gs could not make the PDF from the PDF ("
                + made.error().description + "); rendering it as PostScript");
            direct = false;
        }
    }
    if (!direct && done) {
        std::optional<Rendering> renderedNow;
        if (pdf && !rendering)
            rendering = &renderedNow.emplace(*this, document);
        done = !rendering             ? storeJob(settings, document)
            : rendering->postscript() ? storeJob(settings, *rendering->postscript())
                                      : makeError("the PDF could not be rendered as PostScript: "
                                          + rendering->postscript().error().description);
        if (done && settings.autostationery)
            imposeStationery(title);
        if (done && !chosen)
            done = choosePdf(settings, title, outcome.pdf, automatic);
        if (done)
            done = makePdf(settings, path(kJobFile), outcome.pdf, automatic);
    }
    if (done) {
        outcome.made = true;
        (void)writeFileAtomic(path(kLastPdfFile), outcome.pdf, kWorkingFile);
        log("job " + shellQuote(title) + ": made " + shellQuote(outcome.pdf));
        deliverPdf(settings, outcome.pdf);
    } else {
        outcome.reason = done.error().description;
        outcome.cancelled = done.error().number == ECANCELED;
        log("job " + shellQuote(title) + ": no PDF: " + outcome.reason);
    }
    // The end of every job, made or not.
    runProcessPdf(settings);
    return outcome;
}

Result<void> Spooler::storePdfJob(const std::string& pdf) const
{
    auto bytes = readFile(pdf);
    if (!bytes)
        return makeError("the job cannot be read: " + bytes.error().description);
    HeldLock lock(path(kJobLockFile), O_RDWR | O_CREAT, LOCK_EX);
    std::string jobFile = path(kPdfJobFile);
    if (auto written = writeFileAtomic(jobFile, *bytes, kWorkingFile); !written)
        return makeError("cannot write " + jobFile + ": " + written.error().description);
    return {};
}

Result<void> Spooler::prepareJobFile()
{
    HeldLock lock(path(kJobLockFile), O_RDWR | O_CREAT, LOCK_EX);
    auto prepared = prepareJobFileLocked();
    if (!prepared)
        log("the last job could not be rendered as PostScript: " + prepared.error().description);
    return prepared;
}

Result<void> Spooler::prepareJobFileLocked() const
{
    const std::string pdf = path(kPdfJobFile);
    struct stat st { };
    if (::stat(pdf.c_str(), &st) != 0)
        return {};
    // temp.pdfjob goes only once temp.ps holds its job: an interrupted rendering is done again.
    return inWorkFolder([&](const std::string& work) -> Result<void> {
        std::string ps = work + "job.ps";
        if (auto rendered = renderPdf(pdf, ps, work); !rendered)
            return rendered;
        auto job = readFile(ps);
        if (!job)
            return job.error();
        if (auto written
            = writeFileAtomic(path(kJobFile), withEofLine(withPageSetupFirst(*job)), kWorkingFile);
            !written)
            return written;
        ::unlink(pdf.c_str());
        return {};
    });
}

Result<void> Spooler::storeJob(const SpoolerSettings& settings, const std::string& postscriptFile) const
{
    auto job = readFile(postscriptFile);
    if (!job)
        return makeError("the job cannot be read: " + job.error().description);
    std::string bytes = withEofLine(withPageSetupFirst(*job));
    std::string jobFile = path(kJobFile);
    HeldLock lock(path(kJobLockFile), O_RDWR | O_CREAT, LOCK_EX);
    if (settings.combine) {
        // The job is appended to the last one, which must be PostScript by now.
        if (auto prepared = prepareJobFileLocked(); !prepared)
            return makeError("the last job could not be rendered as PostScript to combine this one with it: "
                + prepared.error().description);
        auto old = readFile(jobFile);
        std::string all = old ? std::move(*old) : std::string();
        if (!all.empty() && all.back() != '\n' && all.back() != '\r')
            all += '\n';
        bytes = all + bytes;
    }
    if (auto written = writeFileAtomic(jobFile, bytes, kWorkingFile); !written)
        return makeError("cannot write " + jobFile + ": " + written.error().description);
    // This job is the last one now, not a PDF job before it.
    ::unlink(path(kPdfJobFile).c_str());
    return {};
}

void Spooler::imposeStationery(std::string_view title) const
{
    auto imposed = m_launcher.run(hidden(toolPath("inkrest"), {"stationery"}), kToolTimeout);
    if (!imposed && imposed.error().number == ENOENT)
        log("job " + shellQuote(title) + ": automatic stationery needs Inkrest, which is not installed");
    else if (!imposed || !imposed->success())
        log("job " + shellQuote(title) + ": automatic stationery failed");
}

Result<void> Spooler::choosePdf(
    const SpoolerSettings& settings, std::string_view title, std::string& pdf, bool& automatic) const
{
    OutputChoice choice
        = chooseOutput(settings, m_options.installFolder, title, static_cast<bool>(m_options.askSaveAs));
    pdf = choice.path;
    automatic = choice.automatic && !choice.askUser;
    // Combined jobs grow the last PDF: its automatic name is taken again.
    if (automatic && settings.combine) {
        auto last = readFile(path(kLastPdfFile));
        automatic = !last || *last != pdf;
    }
    if (!choice.askUser)
        return {};
    auto chosen = m_options.askSaveAs(choice.path);
    if (!chosen || chosen->empty())
        return makeError("the Save As dialog was cancelled", ECANCELED, "prinzo");
    pdf = *chosen;
    return {};
}

Result<void> Spooler::makePdf(
    const SpoolerSettings& settings, const std::string& job, std::string& pdf, bool freeName) const
{
    return inWorkFolder([&](const std::string& work) -> Result<void> {
        if (!freeName)
            return convert(settings, job, pdf, Writer::Settings, work);
        std::string made = work + "made.pdf";
        if (auto converted = convert(settings, job, made, Writer::Settings, work); !converted)
            return converted;
        auto placed = placeUnderFreeName(made, pdf);
        if (!placed)
            return placed.error();
        pdf = std::move(*placed);
        return {};
    });
}

void Spooler::deliverPdf(const SpoolerSettings& settings, const std::string& pdf) const
{
    if (settings.autolaunch)
        if (auto opened = startDetachedTool(m_launcher, toolPath("xdg-open"), {pdf}); !opened)
            log("Autolaunch: " + opened.error().description);
    if (settings.email)
        if (auto mailed = startDetachedTool(m_launcher, toolPath("xdg-email"), {"--attach", pdf}); !mailed)
            log("Email: " + mailed.error().description);
}

void Spooler::runProcessPdf(const SpoolerSettings& settings) const
{
    if (settings.processPdf.empty())
        return;
    auto words = splitShellWords(settings.processPdf);
    if (!words || words->empty()) {
        log("ProcessPDF cannot be split into words: " + shellQuote(settings.processPdf));
        return;
    }
    std::string program = (*words)[0];
    words->erase(words->begin());
    if (auto started = startDetachedTool(m_launcher, program, *words); !started)
        log("ProcessPDF: " + started.error().description);
}

int Spooler::runQueue(const std::string& spoolFolder)
{
    std::string lockPath = printer::queueLockPath(spoolFolder);
    int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        log("cannot open the spool lock " + lockPath + ": " + errnoText(errno));
        return 0;
    }
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) { }
    // With the lock held, a job still marked as printing is one whose spooler died on it (killed
    // or crashed). It is not printed again: the settings it was printed with have changed since,
    // its ProcessPDF would end the wait of whichever job is awaited now, and a job that brings the
    // spooler down would do so on every run.
    printer::removeUnawaitedResults(spoolFolder);
    for (const auto& job : printer::takenJobs(spoolFolder)) {
        log("job " + shellQuote(job.title) + ": not printed: its spooler ended before the PDF was made");
        printer::reportResult(
            job, {printer::JobResult::State::Failed, "its spooler ended before the PDF was made"});
        printer::removeJob(job);
    }
    // The jobs listed so far, oldest first; the first PDF jobs among them are rendered ahead. A
    // job is taken only at its turn: should this spooler die, the later ones are still waiting.
    struct Upcoming {
        printer::SpooledJob job;
        bool pdf = false;
        std::unique_ptr<Rendering> rendering;
    };
    std::deque<Upcoming> upcoming;
    std::shared_future<void> lastStarted;
    auto listAndRenderAhead = [&] {
        for (auto& job : printer::pendingJobs(spoolFolder))
            if (std::none_of(upcoming.begin(), upcoming.end(),
                    [&](const Upcoming& u) { return u.job.ticket == job.ticket; })) {
                bool pdf = printer::isPdfFile(job.document);
                upcoming.push_back({std::move(job), pdf, nullptr});
            }
        // PDF jobs are rendered as PostScript only when the settings need them so.
        if (!needsPostScript(loadSettings()))
            return;
        size_t ahead = 0;
        for (auto& u : upcoming) {
            if (ahead == kRenderedAhead)
                break;
            if (!u.pdf)
                continue;
            if (!u.rendering) {
                u.rendering = std::make_unique<Rendering>(*this, u.job.document, lastStarted);
                lastStarted = u.rendering->finished();
            }
            ++ahead;
        }
    };
    int handled = 0;
    for (;;) {
        listAndRenderAhead();
        if (upcoming.empty())
            break;
        Upcoming next = std::move(upcoming.front());
        upcoming.pop_front();
        // A job that cannot be marked is printed all the same; only a crash would repeat it.
        (void)printer::takeJob(next.job);
        if (next.rendering)
            (void)next.rendering->postscript();
        // Jobs that came while this one rendered start rendering while it converts.
        listAndRenderAhead();
        JobOutcome outcome = printJob(next.job.title, next.job.document, next.rendering.get());
        next.rendering.reset();
        using State = printer::JobResult::State;
        printer::reportResult(next.job,
            outcome.made
                ? printer::JobResult {State::Made, outcome.pdf}
                : printer::JobResult {outcome.cancelled ? State::Cancelled : State::Failed, outcome.reason});
        printer::removeJob(next.job);
        ++handled;
    }
    ::close(lock);
    return handled;
}

Result<std::string> Spooler::regenerate()
{
    SpoolerSettings settings = loadSettings();
    auto last = readFile(path(kLastPdfFile));
    std::string pdf = last && !last->empty()
        ? *last
        : chooseOutput(settings, m_options.installFolder, "temp", false).path;
    Result<void> made = prepareJobFile();
    if (made)
        made = makePdf(settings, path(kJobFile), pdf, false);
    if (!made) {
        log("regenerating " + shellQuote(pdf) + " failed: " + made.error().description);
        return made.error();
    }
    log("regenerated " + shellQuote(pdf));
    if (settings.autolaunch)
        if (auto opened = startDetachedTool(m_launcher, toolPath("xdg-open"), {pdf}); !opened)
            log("Autolaunch: " + opened.error().description);
    return pdf;
}

Result<std::string> Spooler::plainPdf(const std::string& job, const std::string& workFolder) const
{
    std::string pdf = workFolder + "job.pdf";
    if (auto made = convert(parseSettings(""), job, pdf, Writer::Plain, workFolder); !made)
        return made.error();
    return pdf;
}

Result<void> Spooler::extractText()
{
    if (auto prepared = prepareJobFile(); !prepared)
        return prepared;
    auto result = inWorkFolder([&](const std::string& work) -> Result<void> {
        auto pdf = plainPdf(path(kJobFile), work);
        if (!pdf)
            return pdf.error();
        std::string text = work + "job.txt";
        if (auto ran = runTool(m_launcher, toolPath("pdftotext"), {"-enc", "UTF-8", *pdf, text}, work); !ran)
            return ran;
        auto bytes = readFile(text);
        return bytes ? writeFileAtomic(path(kTextFile), *bytes) : Result<void>(bytes.error());
    });
    if (!result)
        log("text extraction failed: " + result.error().description);
    return result;
}

Result<void> Spooler::writeCharFile()
{
    if (auto prepared = prepareJobFile(); !prepared)
        return prepared;
    auto result = inWorkFolder([&](const std::string& work) -> Result<void> {
        auto pdf = plainPdf(path(kJobFile), work);
        if (!pdf)
            return pdf.error();
        std::string boxes = work + "boxes.html";
        if (auto ran = runTool(
                m_launcher, toolPath("pdftotext"), {"-bbox-layout", "-enc", "UTF-8", *pdf, boxes}, work);
            !ran)
            return ran;
        auto bytes = readFile(boxes);
        if (!bytes)
            return bytes.error();
        auto records = charRecordsFromBoxes(*bytes);
        return records ? writeFileAtomic(path(kCharFile), *records) : Result<void>(records.error());
    });
    if (!result)
        log("character file failed: " + result.error().description);
    return result;
}

Result<void> Spooler::makeStationery()
{
    if (auto prepared = prepareJobFile(); !prepared)
        return prepared;
    auto result = inWorkFolder([&](const std::string& work) -> Result<void> {
        auto jobs = readFile(path(kJobFile));
        if (!jobs)
            return jobs.error();
        std::string job = work + "last.ps";
        if (auto written = writeFileAtomic(job, lastJob(*jobs)); !written)
            return written;
        auto pdf = plainPdf(job, work);
        if (!pdf)
            return pdf.error();
        std::string eps = work + "page.eps";
        if (auto ran
            = runTool(m_launcher, toolPath("pdftocairo"), {"-eps", "-f", "1", "-l", "1", *pdf, eps}, work);
            !ran)
            return ran;
        auto bytes = readFile(eps);
        return bytes ? writeFileAtomic(path(kStationeryFile), embeddableEps(*bytes))
                     : Result<void>(bytes.error());
    });
    if (!result)
        log("stationery failed: " + result.error().description);
    return result;
}

} // namespace vh::prinzo
