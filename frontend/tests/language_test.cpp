// Language packs: the shipped packs, the completeness rules, decoding and the pack list.
#include "frontend/language.h"

#include "frontend/tests/dropwell_test_support.h"

#include <QDir>

#include <gtest/gtest.h>

namespace vh::dropwell {
namespace {

using test::readFile;
using test::shippedData;
using test::writeFile;

// A non-owning view. Callers pass temporaries such as view(shippedPack(name)), which live until
// the end of the full expression, so they outlive the parsePack call.
std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

QByteArray shippedPack(const char* name)
{
    // Reads from the source tree. A missing pack gives an empty array.
    return readFile(shippedData() + "language/" + name + ".slg");
}

// The English pack with one line replaced (or removed when `line` is empty).
QByteArray englishWith(const QByteArray& key, const QByteArray& line)
{
    // A replacement line is written with CRLF while kept lines get LF, so the parser meets both
    // line endings in one pack. Blank lines are dropped.
    QByteArray out;
    for (const QByteArray& l : shippedPack("english").split('\n')) {
        // Matching on the key followed by " =" keeps lines whose keys only start with the same
        // letters. Every line with that key is replaced, or dropped when `line` is empty.
        if (l.startsWith(key + " =")) {
            if (!line.isEmpty())
                out += line + "\r\n";
        } else if (!l.isEmpty()) {
            out += l + "\n";
        }
    }
    return out;
}

TEST(LanguagePacks, ShippedPacksAreCompleteAndGermanMatchesTheBuiltInTexts)
{
    test::ensureApplication();
    // A default-built LanguageTexts holds the built-in texts. The German pack is compared with
    // these.
    const LanguageTexts builtIn;
    for (const char* name : {"deutsch", "english", "francais"}) {
        SCOPED_TRACE(name);
        LanguageTexts texts;
        ASSERT_TRUE(parsePack(view(shippedPack(name)), texts));
        // Walks every Text below Text::Count, so a text that a shipped pack leaves unset fails
        // here under its key's trace.
        for (std::size_t i = 0; i < static_cast<std::size_t>(Text::Count); ++i) {
            const Text t = static_cast<Text>(i);
            SCOPED_TRACE(std::string(LanguageTexts::key(t)));
            EXPECT_FALSE(texts[t].isEmpty());
            if (std::string_view(name) == "deutsch") {
                EXPECT_EQ(texts[t], builtIn[t]);
            }
        }
    }
    LanguageTexts fr;
    ASSERT_TRUE(parsePack(view(shippedPack("francais")), fr));
    EXPECT_EQ(fr[Text::AboutTitle], QString::fromUtf8("À propos"));
    EXPECT_EQ(builtIn[Text::TextInfoInProgress], QString::fromUtf8("Konvertierung läuft..."));
    EXPECT_EQ(builtIn[Text::DialogAllExtension], "Alle");
}

TEST(LanguagePacks, CompletenessRules)
{
    struct Case {
        const char* name;
        QByteArray key, line;
        bool accepted;
    };
    // Each case starts from the English pack with one key's line replaced or removed. An empty key
    // means the pack is used unchanged, and `accepted` is what parsePack must return.
    const Case cases[] = {
        {"every text set", "", "", true},
        {"empty required text", "TextBtnConvert", "TextBtnConvert =", false},
        {"missing required text", "MenuLstLast", "", false},
        {"plural already-converted text empty", "InfoFilesAlreadyConverted",
            "InfoFilesAlreadyConverted = ", false},
        {"title may be missing", "AppWindowTitle", "", true},
        {"one text of a pair is enough", "ErrorSkinInvalid1", "", true},
        {"optional label may be missing", "DialogAllExtension", "", true},
        {"key names are case-sensitive", "TextOptShow", "textoptshow = Show", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LanguageTexts texts;
        // A marker set before parsing shows whether a refused pack left the texts untouched.
        texts.set(Text::TextBtnConvert, "unchanged");
        const QByteArray pack = c.key.isEmpty() ? shippedPack("english") : englishWith(c.key, c.line);
        EXPECT_EQ(parsePack(view(pack), texts), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(texts[Text::TextBtnConvert], "unchanged"); // a refused pack changes nothing
        }
    }

    LanguageTexts texts;
    // Removes ErrorLanguageInvalid1 and empties ErrorLanguageInvalid2. With neither text of the
    // pair set, the pack is refused, while the earlier case shows one missing is accepted.
    QByteArray bothEmpty = englishWith("ErrorLanguageInvalid1", "");
    bothEmpty.replace("ErrorLanguageInvalid2 = is damaged", "ErrorLanguageInvalid2 =");
    EXPECT_FALSE(parsePack(view(bothEmpty), texts));

    // Reuses the texts left by the refusal above. A missing title is accepted and then reads as
    // empty.
    ASSERT_TRUE(parsePack(view(englishWith("AppWindowTitle", "")), texts));
    EXPECT_EQ(texts[Text::AppWindowTitle], "");
    // Without a label of its own, the all-documents filter is named like the save dialog.
    ASSERT_TRUE(parsePack(view(englishWith("DialogAllExtension", "")), texts));
    // "Save file" comes from the English pack itself, not from the built-in German texts.
    EXPECT_EQ(texts[Text::DialogAllExtension], "Save file");
}

TEST(LanguagePacks, DecodesUtf8AndWindows1252)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
    };
    // The byte literals are split into separate strings so a hex escape does not swallow the
    // hex-digit letters after it, such as the "be" of "ber".
    const Case cases[] = {
        {"UTF-8",
            "\xC3\x9C"
            "ber",
            QString::fromUtf8("Über")},
        {"byte-order mark dropped", "\xEF\xBB\xBF[APP]", "[APP]"},
        {"Windows-1252",
            "\xDC"
            "ber \x80 \x93q\x94",
            QString::fromUtf8("Über € “q”")},
        {"broken UTF-8 is read as Windows-1252", "\xC3(", QString::fromUtf8("Ã(")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeText(view(c.bytes)), c.text);
    }
    // A whole pack saved on Windows in its ANSI code page.
    QByteArray cp1252 = englishWith("AboutTitle",
        "AboutTitle = \xDC"
        "ber");
    LanguageTexts texts;
    ASSERT_TRUE(parsePack(view(cp1252), texts));
    EXPECT_EQ(texts[Text::AboutTitle], QString::fromUtf8("Über"));
}

TEST(LanguagePacks, ListingAndLoading)
{
    test::ensureApplication();
    // The language subfolder does not exist yet. Listing gives nothing, and loading falls back to
    // BuiltIn but still reports the name asked for.
    QTemporaryDir dir;
    const QString folder = dir.path() + "/language/";
    LanguageTexts texts;
    QString name;

    EXPECT_TRUE(listPacks(folder).isEmpty());
    EXPECT_EQ(loadPack(folder, "english", texts, name), PackLoad::BuiltIn);
    EXPECT_EQ(name, "english");

    writeFile(folder + "english.slg", shippedPack("english"));
    // "a.b.slg" is listed as "a", as the expected list shows, while notes.txt is not listed.
    // "broken.slg" lacks a required text but is still listed, so listing does not parse the packs.
    writeFile(folder + "a.b.slg", shippedPack("english"));
    writeFile(folder + "broken.slg", englishWith("TextOptLink", ""));
    writeFile(folder + "notes.txt", "x");
    EXPECT_EQ(listPacks(folder), QStringList({"a", "broken", "english"}));

    EXPECT_EQ(loadPack(folder, "english", texts, name), PackLoad::Loaded);
    EXPECT_EQ(name, "english");
    EXPECT_EQ(texts[Text::TextBtnConvert], "Convert");
    // Listed under "a", read from "a.slg": not there.
    EXPECT_EQ(loadPack(folder, "a", texts, name), PackLoad::NotFound);
    // After NotFound the texts are the built-in German ones again, not the English ones loaded
    // just before.
    EXPECT_EQ(texts[Text::TextBtnConvert], "Konvertieren");
    EXPECT_EQ(loadPack(folder, "broken", texts, name), PackLoad::Invalid);
    // An invalid pack leaves the reported name as "english", not "broken", and the texts built-in.
    EXPECT_EQ(name, "english");
    EXPECT_EQ(texts[Text::TextBtnConvert], "Konvertieren");
}

} // namespace
} // namespace vh::dropwell
