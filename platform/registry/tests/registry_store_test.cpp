// The registry store's rules, run against the SQLite store and its in-memory twin alike, and
// the SQLite store shared by several processes.
#include "platform/registry/registry_store.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vh::reg;
namespace fs = std::filesystem;

namespace {

std::string tempFolder()
{
    // mkdtemp replaces the X's in place and creates the folder with mode 0700. No test can run
    // without it, hence the abort.
    char dir[] = "/tmp/vh-reg-XXXXXX";
    if (!::mkdtemp(dir))
        std::abort();
    return dir;
}

// The parameter selects the store under test; m_folder stays empty for the memory store, which
// marks that there is nothing to delete.
class StoreTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (std::string(GetParam()) == "sqlite") {
            m_folder = tempFolder();
            m_store = openSqliteStore(m_folder);
        } else {
            m_store = makeMemoryStore();
        }
    }
    void TearDown() override
    {
        // The store is released first so that its SQLite connections are closed before the folder
        // is removed.
        m_store.reset();
        if (!m_folder.empty())
            fs::remove_all(m_folder);
    }
    RegistryStore& store() { return *m_store; }

    std::string m_folder;
    std::unique_ptr<RegistryStore> m_store;
};

Value sz(std::string name, std::string text)
{
    // The NUL is part of the data, which is why expected values are built with an explicit length,
    // such as ("b.doc", 6).
    return Value {std::move(name), REG_SZ, text + '\0'};
}

} // namespace

TEST_P(StoreTest, NamesIgnoreCaseAndKeepTheirFirstSpelling)
{
    ASSERT_TRUE(store().createKey(Hive::CurrentUser, "Software\\Varnholt\\Dropwell"));
    EXPECT_TRUE(store().keyExists(Hive::CurrentUser, "SOFTWARE\\varnholt\\DROPWELL"));
    EXPECT_FALSE(store().keyExists(Hive::LocalMachine, "Software\\Varnholt\\Dropwell")) << "hives are apart";

    ASSERT_TRUE(store().setValue(Hive::CurrentUser, "software\\varnholt\\dropwell", sz("File", "a.doc")));
    ASSERT_TRUE(store().setValue(Hive::CurrentUser, "Software\\Varnholt\\Dropwell", sz("FILE", "b.doc")));
    auto v = store().queryValue(Hive::CurrentUser, "Software\\Varnholt\\Dropwell", "file");
    ASSERT_TRUE(v);
    // The value keeps its first spelling, "File", but holds the data of the second write.
    EXPECT_EQ(v->name, "File");
    EXPECT_EQ(v->data, std::string("b.doc", 6));

    auto keys = store().subKeys(Hive::CurrentUser, "software");
    ASSERT_TRUE(keys);
    // The sub-key comes back spelled as it was first created, not as the query spelled it.
    EXPECT_EQ(*keys, std::vector<std::string> {"Varnholt"});
    auto values = store().values(Hive::CurrentUser, "Software\\Varnholt\\Dropwell");
    ASSERT_TRUE(values);
    EXPECT_EQ(values->size(), 1u);
}

TEST_P(StoreTest, MissingKeysAndValuesAndGuardedDeletes)
{
    // A missing key gives NotFound for query, set and delete alike.
    EXPECT_EQ(store().queryValue(Hive::CurrentUser, "Nope", "x").error().number, NotFound);
    EXPECT_EQ(store().setValue(Hive::CurrentUser, "Nope", sz("x", "1")).error().number, NotFound);
    EXPECT_EQ(store().deleteKey(Hive::CurrentUser, "Nope").error().number, NotFound);

    ASSERT_TRUE(store().createKey(Hive::CurrentUser, "A\\B"));
    EXPECT_EQ(store().queryValue(Hive::CurrentUser, "A", "x").error().number, NotFound);
    // The refused delete leaves the sub-key in place, and deleting the root ("") is refused as
    // well.
    EXPECT_EQ(store().deleteKey(Hive::CurrentUser, "A").error().number, AccessDenied) << "A has a sub-key";
    EXPECT_TRUE(store().keyExists(Hive::CurrentUser, "A\\B"));
    EXPECT_FALSE(store().deleteKey(Hive::CurrentUser, ""));

    ASSERT_TRUE(store().setValue(Hive::CurrentUser, "A\\B", sz("v", "1")));
    // Deleting is case-insensitive; a second delete of the same value reports NotFound.
    EXPECT_TRUE(store().deleteValue(Hive::CurrentUser, "A\\B", "V"));
    EXPECT_EQ(store().deleteValue(Hive::CurrentUser, "A\\B", "V").error().number, NotFound);
    EXPECT_TRUE(store().deleteKey(Hive::CurrentUser, "A\\B"));
    EXPECT_TRUE(store().deleteKey(Hive::CurrentUser, "A"));
    EXPECT_FALSE(store().keyExists(Hive::CurrentUser, "A"));
}

TEST_P(StoreTest, ValuesKeepEveryByteAndType)
{
    ASSERT_TRUE(store().createKey(Hive::LocalMachine, "K"));
    // Fourteen bytes, including NULs and a 0xff byte, so the length is given explicitly; the check
    // shows the data is not cut at the first NUL.
    std::string bytes("fran\xc3\xa7"
                      "ais\0\xff\x00tail",
        14);
    ASSERT_TRUE(store().setValue(Hive::LocalMachine, "K", Value {"bin", REG_BINARY, bytes}));
    auto v = store().queryValue(Hive::LocalMachine, "K", "bin");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, REG_BINARY);
    EXPECT_EQ(v->data, bytes);
}

TEST_P(StoreTest, ReadAndReplaceCreatesAndAppends)
{
    auto append = [&](const std::string& piece) {
        return store().readAndReplace(
            Hive::CurrentUser, "Software\\Varnholt\\Dropwell", "File", [&](const std::optional<Value>& cur) {
                std::string text = cur ? cur->data.substr(0, cur->data.size() - 1) : "";
                return sz("File", text + piece);
            });
    };
    // The first call sees no value and creates the key path and "File"; the second appends, giving
    // "ab" plus the NUL (3 bytes).
    ASSERT_TRUE(append("a"));
    ASSERT_TRUE(append("b"));
    EXPECT_EQ(store().queryValue(Hive::CurrentUser, "software\\varnholt\\dropwell", "file")->data,
        std::string("ab", 3));
}

// A change function that throws writes nothing, and the store stays free for other writers.
TEST_P(StoreTest, ThrowingChangeWritesNothing)
{
    // "" names the hive root, which always exists, so no key needs creating first.
    ASSERT_TRUE(store().setValue(Hive::CurrentUser, "", sz("File", "kept")));
    auto r = store().readAndReplace(Hive::CurrentUser, "", "File",
        [](const std::optional<Value>&) -> Value { throw std::runtime_error("no memory"); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().number, StoreFailure);
    EXPECT_EQ(store().queryValue(Hive::CurrentUser, "", "File")->data, std::string("kept", 5));
    // Only for SQLite: a second store opens its own connection. If the throw had left the write
    // lock held, this write would wait out the busy time-out and fail.
    if (!m_folder.empty()) {
        auto other = openSqliteStore(m_folder);
        EXPECT_TRUE(other->setValue(Hive::CurrentUser, "", sz("File", "other")))
            << "the write lock was released";
    }
}

// Runs every StoreTest case once against the memory store and once against SQLite.
INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values("memory", "sqlite"));

// The database and SQLite's files beside it (write-ahead log, shared memory) are the user's alone,
// whatever the umask.
TEST(SqliteStore, FilesArePrivate)
{
    std::string folder = tempFolder();
    // With umask 0, only the modes the store itself requests apply. The folder is two levels deep,
    // so open()'s mkdir loop is exercised too.
    mode_t oldMask = ::umask(0);
    {
        auto s = openSqliteStore(folder + "/nested/registry");
        ASSERT_TRUE(s->createKey(Hive::CurrentUser, "X"));
        std::vector<std::string> names;
        // The listing happens while the connection is open, so the -wal and -shm files still
        // exist.
        for (const auto& entry : fs::directory_iterator(folder + "/nested/registry")) {
            names.push_back(entry.path().filename());
            struct stat st { };
            ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names,
            (std::vector<std::string> {
                "HKEY_CURRENT_USER.db", "HKEY_CURRENT_USER.db-shm", "HKEY_CURRENT_USER.db-wal"}));
    }
    ::umask(oldMask);
    fs::remove_all(folder);
}

TEST(SqliteStore, RegistryFolderFromTheEnvironment)
{
    struct Case {
        const char *name, *registryDir, *configHome, *home;
        std::string expected;
    } cases[] = {
        {"own folder", "/srv/reg", "/cfg", "/home/ann", "/srv/reg"},
        {"config home", "", "/cfg", "/home/ann", "/cfg/varnholt/registry"},
        {"home", nullptr, nullptr, "/home/ann", "/home/ann/.config/varnholt/registry"},
    };
    auto keep = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    auto put = [](const char* name, const std::optional<std::string>& v) {
        if (v)
            ::setenv(name, v->c_str(), 1);
        else
            ::unsetenv(name);
    };
    const char* vars[] = {"VARNHOLT_REGISTRY_DIR", "XDG_CONFIG_HOME", "HOME"};
    // The three variables are saved before the cases overwrite them and restored afterwards, so
    // later tests see the original environment.
    std::optional<std::string> saved[] = {keep(vars[0]), keep(vars[1]), keep(vars[2])};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const char* values[] = {c.registryDir, c.configHome, c.home};
        for (int i = 0; i < 3; ++i)
            put(vars[i], values[i] ? std::optional<std::string>(values[i]) : std::nullopt);
        EXPECT_EQ(defaultRegistryFolder(), c.expected);
    }
    for (int i = 0; i < 3; ++i)
        put(vars[i], saved[i]);
}

// Eight processes append 500 times each through the atomic read-and-replace: nothing is lost.
TEST(SqliteStore, ConcurrentAppendsLoseNothing)
{
    std::string folder = tempFolder();
    constexpr int kProcesses = 8, kAppends = 500;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // Each child creates its own store after fork, so no SQLite connection crosses a fork.
        // _exit skips the test framework's teardown in the copied process.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            auto s = openSqliteStore(folder);
            for (int i = 0; i < kAppends; ++i) {
                auto r = s->readAndReplace(Hive::CurrentUser, "Software\\Varnholt\\Dropwell", "File",
                    [&](const std::optional<Value>& cur) {
                        std::string text = cur ? cur->data.substr(0, cur->data.size() - 1) : "";
                        // Child p appends letter 'a' + p, so the final text shows which process
                        // made each append.
                        return sz("File", text + static_cast<char>('a' + p));
                    });
                if (!r)
                    ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto s = openSqliteStore(folder);
    auto v = s->queryValue(Hive::CurrentUser, "Software\\Varnholt\\Dropwell", "File");
    ASSERT_TRUE(v);
    std::string text = v->data.substr(0, v->data.size() - 1);
    // 8 × 500 = 4000 characters, each letter exactly 500 times; a lost update would leave fewer.
    ASSERT_EQ(text.size(), static_cast<size_t>(kProcesses * kAppends));
    for (int p = 0; p < kProcesses; ++p)
        EXPECT_EQ(std::count(text.begin(), text.end(), static_cast<char>('a' + p)), kAppends);
    fs::remove_all(folder);
}

// A writer killed mid-run leaves the store readable with every value it had committed.
TEST(SqliteStore, KilledWriterLeavesCommittedValues)
{
    std::string folder = tempFolder();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        auto s = openSqliteStore(folder);
        for (unsigned n = 1;; ++n) {
            if (!s->readAndReplace(Hive::CurrentUser, "Counter", "N",
                    [&](const std::optional<Value>&) { return sz("N", std::to_string(n)); }))
                ::_exit(1);
            // A number is reported only after its readAndReplace returned, so every number the
            // parent reads is already committed.
            if (::write(fds[1], &n, sizeof n) != sizeof n)
                ::_exit(2);
        }
    }
    ::close(fds[1]);
    unsigned last = 0;
    // last is the 300th number reported. The child may commit more before SIGKILL, which gives it
    // no chance to clean up, hence >= below.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(::read(fds[0], &last, sizeof last), static_cast<ssize_t>(sizeof last));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(fds[0]);

    auto s = openSqliteStore(folder);
    auto v = s->queryValue(Hive::CurrentUser, "Counter", "N");
    ASSERT_TRUE(v) << v.error().description;
    EXPECT_GE(std::stoul(v->data.substr(0, v->data.size() - 1)), last);
    // This write succeeding shows the killed process left no lock behind.
    EXPECT_TRUE(s->setValue(Hive::CurrentUser, "Counter", sz("N", "0"))) << "the store still takes writes";
    fs::remove_all(folder);
}
