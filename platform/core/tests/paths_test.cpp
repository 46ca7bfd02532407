// Paths as text under both platforms' separator rules.
#include "platform/core/paths.h"

#include <gtest/gtest.h>

using namespace vh::path;

// Each row gives the four parts one path must have under one style. A path that ends in a
// separator has an empty name, stem and extension, and its folder keeps the trailing separator.
TEST(Paths, PartsUnderEachStyle)
{
    struct Case {
        std::string_view path;
        Style style;
        std::string_view folder, name, stem, extension;
    };
    // The rows cover a dot only in the folder ("/a.b/c" has no extension) and a leading dot that
    // starts the name, not an extension (".profile"). They also cover the last dot deciding
    // ("c.tar.PDF" gives stem "c.tar"), a trailing dot giving an empty extension, and a bare drive
    // prefix ("D:") as the whole folder under the Windows style.
    const Case cases[] = {
        {"/a/b/c.pdf", Style::posix, "/a/b/", "c.pdf", "c", "pdf"},
        {"c.tar.PDF", Style::posix, "", "c.tar.PDF", "c.tar", "PDF"},
        {"/a.b/c", Style::posix, "/a.b/", "c", "c", ""},
        {"/a/.profile", Style::posix, "/a/", ".profile", ".profile", ""},
        {"/a/b/", Style::posix, "/a/b/", "", "", ""},
        {"/", Style::posix, "/", "", "", ""},
        {"", Style::posix, "", "", "", ""},
        {"a\\b.doc", Style::posix, "", "a\\b.doc", "a\\b", "doc"}, // a backslash is a name's byte
        {"C:\\Docs\\a b.doc", Style::windows, "C:\\Docs\\", "a b.doc", "a b", "doc"},
        {"C:/Docs\\x.", Style::windows, "C:/Docs\\", "x.", "x", ""},
        {"D:report.rtf", Style::windows, "D:", "report.rtf", "report", "rtf"},
    };
    for (const auto& c : cases) {
        // All rows share one loop, so the path is attached to any failure to show which row broke.
        SCOPED_TRACE(std::string(c.path));
        EXPECT_EQ(folder(c.path, c.style), c.folder);
        EXPECT_EQ(fileName(c.path, c.style), c.name);
        EXPECT_EQ(stem(c.path, c.style), c.stem);
        EXPECT_EQ(extension(c.path, c.style), c.extension);
    }
}

TEST(Paths, Join)
{
    EXPECT_EQ(join("/out", "a.pdf"), "/out/a.pdf");
    EXPECT_EQ(join("/out/", "/a.pdf"), "/a.pdf"); // an absolute name stands alone
    EXPECT_EQ(join("/out/", "a.pdf"), "/out/a.pdf");
    EXPECT_EQ(join("", "a.pdf"), "a.pdf");
    // An empty name leaves the folder as it is, with no separator added.
    EXPECT_EQ(join("/out", ""), "/out");
    EXPECT_EQ(join("C:\\Out", "a.pdf", Style::windows), "C:\\Out\\a.pdf");
    // Under the Windows style a name with its own drive replaces the folder, as an absolute POSIX
    // name does.
    EXPECT_EQ(join("C:\\Out\\", "D:\\a.pdf", Style::windows), "D:\\a.pdf");
}
