// Settings file reading and output naming for the spooler.
#include "prinzo/settings.h"

#include "common/prinzo_install.h"
#include "common/private_profile.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"

#include <algorithm>

namespace vh::prinzo {

namespace {

// Compares the last four bytes without regard to ASCII case, so "a.PDF" counts and a name shorter
// than four bytes never does.
bool endsWithPdf(std::string_view s)
{
    return s.size() >= 4 && vh::text::equalsIgnoringAsciiCase(s.substr(s.size() - 4), ".pdf");
}

// Takes the first of "Output Folder" and "Fixed Dir" that starts with '/', adding a final slash
// when it lacks one. Relative or empty values are skipped, so "docs" falls through to
// <install>prinzo/output/.
std::string folderOf(const SpoolerSettings& s, std::string_view installFolder)
{
    for (const std::string* folder : {&s.outputFolder, &s.fixedDir})
        if (!folder->empty() && folder->front() == '/')
            return folder->back() == '/' ? *folder : *folder + "/";
    return std::string(installFolder) + std::string(kOutputFolder);
}

} // namespace

SpoolerSettings parseSettings(std::string_view ini)
{
    // Every key is read from the same section; a missing key becomes "", so each flag below reads
    // as off.
    auto text = [&](std::string_view key) { return profileLookup(ini, kSection, key).value_or(""); };
    SpoolerSettings s;
    // Only the exact text "1" turns a flag on; "yes", "true" or " 1" leave it off.
    s.autolaunch = text(kAutolaunch) == "1";
    s.email = text(kEmail) == "1";
    s.combine = text(kCombine) == "1";
    s.autostationery = text("Autostationery") == "1";
    s.rotateAll = text("Rotate Pages") == "1";
    s.outputFile = text(kOutputFile);
    s.outputFolder = text(kOutputFolderKey);
    s.fixedDir = text(kFixedDir);
    s.processPdf = text(kProcessPdf);
    s.conversionParameters = text(kConversionParameters);
    if (s.conversionParameters.empty())
        s.conversionParameters = kDefaultConversionParameters;
    return s;
}

std::string fileStemFromTitle(std::string_view title)
{
    std::string stem;
    // Only bytes below 0x20 and DEL become '_'. Bytes from 0x80 up pass through, so UTF-8 titles
    // keep their characters.
    for (char c : path::stem(title))
        stem += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '_' : c;
    if (stem.size() > 200) {
        size_t cut = 200;
        // Steps back while the byte at `cut` is a UTF-8 continuation byte (10xxxxxx), so the cut
        // lands before a lead byte. Example: a two-byte character at bytes 199 and 200 gives cut =
        // 199, and 199 bytes are kept.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
            --cut;
        stem.resize(cut);
    }
    if (stem.empty() || stem == "." || stem == "..")
        stem = "document";
    return stem;
}

OutputChoice chooseOutput(
    const SpoolerSettings& s, std::string_view installFolder, std::string_view title, SaveDialog dialog)
{
    const std::string& file = s.outputFile;
    // Empty "Output File" means the automatic name. A dialog may still replace it, and only then
    // is askUser set.
    if (file.empty())
        return {folderOf(s, installFolder) + fileStemFromTitle(title) + ".pdf",
            dialog == SaveDialog::Available, true};
    // Ignores "Output Folder" and "Fixed Dir" and never asks, even when a dialog is available.
    if (file == kSameAsDocument)
        return {std::string(installFolder) + std::string(kOutputFolder) + fileStemFromTitle(title) + ".pdf",
            false, true};
    // An absolute path is used exactly as written: no ".pdf" is added and it is not automatic, so
    // it replaces any file there.
    if (file.front() == '/')
        return {file, false};
    // A bare name is joined to the folder: "report" gives <folder>report.pdf, while "report.PDF"
    // stays as it is.
    return {folderOf(s, installFolder) + file + (endsWithPdf(file) ? "" : ".pdf"), false};
}

} // namespace vh::prinzo
