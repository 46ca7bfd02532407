// Document types, the "/" path helpers and the file test behind IsValidFile.
#include "server/rules/document_types.h"

#include "server/rules/tests/test_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vh::ferrox {
namespace {

using test::TestFolder;

// IsValidFile needs an existing file that is not a folder, whose name does not start with a dot,
// and whose extension is in the list in any case. Names with quotes, shell syntax, brackets, a
// newline or non-UTF-8 bytes are plain bytes and pass when those rules hold.
TEST(DocumentTypes, ValidFilesByExtensionAndExistence)
{
    TestFolder dir;
    // TestFolder::write creates the parent folders, so "my.docs/readme" makes the folder my.docs
    // as well.
    for (const char* name : {"Report.DOC", "Report.docx", "page.xhtml", "page.xhtm", "README", ".hidden.doc",
             "my.docs/readme", "notes.TXT", "sheet.Csv", "show.pps", "a[1].doc",
             "odd 'name' $(touch x) \"q\".rtf", "line\nbreak.htm", "bytes\xff\xfe.xls"})
        dir.write(name);
    // A folder named like a document, to check that a folder with a listed extension is rejected.
    std::filesystem::create_directories(dir.path() + "folder.doc");

    struct Case {
        const char* name;
        std::string path;
        bool valid;
    };
    const Case cases[] = {
        {"extension in another case", dir.path() + "Report.DOC", true},
        {"docx is not listed", dir.path() + "Report.docx", false},
        {"xhtml is not listed", dir.path() + "page.xhtml", false},
        {"xhtm is", dir.path() + "page.xhtm", true},
        {"no extension", dir.path() + "README", false},
        {"hidden file", dir.path() + ".hidden.doc", false},
        {"missing file", dir.path() + "missing.doc", false},
        {"dot only in a folder name", dir.path() + "my.docs/readme", false},
        {"a folder with a listed extension", dir.path() + "folder.doc", false},
        {"text", dir.path() + "notes.TXT", true},
        {"csv", dir.path() + "sheet.Csv", true},
        {"pps", dir.path() + "show.pps", true},
        {"brackets are plain characters", dir.path() + "a[1].doc", true},
        {"quotes and shell syntax", dir.path() + "odd 'name' $(touch x) \"q\".rtf", true},
        {"newline in the name", dir.path() + "line\nbreak.htm", true},
        {"non-UTF-8 bytes", dir.path() + "bytes\xff\xfe.xls", true},
        {"empty path", "", false},
        {"the folder itself", dir.path(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsValidFile(c.path), c.valid);
    }

    // An empty list is all valid. One invalid name among valid ones makes the whole list invalid.
    EXPECT_TRUE(AllFilesValid({}));
    EXPECT_TRUE(AllFilesValid({dir.path() + "page.xhtm", dir.path() + "show.pps"}));
    EXPECT_FALSE(AllFilesValid({dir.path() + "page.xhtm", dir.path() + "README", dir.path() + "show.pps"}));
}

// FileExists expands "*" and "?" in the last part of the path. Only files that are visible and not
// folders count as matches.
TEST(DocumentTypes, WildcardsMatchVisibleFiles)
{
    TestFolder dir;
    dir.write("plan.xls");
    dir.write("pl\u00e4n.csv");
    dir.write(".secret.ppt");
    std::filesystem::create_directories(dir.path() + "sub.doc");

    struct Case {
        const char* pattern;
        bool exists;
    };
    const Case cases[] = {
        {"*.xls", true},
        {"pl?n.xls", true},
        {"*", true},
        {"p*n.x*", true},
        {"*.ppt", false}, // only a hidden file matches
        {"*.doc", false}, // only a folder matches
        {"pl?.xls", false},
        {"*.xlsx", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(FileExists(dir.path() + c.pattern), c.exists);
    }
    // A wildcard below a folder that does not exist gives false.
    EXPECT_FALSE(FileExists(dir.path() + "missing/*.xls"));
}

TEST(DocumentTypes, PathHelpers)
{
    struct Case {
        const char* path;
        const char* extension;
        const char* baseName;
        const char* folder;
    };
    // ExtensionOf takes the text after the last dot of the whole path, even across a "/", so
    // "/my.docs/readme" gives "docs/readme". BaseNameOf is the text between the last "/" and the
    // last dot; it is empty when that dot is missing, comes before the "/", or starts the name.
    // FolderOf keeps everything up to and including the last "/", and is empty for a bare name.
    const Case cases[] = {
        {"/Data/Report.DOC", "DOC", "Report", "/Data/"},
        {"/my.docs/readme", "docs/readme", "", "/my.docs/"},
        {"/a/b.c.doc", "doc", "b.c", "/a/"},
        {"/a/README", "", "", "/a/"},
        {"/a/b.doc", "doc", "b", "/a/"},
        {"b.doc", "doc", "b", ""},
        {"/a/.hidden", "hidden", "", "/a/"},
        {"/a/", "", "", "/a/"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtensionOf(c.path), c.extension);
        EXPECT_EQ(BaseNameOf(c.path), c.baseName);
        EXPECT_EQ(FolderOf(c.path), c.folder);
    }
}

TEST(DocumentTypes, ListsAndPrintingApplication)
{
    // The order of the list is fixed here as well as its contents.
    EXPECT_EQ(ExtensionValidList(),
        (std::vector<std::string> {"doc", "rtf", "txt", "htm", "html", "xhtm", "xls", "csv", "ppt", "pps"}));
    EXPECT_EQ(ExtensionValidWord(), std::vector<std::string> {"doc"});
    EXPECT_TRUE(RegRClickRef().empty());

    // ExtensionValidList returns its own copy, so clearing it leaves the next call's list at ten
    // entries.
    auto first = ExtensionValidList();
    first.clear();
    EXPECT_EQ(ExtensionValidList().size(), 10u);

    struct Case {
        const char* source;
        PrintingApplication app;
    };
    // The application is chosen by extension in any case. An extension not in the list gives None,
    // as does "/a.doc/b", whose extension is "doc/b".
    const Case cases[] = {
        {"/a/b.DOC", PrintingApplication::Word},
        {"/a/b.html", PrintingApplication::Word},
        {"/a/b.xhtm", PrintingApplication::Word},
        {"/a/b.csv", PrintingApplication::Excel},
        {"/a/b.Pps", PrintingApplication::Powerpoint},
        {"/a/b.pdf", PrintingApplication::None},
        {"/a.doc/b", PrintingApplication::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(PrintingApplicationFor(c.source), c.app);
    }
}

TEST(DocumentTypes, LowerTextAndIsInList)
{
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // LowerText lowers letters of valid UTF-8, including non-ASCII ones. The bytes of an invalid
    // sequence are kept as they are, and an overlong form counts as invalid.
    const Case cases[] = {
        {"ASCII", "DOC", "doc"},
        {"Unicode letters", "FRANÇAIS ÄÖÜ", "français äöü"},
        {"invalid UTF-8 keeps its bytes", "AB\xC3", "ab\xC3"},
        {"overlong form is not UTF-8", "A\xC0\xAF", "a\xC0\xAF"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LowerText(c.input), c.expected);
    }

    // IsInList ignores case on both sides. An empty list or an empty text never matches.
    EXPECT_TRUE(IsInList("XLS", {"doc", "xls"}));
    EXPECT_TRUE(IsInList("xls", {"DOC", "XLS"}));
    EXPECT_FALSE(IsInList("xls", {}));
    EXPECT_FALSE(IsInList("", {"doc"}));
    // Two different invalid bytes must not both turn into a replacement character and compare equal.
    EXPECT_FALSE(IsInList("\xff", {"\xfe"}));
}

} // namespace
} // namespace vh::ferrox
