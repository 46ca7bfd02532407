// The converter's messages in French, English and German, built into the server, and the error
// texts composed from them. Each converter owns one DllText; it starts in English.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vh::ferrox {

// The texts of one language (UTF-8). Blanks at either end belong to the text.
struct DllTextTable {
    std::string_view QualityDefault, QualityLow, QualityMedium, QualityHigh;
    std::string_view ErrorTitle;
    std::string_view MsgDllLocked;
    std::string_view MsgFileNotFoundBegin, MsgFileNotFoundEnd;
    std::string_view MsgFileInUseBegin, MsgFileInUseEnd;
    std::string_view MsgPasswordBegin, MsgPasswordEnd;
    std::string_view MsgAppClosedEnd;
    std::string_view MsgPrinterNotFound;
    std::string_view MsgInvalidFormat;
    std::string_view MsgCannotGenerateBegin, MsgCannotGenerateEnd;
    std::string_view MsgErrorNumberBegin, MsgErrorNumberSeparator;
    std::string_view MsgExcelEmptyBegin;
    std::string_view MsgCantLaunchWord, MsgCantLaunchExcel, MsgCantLaunchPowerpoint;
};

class DllText {
public:
    DllText(); // language "english"

    // Selects the texts of the language named exactly (letter case included) by one of its
    // aliases: "français", "francais", "french"; "english", "anglais", "us", "usa", "american",
    // "americain"; "german", "deutsch", "allemand". Any other name selects English and the stored
    // name becomes "english". Returns "" always.
    std::string LoadLanguage(const std::string& Langue);
    // The stored language name: the alias last loaded, or "english".
    const std::string& Language() const { return m_language; }

    const DllTextTable& texts() const { return *m_texts; }
    std::string QualityDefault() const { return std::string(m_texts->QualityDefault); }
    std::string QualityLow() const { return std::string(m_texts->QualityLow); }
    std::string QualityMedium() const { return std::string(m_texts->QualityMedium); }
    std::string QualityHigh() const { return std::string(m_texts->QualityHigh); }
    std::string ErrorTitle() const { return std::string(m_texts->ErrorTitle); }
    std::string MsgDllLocked() const { return std::string(m_texts->MsgDllLocked); }
    std::string MsgFileNotFoundBegin() const { return std::string(m_texts->MsgFileNotFoundBegin); }
    std::string MsgFileNotFoundEnd() const { return std::string(m_texts->MsgFileNotFoundEnd); }
    std::string MsgFileInUseBegin() const { return std::string(m_texts->MsgFileInUseBegin); }
    std::string MsgFileInUseEnd() const { return std::string(m_texts->MsgFileInUseEnd); }
    std::string MsgAppClosedEnd() const { return std::string(m_texts->MsgAppClosedEnd); }
    std::string MsgPrinterNotFound() const { return std::string(m_texts->MsgPrinterNotFound); }
    std::string MsgInvalidFormat() const { return std::string(m_texts->MsgInvalidFormat); }
    std::string MsgCannotGenerateBegin() const { return std::string(m_texts->MsgCannotGenerateBegin); }
    std::string MsgCannotGenerateEnd() const { return std::string(m_texts->MsgCannotGenerateEnd); }
    std::string MsgErrorNumberBegin() const { return std::string(m_texts->MsgErrorNumberBegin); }
    std::string MsgErrorNumberSeparator() const { return std::string(m_texts->MsgErrorNumberSeparator); }
    std::string MsgExcelEmptyBegin() const { return std::string(m_texts->MsgExcelEmptyBegin); }
    std::string MsgCantLaunchWord() const { return std::string(m_texts->MsgCantLaunchWord); }
    std::string MsgCantLaunchExcel() const { return std::string(m_texts->MsgCantLaunchExcel); }
    std::string MsgCantLaunchPowerpoint() const { return std::string(m_texts->MsgCantLaunchPowerpoint); }

    // New collections, in the order the converter publishes them: QualityList in the order of
    // the Quality numbers 1 to 4 (default, low, medium, high); CompressionList high, medium, low.
    std::vector<std::string> QualityList() const;
    std::vector<std::string> CompressionList() const;

    // The error texts (ErrLibelle) of the converter's errors, in the current language.
    // FileNotFound after error 5174:
    std::string FileNotFoundText(std::string_view source) const;
    // FileNotFound after Word's error 4605 (the document could not be used):
    std::string FileInUseText(std::string_view source) const;
    // FileNotFound for a document that asks for a password:
    std::string PasswordText(std::string_view source) const;
    // AppClosed ("Word" and the end text):
    std::string AppClosedText() const;
    // Unknown: the number in decimal, negative for numbers with the high bit set
    // (0x800706BE gives -2147023170), then the separator and the description.
    std::string UnknownErrorText(std::int32_t number, std::string_view description) const;
    // PDFFileNotFound and ExcelFileEmpty (with the blanks the texts are joined with):
    std::string PdfNotFoundText(std::string_view source) const;
    std::string ExcelEmptyText(std::string_view source) const;
    // PrinzoNotFound, InvalidFormat and CantCreatePowerpoint are the plain texts
    // MsgPrinterNotFound(), MsgInvalidFormat() and MsgCantLaunchPowerpoint().

private:
    std::string m_language;
    const DllTextTable* m_texts;
};

// The tables themselves, for callers that show a text in a given language.
const DllTextTable& FrenchTexts();
const DllTextTable& EnglishTexts();
const DllTextTable& GermanTexts();

} // namespace vh::ferrox
