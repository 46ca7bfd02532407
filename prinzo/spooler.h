// The PRINZO spooler: turns each job handed to the printer into the PDF its settings ask for,
// then runs the settings' "ProcessPDF" command line. Also the work behind the installation's
// scripts (regen.sh, text.sh, char.sh, stationery.sh).
//
// Every job reads prinzo.ini afresh and never writes it. The job becomes the last job of the job
// store (job_store.h), and the PDF is made from it with gs (gs_conversion.h); the PDF appears
// under its name only when complete. The queue (spool_queue.cpp) takes the jobs of the spool
// folder one after another.
//
// A job handed over as a PDF (an office application's print) is rendered once: gs makes the PDF
// from it directly, and the store keeps it as it is. Its PostScript (pdf_rendering.h) is made
// only when something needs the job as PostScript: a tool (prepareJobFile), or a job combined
// with it. When the settings need it as PostScript (needsPostScript), or gs cannot read it, a PDF
// job is rendered as PostScript first and goes the PostScript way.
//
// "ProcessPDF" runs at the end of every job, also when no PDF could be made, so that a waiting
// converter learns of it at once; the printer's log (printer_log.h) says why.
#pragma once

#include "platform/core/launcher.h"
#include "platform/core/result.h"
#include "prinzo/gs_conversion.h"
#include "prinzo/job_store.h"
#include "prinzo/pdf_rendering.h"
#include "prinzo/printer_log.h"
#include "prinzo/settings.h"
#include "prinzo/work_folder.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vh::prinzo {

struct SpoolerOptions {
    std::string installFolder; // the folder holding "prinzo/", ending in "/"
    // Asks the user where to save a PDF when "Output File" is empty; nullopt when the user
    // cancels. Left empty when no dialog can be shown: the automatic name is used then.
    std::function<std::optional<std::string>(const std::string& suggestion)> askSaveAs;
    // Starts gs, pdftotext, pdftocairo, Inkrest and the programs the settings name; nullptr
    // means real processes. Must outlive the spooler.
    Launcher* launcher = nullptr;
    // A desktop session is there to show the PDF in or mail it from. Without one the PDF is made
    // but neither opened ("Autolaunch") nor mailed ("Email").
    bool desktop = true;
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

    // A line in the printer's log.
    void log(std::string_view line) const { m_log.write(line); }

private:
    std::string path(std::string_view relative) const;
    SpoolerSettings loadSettings() const;
    JobOutcome printJob(std::string_view title, const std::string& document, Rendering* rendering);
    // A plain PDF of `job` in `workFolder`, for the tools that read its text.
    Result<std::string> plainPdf(const std::string& job, const std::string& workFolder) const;
    // What pdftotext, with `options` before its own, reads of the job's plain PDF in `workFolder`.
    Result<std::string> jobText(std::vector<std::string> options, const std::string& workFolder) const;

    // The stages of one job, in order. A failing stage's error is the job's reason.
    void imposeStationery(std::string_view title) const;
    // The PDF's path; `automatic` when it is a name of the spooler's own, which never replaces a file.
    Result<void> choosePdf(
        const SpoolerSettings& settings, std::string_view title, std::string& pdf, bool& automatic) const;
    // How the PDF is named: as chosen, replacing a file there, or the first free name beside it
    // (settings.h), which `pdf` becomes once it is made.
    enum class Naming { AsChosen, FirstFree };
    Result<void> makePdf(
        const SpoolerSettings& settings, const std::string& job, std::string& pdf, Naming naming) const;
    void deliverPdf(const SpoolerSettings& settings, const std::string& pdf) const; // open, mail
    void runProcessPdf(const SpoolerSettings& settings) const;

    SpoolerOptions m_options;
    Launcher& m_launcher;
    PrinterLog m_log;
    WorkFolders m_workFolders;
    PdfRenderer m_renderer;
    GsConversion m_gs;
    JobStore m_jobs;
};

// True when a PDF job must be rendered as PostScript before its PDF is made: the settings
// combine it with the jobs before it, impose stationery on it, or turn its pages.
bool needsPostScript(const SpoolerSettings& settings);
// Whether the settings' PDF level keeps transparency (how a PDF job is rendered as PostScript).
Transparency transparencyOf(const SpoolerSettings& settings);

// Spooler::prepareJobFile for the installation in `installFolder`, for the tools.
Result<void> prepareJobFile(const std::string& installFolder, Launcher& launcher);

} // namespace vh::prinzo
