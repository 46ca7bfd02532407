// Stationery overlay, creation, imposition and the automatic-imposition setting.
#include "utility/pipeline/stationery.h"

#include "common/prinzo_install.h"
#include "common/private_profile.h"
#include "platform/core/files.h"

namespace vh::inkrest {

namespace {

// Whether a "%" comes before `at` on its line: the word then already sits in a comment (or,
// rarely, after a "%" inside a string, where nothing better can be told without parsing).
bool afterPercentOnLine(std::string_view text, std::size_t at)
{
    const std::size_t lineEnd = at == 0 ? std::string_view::npos : text.find_last_of("\r\n", at - 1);
    const std::size_t from = lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
    return text.substr(from, at - from).find('%') != std::string_view::npos;
}

std::string commentOutShowpage(std::string_view stationery)
{
    constexpr std::string_view kShowpage = "showpage";
    std::string out;
    out.reserve(stationery.size() + 64);
    std::size_t pos = 0;
    for (std::size_t at = stationery.find(kShowpage); at != std::string_view::npos;
         at = stationery.find(kShowpage, pos)) {
        out.append(stationery.substr(pos, at - pos));
        out += "%showpage";
        pos = at + kShowpage.size();
        // The comment would swallow the rest of the line (closing braces included); end the line
        // right after the word instead. Within a comment the rest of the line stays a comment.
        if (pos < stationery.size() && stationery[pos] != '\r' && stationery[pos] != '\n'
            && !afterPercentOnLine(stationery, at))
            out += "\r\n";
    }
    out.append(stationery.substr(pos));
    return out;
}

// The stationery's own procedures, and the placement a user may edit in the job.
constexpr std::string_view kProcedures = "/landscape {612 0 translate 90 rotate} bind def\r\n"
                                         "/SS { { dup mul exch dup mul add 1.0 exch sub} setscreen} def\r\n";
constexpr std::string_view kPlacement = "%landscape % remove the % if you need the image sideways\r\n"
                                        "106 45 SS % halftone screen if you need one\r\n"
                                        "1 dup scale % resize if required: 1 = 100%\r\n";

} // namespace

std::string stationeryOverlay(PlacementMode mode, std::string_view stationery, std::string_view transform9x)
{
    std::string out = "\r\n"
                      "100 dict begin\r\n"
                      "%%Stationery Prolog\r\n";
    if (mode == PlacementMode::PageMarker) {
        // Drawn under the page's content in the page's default coordinates, whatever the job has
        // set up before its page comment; and drawn again should the page set its page device
        // later on, which paints the page white (the printer's start-up file, prinzoAtPageStart).
        // The stationery is kept as data to run as often as that takes: it may read images from
        // the file it runs from.
        out += kProcedures;
        out += "/stationeryDict currentdict def\r\n"
               "/stationery currentfile << /EODCount 0 /EODString (%%EndStationery) >> /SubFileDecode filter "
               "/ReusableStreamDecode filter\r\n";
        out += commentOutShowpage(stationery);
        out += "\r\n"
               "%%EndStationery\r\n"
               "def\r\n"
               "{ //stationeryDict begin\r\n"
               "/asyouwere save def\r\n"
               "gsave\r\n"
               "initmatrix\r\n";
        out += kPlacement;
        out += "stationery dup 0 setfileposition 0 () /SubFileDecode filter cvx exec\r\n"
               "grestore\r\n"
               "asyouwere restore\r\n"
               "end }\r\n"
               "/prinzoAtPageStart where {pop prinzoAtPageStart} {exec} ifelse\r\n"
               "end\r\n";
        return out;
    }
    out += "/asyouwere save def\r\n";
    out += kProcedures;
    out += "gsave\r\n";
    out += kPlacement;
    out += transform9x;
    out += "\r\n";
    out += "%%EndProlog\r\n\r\n";
    out += commentOutShowpage(stationery);
    out += "\r\n"
           "%%Trailer\r\n"
           "grestore\r\n"
           "asyouwere restore\r\n"
           "%%EOF\r\n"
           "end\r\n";
    return out;
}

std::optional<std::string> BuildStationeryOverlay(const PageContext& context, PlacementMode mode)
{
    const std::string transform = mode == PlacementMode::PageSetup ? GetPrivateProfileString(prinzo::kSection,
                                      "Stationery9x", kDefaultStationery9x, context.path(prinzo::kIniFile))
                                                                   : std::string();
    auto stationery = readFile(context.path(prinzo::kStationeryFile));
    if (!stationery) {
        context.ui.message(
            "The file: ../prinzo/stationery.eps could not be opened. Please create your stationery "
            "and try again.");
        return std::nullopt;
    }
    return stationeryOverlay(mode, *stationery, transform);
}

Outcome CreateStationery(const PageContext& context)
{
    context.ui.setStatus("Creating stationery...");
    auto ran = RunPrinterBatch(
        context.launcher, context.path(prinzo::kUtilitiesFolder), context.path(prinzo::kStationeryScript));
    context.ui.setStatus("");
    if (!ran) {
        context.ui.message("Your stationery could not be created: " + ran.error().description);
        return Outcome::Failure;
    }
    context.ui.message("Your stationery has been created.");
    return Outcome::Success;
}

Outcome ImposeStationery(const PageContext& context)
{
    PageUi& ui = context.ui;
    const PlacementMode mode = toolPlacementMode();
    std::optional<std::string> overlay;
    {
        WaitCursor wait(ui);
        ui.setStatus("Loading stationery...");
        overlay = BuildStationeryOverlay(context, mode);
        if (!overlay) {
            wait.hide();
            ui.setStatus("");
            return Outcome::Failure;
        }
    }
    return runRewriteTool(context,
        {
            .workingText = "Building postscript...",
            .repaintWorkingText = false,
            .mode = underPagePlacement(),
            .source = InsertionSource::fixed(std::move(*overlay)),
            .folder = std::string(prinzo::kResFolder),
            .successMessage = "Your stationery has been imposed.",
        });
}

Outcome AutoImposeStationery(const PageContext& context)
{
    const PlacementMode mode = toolPlacementMode();
    auto overlay = BuildStationeryOverlay(context, mode);
    if (!overlay)
        return Outcome::Failure;
    return RewriteJob(context, underPagePlacement(), InsertionSource::fixed(std::move(*overlay)))
        ? Outcome::Success
        : Outcome::Failure;
}

Outcome SetAutoStationery(const PageContext& context, bool checked)
{
    if (!WritePrivateProfileString(
            prinzo::kSection, kAutostationeryKey, checked ? "1" : "0", context.path(prinzo::kIniFile))) {
        context.ui.message(
            "The file: ../prinzo/res/prinzo.ini could not be written. If this problem persists "
            "please reinstall prinzo.");
        return Outcome::Failure;
    }
    context.ui.message(checked
            ? "prinzo will automatically impose stationery on all documents printed with Prinzo."
            : "prinzo will not impose stationery documents printed with Prinzo.");
    return Outcome::Success;
}

bool autoStationeryChecked(const PageContext& context)
{
    return GetPrivateProfileInt(prinzo::kSection, kAutostationeryKey, 0, context.path(prinzo::kIniFile)) != 0;
}

} // namespace vh::inkrest
