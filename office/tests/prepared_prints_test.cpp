#include "office/prepared_prints.h"

#include "testing/wait_until.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vh::FileStamp;
using vh::office::DocumentKind;
using vh::office::PreparedPrints;

namespace {

class PreparedPrintsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("prepared-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_store = std::make_unique<PreparedPrints>(m_folder.string());
    }
    void TearDown() override
    {
        m_store.reset();
        fs::remove_all(m_folder);
    }
    // Stands in for the other engine: renders `sheet` of `request` into a file of its own.
    std::string render(
        const PreparedPrints::Request& request, std::optional<long> sheet, const FileStamp& stamp)
    {
        std::string file = m_store->fileFor(request);
        std::ofstream(file) << "%PDF-1.4 sheet " << sheet.value_or(-1);
        m_store->made(request, stamp, sheet, file);
        return file;
    }
    std::size_t filesLeft() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_folder), {}));
    }

    fs::path m_folder;
    std::unique_ptr<PreparedPrints> m_store;
    const FileStamp m_stamp {.exists = true, .device = 1, .inode = 2, .size = 300, .modifiedNs = 4};
};

// A workbook's sheets, each taken once by the print of that sheet, in any order; a sheet never
// rendered (left out as blank) and a second take of a sheet find nothing.
TEST_F(PreparedPrintsTest, EachSheetMadeAheadIsTakenOnceForItsOwnSheet)
{
    ASSERT_TRUE(m_store->add(DocumentKind::Spreadsheet, "/docs/plan.xls"));
    EXPECT_FALSE(m_store->add(DocumentKind::Spreadsheet, "/docs/plan.xls")) << "named twice, rendered once";
    auto request = m_store->next();
    ASSERT_TRUE(request);
    EXPECT_FALSE(m_store->next());
    std::string first = render(*request, 0, m_stamp), third = render(*request, 2, m_stamp);
    m_store->finished(*request);

    auto take = [&](std::optional<long> sheet) {
        return m_store->take(DocumentKind::Spreadsheet, "/docs/plan.xls", m_stamp, sheet, 0ms);
    };
    EXPECT_TRUE(m_store->has(DocumentKind::Spreadsheet, "/docs/plan.xls", m_stamp, 2, 0ms));
    EXPECT_EQ(take(2), third) << "asking whether a sheet is made leaves it there";
    EXPECT_EQ(take(1), std::nullopt);
    EXPECT_EQ(take(0), first);
    EXPECT_EQ(take(0), std::nullopt);
    EXPECT_TRUE(fs::exists(first)) << "the taker owns the file now";
    // The same path as another kind of document is another document.
    EXPECT_TRUE(m_store->add(DocumentKind::Text, "/docs/plan.xls"));
}

// What the print must render itself: a file changed since it was rendered (its rendering goes),
// a document named but not yet begun by the other engine (it is dropped, never rendered twice).
TEST_F(PreparedPrintsTest, AChangedFileOrADocumentNotBegunIsLeftToThePrint)
{
    ASSERT_TRUE(m_store->add(DocumentKind::Text, "/docs/letter.doc"));
    auto request = m_store->next();
    ASSERT_TRUE(request);
    std::string file = render(*request, std::nullopt, m_stamp);
    FileStamp changed = m_stamp;
    changed.modifiedNs += 1;
    EXPECT_EQ(
        m_store->take(DocumentKind::Text, "/docs/letter.doc", changed, std::nullopt, 0ms), std::nullopt);
    EXPECT_FALSE(fs::exists(file));
    m_store->finished(*request);

    ASSERT_TRUE(m_store->add(DocumentKind::Text, "/docs/later.doc"));
    EXPECT_EQ(m_store->take(DocumentKind::Text, "/docs/later.doc", m_stamp, std::nullopt, 1s), std::nullopt);
    EXPECT_FALSE(m_store->next()) << "a document the print has taken over is not rendered ahead";
}

// A print of a document in work waits for its rendering; one that waits past its limit renders it
// itself, and the rendering that comes later is thrown away, not left on disk.
TEST_F(PreparedPrintsTest, APrintWaitsForTheRenderingInWorkButNotPastItsLimit)
{
    ASSERT_TRUE(m_store->add(DocumentKind::Presentation, "/docs/talk.ppt"));
    auto request = m_store->next();
    ASSERT_TRUE(request);
    std::string file;
    std::thread engine([&] {
        // The rendering comes while the print waits for it.
        vh::testing::waitUntil([&] { return m_store->printsWaiting() == 1; }, 30s, 1ms);
        file = render(*request, std::nullopt, m_stamp);
        m_store->finished(*request);
    });
    auto taken = m_store->take(DocumentKind::Presentation, "/docs/talk.ppt", m_stamp, std::nullopt, 30s);
    engine.join();
    EXPECT_EQ(taken, file);

    ASSERT_TRUE(m_store->add(DocumentKind::Presentation, "/docs/slow.ppt"));
    auto slow = m_store->next();
    ASSERT_TRUE(slow);
    EXPECT_EQ(m_store->take(DocumentKind::Presentation, "/docs/slow.ppt", m_stamp, std::nullopt, 50ms),
        std::nullopt);
    std::string late = render(*slow, std::nullopt, m_stamp);
    m_store->finished(*slow);
    EXPECT_FALSE(fs::exists(late));
    fs::remove(file);
    EXPECT_EQ(filesLeft(), 0u);
}

// Only the newest three documents are kept: naming a fourth drops the oldest with its rendering.
// Clearing (the client has gone) removes every file, also one whose rendering ends afterwards.
TEST_F(PreparedPrintsTest, OnlyTheNewestThreeAreKeptAndClearingRemovesEveryFile)
{
    std::vector<std::string> files;
    for (const char* path : {"/d/1.doc", "/d/2.doc", "/d/3.doc"}) {
        ASSERT_TRUE(m_store->add(DocumentKind::Text, path));
        auto request = m_store->next();
        ASSERT_TRUE(request);
        files.push_back(render(*request, std::nullopt, m_stamp));
        m_store->finished(*request);
    }
    ASSERT_TRUE(m_store->add(DocumentKind::Text, "/d/4.doc"));
    EXPECT_FALSE(fs::exists(files[0]));
    EXPECT_EQ(m_store->take(DocumentKind::Text, "/d/1.doc", m_stamp, std::nullopt, 0ms), std::nullopt);
    EXPECT_TRUE(fs::exists(files[1]) && fs::exists(files[2]));

    auto fourth = m_store->next();
    ASSERT_TRUE(fourth);
    m_store->clear();
    EXPECT_EQ(filesLeft(), 0u);
    render(*fourth, std::nullopt, m_stamp);
    m_store->finished(*fourth);
    EXPECT_EQ(filesLeft(), 0u);
    EXPECT_EQ(m_store->take(DocumentKind::Text, "/d/2.doc", m_stamp, std::nullopt, 0ms), std::nullopt);
}

} // namespace
