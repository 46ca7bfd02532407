// The printer's job file on disk: rewriting "prinzo/temp.ps" through "prinzo/temp1.ps", having
// the printer make the PDF again, and the shape every rewriting tool shares (wait cursor, status
// line, result message).
#pragma once

#include "utility/pipeline/job_rewriter.h"
#include "utility/shell/shell.h"

#include <functional>
#include <string>
#include <string_view>

namespace vh::inkrest {

// True on the Windows 95 family only, so always false here. The tools still choose their
// placement mode and overlays through it, and both stay tested.
bool IsWindows9x();
// Page-setup mode on the Windows 95 family, page-marker mode otherwise.
PlacementMode toolPlacementMode();
// Where what is drawn under a page's content goes (the stamp, the stationery): after the page's
// setup section, since a page size set there erases whatever the page drew before; after the
// page's comment when it has none.
PlacementMode underPagePlacement();

inline constexpr std::string_view kJobOpenFailed
    = "The file: ../prinzo/temp.ps could not be opened. Please reprint the document and try again.";
inline constexpr std::string_view kGeneratingPdf = "Generating PDF...";

// How a job-file rewrite ended.
enum class JobRewrite {
    Done, // temp.ps holds the new job; temp1.ps is gone
    NotOpened, // temp.ps could not be opened; kJobOpenFailed has been shown
    NotCreated, // temp1.ps could not be created; temp.ps is untouched
    CopyFailed, // a read or write failed, or the copy declined; temp.ps is untouched
    NotReplaced, // temp1.ps is complete but could not replace temp.ps; a message has been shown
};

// Copies temp.ps into a new temp1.ps through `copy`, then renames temp1.ps over temp.ps in one
// step, so temp.ps is only ever the old job or the complete new one. `copy` returns false to
// decline (nothing is replaced, no message). `beforeCopy` runs once both files are open.
using JobCopy = std::function<Result<bool>(JobInput&, JobOutput&)>;
JobRewrite rewriteJobFile(
    const PageContext& context, const JobCopy& copy, const std::function<void()>& beforeCopy = {});

// Inserts `source` at every page of the last document printed (see rewriteJob). True when temp.ps
// now holds the rewritten job. A job without a single page comment to insert at is left as it
// is, and the rewrite fails (`noPage` tells this case apart).
bool RewriteJob(const PageContext& context, PlacementMode mode, const InsertionSource& source);
bool RewriteJob(const PageContext& context, PlacementMode mode, const InsertionSource& source, bool& noPage);

inline constexpr std::string_view kNoPageFound
    = "No page could be found in the last document printed: its PostScript has no page comments "
      "(%%Page:). The document has not been changed.";

// Runs the printer's "prinzo/res/regen.sh" in `folder` (install-relative, e.g. "prinzo/res/").
Result<void> RegeneratePdf(const PageContext& context, std::string_view folder);

// The message shown instead of a tool's success message when the PDF was not made again.
std::string regenerationFailedMessage(const Error& error);

// The common shape of the stamp, page-number and stationery tools: wait cursor, working text,
// rewrite, "Generating PDF...", regeneration, then the result message (or the failure).
struct RewriteTool {
    std::string workingText; // status line during the rewrite
    bool repaintWorkingText = true;
    PlacementMode mode = PlacementMode::PageMarker;
    InsertionSource source = InsertionSource::fixed({});
    std::string folder; // install-relative working folder of regen.sh
    std::string successMessage;
};
Outcome runRewriteTool(const PageContext& context, const RewriteTool& tool);

} // namespace vh::inkrest
