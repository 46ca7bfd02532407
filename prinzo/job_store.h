// The job store: the last job, kept for the tools. A PostScript job is in prinzo/temp.ps
// (appended when combining; each job there ends with its own "%%EOF" line, and sets up each page
// before the page's "%%Page:" line, page_setup.h). A job handed over as a PDF is kept as
// prinzo/temp.pdfjob and made PostScript into temp.ps only once something needs it so (a tool, or
// a job combined with it): a job that carries the PDF and has gs's PDF reader draw its pages.
// Every change is made with the job lock (prinzo/.job.lock) held.
#pragma once

#include "platform/core/result.h"
#include "prinzo/pdf_rendering.h"
#include "prinzo/printer_log.h"
#include "prinzo/work_folder.h"

#include <string>
#include <string_view>

namespace vh::prinzo {

// Whether a job replaces the last one or is appended to it.
enum class Combine { No, Yes };

class JobStore {
public:
    JobStore(std::string installFolder, PdfRenderer renderer, WorkFolders workFolders, PrinterLog log);

    // The PDF job `pdf` becomes the last job.
    Result<void> storePdfJob(const std::string& pdf) const;
    // The PostScript job in `postscriptFile` becomes the last job, or is appended to it; a PDF
    // job before it is then rendered as PostScript first.
    Result<void> storeJob(Combine combine, const std::string& postscriptFile) const;
    // Makes temp.ps the last job: a PDF job kept as temp.pdfjob is made PostScript into temp.ps
    // (and temp.pdfjob removed). Nothing to do when temp.ps already is the last job. A
    // failure is logged.
    Result<void> prepare() const;

private:
    // prepare with the job lock held.
    Result<void> prepareLocked() const;
    std::string path(std::string_view relative) const;

    std::string m_installFolder;
    PdfRenderer m_renderer;
    WorkFolders m_workFolders;
    PrinterLog m_log;
};

// A job's bytes ending with a "%%EOF" line (added when missing).
std::string withEofLine(std::string job);
// The last job of a job file that holds several, each ending with a "%%EOF" line. A "%%EOF" line
// followed by "end" closes stationery imposed on a page and ends no job.
std::string_view lastJob(std::string_view jobs);
// An EPS fit to be embedded in every page of a job: no "%%EOF" or "%%Page:" lines, which would
// read as a job's end or a page of its own.
std::string embeddableEps(std::string_view eps);

} // namespace vh::prinzo
