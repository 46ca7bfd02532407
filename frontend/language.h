// Dropwell's texts: the table of every text the windows show, the built-in German set, and the
// language packs (".slg" INI files in the "language" folder) that replace it whole or not at all.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <string_view>

namespace vh::dropwell {

// One entry per text, in the order a pack is read.
enum class Text : std::size_t {
    AppWindowTitle,
    TextBtnConvert,
    TextLblCompress,
    TextOptMail,
    TextOptShow,
    TextOptLink,
    TextInfoInProgress,
    AboutTitle,
    AboutCopyright,
    DialogOpenTitle,
    DialogSaveTitle,
    DialogAllExtension, // label of the open dialog's all-documents filter
    DialogWordExtension,
    DialogExcelExtension,
    DialogPowerpointExtension,
    MenuLstOpen,
    MenuLstAdd,
    MenuLstRemove,
    MenuLstClear,
    MenuLstMove,
    MenuLstFirst,
    MenuLstPrevious,
    MenuLstNext,
    MenuLstLast,
    MenuAppSkin,
    MenuAppLanguage,
    MenuAppClassic,
    MenuAppAdvanced,
    MenuAppAbout,
    InfoWindowTitle,
    InfoEndConvert,
    InfoFileAlreadyConverted,
    InfoFilesAlreadyConverted,
    ErrorWindowTitle,
    ErrorPrinzoNotFound,
    ErrorPrinzoConvert,
    ErrorSaveFailed, // the merged PDF could not be put where the user chose
    ErrorTooManyDocuments, // documents refused because the list is full, followed by their names
    ErrorNoPdfViewer, // the manual cannot be shown: no program for PDF files
    ErrorManualMissing, // the manual is not installed, followed by its path
    // The desktop notification of a run that ended while the window was minimised.
    NoticeOpen, // its button that opens the PDF
    NoticeOpenFolder, // its button that opens the PDF's folder
    NoticePdfReady, // "%1": the folder of the one PDF
    NoticePdfsReady, // "%1": how many PDFs, "%2": their folder
    AppManual, // the manual's file name in the program's folder
    ErrorLanguageNotFound1,
    ErrorLanguageNotFound2,
    ErrorLanguageInvalid1,
    ErrorLanguageInvalid2,
    ErrorSkinNotFound1,
    ErrorSkinNotFound2,
    ErrorSkinInvalid1,
    ErrorSkinInvalid2,
    Count
};

// The name of the language while the built-in texts are in force.
inline constexpr const char* kBuiltInLanguage = "english";

class LanguageTexts {
public:
    // The built-in German texts.
    LanguageTexts();

    const QString& operator[](Text t) const { return m_texts[static_cast<std::size_t>(t)]; }
    void set(Text t, QString value) { m_texts[static_cast<std::size_t>(t)] = std::move(value); }

    // Section and key of a text in a pack.
    static std::string_view section(Text t);
    static std::string_view key(Text t);

private:
    std::array<QString, static_cast<std::size_t>(Text::Count)> m_texts;
};

// Decodes the bytes of a pack or skin file: UTF-8 when they are valid UTF-8 (a leading byte-order
// mark is dropped), Windows-1252 otherwise, so files made on Windows still read right.
QString decodeText(std::string_view bytes);

// Reads a pack from its bytes. Returns false when a text breaks the completeness rules (every
// text must be set, except: AppWindowTitle may be empty; of each ErrorLanguage/ErrorSkin pair
// one suffices; DialogAllExtension, the texts after ErrorPrinzoConvert up to AppManual are
// optional and keep their built-in meaning when missing). `texts` is only changed on success.
bool parsePack(std::string_view bytes, LanguageTexts& texts);

// The installed packs: one name per "*.slg" file of `languageFolder` (the file name up to its
// first "."), sorted by file name. Empty when the folder does not exist.
QStringList listPacks(const QString& languageFolder);

enum class PackLoad {
    BuiltIn, // no pack installed: the built-in texts, silently
    Loaded,
    NotFound, // missing, unreadable or locked
    Invalid, // incomplete
};

// Loads the pack `name` from `languageFolder` into `texts` and sets `languageName`. Every outcome
// but Loaded leaves the built-in texts in force and kBuiltInLanguage as the name.
PackLoad loadPack(
    const QString& languageFolder, const QString& name, LanguageTexts& texts, QString& languageName);

} // namespace vh::dropwell
