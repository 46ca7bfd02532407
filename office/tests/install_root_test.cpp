// The office service's registration as Office's installation folder.
#include "office/install_root.h"
#include "platform/registry/registry_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vh;

namespace {

// Each test gets its own empty folder named after the process id, so two runs at the same time do
// not share one. The folder is removed after each test.
class InstallRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() / ("office install root " + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Reads the Path value under the install-root key. It returns "(none)" when there is no value,
    // so a missing key shows up as that text in a failed comparison.
    std::string registered()
    {
        auto value = store->queryValue(reg::Hive::LocalMachine, std::string(office::kInstallRootKey), "Path");
        return value ? value->data : "(none)";
    }
    // The key is created before its value is set. The stored data includes a terminating NUL,
    // which is why registered() results are compared with '\0' appended.
    void registerPath(const std::string& path)
    {
        ASSERT_TRUE(store->createKey(reg::Hive::LocalMachine, std::string(office::kInstallRootKey)));
        ASSERT_TRUE(store->setValue(reg::Hive::LocalMachine, std::string(office::kInstallRootKey),
            {"Path", reg::REG_SZ, path + '\0'}));
    }

    // An in-memory store, made fresh for every test.
    std::unique_ptr<reg::RegistryStore> store = reg::makeMemoryStore();
    fs::path m_root;
};

TEST_F(InstallRoot, AFreshAccountGetsTheFolderWithItsStartupFolder)
{
    // Parents missing too, as on an account whose data folder has never been made.
    const std::string folder = (m_root / "data" / "varnholt-office").string();
    // Neither the folder nor its parents exist, so registering has to create the whole chain.
    auto result = office::registerInstallRoot(*store, folder);
    ASSERT_TRUE(result) << result.error().description;
    // The returned and stored paths end in "/" even though the argument did not.
    EXPECT_EQ(*result, folder + "/");
    EXPECT_EQ(registered(), folder + "/" + '\0');
    EXPECT_TRUE(fs::is_directory(folder + "/startup"));
    // Again: nothing changes.
    EXPECT_EQ(*office::registerInstallRoot(*store, folder), folder + "/");
}

TEST_F(InstallRoot, AnotherInstallationsFolderIsKeptAStaleOneReplaced)
{
    const std::string other = (m_root / "other office").string() + "/";
    fs::create_directories(other);
    registerPath(other);
    // The already registered folder exists, so it wins over the one asked for: it is returned, and
    // "ours" is not created.
    EXPECT_EQ(*office::registerInstallRoot(*store, (m_root / "ours").string()), other);
    EXPECT_FALSE(fs::exists(m_root / "ours"));

    // This registered folder does not exist, so it counts as stale and is replaced by "ours",
    // which is created with its startup folder.
    registerPath((m_root / "gone").string() + "/");
    EXPECT_EQ(
        *office::registerInstallRoot(*store, (m_root / "ours").string()), (m_root / "ours").string() + "/");
    EXPECT_TRUE(fs::is_directory(m_root / "ours" / "startup"));
}

TEST_F(InstallRoot, FailuresLeaveTheKeyAlone)
{
    // A relative path fails. So does a path under a regular file, where the folder cannot be
    // created. Neither failure creates the key.
    EXPECT_FALSE(office::registerInstallRoot(*store, "relative/folder"));
    // A file where the folder should be.
    std::ofstream(m_root / "file") << "not a folder";
    EXPECT_FALSE(office::registerInstallRoot(*store, (m_root / "file" / "office").string()));
    EXPECT_EQ(registered(), "(none)");
}

} // namespace
