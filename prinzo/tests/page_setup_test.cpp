// Page set-up code ahead of the page markers: what moves, what stays, and that nothing else changes.
#include "prinzo/page_setup.h"

#include <gtest/gtest.h>

using namespace vh::prinzo;

TEST(PageSetupFirst, MovesEachPagesSetUpCodeAheadOfItsMarker)
{
    struct Case {
        const char* name;
        std::string input, expected;
    };
    const Case cases[] = {
        {"set-up block as cairo writes it: code moves, page comments stay",
            "%%EndSetup\n%%Page: 1 1\n%%BeginPageSetup\n%%PageOrientation: Portrait\n%%PageMedia: A4\n"
            "596 842 cairo_set_page_size\n%%EndPageSetup\nq body Q\nshowpage\n"
            "%%Page: 2 2\n%%BeginPageSetup\n%%PageMedia: Letter\n612 792 "
            "cairo_set_page_size\n%%EndPageSetup\n"
            "body\nshowpage\n%%EOF\n",
            "%%EndSetup\n596 842 cairo_set_page_size\n%%Page: 1 1\n%%BeginPageSetup\n"
            "%%PageOrientation: Portrait\n%%PageMedia: A4\n%%EndPageSetup\nq body Q\nshowpage\n"
            "612 792 cairo_set_page_size\n%%Page: 2 2\n%%BeginPageSetup\n%%PageMedia: "
            "Letter\n%%EndPageSetup\n"
            "body\nshowpage\n%%EOF\n"},
        {"feature block with page comments before it, CR LF kept",
            "%%Page: 1 1\r\n%%PageBoundingBox: 0 0 595 842\r\n%%BeginPageSetup\r\n%\r\n"
            "%%BeginFeature: *PageSize A4\r\n<</PageSize [595 842]>> setpagedevice\r\n%%EndFeature\r\n"
            "%%EndPageSetup\r\nbody\r\n",
            "%\r\n%%BeginFeature: *PageSize A4\r\n<</PageSize [595 842]>> setpagedevice\r\n%%EndFeature\r\n"
            "%%Page: 1 1\r\n%%PageBoundingBox: 0 0 595 "
            "842\r\n%%BeginPageSetup\r\n%%EndPageSetup\r\nbody\r\n"},
        {"no set-up block: a page device line right after the marker moves",
            "%%Page: 1 1\n%%PageOrientation: Landscape\n<< /PageSize [842 595] >> setpagedevice\ndraw\n",
            "<< /PageSize [842 595] >> setpagedevice\n%%Page: 1 1\n%%PageOrientation: Landscape\ndraw\n"},
        {"lone CR line ends", "%%Page: 1 1\r<< /PageSize [1 2] >> setpagedevice\rdraw\r",
            "<< /PageSize [1 2] >> setpagedevice\r%%Page: 1 1\rdraw\r"},
        {"a page device line that is the job's last line gets a line end", "%%Page: 1 1\n<< >> setpagedevice",
            "<< >> setpagedevice\n%%Page: 1 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withPageSetupFirst(c.input), c.expected);
        // Kept jobs can be printed again (temp.ps to the printer): nothing moves a second time.
        EXPECT_EQ(withPageSetupFirst(c.expected), c.expected);
    }
}

TEST(PageSetupFirst, LeavesEverythingElseByteForByte)
{
    const char* unchanged[] = {
        "",
        "%!PS\n/Helvetica findfont 12 scalefont setfont 72 72 moveto (no pages) show showpage\n",
        // The page's first code draws: a page device set later belongs to the drawing.
        "%%Page: 1 1\n72 72 moveto (x) show\n<< /PageSize [1 2] >> setpagedevice\n",
        // A set-up block that never ends before the next page is not one.
        "%%Page: 1 1\n%%BeginPageSetup\n1 2 setsize\n%%Page: 2 2\n%%EndPageSetup\n",
        // Markers count only at the start of a line; binary bytes pass through.
        "%!PS\n(%%Page: 1 1) pop\n\x01\xff\r\r\n%%Page: 1 1\ndraw\n%%EOF",
    };
    for (const char* job : unchanged) {
        std::string bytes(job, job + std::char_traits<char>::length(job));
        SCOPED_TRACE(bytes);
        EXPECT_EQ(withPageSetupFirst(bytes), bytes);
    }
    std::string withZero("%%Page: 1 1\n\0draw\n", 19);
    EXPECT_EQ(withPageSetupFirst(withZero), withZero);
}
