// Bookmarks and links: validation, the blocks they insert, the character file, the two tools.
#include "utility/pipeline/bookmarks.h"
#include "utility/pipeline/links.h"

#include "utility/pipeline/tests/golden.h"
#include "utility/pipeline/tests/job_builder.h"
#include "utility/shell/testing/install_fixture.h"

using namespace vh::inkrest;
using namespace vh::inkrest::testing;

namespace {

// Counts matches of `what`, restarting one byte after each hit, so overlapping matches count: "aa"
// occurs twice in "aaa".
std::size_t countOf(std::string_view text, std::string_view what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Each case is a definition that must be refused with exactly one message, leaving the list empty.
// "2147483648" is one past the largest 32-bit int. The 23-digit page overflows every integer type,
// yet it still gets the range message rather than "Please enter an integer.", so an overflowing
// number is told apart from one that is not a number.
TEST(Bookmarks, DefinitionChecks)
{
    struct Case {
        std::string_view name, page, title, message;
    };
    const Case cases[] = {
        {"not a number", "4a", "T", "Please enter an integer."},
        {"empty page", "", "T", "Please enter an integer."},
        {"zero", "0", "T", "Please enter an integer between 1 and 2147483647."},
        {"negative", "-3", "T", "Please enter an integer between 1 and 2147483647."},
        {"too large", "2147483648", "T", "Please enter an integer between 1 and 2147483647."},
        {"huge", "99999999999999999999999", "T", "Please enter an integer between 1 and 2147483647."},
        {"no title", "2", "", "Please specify a bookmark title."},
        {"title too long for its line", "2",
            std::string_view(
                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                "xxxxxxxxxxxxxxxxxxxxxxxxxxx"),
            "The bookmark title is too long. Please enter a shorter title."},
    };
    // A fresh UI and list for every case, so that messages and pages from one case cannot leak
    // into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPageUi ui;
        BookmarkList list;
        EXPECT_FALSE(list.define(ui, c.page, c.title));
        EXPECT_EQ(ui.messages(), std::vector<std::string> {std::string(c.message)});
        EXPECT_TRUE(list.pages().empty());
    }
}

TEST(Bookmarks, ListAndBlock)
{
    RecordingPageUi ui;
    BookmarkList list;
    // An empty list still yields the open action, which shows the outline panel, and the
    // "%bookmarks" comment; the bookmark entries follow that comment.
    EXPECT_EQ(bookmarkBlock(list),
        "\r\n% File Open Action\r\n[  /PageMode /UseOutlines\r\n/View [/FitH]\r\n"
        "/DOCVIEW pdfmark\r\n\r\n%bookmarks\r\n");
    EXPECT_TRUE(list.define(ui, "1", "Introduction"));
    // The leading space before "4" is accepted. The parentheses and backslash in the title are
    // kept as typed in the display line; how they are escaped in the block is pinned by the golden
    // file.
    EXPECT_TRUE(list.define(ui, " 4", "Results (final) \\ 2"));
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_EQ(list.displayLines(), (std::vector<std::string> {"1: Introduction", "4: Results (final) \\ 2"}));
    EXPECT_GOLDEN("bookmark_block.expected", bookmarkBlock(list));

    // A title beyond ASCII goes as UTF-16 with its byte order mark, so that the outline reads it
    // as typed (a byte of an older program's code page is read as that code page's character).
    BookmarkList accented;
    EXPECT_TRUE(accented.define(ui, "2", "Übersicht €"));
    EXPECT_TRUE(accented.define(ui, "3", "caf\xe9"));
    // Only the end of the block is compared, that is, the last two entries. Each title starts with
    // FEFF, and every character becomes four hex digits: Ü is 00DC and € is 20AC.
    EXPECT_TRUE(bookmarkBlock(accented).ends_with(
        "[/Page 2 /Title <FEFF00DC00620065007200730069006300680074002020AC> "
        "/View [/FitH] /OUT pdfmark\r\n"
        "[/Page 3 /Title <FEFF00630061006600E9> /View [/FitH] /OUT pdfmark\r\n"))
        << bookmarkBlock(accented);
}

// The block goes straight after the marker text. A single CR or LF directly after the marker is
// replaced by the block, which ends in its own CR LF. With CR LF only the CR is dropped and the LF
// stays, and any other character after the marker is kept. The marker is matched in any case.
TEST(Bookmarks, BlockGoesAfterThePrologComment)
{
    struct Case {
        std::string name, job, expected;
    };
    const std::string block = "<BLOCK>\r\n";
    // "%%BeginProlog" is preferred whenever it is present, and "%%EndComments" is used only when
    // there is none, whichever comes first in the job.
    const Case cases[] = {
        {"CR LF after the marker: the CR gives way to the block", "%!PS\r\n%%BeginProlog\r\n/a 1 def\r\n",
            "%!PS\r\n%%BeginProlog<BLOCK>\r\n\n/a 1 def\r\n"},
        {"lower case marker, as written in the job", "%!PS\n%%beginprolog\n/a 1 def\n",
            "%!PS\n%%beginprolog<BLOCK>\r\n/a 1 def\n"},
        {"end of comments when there is no prolog", "%!PS\r\n%%EndComments\r\n%%Page: 1 1\r\n",
            "%!PS\r\n%%EndComments<BLOCK>\r\n\n%%Page: 1 1\r\n"},
        {"prolog wins over an earlier end of comments", "%%EndComments\n%%BeginProlog\n",
            "%%EndComments\n%%BeginProlog<BLOCK>\r\n"},
        {"text after the marker is kept", "%%BeginProlog: x\n", "%%BeginProlog<BLOCK>\r\n: x\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringJobInput in(c.job);
        StringJobOutput out;
        auto r = insertBookmarkBlock(in, out, block);
        // ok() reports whether reading and writing succeeded, and *r whether a marker was found
        // and the block inserted.
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(*r);
        EXPECT_EQ(out.bytes(), c.expected);
    }
    // Only the first 32,000 bytes are searched.
    const std::string late = std::string(32000, ' ') + "%%BeginProlog\r\n";
    StringJobInput in(late);
    StringJobOutput out;
    auto r = insertBookmarkBlock(in, out, block);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(*r);
}

class BookmarkTool : public InstallFixture { };

TEST_F(BookmarkTool, InsertsOnceAndRegeneratesInTheConvertFolder)
{
    // The byte-count check below follows from the rule above. The block is added, and the one
    // line-end byte after the marker is dropped, hence the -1.
    const std::string job = JobBuilder().header().page(1, 40000).trailer().str();
    write("prinzo/temp.ps", job);
    BookmarkList list;
    ASSERT_TRUE(list.define(ui, "1", "Introduction"));
    EXPECT_EQ(InsertBookmarks(context, list), Outcome::Success);
    const std::string rewritten = read("prinzo/temp.ps");
    EXPECT_EQ(rewritten.size(), job.size() + bookmarkBlock(list).size() - 1);
    EXPECT_EQ(countOf(rewritten, "/Title (Introduction)"), 1u);
    // The last 1000 bytes compared equal show that the rest of the job was copied unchanged after
    // the insertion point.
    EXPECT_EQ(rewritten.substr(rewritten.size() - 1000), job.substr(job.size() - 1000));
    // The only launch is the PDF regeneration, run from the convert folder. The statuses end with
    // "", which clears the status line.
    ASSERT_EQ(launcher.calls.size(), 1u);
    EXPECT_EQ(launcher.calls[0].options.workingDirectory, path("prinzo/res/convert/"));
    EXPECT_EQ(ui.statuses(),
        (std::vector<std::string> {"Inserting bookmarks into postscript...", "Generating PDF...", ""}));
    EXPECT_EQ(ui.messages(), std::vector<std::string> {"Your bookmarks have been inserted"});
    EXPECT_FALSE(ui.waitCursorShown());
}

TEST_F(BookmarkTool, JobWithoutPrologIsLeftAlone)
{
    // This job has neither marker, so nothing is inserted. The tool returns Failure with no
    // message, launches nothing and leaves the file byte for byte as it was.
    const std::string job = "%!PS\r\n%%Page: 1 1\r\nshowpage\r\n";
    write("prinzo/temp.ps", job);
    EXPECT_EQ(InsertBookmarks(context, BookmarkList()), Outcome::Failure);
    EXPECT_EQ(read("prinzo/temp.ps"), job);
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_TRUE(launcher.calls.empty());
    EXPECT_EQ(ui.status(), "");
    EXPECT_FALSE(ui.waitCursorShown());
}

// A line of characters at 10 units each, starting at x = 0.
TextLine lineOf(std::string_view text)
{
    // Character i sits at x = i * 10, so "abc" gives positions 0, 10, 20.
    TextLine line {std::string(text), {}};
    for (std::size_t i = 0; i < text.size(); ++i)
        line.x.push_back(static_cast<int>(i) * 10);
    return line;
}

// The annotations of a page block as "left bottom right top URI".
std::vector<std::string> linksIn(std::string_view block)
{
    // Each annotation must hold both "/Rect [" (7 bytes) and "/URI (" (6 bytes). The URI ends at
    // ") >>", so an escaped "\)" inside it does not cut it short.
    std::vector<std::string> out;
    for (std::size_t at = block.find("/Rect ["); at != std::string_view::npos;
         at = block.find("/Rect [", at + 1)) {
        const std::size_t rectEnd = block.find(']', at);
        const std::size_t uri = block.find("/URI (", at) + 6;
        const std::size_t uriEnd = block.find(") >>", uri);
        out.push_back(std::string(block.substr(at + 7, rectEnd - at - 7)) + " "
            + std::string(block.substr(uri, uriEnd - uri)));
    }
    return out;
}

TEST(Links, FindsWhatToLinkOnALine)
{
    struct Case {
        std::string name, line, text, url;
        std::vector<std::string> uris;
    };
    // An empty text and url ask for automatic address detection. A given text links every
    // occurrence, in any case, to the url.
    const Case cases[] = {
        {"www address before a full stop", "Visit www.example.com.", "", "", {"www.example.com"}},
        {"http address keeps its final slash", "at http://example.com/ now", "", "", {"http://example.com/"}},
        {"http://www. starts at http", "http://www.example.com", "", "", {"http://www.example.com"}},
        {"https like http", "go https://www.a.org/x, then https://b.org", "", "",
            {"https://www.a.org/x", "https://b.org"}},
        {"an https address then a later www address", "https://a.org and www.b.org", "", "", {"www.b.org"}},
        {"a later www address wins, then the rest is searched", "http://a.org and www.b.org or www.c.org", "",
            "", {"www.b.org", "www.c.org"}},
        {"every occurrence of the text, any case", "Contact us: contact, CONTACT-desk", "Contact",
            "http://x.org/c", {"http://x.org/c", "http://x.org/c", "http://x.org/c"}},
        {"a match that trims to nothing is skipped", "a -- b --c", "--", "http://x", {"http://x"}},
        {"stops at a backslash", "www.a.org\\b", "", "", {"www.a.org"}},
        {"nothing to link", "plain text", "", "", {}},
        {"uri escaped for its string", "see www.a.org/x)(y", "", "", {"www.a.org/x\\)\\(y"}},
        // Accented words: found in any case, kept whole at their end, and a URL beyond ASCII
        // percent-encoded as links take it.
        {"an accented word in any case", "Die ÜBERSICHT, die Übersicht und die übersicht.", "übersicht",
            "https://example.org/Größe",
            {"https://example.org/Gr%C3%B6%C3%9Fe", "https://example.org/Gr%C3%B6%C3%9Fe",
                "https://example.org/Gr%C3%B6%C3%9Fe"}},
        {"an address ending in an accented letter", "see www.example.org/café.", "", "",
            {"www.example.org/caf%C3%A9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string block;
        LinkLine(lineOf(c.line), 5, {.advance = 10, .height = 10},
            {.text = c.text, .url = c.url, .geometry = LinkGeometry::Standard}, block);
        std::vector<std::string> uris;
        // linksIn gives "left bottom right top URI", and the URI is the part after the last space.
        for (const auto& link : linksIn(block))
            uris.push_back(link.substr(link.rfind(' ') + 1));
        EXPECT_EQ(uris, c.uris) << block;
    }
}

TEST(Links, CharacterFileGeometry)
{
    // The records are F followed by two numbers, then T with x, y, (text) and width, then P, which
    // closes a page. The coordinates come out divided by ten: 1000 7000 becomes 100 700.
    const std::string file = "F 60 120\n"
                             "T 1000 7000 (abc) 250\r\n"
                             "P 0 0\n";
    auto standard
        = parseCharacterFile(file, {.text = "abc", .url = "http://u", .geometry = LinkGeometry::Standard});
    ASSERT_FALSE(standard.problem);
    ASSERT_EQ(standard.pageBlocks.size(), 1u);
    EXPECT_EQ(standard.pageBlocks[0],
        "\r\n[ /Rect [100 700 122 712]\r\n/Border [ 0 0 0 ]\r\n"
        "/Action << /S /URI  /URI (http://u) >>\r\n/Subtype /Link\r\n/ANN pdfmark\r\n");
    // The Windows9x box, 688 to 700, sits one box height lower than the Standard box, 700 to 712.
    // Its left and right edges are the same.
    auto nineX
        = parseCharacterFile(file, {.text = "abc", .url = "http://u", .geometry = LinkGeometry::Windows9x});
    ASSERT_EQ(nineX.pageBlocks.size(), 1u);
    EXPECT_NE(nineX.pageBlocks[0].find("/Rect [100 688 122 700]"), std::string::npos);
    // Positions 1000, 1083, 1166: "bc" alone starts at 108.
    auto bc = parseCharacterFile(file, {.text = "bc", .url = "u", .geometry = LinkGeometry::Standard});
    EXPECT_NE(bc.pageBlocks[0].find("/Rect [108 700 122 712]"), std::string::npos);
}

TEST(Links, CharacterFileLines)
{
    struct Case {
        std::string name, file;
        std::vector<std::string> links;
    };
    // No text and no url, so every fragment is searched for addresses.
    const LinkRequest auto_ {.text = {}, .url = {}, .geometry = LinkGeometry::Standard};
    const Case cases[] = {
        {"more than 1.5 widths after the last character is a space",
            "T 0 7000 (www.a) 100\nT 231 7000 (.org) 100\nP 0 0\n", {"www.a"}},
        {"a smaller gap joins the fragments", "T 0 7000 (www.a) 100\nT 229 7000 (.org) 100\nP 0 0\n",
            {"www.a.org"}},
        {"one unit lower is the same line", "T 0 7001 (www.a) 100\nT 100 7000 (.org) 100\nP 0 0\n",
            {"www.a.org"}},
        {"two units lower is a new line", "T 0 7000 (www.a) 100\nT 100 6998 (.org) 100\nP 0 0\n", {"www.a"}},
        {"a record without ')' sets the width to 0",
            "T 0 7000 (www.a) 100\nT 50 7000 (broken\nT 1000 7000 (.org) 100\nP 0 0\n", {"www.a.org"}},
        {"records after the last page end are not used",
            "T 0 7000 (www.a.org) 100\nP 0 0\nT 0 7000 (www.b.org) 100\n", {"www.a.org"}},
        {"unreadable numbers keep the previous ones", "T 0 7000 (www.a) 100\nT x (.org) 100\nP 0 0\n",
            {"www.a.org"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = parseCharacterFile(c.file, auto_);
        ASSERT_FALSE(result.problem);
        ASSERT_FALSE(result.pageBlocks.empty());
        std::vector<std::string> uris;
        for (const auto& link : linksIn(result.pageBlocks[0]))
            uris.push_back(link.substr(link.rfind(' ') + 1));
        EXPECT_EQ(uris, c.links);
    }
    // A negative y is reported as a rotated page instead of producing blocks.
    EXPECT_EQ(parseCharacterFile("T 0 7000 (a) 1\nT 0 -5 (b) 1\nP 0 0\n", auto_).problem,
        CharacterFileProblem::Rotated);
}

class LinkTool : public InstallFixture {
protected:
    void SetUp() override
    {
        InstallFixture::SetUp();
        // A three-page job, plus a leftover character file that the tool must delete before
        // running char.sh.
        write("prinzo/temp.ps",
            JobBuilder().header().page(1, 1500).page(2, 1500).page(3, 1500).trailer().str());
        write("prinzo/char.txt", "stale output of the previous document\n");
        // The fake launcher fails the test if char.txt still exists when char.sh starts, then
        // writes `charFile` in its place. Every other script returns the default exit status.
        launcher.onRun = [this](const vh::SpawnOptions& o) -> vh::Result<vh::ExitStatus> {
            if (scriptOf(o) == path("prinzo/res/utilities/char.sh")) {
                EXPECT_FALSE(exists("prinzo/char.txt")) << "the previous character file must be gone";
                write("prinzo/char.txt", charFile);
            }
            return vh::ExitStatus {};
        };
    }
    // Two pages are described. Page 1 holds an address with a trailing full stop, and page 2 the
    // word "Contact".
    std::string charFile
        = "F 60 120\nT 1000 7000 (see www.a.org.) 800\nP 0 0\nT 1000 7000 (Contact) 400\nP 0 0\n";
};

TEST_F(LinkTool, AutoConvertPutsEachPageBlockOnItsPage)
{
    EXPECT_EQ(ConvertUrlsToLinks(context), Outcome::Success);
    const std::string job = read("prinzo/temp.ps");
    const std::size_t page2 = job.find("%%Page: 2 2");
    // The page 1 block must land before the page 2 comment. "Contact" is not an address, so
    // exactly one annotation is added.
    EXPECT_LT(job.find("/URI (www.a.org)"), page2);
    EXPECT_EQ(countOf(job, "/ANN pdfmark"), 1u);
    // The first launch is the character script, run from the convert folder, and the second is
    // regen.sh.
    ASSERT_EQ(launcher.calls.size(), 2u);
    EXPECT_EQ(launcher.calls[0].options.workingDirectory, path("prinzo/res/convert/"));
    EXPECT_EQ(scriptOf(launcher.calls[1].options), path("prinzo/res/regen.sh"));
    EXPECT_EQ(launcher.calls[1].options.workingDirectory, path("prinzo/res/convert/"));
    EXPECT_EQ(ui.statuses(),
        (std::vector<std::string> {"Accessing Text in Postscript File...", "Detecting Text to Link...",
            "Inserting Links into Postscript...", "Generating Linked PDF...", ""}));
    EXPECT_EQ(ui.messages(), std::vector<std::string> {"Your links have been inserted."});
}

TEST_F(LinkTool, TextLinks)
{
    // The lower-case "contact" matches "Contact" on page 2, so the link must come after the page 2
    // comment.
    EXPECT_EQ(ConvertTextToLinks(context, "contact", "http://x.org/c"), Outcome::Success);
    const std::string job = read("prinzo/temp.ps");
    EXPECT_GT(job.find("/URI (http://x.org/c)"), job.find("%%Page: 2 2"));
    EXPECT_EQ(ui.messages(),
        std::vector<std::string> {"The text: contact now links to http://x.org/c in your PDF document."});

    ui.clear();
    // A URL of 1048 characters is refused with a message containing "too long".
    EXPECT_EQ(ConvertTextToLinks(context, "x", std::string(1048, 'u')), Outcome::Failure);
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_NE(ui.messages()[0].find("too long"), std::string::npos);
}

TEST_F(LinkTool, FailuresLeaveTheJobAlone)
{
    const std::string before = read("prinzo/temp.ps");
    // A negative y makes the character file describe a rotated page, which is refused with the
    // rotation message.
    charFile = "T 0 -7000 (www.a.org) 100\nP 0 0\n";
    EXPECT_EQ(ConvertUrlsToLinks(context), Outcome::Failure);
    EXPECT_EQ(ui.messages(),
        std::vector<std::string> {"Links cannot be inserted into rotated documents. Adjust the rotation "
                                  "setting in Inkrest, reprint the document with Prinzo and try again."});
    // The script fails and leaves no character file: the old one is never used.
    ui.clear();
    // Without onRun, char.txt is deleted and never written again, and the script exits with status
    // 1. The tool must report the status instead of reading the old file, and it must leave the
    // job unchanged.
    launcher.onRun = nullptr;
    launcher.runResult.code = 1;
    EXPECT_EQ(ConvertUrlsToLinks(context), Outcome::Failure);
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_NE(ui.messages()[0].find("exited with status 1"), std::string::npos);
    EXPECT_EQ(read("prinzo/temp.ps"), before);
    EXPECT_EQ(ui.status(), "");
}

} // namespace
