// Language selection by alias and the composed error texts of each language.
#include "server/rules/dll_text.h"
#include "server/rules/document_types.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace vh::ferrox {
namespace {

// Language() reports the name as given when it is a known alias, and "english" for anything else.
// Matching is exact on bytes, so "English" and "FRANÇAIS" fall back, while LowerText("FRANÇAIS")
// matches "français".
TEST(DllText, LanguageAliases)
{
    struct Case {
        const char* name;
        std::string langue;
        std::string language;
        std::string errorTitle;
    };
    const Case cases[] = {
        {"German alias", "deutsch", "deutsch", "Fehler"},
        {"French with cedilla", "français", "français", "Erreur"},
        {"French without", "francais", "francais", "Erreur"},
        {"English alias", "americain", "americain", "Error"},
        {"capital letter is no alias", "English", "english", "Error"},
        {"unknown name", "klingon", "english", "Error"},
        {"empty name", "", "english", "Error"},
        {"upper case is no alias", "FRANÇAIS", "english", "Error"},
        {"lowered upper case is", LowerText("FRANÇAIS"), "français", "Erreur"},
        {"lowered German", LowerText("ALLEMAND"), "allemand", "Fehler"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DllText text;
        text.LoadLanguage("german"); // a previous language must not leak through
        // LoadLanguage returns an empty string even for an unknown or empty name, so the fallback
        // to English reports nothing.
        EXPECT_EQ(text.LoadLanguage(c.langue), "");
        EXPECT_EQ(text.Language(), c.language);
        EXPECT_EQ(text.ErrorTitle(), c.errorTitle);
    }
    // A DllText that never loaded a language already reports English.
    EXPECT_EQ(DllText().Language(), "english");
}

// Every text of every language, byte for byte, against the list in testdata (the texts keep
// their own spelling and blanks; a well-meant correction is a fault).
TEST(DllText, EveryTextOfEveryLanguage)
{
    using Accessor = std::string (DllText::*)() const;
    // Maps the key column of the list to the accessor it checks. A key not in this map stops the
    // test at the ASSERT_NE. The count check at the end needs every accessor to appear in the list
    // at least once.
    const std::map<std::string, Accessor> accessors {
        {"QualityDefault", &DllText::QualityDefault},
        {"QualityLow", &DllText::QualityLow},
        {"QualityMedium", &DllText::QualityMedium},
        {"QualityHigh", &DllText::QualityHigh},
        {"ErrorTitle", &DllText::ErrorTitle},
        {"MsgDllLocked", &DllText::MsgDllLocked},
        {"MsgFileNotFoundBegin", &DllText::MsgFileNotFoundBegin},
        {"MsgFileNotFoundEnd", &DllText::MsgFileNotFoundEnd},
        {"MsgFileInUseBegin", &DllText::MsgFileInUseBegin},
        {"MsgFileInUseEnd", &DllText::MsgFileInUseEnd},
        {"MsgAppClosedEnd", &DllText::MsgAppClosedEnd},
        {"MsgPrinterNotFound", &DllText::MsgPrinterNotFound},
        {"MsgInvalidFormat", &DllText::MsgInvalidFormat},
        {"MsgCannotGenerateBegin", &DllText::MsgCannotGenerateBegin},
        {"MsgCannotGenerateEnd", &DllText::MsgCannotGenerateEnd},
        {"MsgErrorNumberBegin", &DllText::MsgErrorNumberBegin},
        {"MsgErrorNumberSeparator", &DllText::MsgErrorNumberSeparator},
        {"MsgExcelEmptyBegin", &DllText::MsgExcelEmptyBegin},
        {"MsgCantLaunchWord", &DllText::MsgCantLaunchWord},
        {"MsgCantLaunchExcel", &DllText::MsgCantLaunchExcel},
        {"MsgCantLaunchPowerpoint", &DllText::MsgCantLaunchPowerpoint},
    };
    // Order of the three text columns after the key: column i + 1 holds the text for languages[i].
    const char* languages[] = {"french", "english", "german"};

    // VH_SOURCE_DIR is the source root given at build time. If the list cannot be opened, the test
    // stops rather than passing with nothing checked.
    std::ifstream list(std::string(VH_SOURCE_DIR) + "/server/rules/testdata/dll_texts.tsv");
    ASSERT_TRUE(list);
    std::set<std::string> seen;
    std::string line;
    while (std::getline(list, line)) {
        // Empty lines and lines starting with "#" are comments in the list.
        if (line.empty() || line.front() == '#')
            continue;
        std::vector<std::string> fields;
        std::istringstream in(line);
        // Fields are split at tabs, so a text may contain blanks but no tab.
        for (std::string field; std::getline(in, field, '\t');)
            fields.push_back(field);
        // A key plus one text per language makes exactly four fields. The line is printed on
        // failure to show which entry is malformed.
        ASSERT_EQ(fields.size(), 4u) << line;
        SCOPED_TRACE(fields[0]);
        auto accessor = accessors.find(fields[0]);
        ASSERT_NE(accessor, accessors.end());
        seen.insert(fields[0]);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(languages[i]);
            // A new DllText for each language, so each text comes from the language just loaded.
            DllText text;
            text.LoadLanguage(languages[i]);
            // The text is wrapped in double quotes before comparing, so leading and trailing
            // blanks stay visible in the list. A text " x" is listed as "\" x\"".
            EXPECT_EQ("\"" + (text.*accessor->second)() + "\"", fields[static_cast<size_t>(i) + 1]);
        }
    }
    // seen is a set, so a key listed twice counts once. Equal sizes mean every accessor in the map
    // was checked.
    EXPECT_EQ(seen.size(), accessors.size()) << "every key is listed";
}

// Each composed message joins a begin text, a path and an end text. The expected strings fix the
// exact blanks at each join: an empty German begin for a missing file, a trailing blank in English
// for a missing PDF, two blanks before "kann" in German, and two blanks after the French colon for
// an empty workbook.
TEST(DllText, ComposedErrorTexts)
{
    struct Case {
        const char* name;
        const char* language;
        // The lambdas capture nothing, so each converts to this plain function pointer.
        std::string (*compose)(const DllText&);
        std::string expected;
    };
    const Case cases[] = {
        {"missing file, German: nothing before the path", "deutsch",
            [](const DllText& t) { return t.FileNotFoundText("/a/b.doc"); },
            "/a/b.doc konnte nicht geöffnet werden. Konvertierung unterbrochen"},
        {"missing file, French", "french", [](const DllText& t) { return t.FileNotFoundText("/a/b.doc"); },
            "Le fichier /a/b.doc n'existe pas : conversion annulé"},
        {"file in use, English", "english", [](const DllText& t) { return t.FileInUseText("/a/b.doc"); },
            "/a/b.doc is using by another program : can't convert"},
        {"password, English", "english", [](const DllText& t) { return t.PasswordText("/a/b.doc"); },
            "The file /a/b.doc is password-protected : can't convert"},
        {"password, French", "french", [](const DllText& t) { return t.PasswordText("/a/b.doc"); },
            "Le fichier /a/b.doc est protégé par un mot de passe : conversion impossible"},
        {"password, German", "deutsch", [](const DllText& t) { return t.PasswordText("/a/b.doc"); },
            "Die Datei /a/b.doc ist durch ein Kennwort geschützt. Konvertierung unterbrochen"},
        {"missing PDF, English: one trailing space", "english",
            [](const DllText& t) { return t.PdfNotFoundText("/a/b.doc"); }, "Can't generate file /a/b.doc "},
        {"missing PDF, German: two spaces before kann", "german",
            [](const DllText& t) { return t.PdfNotFoundText("/a/b.doc"); },
            " /a/b.doc  kann nicht erzeugt werden"},
        {"empty workbook, French: second space", "francais",
            [](const DllText& t) { return t.ExcelEmptyText("/a/b.xls"); }, "Fichier excel vide :  /a/b.xls"},
        {"application closed, French", "french", [](const DllText& t) { return t.AppClosedText(); },
            "Word a été fermé prématurement : conversion annulé"},
        {"unknown error, negative number", "english",
            [](const DllText& t) {
                // Cast to std::int32_t, the unsigned value becomes -2147023170, and the message
                // prints it with its sign, as the expected text shows.
                return t.UnknownErrorText(
                    static_cast<std::int32_t>(0x800706BEu), "The RPC server is unavailable.");
            },
            "Error n°-2147023170 : The RPC server is unavailable."},
        {"unknown error, German separator", "deutsch",
            [](const DllText& t) { return t.UnknownErrorText(91, "x"); }, "Fehler nummer 91: x"},
        {"printer not found, German", "deutsch", [](const DllText& t) { return t.MsgPrinterNotFound(); },
            "PRINZO-DLL wurde nicht gefunden. Befehl unterbrochen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DllText text;
        // Languages are chosen here by alias as well as by name, for example "deutsch" or
        // "francais".
        text.LoadLanguage(c.language);
        EXPECT_EQ(c.compose(text), c.expected);
    }
}

// QualityList has four entries in the order default, low, medium, high. CompressionList has three,
// high, medium, low, with no default entry.
TEST(DllText, QualityAndCompressionLists)
{
    DllText text;
    text.LoadLanguage("french");
    EXPECT_EQ(text.QualityList(), (std::vector<std::string> {"Defaut", "Basse", "Moyenne", "Elevée"}));
    EXPECT_EQ(text.CompressionList(), (std::vector<std::string> {"Elevée", "Moyenne", "Basse"}));
    text.LoadLanguage("german");
    // Only the first entry is checked for German, so only QualityDefault's German text is tied to
    // the list here.
    EXPECT_EQ(text.QualityList().front(), "Standardwerte");
}

} // namespace
} // namespace vh::ferrox
