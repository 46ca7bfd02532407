// What the printer does with each PDF (display, e-mail, combine, naming) and the PDF level: one
// key of prinzo.ini written the moment its control is clicked, then a message that says what
// the printer will now do.
#pragma once

#include "utility/shell/shell.h"

#include <string>
#include <string_view>

namespace vh::inkrest {

// A "1"/"0" key read as the pages read it: the C library's decimal conversion of the value
// (leading blanks, sign, digits; anything else is 0), `fallback` when the key is absent.
int profileNumber(const PageContext& context, std::string_view key, int fallback = 0);

// The "Autolaunch" page's two check boxes and the "Combine" page's one. The message is shown
// whether or not the key could be written; the outcome says which.
Outcome SetAutolaunch(const PageContext& context, bool on);
Outcome SetEmail(const PageContext& context, bool on);
Outcome SetCombine(const PageContext& context, bool on);

// How the printer names each PDF ("Output File"): index of the radio button on "Auto-Name".
enum class OutputNaming { SaveAs = 0, Automatic = 1, FixedFile = 2 };
struct OutputFileSetting {
    OutputNaming naming = OutputNaming::SaveAs;
    std::string fixedFile; // the stored path with FixedFile, "" otherwise
};
// "" is the Save As dialog, exactly "SAMEASDOCUMENT" the automatic name, anything else a path.
OutputFileSetting readOutputFile(const PageContext& context);

Outcome UseSaveAsDialog(const PageContext& context);
Outcome UseAutomaticName(const PageContext& context);
// Stores a name that isValidPdfFileName accepted.
Outcome UseFixedFile(const PageContext& context, std::string_view fileName);

inline constexpr std::string_view kInvalidFileName = "Please specify a valid file path and pdf extension";
// The fixed-name dialog's check: a "/" after the first character, a name ending in ".pdf" (any
// case), and a folder before the last "/" that exists and can be listed. A name holding a line
// end could not be stored and is refused as well.
bool isValidPdfFileName(std::string_view text);

// The "Fonts" page's check box: "Level 1.3" and the Ghostscript arguments for that level.
Outcome SetPdfLevel13(const PageContext& context, bool on);
inline constexpr std::string_view kConversionLevel13
    = "-sDEVICE=pdfwrite -q -dPDFSETTINGS=/prepress -dCompatibilityLevel=1.3 -dNOPAUSE -dBATCH";
inline constexpr std::string_view kConversionLevel12
    = "-sDEVICE=pdfwrite -q -dPDFSETTINGS=/prepress -dCompatibilityLevel=1.2 -dNOPAUSE -dBATCH";

} // namespace vh::inkrest
