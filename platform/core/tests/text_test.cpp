// Text helpers: ASCII-only case folding and UTF-8 validity at its edges.
#include "platform/core/text.h"

#include <gtest/gtest.h>

#include <optional>

using namespace vh::text;

TEST(Text, CaseAndBlanks)
{
    EXPECT_EQ(lowerAscii("Output FILE \xC3\x84"), "output file \xC3\x84"); // only A-Z change
    EXPECT_TRUE(equalsIgnoringAsciiCase("Parameters", "pARAMETERS"));
    // Only ASCII letters fold, so two non-ASCII letters that differ only in case compare unequal.
    EXPECT_FALSE(equalsIgnoringAsciiCase("\xC3\x84", "\xC3\xA4"));
    // Lengths are compared first, so a matching prefix is not enough.
    EXPECT_FALSE(equalsIgnoringAsciiCase("ab", "abc"));
    EXPECT_EQ(trim(" \tkey = v \t"), "key = v");
    // A `blanks` argument replaces the default set rather than adding to it, so here CR and LF are
    // trimmed but a tab would not be.
    EXPECT_EQ(trim("\r\n x\r", " \r\n"), "x");
    // A string made only of blanks trims to empty.
    EXPECT_EQ(trim("   "), "");
}

TEST(Text, Utf8Validity)
{
    struct Case {
        const char* name;
        std::string_view bytes;
        bool valid;
    };
    // The rows probe the edges of validity: the highest allowed value, overlong forms, surrogates,
    // values past the limit, a sequence cut at the end and a continuation byte with no lead byte.
    const Case cases[] = {
        {"ASCII and empty", "", true},
        {"two, three and four bytes", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"Windows-1252 byte", "caf\xE9", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut at the end", "\xE2\x82", false},
        {"lone continuation byte", "\x80", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
    }
}

TEST(Text, PercentDecode)
{
    using namespace std::string_view_literals;
    struct Case {
        const char* name;
        std::string_view escaped, refused;
        std::optional<std::string> decoded;
    };
    // Escapes are decoded in a single pass: "%25" becomes "%" and the following "41" is copied as
    // plain text, giving "%41". A "%" without two hex digits after it is kept as it is.
    const Case cases[] = {
        {"plain", "/d/a b.doc", "", "/d/a b.doc"},
        {"upper and lower case digits", "/d/caf%C3%a9", "", "/d/caf\xC3\xA9"},
        {"any byte", "%00%2F%ff", "", std::string("\0/\xFF", 3)},
        {"escape cut short", "a%4", "", "a%4"},
        {"lone percent at the end", "100%", "", "100%"},
        {"not hex", "%zz%4g", "", "%zz%4g"},
        {"escaped percent is not decoded twice", "%2541", "", "%41"},
        {"refused byte", "/d/a%2Fb", "\0/"sv, std::nullopt},
        {"refused NUL", "/d/a%00", "\0/"sv, std::nullopt},
        {"refused bytes unescaped pass", "/d/a/b", "\0/"sv, "/d/a/b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(percentDecode(c.escaped, c.refused), c.decoded);
    }
}

TEST(Text, Utf8OrWindows1252)
{
    struct Case {
        const char* name;
        std::string_view bytes, utf8;
    };
    const Case cases[] = {
        {"UTF-8 stays", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"Latin-1 range", "caf\xE9", "caf\xC3\xA9"},
        {"the code page's own 0x80 to 0x9F", "\x80\x85\x8A\x93\x94\x99\x9F",
            "\xE2\x82\xAC\xE2\x80\xA6\xC5\xA0\xE2\x80\x9C\xE2\x80\x9D\xE2\x84\xA2\xC5\xB8"},
        {"unassigned bytes are C1 controls", "\x81\x8D\x8F\x90\x9D",
            "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        {"broken UTF-8 is read as the code page", "\xC3(", "\xC3\x83("},
    };
    // Input that is not valid UTF-8 anywhere is read wholly as the code page; valid input comes
    // back unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8OrWindows1252(c.bytes), c.utf8);
    }
    EXPECT_EQ(windows1252Char(0x80), u'\u20AC');
    // 0xFF lies above the 0x80..0x9F range, so it maps to the code point of the same value.
    EXPECT_EQ(windows1252Char(0xFF), u'\u00FF');
}
