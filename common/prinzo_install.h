// What the programs rely on of the PRINZO printer installation: where it is, the texts of its
// files relative to the install folder, and the keys of its settings file. Paths are formed by
// plain concatenation of the install folder (ending in "/") and a relative text.
#pragma once

#include <string>
#include <string_view>

namespace vh {
class Registry;
}

namespace vh::prinzo {

inline constexpr std::string_view kPrinterName = "PRINZO";

// HKEY_LOCAL_MACHINE "Software\Prinzo" "Path": the folder holding "prinzo/", with a final "/".
inline constexpr std::string_view kInstallKey = "Software\\Prinzo";
inline constexpr std::string_view kInstallValue = "Path";
// The install folder from the registry; "/" when the value is missing or empty.
std::string InstallFolder(Registry& registry);
// folder + relative, nothing inserted between them.
inline std::string InstallPath(std::string_view folder, std::string_view relative)
{
    return std::string(folder) + std::string(relative);
}

// Files, relative to the install folder.
inline constexpr std::string_view kIniFile = "prinzo/res/prinzo.ini";
inline constexpr std::string_view kJobFile = "prinzo/temp.ps";
// The last job when it came as a PDF and no PostScript of it has been needed yet: then it, not
// temp.ps, is the last job (see Spooler::prepareJobFile). Not named ".pdf", so that no PDF the
// printer makes can take its name.
inline constexpr std::string_view kPdfJobFile = "prinzo/temp.pdfjob";
// Held while temp.ps or temp.pdfjob changes.
inline constexpr std::string_view kJobLockFile = "prinzo/.job.lock";
inline constexpr std::string_view kRewrittenJobFile = "prinzo/temp1.ps";
inline constexpr std::string_view kRegenScript = "prinzo/res/regen.sh";
inline constexpr std::string_view kTextScript = "prinzo/res/utilities/text.sh";
inline constexpr std::string_view kCharScript = "prinzo/res/utilities/char.sh";
inline constexpr std::string_view kStationeryScript = "prinzo/res/utilities/stationery.sh";
inline constexpr std::string_view kImageScript = "prinzo/res/utilities/jpeg.sh";
inline constexpr std::string_view kTextFile = "prinzo/temp.txt";
inline constexpr std::string_view kCharFile = "prinzo/char.txt";
inline constexpr std::string_view kStationeryFile = "prinzo/stationery.eps";
inline constexpr std::string_view kResFolder = "prinzo/res/";
inline constexpr std::string_view kConvertFolder = "prinzo/res/convert/";
inline constexpr std::string_view kUtilitiesFolder = "prinzo/res/utilities/";
inline constexpr std::string_view kGsInit = "prinzo/res/convert/gs_init.ps";
inline constexpr std::string_view kGsPdfwr = "prinzo/res/convert/gs_pdfwr.ps";
inline constexpr std::string_view kReadme = "prinzo/res/utilities/readme.html";
inline constexpr std::string_view kSplash = "prinzo/res/utilities/splash";
inline constexpr std::string_view kStopWords = "prinzo/res/utilities/stop.txt";
inline constexpr std::string_view kWordTemplate = "prinzo/res/utilities/prinzo.dot";
inline constexpr std::string_view kWordButtonPdf = "prinzo/res/utilities/pdf16.jpg";
inline constexpr std::string_view kWordButtonInkrest = "prinzo/res/utilities/inkrest16.jpg";
// One fragment per image resolution ("High", "Medium", "Low"): kUtilitiesFolder + name + ".set".
inline constexpr std::string_view kResolutionExtension = ".set";
inline constexpr std::string_view kOutputFolder = "prinzo/output/";
inline constexpr std::string_view kBatchFile = "prinzo/res/utilities/batch.txt"; // batch printing's queue

// The settings file's section and the keys the printer acts on.
inline constexpr std::string_view kSection = "Parameters";
inline constexpr std::string_view kAutolaunch = "Autolaunch";
inline constexpr std::string_view kEmail = "Email";
inline constexpr std::string_view kCombine = "Combine Documents";
inline constexpr std::string_view kOutputFile = "Output File";
inline constexpr std::string_view kOutputFolderKey = "Output Folder";
inline constexpr std::string_view kFixedDir = "Fixed Dir";
inline constexpr std::string_view kProcessPdf = "ProcessPDF";
inline constexpr std::string_view kConversionParameters = "Conversion Parameters";
inline constexpr std::string_view kSameAsDocument = "SAMEASDOCUMENT";
// Inkrest keeps its page settings in the same section; the printer reads some of them too.
inline constexpr std::string_view kLevel13 = "Level 1.3";
inline constexpr std::string_view kSize = "Size";
inline constexpr std::string_view kExtraSizes = "Extra Sizes";
inline constexpr std::string_view kRotatePages = "Rotate Pages";
inline constexpr std::string_view kEditRotatePages = "Edit Rotate Pages";
inline constexpr std::string_view kUseWordButtons = "Use Word Buttons";
inline constexpr std::string_view kAutostationery = "Autostationery";
inline constexpr std::string_view kResolution = "Resolution";
inline constexpr std::string_view kNumber9x = "Number9x";
inline constexpr std::string_view kStationery9x = "Stationery9x";

// Ferrox's registry key, shared with Belltap and the installer.
inline constexpr std::string_view kFerroxKey = "Software\\Varnholt\\DLLs\\Ferrox";
inline constexpr std::string_view kEndConvert = "EndConvert";
inline constexpr std::string_view kEndProcessExe = "EndProcessExe";

} // namespace vh::prinzo
