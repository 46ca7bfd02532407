#include "utility/pipeline/job_rewriter.h"

#include "utility/pipeline/tests/golden.h"
#include "utility/pipeline/tests/job_builder.h"
#include "utility/pipeline/tests/reference_rewrite.h"

#include <gtest/gtest.h>

#include <random>

using namespace vh::inkrest;
using vh::inkrest::testing::JobBuilder;
using vh::inkrest::testing::referenceRewrite;

namespace {

constexpr std::string_view kMark = "<I>";

std::string rewrite(std::string_view job, PlacementMode mode, const InsertionSource& source)
{
    auto out = rewriteJobText(job, mode, source);
    EXPECT_TRUE(out.ok());
    return out ? *out : std::string();
}

// The job with `text` inserted after each of the given texts, found in order.
std::string insertAfterEach(
    std::string job, std::initializer_list<std::string_view> anchors, std::string_view text = kMark)
{
    std::size_t from = 0;
    for (auto anchor : anchors) {
        const std::size_t at = job.find(anchor, from);
        if (at == std::string::npos) {
            ADD_FAILURE() << "anchor not in job: " << anchor;
            return job;
        }
        job.insert(at + anchor.size(), text);
        from = at + anchor.size() + text.size();
    }
    return job;
}

TEST(RewriteJob, GoldenExamples)
{
    struct Case {
        std::string name;
        PlacementMode mode;
        InsertionSource source;
        std::string job;
    };
    const auto stamp = InsertionSource::fixed("\r\n% stamp\r\n(STAMP) show");
    const auto number = InsertionSource::numbered("\r\n% number\r\n(#pp#) show");
    const Case cases[] = {
        // The marker of page 2 starts 4 bytes before the end of the consumed part of a step.
        {"marker_at_996.expected", PlacementMode::PageMarker, stamp,
            JobBuilder().header().page(1, 100).padTo(1996).page(2, 300).trailer().str()},
        // The marker of page 2 starts in the look-ahead and is handled by the next step.
        {"marker_at_1010.expected", PlacementMode::PageMarker, stamp,
            JobBuilder().header().page(1, 100).padTo(2010).page(2, 300).trailer().str()},
        // Two combined jobs of 3 and 2 pages: the numbers run on from 1 to 5.
        {"two_jobs_numbered.expected", PlacementMode::PageMarker, number,
            JobBuilder()
                .header()
                .page(1, 1200)
                .page(2, 1200)
                .page(3, 1200)
                .trailer()
                .header()
                .page(1, 1200)
                .page(2, 1200)
                .trailer()
                .str()},
        // Page-setup mode: after "%%EndPageSetup"; page 2 has none and gets it after its marker.
        {"page_setup.expected", PlacementMode::PageSetup, number,
            JobBuilder()
                .header()
                .page(1, 200)
                .text("%%Page: 2 2\r\n")
                .pad(100)
                .text("showpage\r\n")
                .page(3, 200)
                .trailer()
                .str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GOLDEN(c.name, rewrite(c.job, c.mode, c.source));
    }
}

TEST(RewriteJob, JobEndsAndRestarts)
{
    struct Case {
        std::string name;
        std::string job;
        std::vector<std::string_view> insertedAfter;
    };
    const std::string stationeryEnd = JobBuilder()
                                          .header()
                                          .page(1, 50)
                                          .text("%%EOF\r\nend\r\n%%Page: 1 1\r\n")
                                          .page(2, 50)
                                          .trailer()
                                          .str();
    const std::string plainEnd
        = JobBuilder().header().page(1, 50).text("%%EOF\r\n%%Page: 1 1\r\n").page(2, 50).trailer().str();
    const std::string figureEof = JobBuilder()
                                      .header()
                                      .page(1, 50)
                                      .page(2, 20)
                                      .text("%%EOF\r\n")
                                      .pad(3000)
                                      .page(3, 50)
                                      .trailer()
                                      .str();
    const std::string twoJobsOneStep = JobBuilder()
                                           .header()
                                           .page(1, 10)
                                           .page(2, 10)
                                           .trailer()
                                           .header()
                                           .page(1, 10)
                                           .page(2, 10)
                                           .trailer()
                                           .str();
    const Case cases[] = {
        // "%%EOF\r\nend" closes an embedded stationery, not the job: the "%%Page: 1 1" after it
        // is not a new job, the count goes on to page 2.
        {"stationery end is not a job end", stationeryEnd, {"%%Page: 1 1", "%%Page: 2 2"}},
        // A plain "%%EOF" followed by "%%Page: 1 1" before the expected page restarts there.
        {"plain end restarts at the next first page", plainEnd,
            {"%%Page: 1 1", "%%EOF\r\n%%Page: 1 1", "%%Page: 2 2"}},
        // A figure's "%%EOF" inside page 2: page 3 still follows, so the count carries on.
        {"figure end keeps counting", figureEof, {"%%Page: 1 1", "%%Page: 2 2", "%%Page: 3 3"}},
        // Both jobs inside one step: four insertions, each page once.
        {"two jobs in one step", twoJobsOneStep,
            {"%%Page: 1 1", "%%Page: 2 2", "%%Page: 1 1", "%%Page: 2 2"}},
    };
    const auto mark = InsertionSource::fixed(std::string(kMark));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected = c.job;
        std::size_t from = 0;
        for (auto anchor : c.insertedAfter) {
            const std::size_t at = expected.find(anchor, from) + anchor.size();
            expected.insert(at, kMark);
            from = at + kMark.size();
        }
        EXPECT_EQ(rewrite(c.job, PlacementMode::PageMarker, mark), expected);
    }
}

TEST(RewriteJob, FindsPagesByTheirOrdinalWhateverTheLabel)
{
    struct Case {
        std::string name;
        std::vector<std::string> labels; // each page's "label ordinal"
        std::vector<std::string_view> insertedAfter;
    };
    const Case cases[] = {
        {"roman numerals before arabic ones", {"i 1", "ii 2", "1 3"},
            {"%%Page: i 1", "%%Page: ii 2", "%%Page: 1 3"}},
        {"labels in parentheses, with blanks", {"(Title page) 1", "(A-2 \\) x) 2"},
            {"%%Page: (Title page) 1", "%%Page: (A-2 \\) x) 2"}},
        {"numbers other than the ordinal", {"5 1", "-1\t2"}, {"%%Page: 5 1", "%%Page: -1\t2"}},
        {"blanks after the ordinal", {"1 1  ", "2 2"}, {"%%Page: 1 1", "%%Page: 2 2"}},
        // Lines that only start like the page's comment are not it, so page 1 is never found.
        {"an ordinal with more digits", {"1 10"}, {}},
        {"text after the ordinal", {"1 1 extra"}, {}},
        {"no label", {"1"}, {}},
        {"a label not followed by a blank", {"(i)1"}, {}},
        {"an unclosed parenthesis", {"(i 1"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JobBuilder builder;
        builder.header();
        for (const auto& label : c.labels)
            builder.page(label, 1500);
        const std::string job = builder.trailer().str();
        std::string expected = job;
        std::size_t from = 0;
        for (auto anchor : c.insertedAfter) {
            const std::size_t at = expected.find(anchor, from) + anchor.size();
            expected.insert(at, kMark);
            from = at + kMark.size();
        }
        const auto mark = InsertionSource::fixed(std::string(kMark));
        EXPECT_EQ(rewrite(job, PlacementMode::PageMarker, mark), expected);
        EXPECT_EQ(referenceRewrite(job, PlacementMode::PageMarker, mark), expected);
    }
    // A comment whose line runs past the step is read whole by the next step.
    const std::string longLabel = "(" + std::string(200, 'x') + ") 2";
    const std::string job = JobBuilder().header().page(1, 10).padTo(1900).page(longLabel, 10).trailer().str();
    EXPECT_EQ(rewrite(job, PlacementMode::PageMarker, InsertionSource::fixed(std::string(kMark))),
        insertAfterEach(job, {"%%Page: 1 1", longLabel}));
}

TEST(RewriteJob, CopiesJobsWithoutExpectedPagesByteForByte)
{
    // Zero bytes and lone CRs pass through, in either mode.
    std::string binary = "%%BeginBinary: 6\r\n";
    binary += std::string("\0\xff\r\0%%", 7);
    const std::string job
        = JobBuilder().header().page("1 2", 1500).text(binary).page("2 3", 1500).trailer().str();
    for (auto mode : {PlacementMode::PageMarker, PlacementMode::PageSetup}) {
        StringJobInput in(job);
        StringJobOutput out;
        auto stats = rewriteJob(in, out, mode, InsertionSource::fixed("X"));
        ASSERT_TRUE(stats.ok());
        EXPECT_EQ(stats->insertions, 0u);
        EXPECT_EQ(out.bytes(), job);
    }
    // A page with zero bytes before its comment is still found.
    const std::string withZeros = JobBuilder().header().text(binary).page(1, 10).trailer().str();
    EXPECT_EQ(rewrite(withZeros, PlacementMode::PageMarker, InsertionSource::fixed(std::string(kMark))),
        insertAfterEach(withZeros, {"%%Page: 1 1"}));
}

TEST(RewriteJob, PageSetupBeyondTheStep)
{
    // The marker lies at the end of a step and its "%%EndPageSetup" beyond the chunk: the step
    // stops before the marker, so the next one finds both.
    const auto mark = InsertionSource::fixed(std::string(kMark));
    const std::string near = JobBuilder()
                                 .header()
                                 .pad(9990)
                                 .text("%%Page: 1 1\r\n%%BeginPageSetup\r\n")
                                 .pad(8000)
                                 .text("%%EndPageSetup\r\n")
                                 .pad(50)
                                 .page(2, 50)
                                 .trailer()
                                 .str();
    EXPECT_EQ(rewrite(near, PlacementMode::PageSetup, mark),
        insertAfterEach(near, {"%%EndPageSetup", "%%EndPageSetup"}));

    // A setup section longer than a whole step: the text follows the marker instead of being lost,
    // and the later pages are still found.
    const std::string far = JobBuilder()
                                .header()
                                .text("%%Page: 1 1\r\n%%BeginPageSetup\r\n")
                                .pad(12000)
                                .text("%%EndPageSetup\r\n")
                                .pad(50)
                                .page(2, 50)
                                .trailer()
                                .str();
    EXPECT_EQ(rewrite(far, PlacementMode::PageSetup, mark),
        insertAfterEach(far,
            {"%%Page: 1 1",
                "%%Page: 2 2\r\n%%BeginPageSetup\r\n<< /PageSize [612 792] >> "
                "setpagedevice\r\n%%EndPageSetup"}));
}

TEST(RewriteJob, InsertionSources)
{
    const std::string job = JobBuilder().header().page(1, 10).page(2, 10).page(3, 10).trailer().str();
    const std::string perPage
        = rewrite(job, PlacementMode::PageMarker, InsertionSource::perPage({"<A>", "<B>"}));
    EXPECT_EQ(perPage, insertAfterEach(insertAfterEach(job, {"%%Page: 1 1"}, "<A>"), {"%%Page: 2 2"}, "<B>"));

    EXPECT_EQ(InsertionSource::numbered("#pp# of #pp#").textFor(12), "12 of 12");
    EXPECT_EQ(InsertionSource::numbered("#pp").textFor(3), "#pp");
}

TEST(RewriteJob, OutputFailureEndsTheRewrite)
{
    class FullDisk : public JobOutput {
    public:
        vh::Result<void> write(std::string_view) override { return vh::makeError("no space left"); }
    };
    const std::string job = JobBuilder().header().page(1, 300000).trailer().str();
    StringJobInput in(job);
    FullDisk out;
    auto r = rewriteJob(in, out, PlacementMode::PageMarker, InsertionSource::fixed("X"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().description, "no space left");
}

TEST(RewriteJob, StepBoundariesDoNotChangeTheResult)
{
    std::mt19937 random(7);
    const auto source = InsertionSource::numbered("\r\n(#pp#)");
    for (int round = 0; round < 300; ++round) {
        const auto mode = round % 2 ? PlacementMode::PageSetup : PlacementMode::PageMarker;
        const std::size_t maxBody = mode == PlacementMode::PageSetup ? 9000 : 2500;
        JobBuilder job;
        const int jobs = 1 + random() % 3;
        for (int j = 0; j < jobs; ++j) {
            job.header();
            const int pages = random() % 5;
            for (int p = 1; p <= pages; ++p) {
                // Some pages labelled otherwise than by their ordinal, as in a book's front matter.
                if (random() % 3 == 0)
                    job.page("(p. " + std::to_string(p) + ") " + std::to_string(p), random() % maxBody);
                else
                    job.page(p, random() % maxBody);
                switch (random() % 6) {
                case 0:
                    job.text("%%EOF\r\n");
                    break; // a figure's end
                case 1:
                    job.text("%%EOF\r\nend\r\n");
                    break; // a stationery's end
                case 2:
                    job.text("%%Page: 1 1\r\n");
                    break; // a figure's page
                default:
                    break;
                }
            }
            job.trailer();
        }
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(rewrite(job.str(), mode, source), referenceRewrite(job.str(), mode, source));
    }
}

} // namespace
