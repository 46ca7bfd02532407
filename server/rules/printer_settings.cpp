// The printer settings the converter reads, snapshots, rewrites for each document and restores.
#include "server/rules/printer_settings.h"

#include "server/rules/document_types.h"

#include "common/inifile.h"
#include "common/prinzo_install.h"
#include "common/registry.h"
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/printer/printer_layer.h"

#include <algorithm>
#include <utility>

namespace vh::ferrox {

namespace {

// Source tag of every error built in this file.
constexpr const char* kSource = "ferrox.settings";

const std::string kGroup(prinzo::kSection);

std::string key(std::string_view k)
{
    return std::string(k);
}

// An empty path fails with number 0 before any read. A read failure keeps the file system's number
// and puts the path before its description.
Result<IniFile> loadIni(const std::string& path)
{
    if (path.empty())
        return makeError("no printer settings file", 0, kSource);
    auto bytes = readFile(path);
    if (!bytes)
        return makeError(path + ": " + bytes.error().description, bytes.error().number, kSource);
    IniFile ini;
    ini.parse(*bytes);
    return ini;
}

Result<void> saveIni(const IniFile& ini, const std::string& path)
{
    // The whole serialized file goes out in one atomic replacement, so readers see either the old
    // file or the new one.
    auto written = writeFileAtomic(path, ini.serialize());
    if (!written)
        return makeError(path + ": " + written.error().description, written.error().number, kSource);
    return {};
}

// A settings line ends at a line break, and reading trims blanks (and code 8) from both ends
// of a value. A value that would not read back as written is refused, so that a file name
// with a line break never adds stray lines to the file nor names the wrong PDF.
enum class Ends { Significant, Insignificant };
// Ends::Insignificant skips the end test, for values whose outer blanks may be lost. An empty
// value passes, since it has no end to trim.
bool storable(std::string_view value, Ends ends)
{
    if (value.find_first_of("\r\n") != std::string_view::npos)
        return false;
    if (ends == Ends::Insignificant || value.empty())
        return true;
    auto trimmed = [](char c) { return c == ' ' || c == '\b'; };
    return !trimmed(value.front()) && !trimmed(value.back());
}

Error unstorable(std::string_view key, std::string_view value)
{
    // A line break is reported even when the value also has a blank at one end, in the same order
    // as the tests in storable.
    return makeError("the value of \"" + std::string(key) + "\" cannot be stored in the printer settings: "
            + (value.find_first_of("\r\n") != std::string_view::npos ? "it holds a line break"
                                                                     : "it starts or ends with a blank"),
        0, kSource);
}

const char* flag(bool value)
{
    return value ? "1" : "0";
}

bool endsWithPdfAnyCase(std::string_view name)
{
    if (name.size() < 4)
        return false;
    // Only the last four bytes are lowered, so ".PDF" and ".Pdf" both match. If those bytes split
    // a UTF-8 sequence, LowerText falls back to ASCII lowering.
    std::string tail = LowerText(name.substr(name.size() - 4));
    return tail == ".pdf";
}

} // namespace

// ---- ConvParam ----

std::string ConvParam::Datas() const
{
    // Every word gets a blank after it, so the flags q and dNOPAUSE give "-q -dNOPAUSE " with a
    // trailing blank; SetDatas of that text gives the same list again.
    std::string out;
    for (const auto& p : m_params) {
        if (p.kind == Param::Kind::Word)
            out += p.Name;
        else if (p.Value.empty())
            out += "-" + p.Name;
        else
            out += "-" + p.Name + "=" + p.Value;
        out += ' ';
    }
    return out;
}

void ConvParam::SetDatas(std::string_view datas)
{
    m_params.clear();
    size_t i = 0;
    while (i < datas.size()) {
        // Runs of blanks are skipped here, so every word below has at least one character and
        // word.front() is safe.
        if (datas[i] == ' ') {
            ++i;
            continue;
        }
        // A word runs to the next blank outside a pair of double quotes; a quote without its
        // partner is an ordinary character.
        const size_t start = i;
        while (i < datas.size() && datas[i] != ' ') {
            if (datas[i] == '"') {
                // The quoted stretch is jumped over whole. In -sFONTPATH="/a b/font" the blank
                // inside the quotes does not end the word, and the quotes stay in the value.
                const size_t close = datas.find('"', i + 1);
                if (close != std::string_view::npos) {
                    i = close + 1;
                    continue;
                }
            }
            ++i;
        }
        const std::string_view word = datas.substr(start, i - start);
        Param param;
        if (word.front() != '-') {
            param.Name = word;
            param.kind = Param::Kind::Word;
        } else {
            const std::string_view rest = word.substr(1);
            // The first "=" splits, so "-a=b=c" gives Name "a" and Value "b=c"; a lone "-" gives a
            // flag with an empty Name.
            const size_t eq = rest.find('=');
            if (eq == std::string_view::npos) {
                param.Name = rest;
            } else {
                param.Name = rest.substr(0, eq);
                param.Value = rest.substr(eq + 1);
            }
        }
        m_params.push_back(std::move(param));
    }
}

namespace {

template<class Params> auto findLast(Params& params, std::string_view name)
{
    // Searching from the end makes the last duplicate win; entries of Kind::Word never match, even
    // when they have the same Name.
    return std::find_if(params.rbegin(), params.rend(),
        [&](const Param& p) { return p.kind == Param::Kind::Parameter && p.Name == name; });
}

} // namespace

std::string ConvParam::GetParam(std::string_view name) const
{
    auto it = findLast(m_params, name);
    return it == m_params.rend() ? std::string() : it->Value;
}

void ConvParam::SetParam(std::string_view name, const std::string& value)
{
    auto it = findLast(m_params, name);
    if (it != m_params.rend()) {
        // std::next(it).base() turns the reverse iterator into the forward iterator of the same
        // element, so the erase removes exactly the parameter found and earlier duplicates stay.
        if (value.empty())
            m_params.erase(std::next(it).base());
        else
            it->Value = value;
    } else if (!value.empty()) {
        // A new parameter goes first in the list, ahead of the device and every other argument.
        m_params.insert(m_params.begin(), Param {std::string(name), value, Param::Kind::Parameter});
    }
}

namespace {
// The index is the Quality number minus one: "/screen" at index 1 is number 2.
constexpr std::string_view kQualitySettings[] = {"/default", "/screen", "/printer", "/prepress"};
}

std::int16_t QualityNumber(std::string_view setting)
{
    for (std::int16_t i = 0; i < 4; ++i) {
        // Exact, case-sensitive comparison: "/Screen" gives 0.
        if (kQualitySettings[i] == setting)
            return static_cast<std::int16_t>(i + 1);
    }
    return 0;
}

std::string QualitySetting(std::int16_t number)
{
    // Out-of-range numbers fold to 1, so 0 and 5 both give "/default".
    if (number < 1 || number > 4)
        number = 1;
    return std::string(kQualitySettings[number - 1]);
}

// ---- Locations and command lines ----

std::string LocatePrinterIni(Registry& registry)
{
    return prinzo::InstallPath(prinzo::InstallFolder(registry), prinzo::kIniFile);
}

std::string SnapshotPath(std::string_view printerIni)
{
    // "/x/prinzo.ini" gives folder "/x/", name "prinzo.ini" and "/x/prinzo.swd". For a name
    // without ".", substr(0, npos) keeps the whole name, and ".swd" is appended to it.
    const std::string folder = FolderOf(printerIni);
    const std::string_view name = printerIni.substr(folder.size());
    const size_t dot = name.rfind('.');
    return folder + std::string(name.substr(0, dot)) + ".swd";
}

std::string NotifierCommandLine(std::string_view endProcessExe)
{
    return shellQuote(endProcessExe) + " -EndConvert";
}

// ---- PrinterSettings ----

bool PrinterSettings::IsPrinterInstalled(Registry& registry, printer::PrinterLayer& printers)
{
    // printerIni is stored before the test, so it holds the path even when false is returned.
    printerIni = LocatePrinterIni(registry);
    if (!FileExists(printerIni))
        return false;
    const auto names = printers.installedPrinters();
    return std::find(names.begin(), names.end(), prinzo::kPrinterName) != names.end();
}

Result<void> PrinterSettings::LoadPrinterSettings()
{
    if (!installed)
        return makeError("the printer is not installed", 0, kSource);
    // The fields are assigned only after a successful read, so a failure leaves every value as it
    // was.
    auto ini = loadIni(printerIni);
    if (!ini)
        return ini.error();
    auto get = [&](std::string_view k) { return ini->GetVar(key(k), kGroup); };
    // Only the exact text "1" turns a flag on.
    Autolaunch = get(prinzo::kAutolaunch) == "1";
    EMail = get(prinzo::kEmail) == "1";
    CombineDocuments = get(prinzo::kCombine) == "1";
    ProcessPDF = get(prinzo::kProcessPdf);
    const std::string parameters = get(prinzo::kConversionParameters);
    // An empty stored text falls back to kDefaultConversionParameters.
    convParam.SetDatas(parameters.empty() ? kDefaultConversionParameters : std::string_view(parameters));
    FixedDir = get(prinzo::kFixedDir);
    OutputFile = get(prinzo::kOutputFile);
    OutputFolder = get(prinzo::kOutputFolderKey);
    return {};
}

namespace {

// Copies a file's bytes to another path by an atomic replacement.
Result<void> copyFileAtomic(const std::string& from, const std::string& to)
{
    auto bytes = readFile(from);
    if (!bytes)
        return makeError(from + ": " + bytes.error().description, bytes.error().number, kSource);
    auto written = writeFileAtomic(to, *bytes);
    if (!written)
        return makeError(to + ": " + written.error().description, written.error().number, kSource);
    return {};
}

} // namespace

Result<void> PrinterSettings::BackupPrinterIni() const
{
    if (printerIni.empty())
        return makeError("no printer settings file", 0, kSource);
    // Backup and restore both go through SnapshotPath, so they always pair on the same ".swd"
    // file.
    return copyFileAtomic(printerIni, SnapshotPath(printerIni));
}

Result<void> PrinterSettings::RestorePrinterIni() const
{
    if (printerIni.empty())
        return makeError("no printer settings file", 0, kSource);
    return copyFileAtomic(SnapshotPath(printerIni), printerIni);
}

Result<void> PrinterSettings::WritePrinterSettings() const
{
    if (!installed)
        return makeError("the printer is not installed", 0, kSource);
    // Datas is computed once, so the string that is checked is the one that is written.
    const std::string parameters = convParam.Datas();
    const std::pair<std::string_view, const std::string*> texts[] = {
        {prinzo::kProcessPdf, &ProcessPDF},
        {prinzo::kFixedDir, &FixedDir},
        {prinzo::kOutputFile, &OutputFile},
        {prinzo::kOutputFolderKey, &OutputFolder},
    };
    // Every value is checked before the file is read, so a refusal leaves the file untouched.
    for (const auto& [name, value] : texts) {
        if (!storable(*value, Ends::Significant))
            return unstorable(name, *value);
    }
    // Datas always ends with a blank, so the parameters are tested for line breaks only.
    if (!storable(parameters, Ends::Insignificant))
        return unstorable(prinzo::kConversionParameters, parameters);

    auto ini = loadIni(printerIni);
    if (!ini)
        return ini.error();
    // The flags are written as "1" or "0", the texts LoadPrinterSettings reads back as true or
    // false.
    auto set = [&](std::string_view k, const std::string& value) { ini->SetVar(key(k), kGroup, value); };
    set(prinzo::kAutolaunch, flag(Autolaunch));
    set(prinzo::kEmail, flag(EMail));
    set(prinzo::kCombine, flag(CombineDocuments));
    set(prinzo::kProcessPdf, ProcessPDF);
    set(prinzo::kConversionParameters, parameters);
    // An empty value leaves the key's current text in the file instead of clearing it.
    if (!FixedDir.empty())
        set(prinzo::kFixedDir, FixedDir);
    if (!OutputFile.empty())
        set(prinzo::kOutputFile, OutputFile);
    if (!OutputFolder.empty())
        set(prinzo::kOutputFolderKey, OutputFolder);
    return saveIni(*ini, printerIni);
}

void PrinterSettings::NameOutput(std::string_view source, std::string& destination)
{
    // Source "/in/report.doc" gives Output Folder "/in/" and Output File "/in/report.pdf", which
    // also becomes the destination.
    if (destination.empty()) {
        OutputFolder = FolderOf(source);
        OutputFile = OutputFolder + BaseNameOf(source) + ".pdf";
        destination = OutputFile;
        return;
    }
    const std::string folder = FolderOf(destination);
    const std::string_view name = std::string_view(destination).substr(folder.size());
    // Traces: "/out/" gives "/out/report.pdf"; "/out/Report.PDF" gives "/out/Report.pdf"; "/out/x"
    // gives "/out/x.pdf"; "/out/.pdf", only four characters long, gives "/out/.pdf.pdf".
    if (name.empty()) {
        // A folder: the PDF takes the document's name there.
        destination = folder + BaseNameOf(source) + ".pdf";
    } else if (name.size() > 4 && endsWithPdfAnyCase(name)) {
        // The printer always writes ".pdf"; the destination must name that very file.
        destination.replace(destination.size() - 4, 4, ".pdf");
    } else {
        destination += ".pdf";
    }
    // For "/out/Report.pdf", Output File becomes "Report" and Output Folder "/out/".
    OutputFile = BaseNameOf(destination);
    OutputFolder = FolderOf(destination);
}

void PrinterSettings::SetProcessPdfForBatch(Registry& registry)
{
    // The notifier's path is read as a string value under HKEY_LOCAL_MACHINE and quoted by
    // NotifierCommandLine.
    ProcessPDF = NotifierCommandLine(registry.GetKey(HKEY_LOCAL_MACHINE, std::string(prinzo::kFerroxKey),
        reg::REG_SZ, std::string(prinzo::kEndProcessExe)));
}

} // namespace vh::ferrox
