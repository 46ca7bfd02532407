// The text table, its built-in German texts and the language-pack reader.
#include "frontend/language.h"

#include "common/inifile.h"
#include "platform/core/text.h"

#include <QDir>
#include <QFile>

namespace vh::dropwell {

namespace {

// How parsePack treats a missing or empty value for a text. Required rejects the whole pack.
// MayBeEmpty keeps the empty value. A pair is rejected only when both halves are empty. Optional
// falls back to a substitute instead of failing.
enum class Rule {
    Required,
    MayBeEmpty,
    PairFirst, // checked together with the next text: one of the two must be set
    PairSecond,
    Optional, // missing or empty keeps the built-in meaning
};

// One row of the table: where the text sits in a pack (INI section and key), the text used when no
// pack is in force, and the rule parsePack applies to it.
struct TextSpec {
    Text id;
    std::string_view section;
    std::string_view key;
    const char* builtIn; // UTF-8
    Rule rule;
};

// Row i must describe the Text whose value is i, since spec() indexes by the enum. Each PairSecond
// row must directly follow its PairFirst row, because parsePack checks the second half against the
// first half read just before it.
constexpr std::array<TextSpec, static_cast<std::size_t>(Text::Count)> kTexts {{
    {Text::AppWindowTitle, "APP", "AppWindowTitle", "Dropwell", Rule::MayBeEmpty},
    {Text::TextBtnConvert, "TEXT", "TextBtnConvert", "Konvertieren", Rule::Required},
    {Text::TextLblCompress, "TEXT", "TextLblCompress", "Kompression", Rule::Required},
    {Text::TextOptMail, "TEXT", "TextOptMail", "Ergebnis als Mail versenden", Rule::Required},
    {Text::TextOptShow, "TEXT", "TextOptShow", "Ergebnis anzeigen", Rule::Required},
    {Text::TextOptLink, "TEXT", "TextOptLink", "Dateien zusammenfügen", Rule::Required},
    {Text::TextInfoInProgress, "TEXT", "TextInfoInProgress", "Konvertierung läuft...", Rule::Required},
    {Text::AboutTitle, "ABOUT", "AboutTitle", "Über", Rule::Required},
    {Text::AboutCopyright, "ABOUT", "AboutCopyright", "Copyright :", Rule::Required},
    {Text::DialogOpenTitle, "DIALOG", "DialogOpenTitle", "Datei öffnen", Rule::Required},
    {Text::DialogSaveTitle, "DIALOG", "DialogSaveTitle", "Datei speichern", Rule::Required},
    {Text::DialogAllExtension, "DIALOG", "DialogAllExtension", "Alle", Rule::Optional},
    {Text::DialogWordExtension, "DIALOG", "DialogWordExtension", "Word-Dokument", Rule::Required},
    {Text::DialogExcelExtension, "DIALOG", "DialogExcelExtension", "Excel-Dokument", Rule::Required},
    {Text::DialogPowerpointExtension, "DIALOG", "DialogPowerpointExtension", "Powerpoint-Dokument",
        Rule::Required},
    {Text::MenuLstOpen, "MENU", "MenuLstOpen", "Öffnen", Rule::Required},
    {Text::MenuLstAdd, "MENU", "MenuLstAdd", "Hinzufügen...", Rule::Required},
    {Text::MenuLstRemove, "MENU", "MenuLstRemove", "Entfernen", Rule::Required},
    {Text::MenuLstClear, "MENU", "MenuLstClear", "Löschen", Rule::Required},
    {Text::MenuLstMove, "MENU", "MenuLstMove", "Verschieben", Rule::Required},
    {Text::MenuLstFirst, "MENU", "MenuLstFirst", "Zuerst", Rule::Required},
    {Text::MenuLstPrevious, "MENU", "MenuLstPrevious", "Vor", Rule::Required},
    {Text::MenuLstNext, "MENU", "MenuLstNext", "Zurück", Rule::Required},
    {Text::MenuLstLast, "MENU", "MenuLstLast", "Zuletzt", Rule::Required},
    {Text::MenuAppSkin, "MENU", "MenuAppSkin", "Oberfläche ...", Rule::Required},
    {Text::MenuAppLanguage, "MENU", "MenuAppLanguage", "Sprache ...", Rule::Required},
    {Text::MenuAppClassic, "MENU", "MenuAppClassic", "Dropwell klassisch", Rule::Required},
    {Text::MenuAppAdvanced, "MENU", "MenuAppAdvanced", "Dropwell erweitert", Rule::Required},
    {Text::MenuAppAbout, "MENU", "MenuAppAbout", "Über", Rule::Required},
    {Text::InfoWindowTitle, "INFO", "InfoWindowTitle", "Information", Rule::Required},
    {Text::InfoEndConvert, "INFO", "InfoEndConvert", "Datei(en) konvertiert", Rule::Required},
    {Text::InfoFileAlreadyConverted, "INFO", "InfoFileAlreadyConverted", "Die Datei ist bereits konvertiert",
        Rule::Required},
    {Text::InfoFilesAlreadyConverted, "INFO", "InfoFilesAlreadyConverted",
        "Die Dateien sind bereits konvertiert", Rule::Required},
    {Text::ErrorWindowTitle, "ERROR", "ErrorWindowTitle", "Fehler", Rule::Required},
    {Text::ErrorPrinzoNotFound, "ERROR", "ErrorPrinzoNotFound",
        "Die Library Prinzo kann nicht gefunden werden : das Programm wird geschlossen", Rule::Required},
    {Text::ErrorPrinzoConvert, "ERROR", "ErrorPrinzoConvert", "Fehler während der Konvertierung",
        Rule::Required},
    {Text::ErrorSaveFailed, "ERROR", "ErrorSaveFailed",
        "Die zusammengefügte Datei konnte nicht gespeichert werden. Sie bleibt unter :", Rule::Optional},
    {Text::ErrorTooManyDocuments, "ERROR", "ErrorTooManyDocuments",
        "Die Liste nimmt höchstens zwei Dokumente auf. Nicht aufgenommen :", Rule::Optional},
    {Text::ErrorNoPdfViewer, "ERROR", "ErrorNoPdfViewer",
        "Das Handbuch kann nicht angezeigt werden: es ist kein Programm zum Anzeigen von PDF-Dateien "
        "installiert.",
        Rule::Optional},
    {Text::ErrorManualMissing, "ERROR", "ErrorManualMissing",
        "Das Handbuch ist nicht installiert :", Rule::Optional},
    {Text::NoticeOpen, "NOTICE", "NoticeOpen", "Öffnen", Rule::Optional},
    {Text::NoticeOpenFolder, "NOTICE", "NoticeOpenFolder", "Ordner öffnen", Rule::Optional},
    {Text::NoticePdfReady, "NOTICE", "NoticePdfReady", "Die PDF-Datei liegt in %1", Rule::Optional},
    {Text::NoticePdfsReady, "NOTICE", "NoticePdfsReady", "%1 PDF-Dateien liegen in %2", Rule::Optional},
    {Text::AppManual, "APP", "AppManual", "Benutzerhandbuch.pdf", Rule::Optional},
    {Text::ErrorLanguageNotFound1, "ERROR", "ErrorLanguageNotFound1", "Laden nicht möglich", Rule::PairFirst},
    {Text::ErrorLanguageNotFound2, "ERROR", "ErrorLanguageNotFound2",
        "Sprache : Datei konnte nicht gefunden werden oder wird bereits verwendet", Rule::PairSecond},
    {Text::ErrorLanguageInvalid1, "ERROR", "ErrorLanguageInvalid1", "Die Sprachdatei", Rule::PairFirst},
    {Text::ErrorLanguageInvalid2, "ERROR", "ErrorLanguageInvalid2", "ist beschädigt", Rule::PairSecond},
    {Text::ErrorSkinNotFound1, "ERROR", "ErrorSkinNotFound1", "Laden nicht möglich", Rule::PairFirst},
    {Text::ErrorSkinNotFound2, "ERROR", "ErrorSkinNotFound2",
        "Oberfläche : Dateien konnte nicht gefunden werden oder werden bereits verwendet", Rule::PairSecond},
    {Text::ErrorSkinInvalid1, "ERROR", "ErrorSkinInvalid1", "Die Oberflächen-Datei", Rule::PairFirst},
    {Text::ErrorSkinInvalid2, "ERROR", "ErrorSkinInvalid2", "ist beschädigt", Rule::PairSecond},
}};

// Compile-time check that row i carries id i, so a row inserted out of place or a reordered enum
// stops the build instead of giving spec() the wrong row.
constexpr bool tableInOrder()
{
    for (std::size_t i = 0; i < kTexts.size(); ++i)
        if (static_cast<std::size_t>(kTexts[i].id) != i)
            return false;
    return true;
}
static_assert(tableInOrder(), "the text table follows the order of Text");

// Direct index into the table by enum value, which holds only because of the static_assert above.
const TextSpec& spec(Text t)
{
    return kTexts[static_cast<std::size_t>(t)];
}

} // namespace

// A default-constructed object is the complete built-in set; parsePack and loadPack start from it
// and use it as their fallback.
LanguageTexts::LanguageTexts()
{
    for (const TextSpec& s : kTexts)
        m_texts[static_cast<std::size_t>(s.id)] = QString::fromUtf8(s.builtIn);
}

std::string_view LanguageTexts::section(Text t)
{
    return spec(t).section;
}

std::string_view LanguageTexts::key(Text t)
{
    return spec(t).key;
}

QString decodeText(std::string_view bytes)
{
    // Pure ASCII is valid UTF-8, so it takes this branch and decodes the same as it would under
    // Windows-1252.
    if (text::isValidUtf8(bytes)) {
        // The UTF-8 byte-order mark is dropped so it does not end up in front of the first section
        // name.
        if (bytes.starts_with("\xEF\xBB\xBF"))
            bytes.remove_prefix(3);
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    QString decoded;
    decoded.reserve(static_cast<qsizetype>(bytes.size()));
    // Each byte becomes exactly one character, so the result has as many characters as there are
    // input bytes.
    for (char c : bytes)
        decoded.append(QChar(text::windows1252Char(static_cast<unsigned char>(c))));
    return decoded;
}

bool parsePack(std::string_view bytes, LanguageTexts& texts)
{
    // Decoding and re-encoding hands IniFile UTF-8 whatever encoding the pack file used.
    const QByteArray utf8 = decodeText(bytes).toUtf8();
    IniFile ini;
    ini.parse(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));

    // Works on a copy and writes back only at the end, so every early false leaves the caller's
    // texts untouched.
    LanguageTexts read = texts;
    // Holds the first half of the current pair until its second half is checked.
    QString pairFirst;
    for (const TextSpec& s : kTexts) {
        const std::string value = ini.GetVar(std::string(s.key), std::string(s.section));
        QString text = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
        switch (s.rule) {
        case Rule::Required:
            if (text.isEmpty())
                return false;
            break;
        case Rule::MayBeEmpty:
            break;
        // Not checked alone: its emptiness matters only together with the next row.
        case Rule::PairFirst:
            pairFirst = text;
            break;
        // Fails only when both halves are empty. For example, ErrorSkinInvalid1 set and
        // ErrorSkinInvalid2 empty passes, and the empty half is stored as empty.
        case Rule::PairSecond:
            if (text.isEmpty() && pairFirst.isEmpty())
                return false;
            break;
        // DialogAllExtension comes after DialogSaveTitle in the table, and DialogSaveTitle is
        // Required. So read already holds the pack's own, non-empty save title when it is used
        // here.
        case Rule::Optional:
            if (text.isEmpty()) {
                // Packs without a label of their own for all documents use the save dialog's
                // title there; other optional texts keep the built-in text.
                text = s.id == Text::DialogAllExtension ? read[Text::DialogSaveTitle] : LanguageTexts()[s.id];
            }
            break;
        }
        // Stores every value, including empty ones for MayBeEmpty texts and pair halves. Those
        // replace the built-in text rather than keeping it.
        read.set(s.id, text);
    }
    texts = read;
    return true;
}

QStringList listPacks(const QString& languageFolder)
{
    QStringList names;
    QDir dir(languageFolder);
    // An empty QDir path would mean the working directory, so an empty folder name yields no packs
    // instead of scanning wherever the program runs.
    if (languageFolder.isEmpty() || !dir.exists())
        return names;
    // Only lower-case ".slg" matches, because the filter is case-sensitive; names come back
    // sorted.
    const QStringList files = dir.entryList({"*.slg"}, QDir::Files | QDir::CaseSensitive, QDir::Name);
    for (const QString& file : files) {
        // The name is everything before the first dot: "de.slg" gives "de". A file named ".slg"
        // gives an empty name and is skipped.
        QString name = file.section('.', 0, 0);
        if (!name.isEmpty())
            names.push_back(name);
    }
    return names;
}

PackLoad loadPack(
    const QString& languageFolder, const QString& name, LanguageTexts& texts, QString& languageName)
{
    // Reset first, so every return other than Loaded leaves the built-in texts and
    // kBuiltInLanguage in force.
    texts = LanguageTexts();
    languageName = kBuiltInLanguage;
    // With no pack installed at all, the requested name does not matter and no error is reported.
    if (listPacks(languageFolder).isEmpty())
        return PackLoad::BuiltIn;
    QFile file(QDir(languageFolder).filePath(name + ".slg"));
    // An empty name counts as NotFound, as does a file that cannot be opened.
    if (name.isEmpty() || !file.open(QIODevice::ReadOnly))
        return PackLoad::NotFound;
    const QByteArray bytes = file.readAll();
    // A failure while reading is reported like a missing file.
    if (file.error() != QFileDevice::NoError)
        return PackLoad::NotFound;
    // Parsed into a fresh built-in set, so a pack can never inherit texts from a previously loaded
    // one.
    LanguageTexts read;
    if (!parsePack(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), read))
        return PackLoad::Invalid;
    texts = read;
    languageName = name;
    return PackLoad::Loaded;
}

} // namespace vh::dropwell
