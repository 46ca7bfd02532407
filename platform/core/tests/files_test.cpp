// Temporary folders of processes that were killed: only this user's, unheld, settled folders of
// the given prefix are swept.
#include "platform/core/files.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void setOld(const std::string& path)
{
    struct timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(TempFolders, OnlyAbandonedOnesAreSwept)
{
    auto base = vh::makeTempFolder("vh-sweep-base-");
    ASSERT_TRUE(base);
    const char* saved = std::getenv("TMPDIR");
    std::string savedValue = saved ? saved : "";
    ::setenv("TMPDIR", base->c_str(), 1);

    const std::string prefix = "vh-sweep-";
    auto made = [&](const char* kind) {
        auto folder = vh::makeTempFolder(prefix + kind);
        EXPECT_TRUE(folder);
        fs::create_directories(*folder + "/user/deep");
        std::ofstream(*folder + "/user/deep/file") << "x";
        return *folder;
    };
    std::string abandoned = made("abandoned-"), held = made("held-"), young = made("young-");
    std::string other = *base + "/other-prefix", file = *base + "/" + prefix + "file";
    std::string link = *base + "/" + prefix + "link";
    fs::create_directory(other);
    std::ofstream(file) << "x";
    fs::create_directory_symlink(other, link);
    int hold = vh::holdFolder(held);
    ASSERT_GE(hold, 0);
    for (const auto& path : {abandoned, held, other, file, link})
        setOld(path);

    EXPECT_EQ(vh::removeAbandonedTempFolders(prefix, std::chrono::seconds(60)), 1);
    EXPECT_FALSE(fs::exists(abandoned));
    for (const auto& kept : {held, young, other, file})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_TRUE(fs::is_symlink(link));

    // Once its holder is gone, the held one goes too.
    ::close(hold);
    EXPECT_EQ(vh::removeAbandonedTempFolders(prefix, std::chrono::seconds(60)), 1);
    EXPECT_FALSE(fs::exists(held));
    EXPECT_TRUE(fs::exists(young));

    if (saved)
        ::setenv("TMPDIR", savedValue.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    fs::remove_all(*base);
}

// A copy replaces its target whole or not at all, follows a link to the file it names, and keeps a
// replaced file's permission bits; sameFile sees one file through a link.
TEST(CopyFile, ReplacesWholeOrNotAtAll)
{
    auto dir = vh::makeTempFolder("vh-copy-");
    ASSERT_TRUE(dir);
    const std::string d = *dir + "/";
    std::string big(3 << 20, 'x'); // more than one chunk
    big[(2 << 20) + 5] = 'y';
    std::ofstream(d + "source", std::ios::binary) << big;
    std::ofstream(d + "kept") << "old";
    ::chmod((d + "kept").c_str(), 0600);
    std::ofstream(d + "linked") << "old";
    fs::create_symlink(d + "linked", d + "link");
    auto read = [](const std::string& path) {
        auto r = vh::readFile(path);
        return r.ok() ? *r : std::string("<none>");
    };

    struct Case {
        const char* name;
        std::string from, to;
        bool ok;
        std::string checked; // the file that holds the copy afterwards, or keeps its content
        std::string content;
    };
    const Case cases[] = {
        {"a new file", d + "source", d + "new", true, d + "new", big},
        {"over a file", d + "source", d + "kept", true, d + "kept", big},
        {"through a link", d + "source", d + "link", true, d + "linked", big},
        {"no source", d + "missing", d + "old", false, d + "old", "<none>"},
        {"no folder", d + "source", d + "no/such/folder", false, d + "no/such/folder", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vh::copyFile(c.from, c.to).ok(), c.ok);
        EXPECT_EQ(read(c.checked), c.content);
    }
    struct stat st { };
    ASSERT_EQ(::stat((d + "kept").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(fs::is_symlink(d + "link"));
    // Nothing is left beside the targets.
    EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 5);

    EXPECT_TRUE(vh::sameFile(d + "linked", d + "link"));
    EXPECT_TRUE(vh::sameFile(d + "new", *dir + "/../" + fs::path(*dir).filename().string() + "/new"));
    EXPECT_FALSE(vh::sameFile(d + "new", d + "kept"));
    EXPECT_FALSE(vh::sameFile(d + "missing", d + "missing"));
    fs::remove_all(*dir);
}

} // namespace
