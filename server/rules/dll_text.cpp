// The built-in message tables and the composition of the converter's error texts.
#include "server/rules/dll_text.h"

#include <array>

namespace vh::ferrox {

namespace {

// An empty Begin or End text puts the file name at the start or end of the message; with the
// German table, FileNotFoundText gives the name followed by " konnte nicht geöffnet werden.
// Konvertierung unterbrochen".
constexpr DllTextTable kFrench {
    .QualityDefault = "Defaut",
    .QualityLow = "Basse",
    .QualityMedium = "Moyenne",
    .QualityHigh = "Elevée",
    .ErrorTitle = "Erreur",
    .MsgDllLocked = "La ressource PRINZO est en cours d'utilisation par un autre programme : commande annulé",
    .MsgFileNotFoundBegin = "Le fichier ",
    .MsgFileNotFoundEnd = " n'existe pas : conversion annulé",
    .MsgFileInUseBegin = "Le fichier ",
    .MsgFileInUseEnd = " est en cours d'utilisation : conversion impossible",
    .MsgPasswordBegin = "Le fichier ",
    .MsgPasswordEnd = " est protégé par un mot de passe : conversion impossible",
    .MsgAppClosedEnd = " a été fermé prématurement : conversion annulé",
    .MsgPrinterNotFound = "La librairie PRINZO est introuvable : commande annulé",
    .MsgInvalidFormat = "Format de fichier invalide ou fichier introuvable : commande annulé",
    .MsgCannotGenerateBegin = "Impossible de généré le fichier",
    .MsgCannotGenerateEnd = "",
    .MsgErrorNumberBegin = "Erreur n°",
    .MsgErrorNumberSeparator = " : ",
    .MsgExcelEmptyBegin = "Fichier excel vide : ",
    .MsgCantLaunchWord = "Impossible de lancer MSWord : nous vous conseillons de réinstaller MSWord",
    .MsgCantLaunchExcel = "Impossible de lancer MSExcel : nous vous conseillons de réinstaller MSExcel",
    .MsgCantLaunchPowerpoint
    = "Impossible de lancer MSPowerpoint : nous vous conseillons de réinstaller MSPowerpoint",
};

constexpr DllTextTable kEnglish {
    .QualityDefault = "Default",
    .QualityLow = "Low",
    .QualityMedium = "Medium",
    .QualityHigh = "High",
    .ErrorTitle = "Error",
    .MsgDllLocked = "The PRINZO resource is still occupied : command canceled",
    .MsgFileNotFoundBegin = "Can't open ",
    .MsgFileNotFoundEnd = " : convertion stopped",
    .MsgFileInUseBegin = "",
    .MsgFileInUseEnd = " is using by another program : can't convert",
    .MsgPasswordBegin = "The file ",
    .MsgPasswordEnd = " is password-protected : can't convert",
    .MsgAppClosedEnd = " abnormally shut down : convertion stopped",
    .MsgPrinterNotFound = "Can't found the PRINZO dll : command canceled",
    .MsgInvalidFormat = "Not valid file format or unknown file : commande canceled",
    .MsgCannotGenerateBegin = "Can't generate file",
    .MsgCannotGenerateEnd = "",
    .MsgErrorNumberBegin = "Error n°",
    .MsgErrorNumberSeparator = " : ",
    .MsgExcelEmptyBegin = "Excel file empty : ",
    .MsgCantLaunchWord = "Can't launch MSWord : you should reinstall MSWord",
    .MsgCantLaunchExcel = "Can't launch MSExcel : you should reinstall MSExcel",
    .MsgCantLaunchPowerpoint = "Can't launch MSPowerpoint : you should reinstall MSPowerpoint",
};

constexpr DllTextTable kGerman {
    .QualityDefault = "Standardwerte",
    .QualityLow = "Niedrig",
    .QualityMedium = "Mittel",
    .QualityHigh = "Hoch",
    .ErrorTitle = "Fehler",
    .MsgDllLocked = "PRINZO ist derzeit beschäftigt. Befehl wird unterbrochen",
    .MsgFileNotFoundBegin = "",
    .MsgFileNotFoundEnd = " konnte nicht geöffnet werden. Konvertierung unterbrochen",
    .MsgFileInUseBegin = "",
    .MsgFileInUseEnd = " wird von einem anderen Programm benutzt. Konvertierung unterbrochen",
    .MsgPasswordBegin = "Die Datei ",
    .MsgPasswordEnd = " ist durch ein Kennwort geschützt. Konvertierung unterbrochen",
    .MsgAppClosedEnd = " wurde abnormal unterbrochen. Konversion gestoppt",
    .MsgPrinterNotFound = "PRINZO-DLL wurde nicht gefunden. Befehl unterbrochen",
    .MsgInvalidFormat = "Kein bekanntes Dateiformat: Befehl wurde unterbrochen",
    .MsgCannotGenerateBegin = "",
    .MsgCannotGenerateEnd = " kann nicht erzeugt werden",
    .MsgErrorNumberBegin = "Fehler nummer ",
    .MsgErrorNumberSeparator = ": ",
    .MsgExcelEmptyBegin = "Excel-Datei leer: ",
    .MsgCantLaunchWord = "Word kann nicht gestartet werden",
    .MsgCantLaunchExcel = "Excel kann nicht gestartet werden",
    .MsgCantLaunchPowerpoint = "Powerpoint kann nicht gestartet werden",
};

// Names are compared byte for byte and are case-sensitive, so "English" matches no list and falls
// back to English.
constexpr std::array<std::string_view, 3> kFrenchNames {"français", "francais", "french"};
constexpr std::array<std::string_view, 6> kEnglishNames {
    "english", "anglais", "us", "usa", "american", "americain"};
constexpr std::array<std::string_view, 3> kGermanNames {"german", "deutsch", "allemand"};

template<size_t N> bool isOneOf(const std::string& name, const std::array<std::string_view, N>& names)
{
    for (auto alias : names) {
        if (name == alias)
            return true;
    }
    return false;
}

// Concatenates the pieces in order with nothing between them; taking string_view lets literals,
// std::string and views be mixed.
std::string join(std::initializer_list<std::string_view> pieces)
{
    std::string out;
    for (auto p : pieces)
        out += p;
    return out;
}

} // namespace

// Returns references to the static tables, valid for the whole program.
const DllTextTable& FrenchTexts()
{
    return kFrench;
}

const DllTextTable& EnglishTexts()
{
    return kEnglish;
}

const DllTextTable& GermanTexts()
{
    return kGerman;
}

DllText::DllText()
    : m_language("english")
    , m_texts(&kEnglish)
{ }

// An unknown name is stored at first, then the recursive call replaces it with "english", so
// "klingon" ends as language "english" with the English table; the recursion goes one level deep
// at most, since "english" is in the English list. Every path returns an empty string.
std::string DllText::LoadLanguage(const std::string& Langue)
{
    m_language = Langue;
    if (isOneOf(Langue, kFrenchNames))
        m_texts = &kFrench;
    else if (isOneOf(Langue, kEnglishNames))
        m_texts = &kEnglish;
    else if (isOneOf(Langue, kGermanNames))
        m_texts = &kGerman;
    else
        return LoadLanguage("english");
    return {};
}

// Both lists read the current table, so they follow the language set by LoadLanguage; the
// compression list has no default entry and runs from high to low.
std::vector<std::string> DllText::QualityList() const
{
    return {QualityDefault(), QualityLow(), QualityMedium(), QualityHigh()};
}

std::vector<std::string> DllText::CompressionList() const
{
    return {QualityHigh(), QualityMedium(), QualityLow()};
}

std::string DllText::FileNotFoundText(std::string_view source) const
{
    return join({m_texts->MsgFileNotFoundBegin, source, m_texts->MsgFileNotFoundEnd});
}

std::string DllText::FileInUseText(std::string_view source) const
{
    return join({m_texts->MsgFileInUseBegin, source, m_texts->MsgFileInUseEnd});
}

std::string DllText::PasswordText(std::string_view source) const
{
    return join({m_texts->MsgPasswordBegin, source, m_texts->MsgPasswordEnd});
}

// The application name in front is fixed, not taken from the table, and is the same in every
// language.
std::string DllText::AppClosedText() const
{
    return join({"Word", m_texts->MsgAppClosedEnd});
}

// The number is written in signed decimal, so a negative one gets a minus sign; with English, 5
// and "x" give "Error n°5 : x".
std::string DllText::UnknownErrorText(std::int32_t number, std::string_view description) const
{
    const std::string digits = std::to_string(number);
    return join({m_texts->MsgErrorNumberBegin, digits, m_texts->MsgErrorNumberSeparator, description});
}

// Both spaces are always added, even where the Begin or End text is empty; with English and source
// "a.pdf" the result ends in "a.pdf ".
std::string DllText::PdfNotFoundText(std::string_view source) const
{
    return join({m_texts->MsgCannotGenerateBegin, " ", source, " ", m_texts->MsgCannotGenerateEnd});
}

// A space is always put between the Begin text and the source, whether or not that text already
// ends with one.
std::string DllText::ExcelEmptyText(std::string_view source) const
{
    return join({m_texts->MsgExcelEmptyBegin, " ", source});
}

} // namespace vh::ferrox
