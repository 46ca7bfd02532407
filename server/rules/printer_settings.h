// The PRINZO printer's settings as the converter handles them: finding the settings file,
// reading it when a converter is created, the snapshot taken before a batch and put back after
// it, the values written for each document, the naming of each document's PDF, and the
// conversion-parameter string (ConvParam). Every key lives in the group "Parameters". Files are
// replaced atomically, so a crash never leaves them half-written.
#pragma once

#include "platform/core/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vh {
class Registry;
}
namespace vh::printer {
class PrinterLayer;
}

namespace vh::ferrox {

// One word of the conversion-parameter string. "-Name=Value" and the flag "-Name" (Value "")
// are parameters; a word that does not start with "-" (such as "600" in "-r 600") is kept as it
// stands in Name with Kind::Word and has no value.
struct Param {
    enum class Kind { Parameter, Word };
    std::string Name;
    std::string Value;
    Kind kind = Kind::Parameter;
};

// The Ghostscript arguments of the printer's "Conversion Parameters" as an ordered list.
// Words are separated by blanks; a double-quoted stretch ("/a b/font") belongs to its word, so
// quoted values survive. Reading Datas gives each word followed by one blank.
class ConvParam {
public:
    // The whole string: "-Name " for a flag or an empty value, "-Name=Value " otherwise, other
    // words as they stand plus " "; "" for an empty list. The default string comes back with
    // one trailing blank.
    std::string Datas() const;
    // Replaces the list with the words of `datas`.
    void SetDatas(std::string_view datas);

    // The value of "dPDFSETTINGS" ("/default", "/screen", ...), "" when absent.
    std::string Quality() const { return GetParam("dPDFSETTINGS"); }
    void SetQuality(const std::string& value) { SetParam("dPDFSETTINGS", value); }

    // The Value of the last parameter named exactly `name`; "" when there is none.
    std::string GetParam(std::string_view name) const;
    // On the last parameter named exactly `name`: a non-empty value replaces its Value, an empty
    // one removes it. Without such a parameter, a non-empty value adds it first in the list.
    // A value holding blanks must come quoted to stay one word.
    void SetParam(std::string_view name, const std::string& value);

    const std::vector<Param>& params() const { return m_params; }

private:
    std::vector<Param> m_params;
};

// The printer's "Conversion Parameters" when the stored text is empty.
inline constexpr std::string_view kDefaultConversionParameters
    = "-sDEVICE=pdfwrite -q -dPDFSETTINGS=/default -dCompatibilityLevel=1.3 -dNOPAUSE -dBATCH";

// The converter's Quality numbers 1 to 4 and the settings they stand for.
// QualityNumber: 1 "/default", 2 "/screen", 3 "/printer", 4 "/prepress", 0 for anything else.
std::int16_t QualityNumber(std::string_view setting);
// QualitySetting: the setting of 1 to 4; any other number gives "/default".
std::string QualitySetting(std::int16_t number);

// The printer settings file: the registry's install folder (HKEY_LOCAL_MACHINE
// "Software\Prinzo" "Path", expected to end with "/") followed directly by
// "prinzo/res/prinzo.ini"; "/prinzo/res/prinzo.ini" when the value is missing or empty.
std::string LocatePrinterIni(Registry& registry);
// The snapshot of a settings file: same folder and base name, extension ".swd".
std::string SnapshotPath(std::string_view printerIni);

// The notifier's command line for the printer's "ProcessPDF": `endProcessExe` quoted by shell
// word rules where it needs it (a path with blanks still runs), then " -EndConvert".
std::string NotifierCommandLine(std::string_view endProcessExe);

// The printer-settings values one converter holds and writes for each document.
struct PrinterSettings {
    std::string printerIni; // full path of the settings file; "" until IsPrinterInstalled
    bool installed = false; // the converter's FullInstalled

    bool Autolaunch = false;
    bool EMail = false;
    bool CombineDocuments = false;
    std::string ProcessPDF;
    ConvParam convParam;
    std::string FixedDir;
    std::string OutputFile;
    std::string OutputFolder;

    // Stores LocatePrinterIni's path in printerIni and returns whether the file exists
    // (FileExists) and a printer named exactly "PRINZO" is installed. Does not set `installed`:
    // the converter decides that (it also needs the notifier's registration).
    bool IsPrinterInstalled(Registry& registry, printer::PrinterLayer& printers);

    // When `installed`: reads Autolaunch, Email, Combine Documents, ProcessPDF, Conversion
    // Parameters (the default string when empty), Fixed Dir, Output File and Output Folder.
    // Nothing changes when not installed or when the file cannot be read.
    Result<void> LoadPrinterSettings();

    // Copies the settings file, byte for byte, to SnapshotPath. On failure no snapshot is
    // written and an older one stays.
    Result<void> BackupPrinterIni() const;
    // Copies the snapshot, byte for byte, over the settings file, so that the printer's file is
    // exactly as the batch found it (its layout, comments and line ends included). On failure
    // the settings file stays as it is.
    Result<void> RestorePrinterIni() const;

    // Writes the values into the settings file: Autolaunch, Email, Combine Documents ("1"/"0"),
    // ProcessPDF, Conversion Parameters, then Fixed Dir, Output File and Output Folder only when
    // not empty. Every other key and group stays. Fails when not installed, when the file
    // cannot be read or written, or when a value would not read back as written (a line break
    // anywhere; a blank at either end of ProcessPDF, Fixed Dir, Output File or Output Folder):
    // the file is then left untouched and still names the previous PDF, so the document should
    // not be printed.
    Result<void> WritePrinterSettings() const;

    // Names a document's PDF (batch not combined). With an empty `destination`: Output File
    // is the source with its extension replaced by ".pdf" (a full path), Output Folder the
    // source's folder, and `destination` becomes Output File. With a destination: one whose
    // file name does not end in ".pdf" gets ".pdf" appended and one ending in another case
    // (".PDF") gets it in lower case, since the printer names the PDF Output Folder + Output
    // File + ".pdf"; Output File is then the bare name without folder and extension, Output
    // Folder its folder with the final "/".
    void NameOutput(std::string_view source, std::string& destination);

    // At the start of a batch: ProcessPDF becomes NotifierCommandLine of HKEY_LOCAL_MACHINE
    // "Software\Varnholt\DLLs\Ferrox" "EndProcessExe".
    void SetProcessPdfForBatch(Registry& registry);
};

} // namespace vh::ferrox
