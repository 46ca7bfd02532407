// The spooler's work on one job: naming its PDF, making it, the hooks after it; and the work
// behind the installation's scripts.
#include "prinzo/spooler.h"

#include "common/prinzo_install.h"
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/printer/spool_folder.h"
#include "prinzo/char_records.h"

#include <cerrno>
#include <optional>

namespace vh::prinzo {

namespace {

// lastpdf.txt is one of the printer's working files, rewritten on every job: no flush.
constexpr WriteOptions kWorkingFile {.durability = Durability::Disposable};
// Holds the path of the PDF made last. choosePdf reads it to tell whether a combined job grows
// that same PDF, and regenerate reads it to remake it.
constexpr std::string_view kLastPdfFile = "prinzo/lastpdf.txt";

// An empty folder stays empty rather than becoming "/".
std::string withFinalSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

// Members are built in declaration order, before the body normalises installFolder, so each member
// that needs the folder is given withFinalSlash of it itself. m_launcher binds to the caller's
// launcher when one is given, else to systemLauncher().
Spooler::Spooler(SpoolerOptions options)
    : m_options(std::move(options))
    , m_launcher(m_options.launcher ? *m_options.launcher : systemLauncher())
    , m_log(withFinalSlash(m_options.installFolder))
    , m_workFolders(withFinalSlash(m_options.installFolder), m_log)
    , m_renderer(m_launcher, m_log)
    , m_gs(withFinalSlash(m_options.installFolder), m_launcher)
    , m_jobs(withFinalSlash(m_options.installFolder), m_renderer, m_workFolders, m_log)
{
    // Normalised once here so that path() and chooseOutput can append relative names directly.
    m_options.installFolder = withFinalSlash(std::move(m_options.installFolder));
}

std::string Spooler::path(std::string_view relative) const
{
    return InstallPath(m_options.installFolder, relative);
}

// Read afresh on every call, so a change to prinzo.ini applies from the next job on. An unreadable
// file parses as "", which gives every default.
SpoolerSettings Spooler::loadSettings() const
{
    auto bytes = readFile(path(kIniFile));
    if (!bytes) {
        log("settings not readable, using the defaults: " + bytes.error().description);
        return parseSettings("");
    }
    return parseSettings(*bytes);
}

Result<void> Spooler::prepareJobFile()
{
    return m_jobs.prepare();
}

bool needsPostScript(const SpoolerSettings& settings)
{
    return settings.combine || settings.autostationery || settings.rotateAll;
}

Transparency transparencyOf(const SpoolerSettings& settings)
{
    // Whether the conversion parameters ask for a PDF level without transparency decides between
    // Flattened and Kept.
    return levelWithoutTransparency(settings.conversionParameters) ? Transparency::Flattened
                                                                   : Transparency::Kept;
}

// Builds its own log, renderer, work folders and job store just for this call; `launcher` must
// outlive it.
Result<void> prepareJobFile(const std::string& installFolder, Launcher& launcher)
{
    const std::string folder = withFinalSlash(installFolder);
    const PrinterLog log(folder);
    return JobStore(folder, PdfRenderer(launcher, log), WorkFolders(folder, log), log).prepare();
}

JobOutcome Spooler::printJob(std::string_view title, const std::string& document)
{
    // No rendering made ahead: a PDF job that needs PostScript is rendered inside printJob itself.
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
    Transparency transparency = transparencyOf(settings);
    // At a level without transparency gs would make each page that uses any into one picture,
    // its text and fonts lost. Cairo's PostScript paints only the translucent objects as
    // pictures, so such a PDF goes the PostScript way.
    if (direct && transparency == Transparency::Flattened && m_gs.usesTransparency(document, m_workFolders)) {
        log("job " + shellQuote(title)
            + ": its pages use transparency; rendered as PostScript for PDF "
              "without transparency");
        direct = false;
        transparency = Transparency::FlattenedAndUsed;
    }
    // `chosen` records that choosePdf already ran, so a job falling back from the direct way is
    // not asked for a name twice.
    bool chosen = false, automatic = false;
    // Starts as success so that a job not going the direct way enters the PostScript branch below.
    Result<void> done;
    if (direct) {
        done = choosePdf(settings, title, outcome.pdf, automatic);
        chosen = true;
        // No conversion is tried when naming failed, for example a cancelled dialog; `done` then
        // carries that error to the end.
        Result<void> made = done
            ? makePdf(settings, document, outcome.pdf, automatic ? Naming::FirstFree : Naming::AsChosen)
            : Result<void>();
        // A PDF job becomes the last job once its PDF is made. Not kept, the PDF is still made;
        // the tools then work on the job before it.
        if (done && made) {
            // The PDF job is kept only after its PDF exists. A failure to keep it is logged but
            // does not fail the job.
            if (auto stored = m_jobs.storePdfJob(document); !stored)
                log("job " + shellQuote(title) + ": not kept for the tools: " + stored.error().description);
        } else if (done) {
            log("job " + shellQuote(title) + ": gs could not make the PDF from the PDF ("
                + made.error().description + "); rendering it as PostScript");
            direct = false;
        }
    }
    if (!direct && done) {
        std::optional<Rendering> renderedNow;
        // When nothing was rendered ahead, a PDF job is rendered here; renderedNow lives until the
        // end of this block. A PostScript job has no rendering and is stored as given.
        if (pdf && !rendering)
            rendering = &renderedNow.emplace(m_renderer, m_workFolders, document, transparency);
        const Combine combine = settings.combine ? Combine::Yes : Combine::No;
        // A PostScript document is stored directly. A rendering is stored by its PostScript, or
        // its failure becomes the job's error.
        done = !rendering             ? m_jobs.storeJob(combine, document)
            : rendering->postscript() ? m_jobs.storeJob(combine, *rendering->postscript())
                                      : makeError("the PDF could not be rendered as PostScript: "
                                          + rendering->postscript().error().description);
        // A failed stationery run is only logged. The job goes on and its PDF is made without the
        // stationery.
        if (done && settings.autostationery)
            imposeStationery(title);
        if (done && !chosen)
            done = choosePdf(settings, title, outcome.pdf, automatic);
        if (done)
            done = makePdf(
                settings, path(kJobFile), outcome.pdf, automatic ? Naming::FirstFree : Naming::AsChosen);
    }
    if (done) {
        outcome.made = true;
        // lastpdf.txt only tells regen.sh which PDF to make anew: without it, the automatic name.
        (void)writeFileAtomic(path(kLastPdfFile), outcome.pdf, kWorkingFile);
        log("job " + shellQuote(title) + ": made " + shellQuote(outcome.pdf));
        deliverPdf(settings, outcome.pdf);
    } else {
        outcome.reason = done.error().description;
        // Only choosePdf's cancelled dialog carries ECANCELED, which is what sets `cancelled`.
        outcome.cancelled = done.error().number == ECANCELED;
        log("job " + shellQuote(title) + ": no PDF: " + outcome.reason);
    }
    // The end of every job, made or not.
    runProcessPdf(settings);
    return outcome;
}

void Spooler::imposeStationery(std::string_view title) const
{
    // ENOENT from starting the tool is read as Inkrest being absent. Any other start failure, or
    // an unsuccessful exit, is reported as a failure.
    auto imposed = m_launcher.run(hidden(toolPath("inkrest"), {"stationery"}), kToolTimeout);
    if (!imposed && imposed.error().number == ENOENT)
        log("job " + shellQuote(title) + ": automatic stationery needs Inkrest, which is not installed");
    else if (!imposed || !imposed->success())
        log("job " + shellQuote(title) + ": automatic stationery failed");
}

Result<void> Spooler::choosePdf(
    const SpoolerSettings& settings, std::string_view title, std::string& pdf, bool& automatic) const
{
    OutputChoice choice = chooseOutput(settings, m_options.installFolder, title,
        m_options.askSaveAs ? SaveDialog::Available : SaveDialog::Unavailable);
    pdf = choice.path;
    // A name the user picks in the dialog is never automatic, so it replaces a file there.
    automatic = choice.automatic && !choice.askUser;
    // Combined jobs grow the last PDF: its automatic name is taken again.
    if (automatic && settings.combine) {
        auto last = readFile(path(kLastPdfFile));
        automatic = !last || *last != pdf;
    }
    if (!choice.askUser)
        return {};
    auto chosen = m_options.askSaveAs(choice.path);
    // An empty answer counts as a cancel, like nullopt.
    if (!chosen || chosen->empty())
        return makeError("the Save As dialog was cancelled", ECANCELED, "prinzo");
    pdf = *chosen;
    return {};
}

Result<void> Spooler::makePdf(
    const SpoolerSettings& settings, const std::string& job, std::string& pdf, Naming naming) const
{
    return m_workFolders.run([&](const std::string& work) -> Result<void> {
        if (naming == Naming::AsChosen)
            return m_gs.convert(settings, job, pdf, Writer::Settings, work);
        // For a first free name, gs writes into the work folder. placeUnderFreeName then moves the
        // result beside `pdf`, and `pdf` becomes the name actually taken.
        std::string made = work + "made.pdf";
        if (auto converted = m_gs.convert(settings, job, made, Writer::Settings, work); !converted)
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
    // Without a desktop, neither opening nor mailing is tried, whatever the settings say.
    if (!m_options.desktop)
        return;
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
    // The first word is the program and the rest are its arguments. Text that cannot be split, or
    // yields no words, is logged and nothing is started.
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

// Uses the path in lastpdf.txt, or the automatic name for the title "temp". Naming::AsChosen then
// replaces the file at that path.
Result<std::string> Spooler::regenerate()
{
    SpoolerSettings settings = loadSettings();
    auto last = readFile(path(kLastPdfFile));
    std::string pdf = last && !last->empty()
        ? *last
        : chooseOutput(settings, m_options.installFolder, "temp", SaveDialog::Unavailable).path;
    // temp.ps must be the last job before gs reads it; a failure here skips the conversion.
    Result<void> made = prepareJobFile();
    if (made)
        made = makePdf(settings, path(kJobFile), pdf, Naming::AsChosen);
    if (!made) {
        log("regenerating " + shellQuote(pdf) + " failed: " + made.error().description);
        return made.error();
    }
    log("regenerated " + shellQuote(pdf));
    if (settings.autolaunch && m_options.desktop)
        if (auto opened = startDetachedTool(m_launcher, toolPath("xdg-open"), {pdf}); !opened)
            log("Autolaunch: " + opened.error().description);
    return pdf;
}

Result<std::string> Spooler::plainPdf(const std::string& job, const std::string& workFolder) const
{
    std::string pdf = workFolder + "job.pdf";
    // Default settings with Writer::Plain, so the user's conversion parameters never affect what
    // the text tools read.
    if (auto made = m_gs.convert(parseSettings(""), job, pdf, Writer::Plain, workFolder); !made)
        return made.error();
    return pdf;
}

Result<std::string> Spooler::jobText(std::vector<std::string> options, const std::string& workFolder) const
{
    auto pdf = plainPdf(path(kJobFile), workFolder);
    if (!pdf)
        return pdf.error();
    const std::string text = workFolder + "job.txt";
    // Caller options come first, then UTF-8 output, the input PDF and the output text file, in
    // that order.
    options.insert(options.end(), {"-enc", "UTF-8", *pdf, text});
    if (auto ran = runTool(m_launcher, toolPath("pdftotext"), std::move(options), workFolder); !ran)
        return ran.error();
    return readFile(text);
}

Result<void> Spooler::extractText()
{
    if (auto prepared = prepareJobFile(); !prepared)
        return prepared;
    auto result = m_workFolders.run([&](const std::string& work) -> Result<void> {
        auto text = jobText({}, work);
        return text ? writeFileAtomic(path(kTextFile), *text) : Result<void>(text.error());
    });
    if (!result)
        log("text extraction failed: " + result.error().description);
    return result;
}

Result<void> Spooler::writeCharFile()
{
    if (auto prepared = prepareJobFile(); !prepared)
        return prepared;
    auto result = m_workFolders.run([&](const std::string& work) -> Result<void> {
        // -bbox-layout makes pdftotext write word boxes instead of plain text, which
        // charRecordsFromBoxes reads.
        auto boxes = jobText({"-bbox-layout"}, work);
        if (!boxes)
            return boxes.error();
        auto records = charRecordsFromBoxes(*boxes);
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
    auto result = m_workFolders.run([&](const std::string& work) -> Result<void> {
        auto jobs = readFile(path(kJobFile));
        if (!jobs)
            return jobs.error();
        // Only the last job of the job file is written to last.ps, so a combined file yields the
        // stationery of its latest job.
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
