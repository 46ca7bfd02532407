// The PRINZO spooler: turns each job handed to the printer into the PDF its settings ask for,
// then runs the settings' "ProcessPDF" command line. Also the work behind the installation's
// scripts (regen.sh, text.sh, char.sh, stationery.sh).
//
// Every job reads prinzo.ini afresh and never writes it. A PostScript job goes to prinzo/temp.ps
// (appended when combining; each job there ends with its own "%%EOF" line, and sets up each page
// before the page's "%%Page:" line, page_setup.h) and the PDF is made from the whole of temp.ps
// with gs, the conversion parameters and the two start-up files; the PDF appears under its name
// only when complete.
//
// A job handed over as a PDF (an office application's print) is rendered once: gs makes the PDF
// from it directly, and it is kept as prinzo/temp.pdfjob. Its PostScript (rendered with cairo,
// which keeps the text extractable and writes the DSC page comments the tools rely on) is made
// only when something needs the job as PostScript: a tool (prepareJobFile), or a job combined
// with it. When the settings need it as PostScript (needsPostScript), or gs cannot read it, a PDF
// job is rendered as PostScript first and goes the PostScript way.
//
// "ProcessPDF" runs at the end of every job, also when no PDF could be made, so that a waiting
// converter learns of it at once; prinzo/prinzo.log says why.
#pragma once

#include "platform/core/launcher.h"
#include "platform/core/result.h"
#include "prinzo/settings.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vh::prinzo {

struct SpoolerOptions {
    std::string installFolder; // the folder holding "prinzo/", ending in "/"
    // Asks the user where to save a PDF when "Output File" is empty; nullopt when the user
    // cancels. Left empty when no dialog can be shown: the automatic name is used then.
    std::function<std::optional<std::string>(const std::string& suggestion)> askSaveAs;
    // Starts gs, pdftotext, pdftocairo, Inkrest and the programs the settings name; nullptr
    // means real processes. Must outlive the spooler.
    Launcher* launcher = nullptr;
};

struct JobOutcome {
    std::string pdf; // the PDF's path ("" when none was chosen)
    bool made = false; // the PDF was written
    std::string reason; // why not, when it was not
    bool cancelled = false; // the user cancelled the Save As dialog
};

class Spooler {
public:
    explicit Spooler(SpoolerOptions options);

    // Takes every job waiting in `spoolFolder`, oldest first, one spooler at a time (a lock in
    // the folder); returns when none is left. The number of jobs handled. A job that a spooler
    // was printing when it died is dropped, not printed again; prinzo.log says so.
    int runQueue(const std::string& spoolFolder);

    // One job from a PostScript or PDF file.
    JobOutcome printJob(std::string_view title, const std::string& document);

    // Makes temp.ps the last job: a PDF job kept as temp.pdfjob is rendered as PostScript into
    // temp.ps (and temp.pdfjob removed). Nothing to do when temp.ps already is the last job.
    // Whoever reads or rewrites temp.ps calls this first.
    Result<void> prepareJobFile();
    // Makes the last PDF anew from temp.ps with the current settings (and opens it when
    // "Autolaunch" says so). The PDF's path.
    Result<std::string> regenerate();
    // temp.ps's text into prinzo/temp.txt, as pdftotext gives it for the PDF.
    Result<void> extractText();
    // temp.ps's character records into prinzo/char.txt (char_records.h).
    Result<void> writeCharFile();
    // The first page of the last job in temp.ps into prinzo/stationery.eps.
    Result<void> makeStationery();

    void log(std::string_view line) const;

private:
    std::string path(std::string_view relative) const;
    SpoolerSettings loadSettings() const;
    enum class Writer { Settings, Plain };
    Result<void> convert(const SpoolerSettings& settings, const std::string& job, const std::string& pdf,
        Writer writer, const std::string& workFolder) const;
    // Runs `step` in a fresh work folder (prinzo/.work-XXXXXX, given to it ending in "/"), removed
    // afterwards; the tools run there and are given names relative to it. The folder stays locked
    // while this process lives, so that a folder left by a spooler that was killed at work can be
    // told from one in use, and removed by the next one made.
    Result<void> inWorkFolder(const std::function<Result<void>(const std::string& folder)>& step) const;
    void removeDeadWorkFolders() const;
    Result<std::string> plainPdf(const std::string& job, const std::string& workFolder) const;
    class Rendering;
    JobOutcome printJob(std::string_view title, const std::string& document, Rendering* rendering);
    // True when gs finds a page of the PDF that uses transparency.
    bool usesTransparency(const std::string& pdf) const;
    // The PostScript of a PDF job, written to `ps` in `workFolder`.
    Result<void> renderPdf(
        const std::string& pdf, const std::string& ps, const std::string& workFolder) const;

    // prepareJobFile with the job lock held.
    Result<void> prepareJobFileLocked() const;
    // The stages of one job, in order. A failing stage's error is the job's reason.
    Result<void> storePdfJob(const std::string& pdf) const;
    Result<void> storeJob(const SpoolerSettings& settings, const std::string& postscriptFile) const;
    void imposeStationery(std::string_view title) const;
    // The PDF's path; `automatic` when it is a name of the spooler's own, which never replaces a file.
    Result<void> choosePdf(
        const SpoolerSettings& settings, std::string_view title, std::string& pdf, bool& automatic) const;
    // With `freeName`, `pdf` becomes the first free name beside it (settings.h) once it is made.
    Result<void> makePdf(
        const SpoolerSettings& settings, const std::string& job, std::string& pdf, bool freeName) const;
    void deliverPdf(const SpoolerSettings& settings, const std::string& pdf) const; // open, mail
    void runProcessPdf(const SpoolerSettings& settings) const;

    SpoolerOptions m_options;
    Launcher& m_launcher;
};

// True when a PDF job must be rendered as PostScript before its PDF is made: the settings
// combine it with the jobs before it, impose stationery on it, or turn its pages.
bool needsPostScript(const SpoolerSettings& settings);

// Spooler::prepareJobFile for the installation in `installFolder`, for the tools.
Result<void> prepareJobFile(const std::string& installFolder, Launcher& launcher);

// A job's bytes ending with a "%%EOF" line (added when missing).
std::string withEofLine(std::string job);
// The last job of a job file that holds several, each ending with a "%%EOF" line. A "%%EOF" line
// followed by "end" closes stationery imposed on a page and ends no job.
std::string_view lastJob(std::string_view jobs);
// An EPS fit to be embedded in every page of a job: no "%%EOF" or "%%Page:" lines, which would
// read as a job's end or a page of its own.
std::string embeddableEps(std::string_view eps);

} // namespace vh::prinzo
