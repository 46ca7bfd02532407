// A PDF job rendered as PostScript: as a job that carries the PDF and lets gs's PDF reader draw its
// pages (the fonts keep their text maps), or with cairo (pdftocairo), which paints only translucent
// objects as pictures; both write the DSC page comments the tools rely on.
#pragma once

#include "platform/core/launcher.h"
#include "platform/core/result.h"
#include "prinzo/printer_log.h"
#include "prinzo/work_folder.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vh::prinzo {

// Whether the PDF made of a job may keep transparency, or has it flattened (a level below 1.4);
// FlattenedAndUsed when the job is known to use some as well.
enum class Transparency { Kept, Flattened, FlattenedAndUsed };

class PdfRenderer {
public:
    // `launcher` must outlive this; a rendering that falls back to one run says why in `log`.
    PdfRenderer(Launcher& launcher, PrinterLog log);

    // The PostScript of `pdf` by cairo, written to `ps` in `workFolder` (ending in "/"); a long
    // document in page ranges at once. Each font it defines carries a subset tag of its own, so
    // that jobs rendered apart can be combined.
    Result<void> render(const std::string& pdf, const std::string& ps, const std::string& workFolder) const;

    // The PostScript of `pdf` that keeps its text (pdfPagesJob), written to `ps` in `workFolder`:
    // for the tools and for jobs combined. Its pages are drawn by gs's own PDF reader, so their
    // fonts keep the PDF's text map; the PDF's subsets get tags of their own, so that two PDFs
    // exported alike stay two fonts. A PDF whose pages cannot be counted is rendered with cairo
    // instead (render).
    Result<void> renderKeepingText(
        const std::string& pdf, const std::string& ps, const std::string& workFolder) const;
    // A PDF job that the settings need as PostScript: renderKeepingText, unless the PDF is made at
    // a level without transparency and the job uses some (asked of gs unless known); then cairo's,
    // which paints only the translucent objects as pictures where gs would make each such page one.
    Result<void> renderForJob(const std::string& pdf, const std::string& ps, const std::string& workFolder,
        Transparency transparency) const;

private:
    Launcher* m_launcher;
    PrinterLog m_log;
};

// A PDF job rendered on a thread of its own, in a work folder that stays until this object goes:
// the queue renders the jobs ahead while gs converts the one before them. A rendering given the
// one before it starts once that one has finished, so they take turns on the processors.
// `renderer` and `workFolders` must outlive it.
class Rendering {
public:
    Rendering(const PdfRenderer& renderer, const WorkFolders& workFolders, std::string pdf,
        Transparency transparency, std::shared_future<void> after = {});
    ~Rendering();
    Rendering(const Rendering&) = delete;
    Rendering& operator=(const Rendering&) = delete;

    // Ready once the PostScript is there or has failed.
    std::shared_future<void> finished() const { return m_finished; }
    // The PostScript file, once rendered (or why there is none); it lasts as long as this object.
    const Result<std::string>& postscript();

private:
    // With m_mutex held.
    void finish(Result<std::string> ps);

    std::string m_pdf;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ready = false, m_used = false;
    Result<std::string> m_ps = std::string();
    std::promise<void> m_finishing;
    std::shared_future<void> m_finished;
    std::thread m_thread; // last: it starts once everything it uses is there
};

// A PostScript job of `pages` pages that carries `pdf` within it (as hexadecimal data, which holds
// no "%" to be taken for a comment) and draws each page with gs's PDF reader. Each page has its
// comment "%%Page: n n" and sets up its page device before it, so that what the tools insert
// after the comment stays on the page. Text maps that give a glyph several characters (a
// ligature's "fi") are read by gs's PostScript-written reader, which keeps them (the one gs 10.0
// starts by default garbles them). Only gs can run the job.
std::string pdfPagesJob(std::string_view pdf, int pages);

// The subset fonts of `pdf` under tags of their own, counted on from `first`, each tag as long as
// the one it replaces, so that no offset in the file moves. Our office export tags the subsets of
// every PDF alike (BAAAAA+, CAAAAA+), and the sheets of a workbook, each a PDF of its own, often
// have subsets whose first glyphs and codes are those of the sheet before: gs's PDF reader, given
// both in one job, takes them for one font and draws the glyphs that only the later one has as
// pictures without text ("2001" read as "001"). Names in compressed object streams keep their tags.
std::string withDistinctSubsetTags(std::string pdf, unsigned long long first);

// Gives each font that pdftocairo defines in `ps` a name of its own: a subset tag ("ABCDEF+")
// before its FontName, as a PDF names its subsets, counted on from `first`. A font defined under
// its FontName (an encrypted Type 1 program) stays findable under the name the pages use.
std::string withDistinctFontNames(std::string ps, unsigned long long first);

} // namespace vh::prinzo
