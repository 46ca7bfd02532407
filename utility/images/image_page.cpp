// Image conversion through a generated shell script, and the PDF image-settings fragment.
#include "utility/images/image_page.h"

#include "common/prinzo_install.h"
#include "common/private_profile.h"
#include "platform/core/files.h"
#include "prinzo/spooler.h"
#include "utility/shell/conversion_settings.h"

#include <array>
#include <filesystem>

namespace vh::inkrest {
namespace {

// Each item is a Ghostscript device, exactly ten blanks, then the extension; splitImageFormat
// takes the extension from ten characters after the first blank, so the spacing must stay exact.
constexpr std::array<std::string_view, 7> kFormats {
    "bmp256          bmp",
    "jpeg          jpg",
    "jpeggray          jpg",
    "pcx24b          pcx",
    "png256          png",
    "tiff12nc          tif",
    "tiff24nc          tif",
};
// The only choices SetPdfImageResolution accepts, and each one names a "<choice>.set" file in the
// utilities folder.
constexpr std::array<std::string_view, 3> kResolutions {"High", "Medium", "Low"};

// The CRLF endings must match gs_pdfwr.ps byte for byte, or replaceImageSettings finds no marker.
constexpr std::string_view kImageDictMarker = "/.prepressACSImageDict mark\r\n";
// The replaced region stops at the first occurrence of this text after the marker, and this text
// and everything after it are kept.
constexpr std::string_view kImageDictEnd = ".dicttomark readonly\r\n\r\n.dicttomark readonly";
constexpr std::string_view kResolutionKey = "Resolution";

// Scanning resumes after the inserted text, so a replacement that contains `from` is not replaced
// again: "50%" with "%" to "%%" becomes "50%%", not an endless doubling.
std::string replaceAll(std::string text, std::string_view from, std::string_view to)
{
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
    return text;
}

// Cuts at the first zero byte, and text without one is returned unchanged: "  /QFactor
// 0.4\r\n\0junk" becomes "  /QFactor 0.4\r\n".
std::string untilZero(std::string bytes)
{
    if (auto z = bytes.find('\0'); z != std::string::npos)
        bytes.resize(z);
    return bytes;
}

} // namespace

std::span<const std::string_view> imageFormats()
{
    return kFormats;
}

// The device is compared as a whole word, so "png" matches no item even though "png256" starts
// with it.
std::string_view imageFormatFor(std::string_view device)
{
    for (auto item : kFormats)
        if (item.substr(0, item.find(' ')) == device)
            return item;
    return {};
}

Result<ImageFormat> splitImageFormat(std::string_view item)
{
    std::size_t blank = item.find(' ');
    // For "jpeg          jpg", blank is 4 and the extension starts at 14, which is below the size
    // of 17, so it is accepted. For "jpeg          " the size is 14, so 4 + 10 >= 14 and it is
    // refused. A leading blank would give an empty device.
    if (blank == 0 || blank == std::string_view::npos || blank + 10 >= item.size())
        return makeError("\"" + std::string(item) + "\" is not an image format");
    return ImageFormat {std::string(item.substr(0, blank)), std::string(item.substr(blank + 10))};
}

std::string imageScript(
    std::string_view installFolder, const ImageFormat& format, int resolution, std::string_view ghostscript)
{
    std::string folder(installFolder);
    // The install folder is joined without a separator, so it must end in '/'. Its '%' characters
    // are doubled so that only temp%03d acts as Ghostscript's page counter, which gives temp001,
    // temp002 and so on.
    std::string pattern = replaceAll(folder, "%", "%%") + "prinzo/output/temp%03d." + format.extension;
    std::string script = "#!/bin/sh\n";
    // If the convert folder cannot be entered, the script stops before Ghostscript runs.
    // Ghostscript's working directory is the convert folder.
    script += "cd " + shellQuote(folder + std::string(prinzo::kConvertFolder)) + " || exit 1\n";
    // The printer's start-up file runs first, as it does for the printer's own conversions, so the
    // images get the page size the PDF gets; an empty PAPERSIZE keeps the desktop's default out.
    script += "PAPERSIZE= " + shellQuote(ghostscript) + " -dBATCH -dNOPAUSE -q "
        + shellQuote("-sDEVICE=" + format.device) + " -r" + std::to_string(resolution) + " "
        + shellQuote("-sOutputFile=" + pattern) + " -f " + shellQuote(folder + std::string(prinzo::kGsInit))
        + " " + shellQuote(folder + std::string(prinzo::kJobFile)) + "\n";
    return script;
}

Outcome ConvertToImages(const PageContext& context, const ImageRequest& request)
{
    PageUi& ui = context.ui;
    // The wait cursor is hidden explicitly on every return path, through stop() or just before the
    // result is reported.
    WaitCursor wait(ui);
    std::string folder = context.installFolder();
    std::error_code ec;
    // The error code is ignored, so a folder that already exists is not a failure.
    std::filesystem::create_directory(folder + std::string(prinzo::kOutputFolder), ec);
    ui.setStatus("Converting to Image...");
    auto stop = [&] {
        ui.setStatus("");
        wait.hide();
        return Outcome::Failure;
    };
    // Both 1 and 1200 are accepted, and this check comes before anything is written or launched.
    if (request.resolution > 1200 || request.resolution < 1) {
        ui.message("Please specify a resolution between 1 and 1200 pixels per inch.");
        return stop();
    }
    // A bare device such as "png256" has no blank and is refused here, so request.format must be a
    // whole item.
    auto format = splitImageFormat(request.format);
    if (!format) {
        ui.message("Please choose an image format.");
        return stop();
    }
    std::string scriptPath = folder + std::string(kImageScriptFile);
    std::string script = imageScript(folder, *format, request.resolution, toolPath("gs"));
    // The script needs mode 0755 to be run. A write failure returns Failure without a message.
    if (!writeFileAtomic(scriptPath, script, 0755))
        return stop();
    // The batch runs only if preparing the job file succeeded, and whichever of the two failed
    // supplies the error text.
    auto ran = prinzo::prepareJobFile(folder, context.launcher);
    if (ran)
        ran = RunPrinterBatch(context.launcher, folder + std::string(prinzo::kConvertFolder), scriptPath);
    ui.setStatus("");
    wait.hide();
    if (!ran) {
        ui.message("The last document printed could not be converted to images: " + ran.error().description);
        return Outcome::Failure;
    }
    // Only the first page's image is opened, using the chosen format's extension.
    OpenWithDesktop(
        context.launcher, folder + std::string(prinzo::kOutputFolder) + "temp001." + format->extension);
    return Outcome::Success;
}

std::span<const std::string_view> pdfImageResolutions()
{
    return kResolutions;
}

Result<std::string> replaceImageSettings(std::string_view gsPdfwr, std::string_view fragment)
{
    std::size_t g = gsPdfwr.find(kImageDictMarker);
    if (g == std::string_view::npos)
        return makeError("no image-dictionary marker");
    // The kept head is the marker and the one character after it.
    std::size_t keep = g + kImageDictMarker.size() + 1;
    // The search starts at the marker, so an end text that comes before it does not count.
    std::size_t h = gsPdfwr.find(kImageDictEnd, g);
    // h < keep would mean the end text overlaps the kept head, and refusing it also keeps
    // substr(0, keep) within the text.
    if (h == std::string_view::npos || h < keep)
        return makeError("no end of the image dictionary after its marker");
    std::string out;
    // This is the exact final size: head, fragment, and the tail from the end text on.
    out.reserve(keep + fragment.size() + (gsPdfwr.size() - h));
    out.append(gsPdfwr.substr(0, keep)).append(fragment).append(gsPdfwr.substr(h));
    return out;
}

Outcome SetPdfImageResolution(const PageContext& context, std::string_view choice)
{
    PageUi& ui = context.ui;
    // A choice outside kResolutions gets the same message as a missing .set file, so the path is
    // only ever built from one of the three names.
    bool known = false;
    for (auto r : kResolutions)
        known = known || r == choice;
    auto fragmentBytes = known
        ? readFile(context.path(prinzo::kUtilitiesFolder) + std::string(choice) + ".set")
        : Result<std::string>(makeError("unknown resolution"));
    if (!fragmentBytes) {
        ui.message("The .set file could not be opened. If this problem persists please reinstall Inkrest.");
        return Outcome::Failure;
    }
    std::string fragment = untilZero(std::move(*fragmentBytes));
    Outcome outcome = Outcome::Success;
    // The choice is stored before gs_pdfwr.ps is edited. A failed store only marks the outcome and
    // does not stop the edit.
    if (!WritePrivateProfileString(prinzo::kSection, kResolutionKey, choice, context.path(prinzo::kIniFile)))
        outcome = Outcome::Failure;

    std::string gsPath = context.path(prinzo::kGsPdfwr);
    if (auto bytes = readFile(gsPath); !bytes) {
        ui.message("The file: ../prinzo/res/convert/gs_pdfwr.ps could not be opened. If this problem "
                   "persists please "
                   "reinstall prinzo.");
        outcome = Outcome::Failure;
    } else if (auto edited = replaceImageSettings(untilZero(std::move(*bytes)), fragment); !edited) {
        ui.message(
            "The file: ../prinzo/res/convert/gs_pdfwr.ps may have been corrupted. If this problem persists "
            "please reinstall prinzo.");
        outcome = Outcome::Failure;
    } else if (!writeFileAtomic(gsPath, *edited)) {
        outcome = Outcome::Failure;
    }
    // This runs even after earlier failures, and its own failure also makes the result Failure.
    if (ReapplyRotation(context) != Outcome::Success)
        outcome = Outcome::Failure;
    return outcome;
}

} // namespace vh::inkrest
