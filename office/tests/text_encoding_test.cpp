#include "office/text_encoding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using vh::office::isUtf8File;

TEST(TextEncoding, UndecodableBytesInTheFirstMebibyteMeanTheWindowsCodePage)
{
    constexpr std::size_t mebibyte = 1 << 20;
    const std::string umlaut = "\xc3\xbc", euro = "\xe2\x82\xac";
    struct Case {
        const char* name;
        std::string bytes;
        bool utf8;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"ascii", "plain text\r\n", true},
        {"utf-8",
            "Gr" + umlaut
                + "\xc3\x9f"
                  "e "
                + euro,
            true},
        {"windows-1252",
            "Gr\xfc\xdf"
            "e \x80",
            false},
        {"lead byte at the end", "abc\xc3", false},
        {"overlong lead", "\xf8\x88\x80\x80\x80", false},
        // Well-formed only: what no UTF-8 writer produces is read as the code page.
        {"overlong slash", "a\xc0\xaf", false},
        {"encoded surrogate", "\xed\xa0\x80", false},
        // The mebibyte ends inside a character: the rest of it follows in the file.
        {"character cut by the limit", std::string(mebibyte - 1, 'a') + umlaut + "b", true},
        {"euro cut by the limit", std::string(mebibyte - 2, 'a') + euro, true},
        {"file ends inside a character", std::string(mebibyte - 1, 'a') + "\xc3", false},
        {"windows-1252 after the limit is not read", std::string(mebibyte, 'a') + "\xfc", true},
        {"windows-1252 just before the limit",
            std::string(mebibyte - 1, 'a')
                + "\xfc"
                  "b",
            false},
    };
    std::string path
        = (std::filesystem::temp_directory_path() / ("text-encoding-" + std::to_string(getpid()) + ".txt"))
              .string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_EQ(isUtf8File(path), c.utf8);
    }
    std::filesystem::remove(path);
}
