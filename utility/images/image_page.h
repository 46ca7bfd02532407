// The "Image" page's operations: converting the last document printed into one image per page
// with Ghostscript, and choosing how the printer treats images in its PDFs.
#pragma once

#include "platform/core/result.h"
#include "utility/shell/shell.h"

#include <span>
#include <string>
#include <string_view>

namespace vh::inkrest {

// The format list: a Ghostscript device, ten blanks, the file extension.
std::span<const std::string_view> imageFormats();
// The format item whose device is `device` (exact), or "".
std::string_view imageFormatFor(std::string_view device);

struct ImageFormat {
    std::string device;
    std::string extension;
};
// Splits an item: the device is the text before the first blank, the extension the text from
// ten characters after that blank to the end.
Result<ImageFormat> splitImageFormat(std::string_view item);

// The image script: changes to the convert folder and runs Ghostscript on the printer's start-up
// file gs_init.ps and the job file, writing "prinzo/output/temp001.<ext>", temp002 and so on. Every word is
// quoted for the shell, and "%" in the install folder is doubled for Ghostscript's output pattern.
std::string imageScript(
    std::string_view installFolder, const ImageFormat& format, int resolution, std::string_view ghostscript);

inline constexpr std::string_view kImageScriptFile = "prinzo/res/utilities/jpeg.sh";
inline constexpr int kDefaultImageResolution = 300;

struct ImageRequest {
    int resolution = kDefaultImageResolution; // pixels per inch, 1 to 1200
    std::string format; // an item of imageFormats()
};

// Writes and runs the image script, then opens the first image. A resolution out of range, a
// script that fails or a script that cannot be written is reported, and nothing is opened.
Outcome ConvertToImages(const PageContext& context, const ImageRequest& request);

// The PDF image resolutions offered: "High", "Medium", "Low".
std::span<const std::string_view> pdfImageResolutions();

// gs_pdfwr.ps with the image-settings region replaced by `fragment`: everything after the
// image-dictionary marker (and the one character after it) up to the end text.
Result<std::string> replaceImageSettings(std::string_view gsPdfwr, std::string_view fragment);

// A choice of PDF image resolution: copies "prinzo/res/utilities/<choice>.set" into gs_pdfwr.ps,
// stores the choice as "Resolution", then applies the stored rotation choice again.
Outcome SetPdfImageResolution(const PageContext& context, std::string_view choice);

} // namespace vh::inkrest
