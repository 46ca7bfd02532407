// The stamp, page-number and stationery tools on a job file, driven as a click would.
#include "utility/pipeline/job_file.h"
#include "utility/pipeline/job_rewriter.h"
#include "utility/pipeline/postscript_text.h"
#include "utility/pipeline/stamp.h"
#include "utility/pipeline/stationery.h"

#include "common/private_profile.h"
#include "utility/pipeline/tests/golden.h"
#include "utility/pipeline/tests/job_builder.h"
#include "utility/shell/testing/install_fixture.h"

using namespace vh::inkrest;
using namespace vh::inkrest::testing;
using Kind = RecordingPageUi::Kind;

namespace {

// Overlapping occurrences count too, because the search resumes one byte after each match.
std::size_t countOf(std::string_view text, std::string_view what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class RewriteTools : public InstallFixture {
protected:
    // Three pages of ordinals 1 to 3 with 1500 bytes of drawing each, shared by the tool tests
    // below.
    const std::string threePages
        = JobBuilder().header().page(1, 1500).page(2, 1500).page(3, 1500).trailer().str();
};

TEST(Overlays, Golden)
{
    EXPECT_GOLDEN("stamp_page_marker.expected", stampOverlay(PlacementMode::PageMarker, "SAMPLE", "unused"));
    EXPECT_GOLDEN(
        "stamp_page_setup.expected", stampOverlay(PlacementMode::PageSetup, "A(b)\\c", kDefaultNumber9x));
    EXPECT_GOLDEN("number_page_marker.expected", pageNumberOverlay(PlacementMode::PageMarker, "unused"));
    EXPECT_GOLDEN(
        "number_page_setup.expected", pageNumberOverlay(PlacementMode::PageSetup, kDefaultNumber9x));
    // The stationery has a bare showpage, one inside a procedure after a lone LF, one in a
    // comment, and its own "%%EOF". The golden file records how each of these comes out.
    const std::string stationery
        = "%!PS-Adobe-3.0 EPSF-3.0\r\n0 0 moveto (Letterhead) show\r\nshowpage\r\n"
          "/p { gsave showpage grestore } def\n% a comment on showpage stays one\r\n%%EOF\r\n";
    EXPECT_GOLDEN("stationery_page_marker.expected",
        stationeryOverlay(PlacementMode::PageMarker, stationery, "unused"));
    EXPECT_GOLDEN("stationery_page_setup.expected",
        stationeryOverlay(PlacementMode::PageSetup, "showpage", kDefaultStationery9x));
}

TEST(Overlays, StampTextIsEncodedForItsFont)
{
    struct Case {
        std::string name, typed, codes;
        std::vector<std::pair<unsigned char, std::string_view>> glyphs;
        std::string unsupported;
    };
    // `codes` is the text in the font's one-byte code. `glyphs` lists each re-encoded byte with
    // its glyph name. `unsupported` holds the letter reported as not showable.
    const Case cases[] = {
        {"plain ASCII needs nothing", "DRAFT (A)", "DRAFT (A)", {}, ""},
        {"umlauts and sharp s", "Ärger ß", "\xc4rger \xdf", {{0xc4, "Adieresis"}, {0xdf, "germandbls"}}, ""},
        {"straight quotes stay straight", "l'été `x`", "l'\xe9t\xe9 `x`",
            {{'\'', "quotesingle"}, {0xe9, "eacute"}, {'`', "grave"}}, ""},
        {"the euro sign and typographic quotes", "„5 €“",
            "\x84"
            "5 \x80\x93",
            {{0x84, "quotedblbase"}, {0x80, "Euro"}, {0x93, "quotedblleft"}}, ""},
        {"a byte of an older program's code page", "caf\xe9", "caf\xe9", {{0xe9, "eacute"}}, ""},
        {"a letter beyond the code page", "Łódź",
            "\xf3"
            "d",
            {{0xf3, "oacute"}}, "Ł"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LatinText latin = latinText(c.typed);
        EXPECT_EQ(latin.codes, c.codes);
        EXPECT_EQ(latin.glyphs, c.glyphs);
        EXPECT_EQ(latin.unsupported, c.unsupported);
    }
    // The font is re-encoded for exactly those glyphs, and the codes escaped in the string.
    const std::string overlay = stampOverlay(PlacementMode::PageMarker, "(Ä)", "");
    EXPECT_NE(overlay.find("/text1 (\\(\xc4\\)) def"), std::string::npos) << overlay;
    EXPECT_NE(overlay.find("Encoding 196 /Adieresis put"), std::string::npos) << overlay;
    EXPECT_NE(overlay.find("/font /Helvetica-Bold-Stamp def"), std::string::npos) << overlay;
}

TEST_F(RewriteTools, StampRefusesWhatItsFontCannotShow)
{
    write("prinzo/temp.ps", threePages);
    // The refusal comes before any rewriting, so the job is unchanged and nothing is launched.
    EXPECT_EQ(StampLastDocument(context, "Łódź"), Outcome::Failure);
    EXPECT_EQ(ui.messages(),
        std::vector<std::string> {"The stamp cannot show the character \"Ł\". Please use the "
                                  "letters of Western European languages."});
    EXPECT_EQ(read("prinzo/temp.ps"), threePages);
    EXPECT_TRUE(launcher.calls.empty());
}

TEST_F(RewriteTools, StampPutsTheOverlayOnEveryPageAndRegenerates)
{
    write("prinzo/temp.ps", threePages);
    EXPECT_EQ(StampLastDocument(context, "SAMPLE"), Outcome::Success);

    const std::string job = read("prinzo/temp.ps");
    const std::string overlay = stampOverlay(PlacementMode::PageMarker, "SAMPLE", "");
    // After each page's setup section, where a page size the page sets no longer erases it.
    for (const char* marker : {"%%Page: 1 1", "%%Page: 2 2", "%%Page: 3 3"})
        EXPECT_NE(job.find(std::string(marker)
                      + "\r\n%%BeginPageSetup\r\n<< /PageSize [612 792] >> setpagedevice\r\n%%EndPageSetup"
                      + overlay),
            std::string::npos)
            << marker;
    // The job grows by exactly three overlays, so nothing else in it changed.
    EXPECT_EQ(job.size(), threePages.size() + 3 * overlay.size());
    // The work file temp1.ps must not be left behind after a successful run.
    EXPECT_FALSE(exists("prinzo/temp1.ps"));

    // The wait cursor brackets both phases, each phase sets its status and repaints, and the
    // status is cleared before the final message.
    const std::vector<RecordingPageUi::Event> expected {
        {Kind::WaitOn, ""},
        {Kind::Status, "Stamping postscript..."},
        {Kind::Repaint, ""},
        {Kind::Status, "Generating PDF..."},
        {Kind::Repaint, ""},
        {Kind::WaitOff, ""},
        {Kind::Status, ""},
        {Kind::Message, "Your document has been stamped \"SAMPLE.\""},
    };
    EXPECT_EQ(ui.events(), expected);
    ASSERT_EQ(launcher.calls.size(), 1u);
    // Regeneration runs regen.sh from the res folder. scriptOf unwraps a /bin/sh launch.
    EXPECT_EQ(scriptOf(launcher.calls[0].options), path("prinzo/res/regen.sh"));
    EXPECT_EQ(launcher.calls[0].options.workingDirectory, path("prinzo/res/"));

    // A second run stamps every page a second time (each stamp names its text twice: the stamp
    // under the page and its outline over it).
    EXPECT_EQ(StampLastDocument(context, ""), Outcome::Success);
    // Three pages, two stamps each, and two mentions per stamp make 12. The second run's empty
    // text gives the 6 "/text1 () def".
    EXPECT_EQ(countOf(read("prinzo/temp.ps"), "/text1 ("), 12u);
    EXPECT_EQ(countOf(read("prinzo/temp.ps"), "/text1 () def"), 6u);
    EXPECT_EQ(ui.messages().back(), "Your document has been stamped \".\"");
}

// The job file rewritten on disk is the in-memory rewrite byte for byte, over several read
// windows, two jobs and zero bytes.
TEST_F(RewriteTools, RewritingTheJobFileGivesTheBytesOfTheRewriteInMemory)
{
    JobBuilder builder;
    builder.header();
    for (int k = 1; k <= 40; ++k)
        builder.page(k, 40000 + 997 * k);
    // The explicit length 22 keeps the zero bytes that a plain string literal would cut off.
    builder.text(std::string_view("%%EOF\r\n\0\0binary\0tail\r\n", 22)).header();
    for (int k = 1; k <= 3; ++k)
        builder.page(k, 70000);
    const std::string job = builder.trailer().str();
    // Pages of 40997 to 79880 bytes, plus three of 70000, exceed 2 MiB.
    ASSERT_GT(job.size(), 2u * 1024 * 1024) << "more than one read window";

    for (PlacementMode mode : {PlacementMode::PageMarker, PlacementMode::PageSetup}) {
        const auto source = InsertionSource::numbered("\r\n(#pp#) show");
        write("prinzo/temp.ps", job);
        ASSERT_TRUE(RewriteJob(context, mode, source));
        const auto inMemory = rewriteJobText(job, mode, source);
        ASSERT_TRUE(inMemory.ok());
        // 40 plus 3 pages give 43 insertions, one per page across both jobs.
        EXPECT_EQ(countOf(*inMemory, ") show"), 43u);
        // The comparison uses == inside EXPECT_TRUE, so a mismatch prints only the mode, not
        // megabytes of text.
        EXPECT_TRUE(read("prinzo/temp.ps") == *inMemory) << "mode " << int(mode);
    }
}

TEST_F(RewriteTools, JobWithoutPagesIsLeftAloneAndSaysSo)
{
    // No page comment of ordinal 1: nothing is inserted, so the tool does not claim success.
    std::string job = JobBuilder().header().page("1 2", 1500).page("2 3", 1500).trailer().str();
    // Zero, lone CR and 0xff bytes at the end check that the file is left byte for byte.
    job += std::string("\0\r\xff", 3);
    write("prinzo/temp.ps", job);
    EXPECT_EQ(StampLastDocument(context, "SAMPLE"), Outcome::Failure);
    EXPECT_EQ(read("prinzo/temp.ps"), job);
    EXPECT_FALSE(exists("prinzo/temp1.ps"));
    EXPECT_TRUE(launcher.calls.empty()) << "no PDF to make again";
    // With no insertion, the tool reports kNoPageFound instead of a success.
    EXPECT_EQ(ui.messages(), std::vector<std::string> {std::string(kNoPageFound)});
}

TEST_F(RewriteTools, StampTextLongerThanTheFieldIsRefused)
{
    write("prinzo/temp.ps", threePages);
    // The limit counts characters, not bytes: "Ä" takes two UTF-8 bytes, so 12 characters in 13
    // bytes are accepted.
    EXPECT_EQ(StampLastDocument(context, "ÄBCDEFGHIJKL"), Outcome::Success) << "12 characters, 13 bytes";
    ui.clear();
    EXPECT_EQ(StampLastDocument(context, "ABCDEFGHIJKLM"), Outcome::Failure);
    EXPECT_EQ(ui.messages(), std::vector<std::string> {"Please enter no more than 12 characters."});
    // Only the accepted first run launched the regeneration.
    EXPECT_EQ(launcher.calls.size(), 1u);
}

TEST_F(RewriteTools, FailuresStopBeforeTheSuccessMessage)
{
    // No job file: its message, no regeneration.
    EXPECT_EQ(NumberLastDocument(context), Outcome::Failure);
    // The missing job file is reported with kJobOpenFailed, and no status or wait cursor is left
    // showing.
    EXPECT_EQ(ui.messages(), std::vector<std::string> {std::string(kJobOpenFailed)});
    EXPECT_TRUE(launcher.calls.empty());
    EXPECT_EQ(ui.status(), "");
    EXPECT_FALSE(ui.waitCursorShown());

    // The work file cannot be made: silent, the job stays as it was.
    ui.clear();
    write("prinzo/temp.ps", threePages);
    // A directory in place of temp1.ps keeps the work file from being made.
    std::filesystem::create_directory(path("prinzo/temp1.ps"));
    EXPECT_EQ(NumberLastDocument(context), Outcome::Failure);
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_EQ(read("prinzo/temp.ps"), threePages);
    EXPECT_EQ(ui.status(), "");
    // The directory is removed so the next case can create the work file.
    std::filesystem::remove(path("prinzo/temp1.ps"));

    // The printer's script fails: the rewrite stands, but no success is claimed.
    ui.clear();
    // The script exits with 2. The rewritten job stays, and the message names the failure and the
    // status.
    launcher.runResult.code = 2;
    EXPECT_EQ(NumberLastDocument(context), Outcome::Failure);
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_NE(ui.messages()[0].find("could not be generated again"), std::string::npos) << ui.messages()[0];
    EXPECT_NE(ui.messages()[0].find("exited with status 2"), std::string::npos) << ui.messages()[0];
}

TEST_F(RewriteTools, NumbersRunOnAcrossCombinedJobs)
{
    write("prinzo/temp.ps",
        JobBuilder()
            .header()
            .page(1, 1200)
            .page(2, 1200)
            .trailer()
            .header()
            .page(1, 1200)
            .page(2, 1200)
            .page(3, 1200)
            .trailer()
            .str());
    EXPECT_EQ(NumberLastDocument(context), Outcome::Success);
    const std::string job = read("prinzo/temp.ps");
    std::size_t at = 0;
    for (int n = 1; n <= 5; ++n) {
        // Each number is searched from the last one's position, so 1 to 5 must appear in order
        // across both jobs.
        at = job.find("/text1 (" + std::to_string(n) + ") def", at);
        ASSERT_NE(at, std::string::npos) << n;
    }
    EXPECT_EQ(countOf(job, "/text1 ("), 5u);
    EXPECT_EQ(ui.messages(), std::vector<std::string> {"Your document has been numbered"});
}

TEST_F(RewriteTools, TransformationLinesComeFromTheSettingsFile)
{
    // With no settings file, the default transformation line is returned.
    EXPECT_EQ(number9xTransform(context), kDefaultNumber9x);
    write("prinzo/res/prinzo.ini", "[parameters]\r\nnumber9x=1 1 scale\r\nStationery9x=2 2 scale\r\n");
    EXPECT_EQ(number9xTransform(context), "1 1 scale");
    write("prinzo/stationery.eps", "S");
    auto overlay = BuildStationeryOverlay(context, PlacementMode::PageSetup);
    ASSERT_TRUE(overlay);
    // In page-setup mode, the Stationery9x line follows the resize line and precedes
    // "%%EndProlog".
    EXPECT_NE(overlay->find("1 dup scale % resize if required: 1 = 100%\r\n2 2 scale\r\n%%EndProlog"),
        std::string::npos);
}

TEST_F(RewriteTools, StationeryIsImposedOnEveryPage)
{
    // Three showpages: one after "show" on the same line and two on lines of their own.
    const std::string stationery = "%!PS\r\n(Letterhead) show showpage\r\nshowpage\r\nshowpage";
    write("prinzo/stationery.eps", stationery);
    write("prinzo/temp.ps", threePages);
    EXPECT_EQ(ImposeStationery(context), Outcome::Success);
    const std::string job = read("prinzo/temp.ps");
    EXPECT_EQ(countOf(job, "(Letterhead) show %showpage\r\n"), 3u);
    // Three commented showpages per page on three pages make 9.
    EXPECT_EQ(countOf(job, "%showpage"), 9u);
    EXPECT_EQ(countOf(job, "%%EndStationery\r\n"), 3u);
    EXPECT_EQ(ui.messages(), std::vector<std::string> {"Your stationery has been imposed."});
    EXPECT_EQ(ui.statuses(),
        (std::vector<std::string> {
            "Loading stationery...", "Building postscript...", "Generating PDF...", ""}));

    // Imposed stationery holds no job end: a later tool still finds every page once.
    ui.clear();
    // Three numbers after imposing show that no page was skipped or counted twice.
    EXPECT_EQ(NumberLastDocument(context), Outcome::Success);
    EXPECT_EQ(countOf(read("prinzo/temp.ps"), "/text1 ("), 3u);
}

TEST_F(RewriteTools, StationeryMissing)
{
    write("prinzo/temp.ps", threePages);
    // The message names the relative path, and both the manual and the automatic tool give it.
    const std::string message = "The file: ../prinzo/stationery.eps could not be opened. Please create your "
                                "stationery and try again.";
    EXPECT_EQ(ImposeStationery(context), Outcome::Failure);
    EXPECT_EQ(AutoImposeStationery(context), Outcome::Failure);
    EXPECT_EQ(ui.messages(), (std::vector<std::string> {message, message}));
    EXPECT_EQ(read("prinzo/temp.ps"), threePages);
    EXPECT_TRUE(launcher.calls.empty());
    EXPECT_EQ(ui.status(), "");
}

TEST_F(RewriteTools, AutomaticImpositionNeitherRegeneratesNorReports)
{
    write("prinzo/stationery.eps", "(S) show");
    write("prinzo/temp.ps", threePages);
    EXPECT_EQ(AutoImposeStationery(context), Outcome::Success);
    EXPECT_EQ(countOf(read("prinzo/temp.ps"), "(S) show"), 3u);
    // Automatic imposition records no UI events at all and launches no regeneration.
    EXPECT_TRUE(ui.events().empty());
    EXPECT_TRUE(launcher.calls.empty());
}

TEST_F(RewriteTools, CreateStationeryRunsThePrinterScript)
{
    EXPECT_EQ(CreateStationery(context), Outcome::Success);
    ASSERT_EQ(launcher.calls.size(), 1u);
    // The stationery script runs from the utilities folder.
    EXPECT_EQ(scriptOf(launcher.calls[0].options), path("prinzo/res/utilities/stationery.sh"));
    EXPECT_EQ(launcher.calls[0].options.workingDirectory, path("prinzo/res/utilities/"));
    EXPECT_EQ(ui.messages(), std::vector<std::string> {"Your stationery has been created."});

    ui.clear();
    // A launch that cannot start is reported as "could not be created".
    launcher.startError = vh::makeError("not found");
    EXPECT_EQ(CreateStationery(context), Outcome::Failure);
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_NE(ui.messages()[0].find("could not be created"), std::string::npos);
}

TEST_F(RewriteTools, AutomaticStationerySetting)
{
    write("prinzo/res/prinzo.ini", "[Parameters]\r\nAutostationery=0\r\nOther=x\r\n");
    EXPECT_FALSE(autoStationeryChecked(context));
    EXPECT_EQ(SetAutoStationery(context, true), Outcome::Success);
    // Only the Autostationery value changes. The other lines and the CRLF endings are kept.
    EXPECT_EQ(read("prinzo/res/prinzo.ini"), "[Parameters]\r\nAutostationery=1\r\nOther=x\r\n");
    EXPECT_TRUE(autoStationeryChecked(context));
    EXPECT_EQ(SetAutoStationery(context, false), Outcome::Success);
    EXPECT_FALSE(autoStationeryChecked(context));
    // Each change of the setting reports its own message, in the order of the calls.
    EXPECT_EQ(ui.messages(),
        (std::vector<std::string> {
            "prinzo will automatically impose stationery on all documents printed with Prinzo.",
            "prinzo will not impose stationery documents printed with Prinzo."}));
}

} // namespace
