// Private-profile reads and writes: Windows lookup rules, byte-exact edits, atomic file layer.
#include "common/private_profile.h"

#include "platform/core/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

using namespace vh;

namespace {

// One text serves every lookup case. It has a comment before the section, blanks around a key and
// its value, a quoted value, a commented-out key, a duplicate key in another letter case, and a
// second section with the same key.
constexpr std::string_view kIni = "; printer settings\r\n"
                                  "[Parameters]\r\n"
                                  "Autolaunch=1\r\n"
                                  "  Output File =  SAMEASDOCUMENT  \r\n"
                                  "Quoted=\"a b\"\r\n"
                                  ";Size=a4\r\n"
                                  "Size=letter   8.5   11.0\r\n"
                                  "size=a3\r\n"
                                  "\r\n"
                                  "[Other]\r\n"
                                  "Size=c5\r\n";

// A missing section or key gives std::nullopt rather than "", so a caller can tell an absent key
// from an empty value; the assign test reads back an empty value as "".
TEST(PrivateProfile, LookupFollowsWindowsRules)
{
    struct Case {
        const char* name;
        std::string_view section, key;
        std::optional<std::string> expected;
    } cases[] = {
        {"plain", "Parameters", "Autolaunch", "1"},
        {"case-insensitive names", "PARAMETERS", "autolaunch", "1"},
        {"blanks around key and value", "Parameters", "output file", "SAMEASDOCUMENT"},
        {"quotes dropped", "Parameters", "Quoted", "a b"},
        {"first match wins, comment skipped, inner spaces kept", "Parameters", "Size", "letter   8.5   11.0"},
        {"other section", "Other", "Size", "c5"},
        {"missing key", "Parameters", "Email", std::nullopt},
        {"missing section", "Nothing", "Size", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(profileLookup(kIni, c.section, c.key), c.expected);
    }
}

// When the key exists, only its value changes. A new key goes right after the section's last key
// line, and a missing section is appended at the end. The new line ends in CRLF when the file uses
// CRLF and in "\n" otherwise, including for an empty file. A last line ending in a lone CR is
// completed to CRLF.
TEST(PrivateProfile, AssignChangesOnlyWhatItMust)
{
    struct Case {
        const char* name;
        std::string_view text, section, key, value, expected;
    } cases[] = {
        {"replace in place keeps spacing and line end", "[P]\r\nA = old  \r\nB=2\r\n", "p", "a", "new",
            "[P]\r\nA = new  \r\nB=2\r\n"},
        {"replace the first of duplicates", "[P]\nA=1\nA=2\n", "P", "A", "9", "[P]\nA=9\nA=2\n"},
        {"add after the section's last key, before blank lines", "[P]\r\nA=1\r\n\r\n[Q]\r\nB=2\r\n", "P", "C",
            "3", "[P]\r\nA=1\r\nC=3\r\n\r\n[Q]\r\nB=2\r\n"},
        {"add to a section without keys", "[P]\n[Q]\n", "P", "C", "3", "[P]\nC=3\n[Q]\n"},
        {"add to a last line without line end", "[P]\nA=1", "P", "B", "2", "[P]\nA=1\nB=2\n"},
        {"add to a last line ending in a lone CR", "[P]\nA=1\r", "P", "B", "2", "[P]\nA=1\r\nB=2\n"},
        {"new section at the end", "[P]\r\nA=1", "Q", "B", "2", "[P]\r\nA=1\r\n[Q]\r\nB=2\r\n"},
        {"empty file", "", "Parameters", "Size", "a4", "[Parameters]\nSize=a4\n"},
        {"key line without =", "[P]\nFlag\n", "P", "flag", "1", "[P]\nFlag=1\n"},
        {"empty value", "[P]\nA=1\n", "P", "A", "", "[P]\nA=\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = profileAssign(c.text, c.section, c.key, c.value);
        EXPECT_EQ(out, c.expected);
        // Every edit must also read back through profileLookup, so the written section and key
        // match the same case-insensitive rules.
        EXPECT_EQ(profileLookup(out, c.section, c.key), std::string(c.value));
    }
}

TEST(PrivateProfile, FileLayer)
{
    // The blank in the folder name checks that paths with spaces pass through the file layer
    // intact.
    auto dir = std::filesystem::path(::testing::TempDir())
        / (std::string("inkrest-profile") + " " + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string ini = (dir / "prinzo.ini").string();

    // With no file, both the string and the integer reads give the default.
    EXPECT_EQ(GetPrivateProfileString("Parameters", "Size", "letter", ini), "letter") << "missing file";
    EXPECT_EQ(GetPrivateProfileInt("Parameters", "Level 1.3", 1, ini), 1);

    ASSERT_TRUE(vh::writeFileAtomic(ini, kIni).ok());
    EXPECT_TRUE(WritePrivateProfileString("Parameters", "Edit Rotate Pages", "2", ini));
    EXPECT_EQ(GetPrivateProfileInt("Parameters", "Edit Rotate Pages", 0, ini), 2);
    // Section and key match regardless of case, and the line keeps the spelling already in the
    // file: "Autolaunch=0", not "AUTOLAUNCH=0".
    EXPECT_TRUE(WritePrivateProfileString("parameters", "AUTOLAUNCH", "0", ini));
    auto bytes = vh::readFile(ini);
    ASSERT_TRUE(bytes.ok());
    std::string expected(kIni);
    expected.replace(expected.find("Autolaunch=1"), 12, "Autolaunch=0");
    // The new key lands after the last key of [Parameters], before the blank line that separates
    // [Other].
    expected.insert(expected.find("\r\n\r\n[Other]") + 2, "Edit Rotate Pages=2\r\n");
    EXPECT_EQ(*bytes, expected);

    // "SAMEASDOCUMENT" has no leading digits, so the integer read yields 0 rather than the default
    // 7.
    EXPECT_EQ(GetPrivateProfileInt("Parameters", "Output File", 7, ini), 0) << "atoi of text";
    // A 7-byte buffer holds six characters and the terminating zero, so "letter   8.5   11.0"
    // comes back as "letter".
    EXPECT_EQ(GetPrivateProfileString("Parameters", "Size", "", ini, 7), "letter") << "buffer of 7 bytes";

    // A value holding a line break would add a line, here a section header, so the write is
    // refused. The write into a missing folder fails too, and the following check shows that
    // neither failed write touched the file.
    EXPECT_FALSE(WritePrivateProfileString("Parameters", "Size", "a4\n[Evil]", ini)) << "line end in value";
    EXPECT_FALSE(WritePrivateProfileString("Parameters", "Size", "a4", (dir / "no" / "such.ini").string()));
    EXPECT_EQ(*vh::readFile(ini), expected);

    std::string created = (dir / "new.ini").string();
    // A missing file is created and written with "\n" line ends.
    EXPECT_TRUE(WritePrivateProfileString("Parameters", "Resolution", "High", created));
    EXPECT_EQ(*vh::readFile(created), "[Parameters]\nResolution=High\n");
    // The integer read skips the leading blank, and the digits overflow int, so the result clamps
    // to INT_MAX instead of wrapping.
    EXPECT_TRUE(WritePrivateProfileString("Parameters", "Edit Rotate Pages", " 99999999999x", created));
    EXPECT_EQ(GetPrivateProfileInt("Parameters", "Edit Rotate Pages", 0, created), INT_MAX)
        << "beyond int: clamped";
    std::filesystem::remove_all(dir);
}

} // namespace
