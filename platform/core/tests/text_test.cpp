// Text helpers: ASCII-only case folding and UTF-8 validity at its edges.
#include "platform/core/text.h"

#include <gtest/gtest.h>

using namespace vh::text;

TEST(Text, CaseAndBlanks)
{
    EXPECT_EQ(lowerAscii("Output FILE \xC3\x84"), "output file \xC3\x84"); // only A-Z change
    EXPECT_TRUE(equalsIgnoringAsciiCase("Parameters", "pARAMETERS"));
    EXPECT_FALSE(equalsIgnoringAsciiCase("\xC3\x84", "\xC3\xA4"));
    EXPECT_FALSE(equalsIgnoringAsciiCase("ab", "abc"));
    EXPECT_EQ(trim(" \tkey = v \t"), "key = v");
    EXPECT_EQ(trim("\r\n x\r", " \r\n"), "x");
    EXPECT_EQ(trim("   "), "");
}

TEST(Text, Utf8Validity)
{
    struct Case {
        const char* name;
        std::string_view bytes;
        bool valid;
    };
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
