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

} // namespace
