// The Ghostscript conversion and the placing of its PDF.
#include "prinzo/gs_conversion.h"

#include "common/prinzo_install.h"
#include "platform/core/files.h"
#include "platform/core/paths.h"
#include "platform/core/process.h"
#include "platform/printer/spool_folder.h"
#include "prinzo/pdf_scan.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vh::prinzo {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kGsTimeout {600};
constexpr int kMostNumberedNames = 9999;

Result<void> makeFolders(const std::string& folder)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return makeError(folder + ": " + ec.message(), ec.value(), "prinzo");
    return {};
}

// The folder a file is placed in: "./" for a bare name.
std::string folderOf(const std::string& file)
{
    std::string_view folder = path::folder(file);
    return folder.empty() ? std::string("./") : std::string(folder);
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

// "report.pdf" as the `n`th name tried: "report.pdf", "report (2).pdf", "report (3).pdf"...
std::string numberedName(const std::string& file, int n)
{
    if (n == 1)
        return file;
    size_t name = path::folder(file).size();
    size_t dot = file.find_last_of('.');
    if (dot == std::string::npos || dot <= name)
        dot = file.size();
    return file.substr(0, dot) + " (" + std::to_string(n) + ")" + file.substr(dot);
}

mode_t currentUmask()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

GsConversion::GsConversion(std::string installFolder, Launcher& launcher)
    : m_installFolder(std::move(installFolder))
    , m_launcher(&launcher)
{ }

Result<void> GsConversion::convert(const SpoolerSettings& settings, const std::string& job,
    const std::string& pdf, Writer writer, const std::string& workFolder) const
{
    std::vector<std::string> args;
    if (writer == Writer::Settings) {
        auto words = splitShellWords(settings.conversionParameters);
        if (!words)
            return makeError(
                "Conversion Parameters: " + words.error().description, kInvalidParameter, "prinzo");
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
    for (const auto& [link, target] :
        {std::pair {std::string("init.ps"), InstallPath(m_installFolder, kGsInit)},
            std::pair {std::string("pdfwr.ps"), InstallPath(m_installFolder, kGsPdfwr)},
            std::pair {jobName, job}})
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
    auto said = runToolForOutput(*m_launcher, toolPath("gs"), std::move(args), workFolder,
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

bool GsConversion::usesTransparency(const std::string& pdf, const WorkFolders& workFolders) const
{
    if (auto bytes = readFile(pdf); bytes && !mayUseTransparency(*bytes))
        return false;
    bool uses = false;
    // A work folder that cannot be made leaves the answer "no": the PDF then goes gs's way.
    (void)workFolders.run([&](const std::string& work) -> Result<void> {
        uses = pdfUsesTransparency(*m_launcher, pdf, work);
        return {};
    });
    return uses;
}

bool pdfUsesTransparency(Launcher& launcher, const std::string& pdf, const std::string& workFolder)
{
    if (auto bytes = readFile(pdf); bytes && !mayUseTransparency(*bytes))
        return false;
    const std::string link = workFolder + "transparency.pdf";
    std::error_code linkError;
    fs::create_symlink(pdf, link, linkError);
    if (linkError)
        return false;
    // gs's PDF reader lists each page with "Page uses transparency features" when it does.
    auto info = runToolForOutput(launcher, toolPath("gs"),
        {"-q", "-dNODISPLAY", "-dBATCH", "-dNOPAUSE", "-dPDFINFO", "./transparency.pdf"}, workFolder);
    ::unlink(link.c_str());
    return info && info->find("uses transparency") != std::string::npos;
}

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

Result<void> placeFile(const std::string& from, const std::string& target)
{
    if (auto made = makeFolders(folderOf(target)); !made)
        return made;
    const mode_t mask = currentUmask();
    // The PDF is readable as the user's own files are; a failure leaves the work folder's mode.
    (void)::chmod(from.c_str(), 0666 & ~mask);
    if (::rename(from.c_str(), target.c_str()) == 0)
        return {};
    if (errno != EXDEV)
        return makeError(target + ": " + errnoText(errno), errno, "prinzo");
    auto bytes = readFile(from);
    if (!bytes)
        return bytes.error();
    return writeFileAtomic(target, *bytes, 0666 & ~mask);
}

// Each name is taken in one step that fails when it exists: a rename that does not replace, or a
// hard link, or on file systems with neither an exclusive create that the file is then renamed
// over.
Result<std::string> placeUnderFreeName(const std::string& from, const std::string& wanted)
{
    std::string folder = folderOf(wanted);
    if (auto made = makeFolders(folder); !made)
        return made.error();
    const mode_t mask = currentUmask();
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

} // namespace vh::prinzo
