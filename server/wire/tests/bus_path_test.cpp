// Paths and texts on the bus: every byte string comes back as itself, and UTF-8 paths cross
// unchanged.
#include "server/wire/bus_path.h"

#include "platform/core/text.h"

#include <gtest/gtest.h>

using namespace vh::ferrox;

TEST(BusPath, EveryPathComesBackByteForByteAndUtf8PathsCrossUnchanged)
{
    struct Case {
        const char* name;
        std::string path;
        std::string onTheBus; // "" when the path crosses unchanged
    };
    // Every byte value from 1 to 255 after a slash; it is not valid UTF-8, so it crosses as a file
    // URL and, having no expected bus form, is checked only for validity and round trip.
    std::string everyByte = "/";
    for (int b = 1; b < 256; ++b)
        everyByte += char(b);
    const Case cases[] = {
        {"ASCII", "/home/u/report.doc", ""},
        {"UTF-8", "/home/u/caf\xc3\xa9 \xe2\x82\xac.doc", ""},
        {"a percent sign and a space", "/home/u/100% sure.doc", ""},
        {"Latin-1", "/home/u/caf\xe9.doc", "file:///home/u/caf%E9.doc"},
        {"a lone continuation byte", "/d/\x80.txt", "file:///d/%80.txt"},
        {"Latin-1 and characters a URL escapes", "/d/a b%\xe9?#.doc", "file:///d/a%20b%25%E9%3F%23.doc"},
        {"UTF-8 that reads as a URL", "file://x", "file://file%3A//x"},
        {"a name that starts with the URL's host", "localhost0.\x9a.doc", "file://%6Cocalhost0.%9A.doc"},
        {"every byte", everyByte, ""},
        {"empty", "", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string bus = encodeBusPath(k.path);
        EXPECT_TRUE(vh::text::isValidUtf8(bus));
        // A non-empty expected form is checked exactly; an empty one means unchanged only for
        // UTF-8 paths, and other paths get just the validity and round-trip checks.
        if (!k.onTheBus.empty()) {
            EXPECT_EQ(bus, k.onTheBus);
        } else if (vh::text::isValidUtf8(k.path)) {
            EXPECT_EQ(bus, k.path);
        }
        EXPECT_EQ(decodeBusPath(bus), k.path);
    }
}

// Strings other clients may send: lower-case hex and a "localhost" host are accepted, and an
// escape cut short or not in hex is kept as written.
TEST(BusPath, FileUrlsFromOtherClientsAndMalformedEscapes)
{
    struct Case {
        const char* name;
        std::string bus, path;
    };
    const Case cases[] = {
        {"escaped UTF-8", "file:///d/caf%C3%A9.doc", "/d/caf\xc3\xa9.doc"},
        {"localhost", "file://localhost/d/a%20b.doc", "/d/a b.doc"},
        {"lower-case hex", "file:///d/%e9.doc", "/d/\xe9.doc"},
        {"escape cut short", "file:///d/a%4", "/d/a%4"},
        {"not hex", "file:///d/%zz.doc", "/d/%zz.doc"},
        {"a path", "/d/%E9.doc", "/d/%E9.doc"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(decodeBusPath(k.bus), k.path);
    }
}

TEST(BusPath, Utf8CheckAndTextForPeople)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool utf8;
    };
    // The check is strict: overlong encodings, surrogates, code points past U+10FFFF and truncated
    // sequences all fail.
    const Case cases[] = {
        {"ASCII", "abc", true},
        {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true},
        {"Latin-1", "caf\xe9", false},
        {"overlong slash", "\xc0\xaf", false},
        {"overlong three bytes", "\xe0\x80\xaf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false},
        {"cut short", "\xe2\x82", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(vh::text::isValidUtf8(k.bytes), k.utf8);
    }
    // Not valid UTF-8 as a whole, so each high byte is mapped: 0xE9 to é (C3 A9), 0x80 to € (E2 82
    // AC), while ASCII passes through.
    EXPECT_EQ(displayText("Can't open /d/caf\xe9 \x80.doc"), "Can't open /d/caf\xc3\xa9 \xe2\x82\xac.doc");
    EXPECT_EQ(displayText("caf\xc3\xa9"), "caf\xc3\xa9");
}
