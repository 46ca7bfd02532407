// The unified diff a golden mismatch shows, and the comparison with a file.
#include "testing/golden.h"

#include "platform/core/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace std::literals;
using vh::testing::compareWithGolden;
using vh::testing::unifiedDiff;

namespace {

// unifiedDiff labels its header lines with the two names it is given, here "e" and "a".
TEST(Golden, UnifiedDiff)
{
    struct Case {
        const char* name;
        std::string_view expected, actual, diff;
    };
    const Case cases[] = {
        {"equal", "a\nb\n", "a\nb\n", ""},
        {"one line changed, context around it", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\n2\n3\n4\nX\n6\n7\n8\n9\n",
            "--- e\n+++ a\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+X\n 6\n 7\n 8\n"},
        {"far apart: two hunks", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "X\n2\n3\n4\n5\n6\n7\n8\n9\nY\n",
            "--- e\n+++ a\n@@ -1,4 +1,4 @@\n-1\n+X\n 2\n 3\n 4\n@@ -7,4 +7,4 @@\n 7\n 8\n 9\n-10\n+Y\n"},
        {"close together: one hunk", "1\n2\n3\n4\n5\n", "X\n2\n3\n4\nY\n",
            "--- e\n+++ a\n@@ -1,5 +1,5 @@\n-1\n+X\n 2\n 3\n 4\n-5\n+Y\n"},
        {"added at the end", "a\n", "a\nb\n", "--- e\n+++ a\n@@ -1,1 +1,2 @@\n a\n+b\n"},
        {"removed at the start", "a\nb\n", "b\n", "--- e\n+++ a\n@@ -1,2 +1,1 @@\n-a\n b\n"},
        {"into an empty file", "", "a\n", "--- e\n+++ a\n@@ -0,0 +1,1 @@\n+a\n"},
        {"line ends and zero bytes show", "a\r\nb\n", "a\nb\0"sv,
            "--- e\n+++ a\n@@ -1,2 +1,2 @@\n-a\\r\n-b\n+a\n+b\\x00 (no line end)\n"},
    };
    for (const auto& c : cases) {
        // Names the failing case in gtest's message.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unifiedDiff(c.expected, c.actual, "e", "a"), c.diff);
    }
}

TEST(Golden, ComparesWithTheFileAndNamesIt)
{
    // The pid in the name keeps parallel test runs from sharing the file.
    std::string path
        = (std::filesystem::temp_directory_path() / ("vh-golden-" + std::to_string(::getpid()))).string();
    // Before the file exists, the message names the missing file by its path.
    EXPECT_NE(compareWithGolden(path, "x\n").find("missing golden file " + path), std::string::npos);
    ASSERT_TRUE(vh::writeFileAtomic(path, "x\ny\n"));
    EXPECT_EQ(compareWithGolden(path, "x\ny\n"), "");
    // A mismatch names the golden file and carries the diff lines.
    std::string failure = compareWithGolden(path, "x\nz\n");
    EXPECT_NE(failure.find(path), std::string::npos) << failure;
    EXPECT_NE(failure.find("-y\n+z\n"), std::string::npos) << failure;
    std::filesystem::remove(path);
}

} // namespace
