// ExtractText and BuildSummary: file handling and page feedback around the summariser.
#include "utility/text/text_page.h"

#include "common/prinzo_install.h"
#include "platform/core/files.h"
#include "utility/text/summary.h"

#include <cstdio>
#include <filesystem>

namespace vh::inkrest {
namespace {

// The text up to its first zero byte, as the pages have always read files.
std::string untilZero(std::string bytes)
{
    // Text without a zero byte is returned whole; a 53-byte file whose zero byte is at index 25 is
    // cut to 25 bytes.
    if (auto z = bytes.find('\0'); z != std::string::npos)
        bytes.resize(z);
    return bytes;
}

void phase(PageUi& ui, std::string_view text)
{
    // BuildSummary goes through this for each step, giving the ordered status list; ExtractText
    // sets its one status directly.
    ui.setStatus(text);
    ui.repaintStatus();
}

} // namespace

Outcome ExtractText(const PageContext& context)
{
    PageUi& ui = context.ui;
    WaitCursor wait(ui);
    ui.setStatus("Extracting text...");
    std::string textFile = context.path(prinzo::kTextFile);
    std::error_code ec;
    // Removing a file that does not exist sets no error, so only a temp.txt that stays in place
    // stops the run.
    std::filesystem::remove(textFile, ec);
    if (ec) {
        // It would be taken for this document's text if the script wrote none.
        ui.setStatus("");
        // Cursor and status are cleared before each message in this function.
        wait.hide();
        ui.message("The file: ../prinzo/temp.txt could not be replaced: " + ec.message());
        return Outcome::Failure;
    }
    auto ran = RunPrinterBatch(
        context.launcher, context.path(prinzo::kConvertFolder), context.path(prinzo::kTextScript));
    // Cleared whether the run succeeded or not, before any report.
    ui.setStatus("");
    wait.hide();
    // A nonzero exit status also arrives as an error here; its description names the status.
    if (!ran) {
        ui.message(
            "The text of the last document printed could not be extracted: " + ran.error().description);
        return Outcome::Failure;
    }
    // An error while checking counts as not written.
    if (!std::filesystem::exists(textFile, ec)) {
        ui.message("The text of the last document printed could not be extracted: ../prinzo/temp.txt was not "
                   "written.");
        return Outcome::Failure;
    }
    OpenWithDesktop(context.launcher, textFile);
    return Outcome::Success;
}

Outcome BuildSummary(const PageContext& context)
{
    PageUi& ui = context.ui;
    // Every failing return goes through this, so the status is left empty.
    auto stop = [&] {
        ui.setStatus("");
        return Outcome::Failure;
    };

    phase(ui, "Loading stop words...");
    auto stopBytes = readFile(context.path(prinzo::kStopWords));
    if (!stopBytes) {
        ui.message(
            "The file: ../prinzo/res/utilities/stop.txt could not be opened. Please re-install Inkrest.");
        return stop();
    }
    std::string stopText = untilZero(std::move(*stopBytes));

    phase(ui, "Loading document...");
    std::string textFile = context.path(prinzo::kTextFile);
    std::error_code ec;
    // A missing temp.txt sets ec and is reported as text not yet extracted.
    auto size = std::filesystem::file_size(textFile, ec);
    if (ec) {
        ui.message("Please extract text from the last document printed with prinzo and try again.");
        return stop();
    }
    // Exactly kSummaryLimit bytes is accepted; one more is refused.
    if (size > kSummaryLimit) {
        ui.message("This text content exceeds 250k and therefore cannot be summarized");
        return stop();
    }
    auto docBytes = readFile(textFile);
    if (!docBytes)
        return stop();
    if (docBytes->size() > kSummaryLimit) { // grew since it was measured
        ui.message("This text content exceeds 250k and therefore cannot be summarized");
        return stop();
    }
    // Cut only after the size checks, so the limit applies to the whole file, zero byte and all.
    std::string document = untilZero(std::move(*docBytes));

    // The wait cursor covers only the computing steps, not the loading.
    WaitCursor wait(ui);
    phase(ui, "Generating histogram...");
    auto stopWords = summary::stopWordTable(stopText);
    auto counts = summary::histogram(document, stopWords);
    phase(ui, "Analyzing sentences...");
    // The list is pruned while it is made: only the best sentences are ever kept.
    auto sentences = summary::bestSentences(document, counts);
    // Selection already happened in bestSentences; this step only joins the kept sentences into
    // the file's text.
    phase(ui, "Pruning sentences...");
    std::string text = summary::summaryText(sentences);

    phase(ui, "Storing summary...");
    // The cursor is hidden before the write and the open.
    wait.hide();
    std::string summaryFile = context.path("prinzo/summary.txt");
    if (!writeFileAtomic(summaryFile, text))
        return stop();
    OpenWithDesktop(context.launcher, summaryFile);
    // Cleared last, after the summary was opened.
    ui.setStatus("");
    return Outcome::Success;
}

} // namespace vh::inkrest
