// The machine hive of a system-wide installation: read without locks by every user, beneath each
// user's own HKEY_LOCAL_MACHINE.
#include "platform/registry/registry_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vh::reg;

namespace {

// REG_SZ data carries its terminating NUL, like the strings the stores hold.
Value text(const std::string& name, const std::string& data)
{
    return Value {name, REG_SZ, data + '\0'};
}

std::string textOf(const vh::Result<Value>& v)
{
    // Drops the trailing NUL. An error result turns into "<missing>" so that a failed comparison
    // prints something readable.
    return v ? v->data.substr(0, v->data.size() - 1) : "<missing>";
}

class LayeredStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the folder name keeps concurrent test runs from sharing a machine
        // hive.
        m_dir = fs::temp_directory_path() / ("vh-machine-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        {
            // Root's side: writes, then closes, which leaves every change in the main file.
            auto root = openSqliteStore(m_dir.string());
            ASSERT_TRUE(root->createKey(Hive::LocalMachine, "Software\\Prinzo"));
            ASSERT_TRUE(root->setValue(Hive::LocalMachine, "Software\\Prinzo", text("Path", "/machine/")));
            ASSERT_TRUE(
                root->setValue(Hive::LocalMachine, "Software\\Prinzo", text("Spooler", "/usr/bin/s")));
            ASSERT_TRUE(root->createKey(Hive::LocalMachine, "Software\\Varnholt\\Printers\\Machine"));
        }
        ::chmod((m_dir / "HKEY_LOCAL_MACHINE.db").c_str(), 0444);
        // By now the machine file has been made 0444, so the layered store has to read it without
        // write access. The user's "path" differs only in case from the machine's "Path" and
        // shadows it.
        auto user = makeMemoryStore();
        ASSERT_TRUE(user->createKey(Hive::LocalMachine, "Software\\Prinzo"));
        ASSERT_TRUE(user->setValue(Hive::LocalMachine, "Software\\Prinzo", text("path", "/mine/")));
        ASSERT_TRUE(user->createKey(Hive::LocalMachine, "Software\\Varnholt\\Printers\\Mine"));
        // The user's memory store is the first argument and the read-only machine store the
        // second.
        m_store = makeLayeredStore(std::move(user), openSqliteStoreReadOnly(m_dir.string()));
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path m_dir;
    std::unique_ptr<RegistryStore> m_store;
};

TEST_F(LayeredStoreTest, TheUsersValuesWinAndTheMachineFillsTheGaps)
{
    // "PATH" finds the user's value despite the different case; "Spooler" exists only in the
    // machine layer.
    EXPECT_EQ(textOf(m_store->queryValue(Hive::LocalMachine, "software\\prinzo", "PATH")), "/mine/");
    EXPECT_EQ(textOf(m_store->queryValue(Hive::LocalMachine, "Software\\Prinzo", "Spooler")), "/usr/bin/s");
    auto printers = m_store->subKeys(Hive::LocalMachine, "Software\\Varnholt\\Printers");
    ASSERT_TRUE(printers);
    // Sub-keys of both layers are merged, the user's first. values() lists the shadowed "path"
    // once, so two entries come back instead of three.
    EXPECT_EQ(*printers, (std::vector<std::string> {"Mine", "Machine"}));
    auto values = m_store->values(Hive::LocalMachine, "Software\\Prinzo");
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 2u);
    EXPECT_EQ((*values)[0].name, "path");
    EXPECT_EQ((*values)[1].name, "Spooler");
    // The current user's hive is never the machine's.
    EXPECT_FALSE(m_store->keyExists(Hive::CurrentUser, "Software\\Prinzo"));
}

TEST_F(LayeredStoreTest, WritesGoToTheUserAndLeaveTheMachineAsItWas)
{
    // Below a key only the machine has, and through a read-and-replace that starts from the
    // machine's value.
    EXPECT_TRUE(
        m_store->setValue(Hive::LocalMachine, "Software\\Varnholt\\Printers\\Machine", text("x", "1")));
    // The change sees the machine's "/usr/bin/s" as its current value and writes "/usr/bin/s+"
    // into the user layer.
    auto replaced = m_store->readAndReplace(
        Hive::LocalMachine, "Software\\Prinzo", "Spooler", [](const std::optional<Value>& v) {
            return text("Spooler", v ? v->data.substr(0, v->data.size() - 1) + "+" : "none");
        });
    ASSERT_TRUE(replaced);
    EXPECT_EQ(textOf(m_store->queryValue(Hive::LocalMachine, "Software\\Prinzo", "Spooler")), "/usr/bin/s+");
    // Deleting the user's value uncovers the machine's again.
    EXPECT_TRUE(m_store->deleteValue(Hive::LocalMachine, "Software\\Prinzo", "Spooler"));
    EXPECT_EQ(textOf(m_store->queryValue(Hive::LocalMachine, "Software\\Prinzo", "Spooler")), "/usr/bin/s");

    // A fresh read-only store on the same folder shows the machine file as root left it. The key
    // there still has no values, writes are refused, "Path" is unchanged, and the user hive has no
    // file there, so keyExists is false.
    auto machine = openSqliteStoreReadOnly(m_dir.string());
    EXPECT_FALSE(machine->values(Hive::LocalMachine, "Software\\Varnholt\\Printers\\Machine")->size());
    EXPECT_FALSE(machine->setValue(Hive::LocalMachine, "Software\\Prinzo", text("Path", "/changed/")));
    EXPECT_EQ(textOf(machine->queryValue(Hive::LocalMachine, "Software\\Prinzo", "Path")), "/machine/");
    EXPECT_FALSE(machine->keyExists(Hive::CurrentUser, "Software"));
}

} // namespace
