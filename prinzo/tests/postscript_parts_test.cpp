// Joining cairo's PostScript of page ranges: the joined document's structure, the fonts of later
// parts renamed only where they are names, and every part refused that is not what cairo writes.
#include "prinzo/postscript_parts.h"

#include <gtest/gtest.h>

using namespace vh::prinzo;

namespace {

std::string prolog(int level)
{
    const std::string l = std::to_string(level);
    return "%%BeginProlog\n/languagelevel where\n{ pop languagelevel } { 1 } ifelse\n" + l
        + " lt { /Helvetica findfont 12 scalefont setfont 50 500 moveto\n"
          "  (This print job requires a PostScript Language Level "
        + l
        + " printer.) show\n  showpage quit } if\n/q { gsave } bind def\n/Q { grestore } bind def\n"
          "/Tf { pop /cairo_font exch def } bind def\n%%EndProlog\n";
}

std::string type42(const std::string& name, const std::string& fontName)
{
    return "%%BeginResource: font " + fontName + "\n11 dict begin\n/FontType 42 def\n/FontName /" + fontName
        + " def\n/sfnts [\n<00010000000a00800003>\n] def\n/" + name + " currentdict end definefont pop\n"
        + "%%EndResource\n";
}

// One page of a part: its drawing code, its PageBoundingBox and its PageMedia name.
struct Page {
    std::string content;
    std::string box = "56 700 500 780";
    std::string media = "A4";
};

// The defaults make a one-page, level 3, A4 part whose page selects its one Type 42 font f-0-0;
// tests change only the fields they need.
struct Part {
    int level = 3;
    // Each entry is the text of one DocumentMedia line: name, width, height, weight, colour and
    // type.
    std::vector<std::string> media {"A4 595 842 0 () ()"};
    std::string setup = type42("f-0-0", "LiberationSerif");
    std::vector<Page> pages {{"BT\n/f-0-0 1 Tf\n(Hello)Tj\nET\n"}};
    // Replacing cairo here makes the joiner refuse the part.
    std::string creator = "cairo 1.16.0 (https://cairographics.org)";
};

// A document as pdftocairo -ps writes it.
std::string cairoPart(const Part& part)
{
    // The date is fixed, so a joined document can be compared with expected text byte for byte.
    std::string out = "%!PS-Adobe-3.0\n%%Creator: " + part.creator
        + "\n%%CreationDate: Sun Dec 13 04:01:51 2026\n%%Pages: " + std::to_string(part.pages.size())
        + "\n%%DocumentData: Clean7Bit\n%%LanguageLevel: " + std::to_string(part.level) + "\n";
    // The first medium opens the DocumentMedia comment and the others continue it, e.g.
    // "%%DocumentMedia: A4 …" then "%%+ Letter …".
    for (size_t i = 0; i < part.media.size(); ++i)
        out += (i == 0 ? "%%DocumentMedia: " : "%%+ ") + part.media[i] + "\n";
    // This header box is fixed and does not match the pages, so a joined header cannot just copy
    // it.
    out += "%%BoundingBox: 56 56 211 537\n%%EndComments\n" + prolog(part.level) + "%%BeginSetup\n"
        + part.setup + "%%EndSetup\n";
    // Each page's label and ordinal are both its number from 1, and its set-up block holds
    // PageMedia, PageBoundingBox and cairo_set_page_size before the content and showpage.
    for (size_t i = 0; i < part.pages.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        out += "%%Page: " + n + " " + n + "\n%%BeginPageSetup\n%%PageMedia: " + part.pages[i].media
            + "\n%%PageBoundingBox: " + part.pages[i].box + "\n595 842 cairo_set_page_size\n%%EndPageSetup\n"
            + part.pages[i].content + "showpage\n";
    }
    return out + "%%Trailer\n%%EOF\n";
}

// Counts overlapping matches too, since each search restarts one byte after the last match.
size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(JoinPostScriptParts, MakesOneDocumentOfTheParts)
{
    Part first;
    first.level = 2;
    first.setup = type42("f-0-0", "LiberationSerif") + type42("f-1-0", "LiberationSans-Bold");
    first.pages = {{"/f-0-0 1 Tf (one)Tj /f-1-0 1 Tf (bold)Tj\n", "56 716 526 783"},
        {"", "0 400 0 400"}}; // a blank page: cairo gives it an empty box
    Part second;
    second.media = {"A4 595 842 0 () ()", "Letter 612 792 0 () ()"};
    second.pages = {{"/f-0-0 1 Tf (three)Tj\n", "59 56 239 705", "Letter"}};

    // The expected BoundingBox is the union of the page boxes: x from min(56, 59) = 56 to max(526,
    // 239) = 526, y from min(716, 56) = 56 to max(783, 705) = 783; the blank page's empty box 0
    // 400 0 400 is left out, or x would start at 0.
    auto joined = joinPostScriptParts({cairoPart(first), cairoPart(second)});
    // On failure the result is false and its error carries a description to print.
    ASSERT_TRUE(joined) << joined.error().description;
    const std::string& out = *joined;

    // The header counts every page, lists every medium once, takes the highest level, and bounds
    // what every page draws (cairo's own box for a whole run leaves out most of page 1).
    EXPECT_EQ(out.substr(0, out.find("%%BeginProlog")),
        "%!PS-Adobe-3.0\n%%Creator: cairo 1.16.0 (https://cairographics.org)\n"
        "%%CreationDate: Sun Dec 13 04:01:51 2026\n%%Pages: 3\n%%DocumentData: Clean7Bit\n"
        "%%LanguageLevel: 3\n%%DocumentMedia: A4 595 842 0 () ()\n%%+ Letter 612 792 0 () ()\n"
        "%%BoundingBox: 56 56 526 783\n%%EndComments\n");
    // The prolog, setup and trailer each appear once, and the prolog kept is the level 3 one, not
    // the first part's level 2 one.
    EXPECT_EQ(count(out, "%%BeginProlog"), 1u);
    EXPECT_NE(out.find(prolog(3)), std::string::npos);
    EXPECT_EQ(count(out, "%%BeginSetup"), 1u);
    EXPECT_EQ(count(out, "%%Trailer"), 1u);
    // The document ends exactly with one trailer and EOF line, so no part's own trailer is left
    // inside it.
    EXPECT_EQ(out.substr(out.size() - 16), "%%Trailer\n%%EOF\n");

    // The second part's font has names of its own, its FontName too: Ghostscript would take it
    // for the first part's font of that name.
    size_t setupEnd = out.find("%%EndSetup");
    // The first part's font keeps its names, and the second's renamed copy, with resource name and
    // FontName also given -2, sits in the same setup.
    EXPECT_NE(out.find("/f-0-0 currentdict end definefont"), std::string::npos);
    EXPECT_LT(out.find("%%BeginResource: font LiberationSerif-2\n11 dict begin\n/FontType 42 def\n"
                       "/FontName /LiberationSerif-2 def"),
        setupEnd);
    EXPECT_LT(out.find("/f-0-0-2 currentdict end definefont"), setupEnd);

    // Pages are numbered through; each draws with its own part's font.
    size_t p1 = out.find("%%Page: 1 1\n"), p2 = out.find("%%Page: 2 2\n"), p3 = out.find("%%Page: 3 3\n");
    ASSERT_NE(p3, std::string::npos);
    EXPECT_LT(setupEnd, p1);
    EXPECT_LT(p1, p2);
    EXPECT_LT(p2, p3);
    EXPECT_EQ(count(out, "%%Page: "), 3u);
    EXPECT_NE(out.find("/f-0-0 1 Tf (one)Tj /f-1-0 1 Tf (bold)Tj", p1), std::string::npos);
    // The first renamed selection in the whole document lies on page 3, so the first part's pages
    // still select f-0-0.
    EXPECT_EQ(out.find("/f-0-0-2 1 Tf (three)Tj", p3), out.find("/f-0-0-2 1 Tf"));
}

TEST(JoinPostScriptParts, RenamesFontsOfEveryKind)
{
    struct Case {
        const char* name;
        std::string resource, renamed; // as the second part has it, and as the document has it
    };
    // Type 1 renames the resource line and FontName but leaves the FontType1 comment and the bytes
    // after eexec; Type 3 has no resource name, so only its definefont key changes and the comment
    // naming the glyph stays.
    const Case cases[] = {
        {"Type 42", type42("f-0-0", "LiberationSerif"),
            "%%BeginResource: font LiberationSerif-2\n11 dict begin\n/FontType 42 def\n"
            "/FontName /LiberationSerif-2 def\n/sfnts [\n<00010000000a00800003>\n] def\n"
            "/f-0-0-2 currentdict end definefont pop\n%%EndResource\n"},
        {"Type 1 with comments of its own and encrypted data",
            "%%BeginResource: font f-0-0\n%!FontType1-1.1 f-0-0 1.0\n%%CreationDate: 1 Jan 2000\n"
            "%%VMusage: 0 0\n11 dict begin\n/FontName /f-0-0 def\ncurrentdict end\ncurrentfile eexec\n"
            "f983(ef/f-0-0\n0000\ncleartomark\n%%EndResource\n",
            "%%BeginResource: font f-0-0-2\n%!FontType1-1.1 f-0-0 1.0\n%%CreationDate: 1 Jan 2000\n"
            "%%VMusage: 0 0\n11 dict begin\n/FontName /f-0-0-2 def\ncurrentdict end\ncurrentfile eexec\n"
            "f983(ef/f-0-0\n0000\ncleartomark\n%%EndResource\n"},
        {"Type 3",
            "%%BeginResource: font\n8 dict begin\n/FontType 3 def\n/Glyphs [\n    { % 0 /f-0-0\n"
            "1 0 0 -1 1 0 d1\n    }\n] def\ncurrentdict\nend\n/f-0-0 exch definefont pop\n%%EndResource\n",
            "%%BeginResource: font\n8 dict begin\n/FontType 3 def\n/Glyphs [\n    { % 0 /f-0-0\n"
            "1 0 0 -1 1 0 d1\n    }\n] def\ncurrentdict\nend\n/f-0-0-2 exch definefont pop\n%%EndResource\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Part part;
        part.setup = c.resource;
        auto joined = joinPostScriptParts({cairoPart(part), cairoPart(part)});
        ASSERT_TRUE(joined) << joined.error().description;
        // The single setup holds the first part's resource unchanged, followed directly by the
        // renamed one.
        EXPECT_NE(joined->find("%%BeginSetup\n" + c.resource + c.renamed + "%%EndSetup\n"), std::string::npos)
            << *joined;
        // Each part's page selects its own font exactly once.
        EXPECT_EQ(count(*joined, "/f-0-0 1 Tf"), 1u);
        EXPECT_EQ(count(*joined, "/f-0-0-2 1 Tf"), 1u);
    }
}

// Each case hides the font name where it is not a PostScript name token; only the real selection
// appended after it is renamed.
TEST(JoinPostScriptParts, RenamesOnlyRealNames)
{
    struct Case {
        const char* name;
        std::string content; // on the second part's page, before a real font selection
    };
    // Strings track nesting, backslash escapes and backslash-newline; ASCII85 and hex strings,
    // comments to the line end, and image or mask data up to ~> are passed over; a name ends only
    // at a delimiter, so f-0-00 and f-0-0-2x are other names.
    const Case cases[] = {
        {"a cell whose text selects a font", "(/f-0-0 1 Tf)Tj\n"},
        {"escaped and nested parentheses", "(a \\) (/f-0-0 1 Tf) \\\\)Tj\n"},
        {"a string wrapped with backslash-newline", "[(Mono: /f-\\\n0-0 1 Tf)3(x\\\n/f-0-0 1 Tf)]TJ\n"},
        {"structure comments inside a string", "(a\n%%Page: 7 7\n%%Trailer\n/f-0-0)Tj\n"},
        {"an ASCII85 string", "/CairoData [\n<~/f-0-0 1 Tf(~>\n] def\n"},
        {"a hexadecimal string", "<2f662d302d30>Tj\n"},
        {"a comment", "% /f-0-0 1 Tf (\n"},
        {"inline image data",
            "/cairo_ascii85_file currentfile /ASCII85Decode filter def\n<< /ImageType 1 >>\ncairo_image\n"
            " /f-0-0 1 Tf(\n%%Page: 9 9\n%%Trailer)~>\n"},
        {"mask data", "<< /ImageType 1 >>\ncairo_imagemask\n /f-0-0)<</f-0-0 %~>\n"},
        {"a longer name", "/f-0-00 1 Tf /f-0-0-2x pop\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Part second;
        second.pages = {{c.content + "/f-0-0 1 Tf\n"}};
        auto joined = joinPostScriptParts({cairoPart(Part {}), cairoPart(second)});
        ASSERT_TRUE(joined) << joined.error().description;
        size_t page = joined->find("%%Page: 2 2\n");
        ASSERT_NE(page, std::string::npos);
        EXPECT_NE(joined->find(c.content + "/f-0-0-2 1 Tf\n", page), std::string::npos) << *joined;
        // Page markers inside strings or image data are not taken as pages and are copied as they
        // are, so the count is the two real pages plus those copies.
        EXPECT_EQ(count(*joined, "%%Page: "), 2u + count(c.content, "%%Page: "));
    }
}

// Each case must fail with a non-empty description instead of yielding a joined document.
TEST(JoinPostScriptParts, RefusesWhatItDoesNotRecognise)
{
    const std::string good = cairoPart(Part {});
    // Returns the good part with the first occurrence of from replaced, and flags a case whose
    // text is not in it.
    auto changed = [&](std::string from, std::string to) {
        std::string text = good;
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    Part foreignSetup;
    // Code between the font resources, here a findfont line, is enough to refuse the setup.
    foreignSetup.setup += "/Helvetica findfont pop\n" + type42("f-1-0", "LiberationMono");
    Part form;
    form.setup
        += "%%BeginResource: form cairoform-0\n/cairoform-0 << >> /Form defineresource pop\n%%EndResource\n";
    Part unnamedFont;
    // This Type 3 font never gives definefont a name, so there is nothing to rename.
    unnamedFont.setup
        = "%%BeginResource: font\n8 dict begin /FontType 3 def currentdict end pop\n%%EndResource\n";
    Part borrowsFont;
    // This page selects f-1-0, which only the other part defines, so the joined page would draw
    // with another part's font.
    borrowsFont.pages = {{"/f-1-0 1 Tf (x)Tj\n"}};
    Part twoFonts;
    twoFonts.setup += type42("f-1-0", "LiberationMono");
    Part image;
    // Image data runs until ~>, so a part cut before that marker ends inside the data.
    image.pages = {{"<< /ImageType 1 >>\ncairo_image\n s4IA0!\"_al8O`[\\!<E0j!(R\"hs4[N@!~>\n"}};

    struct Case {
        const char* name;
        std::vector<std::string> parts;
    };
    // Cuts in the header, a string, image data, before the trailer or before EOF, and any bytes
    // after EOF, including a whole second document, are all refused.
    const Case cases[] = {
        {"no parts", {}},
        {"not made by cairo", {good, changed("cairo 1.16.0", "GPL Ghostscript")}},
        {"an encapsulated page", {good, changed("%!PS-Adobe-3.0\n", "%!PS-Adobe-3.0 EPSF-3.0\n")}},
        {"prologs differ", {good, changed("/q { gsave }", "/q { gsave gsave }")}},
        {"a header from another producer's options",
            {good, changed("%%EndComments", "%%Title: x\n%%EndComments")}},
        {"code in the setup", {good, cairoPart(foreignSetup)}},
        {"a resource other than a font", {good, cairoPart(form)}},
        {"a font whose name is not found", {good, cairoPart(unnamedFont)}},
        {"a page that uses a font only another part defines", {cairoPart(twoFonts), cairoPart(borrowsFont)}},
        {"no setup", {good, changed("%%BeginSetup\n", "")}},
        {"a font resource that does not end", {good, changed("%%EndResource\n", "")}},
        {"media listed twice",
            {good, changed("%%EndComments", "%%DocumentMedia: A5 420 595 0 () ()\n%%EndComments")}},
        {"the setup after the pages",
            {good, changed("%%EndSetup\n%%Page: 1 1\n", "%%Page: 1 1\n%%EndSetup\n")}},
        {"page count that does not match", {good, changed("%%Pages: 1", "%%Pages: 2")}},
        {"pages not numbered from 1", {good, changed("%%Page: 1 1", "%%Page: 2 2")}},
        {"cut before the trailer", {good, good.substr(0, good.find("%%Trailer"))}},
        {"cut before the end of file line", {good, good.substr(0, good.find("%%EOF"))}},
        {"cut in the header", {good, good.substr(0, 40)}},
        {"cut in a string", {good, good.substr(0, good.find("Hello"))}},
        {"cut in image data", {good, cairoPart(image).substr(0, cairoPart(image).find("~>"))}},
        {"code after the trailer", {good, good + "showpage\n"}},
        {"a second document appended", {good, good + good}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto joined = joinPostScriptParts(c.parts);
        ASSERT_FALSE(joined);
        EXPECT_FALSE(joined.error().description.empty());
    }
    // A part that cannot be joined is good as it is when it is the only one.
    auto alone = joinPostScriptParts({"%!PS\nshowpage\n"});
    ASSERT_TRUE(alone);
    EXPECT_EQ(*alone, "%!PS\nshowpage\n");
}
