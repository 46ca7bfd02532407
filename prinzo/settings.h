// What the spooler reads from the printer's settings file, and where a job's PDF goes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vh::prinzo {

inline constexpr std::string_view kDefaultConversionParameters
    = "-sDEVICE=pdfwrite -q -dPDFSETTINGS=/default -dCompatibilityLevel=1.3 -dNOPAUSE -dBATCH";

struct SpoolerSettings {
    bool autolaunch = false; // "Autolaunch" = "1": open the PDF
    bool email = false; // "Email" = "1": attach it to a new e-mail
    bool combine = false; // "Combine Documents" = "1": append the job to the last ones
    bool autostationery = false; // "Autostationery" = "1"
    bool rotateAll = false; // "Rotate Pages" = "1": every page turned a quarter clockwise
    std::string outputFile; // "Output File"
    std::string outputFolder; // "Output Folder"
    std::string fixedDir; // "Fixed Dir"
    std::string processPdf; // "ProcessPDF"
    std::string conversionParameters; // "Conversion Parameters", the default when empty
};

// Section "Parameters" of prinzo.ini, read by the private-profile rules that Inkrest writes it
// with (common/private_profile.h); a missing key reads as "".
SpoolerSettings parseSettings(std::string_view iniBytes);

// Where the PDF of a job goes (see naming in the README of printer/):
//   "Output File" ""               the automatic name, or the user's choice when a dialog can ask
//   "Output File" "SAMEASDOCUMENT" <install>prinzo/output/<title without extension>.pdf
//   "Output File" "/abs/path.pdf"  that file
//   "Output File" "name"           <folder>name.pdf (".pdf" kept when the name has it)
// <folder> is "Output Folder" when it is an absolute path, else "Fixed Dir" when it is one, else
// <install>prinzo/output/. The automatic name is <folder><title without extension>.pdf.
// An automatic name never replaces a file: the PDF takes the first free one of "name.pdf",
// "name (2).pdf", "name (3).pdf"... A name the user gave (a path or bare name in the settings, or
// the dialog's answer) replaces the file there.
struct OutputChoice {
    std::string path; // the PDF, or the suggestion for the dialog
    bool askUser = false; // "Output File" is empty and a dialog can be shown
    bool automatic = false; // named after the job's title ("" or "SAMEASDOCUMENT")
};
// Whether a Save As dialog can be shown to ask for the PDF's name.
enum class SaveDialog { Unavailable, Available };
OutputChoice chooseOutput(const SpoolerSettings& settings, std::string_view installFolder,
    std::string_view title, SaveDialog dialog);

// A file name from a job title: the last path part without its extension, control characters as
// "_", at most 200 bytes (cut on a character boundary); "document" when nothing usable is left.
std::string fileStemFromTitle(std::string_view title);

} // namespace vh::prinzo
