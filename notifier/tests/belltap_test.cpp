// The real belltap program against an isolated registry, read back with the real varnreg.
#include "common/registry.h"
#include "platform/core/process.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Each test gets its own registry folder, which the child programs reach through
// VARNHOLT_REGISTRY_DIR and the test reads back directly.
class BelltapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
        char dir[] = "/tmp/vh-belltap-XXXXXX";
        ASSERT_TRUE(::mkdtemp(dir));
        m_dir = dir;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Returns the child's exit code, or -1 when runProcess yields no result. Output goes to
    // out.txt in the test folder and is read back only when out is given.
    int run(const char* program, std::vector<std::string> args, std::string* out = nullptr)
    {
        vh::SpawnOptions o;
        o.program = program;
        o.arguments = std::move(args);
        o.environment = {{"VARNHOLT_REGISTRY_DIR", m_dir}};
        o.output = vh::Output::ToFile;
        o.outputFile = m_dir + "/out.txt";
        auto r = vh::runProcess(o, 30s);
        if (out) {
            std::ifstream in(o.outputFile);
            out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return r ? r->code : -1;
    }
    // Reads the value straight from the store in the test folder, without going through either
    // program.
    std::string endConvert()
    {
        auto store = vh::reg::openSqliteStore(m_dir);
        vh::Registry reg(*store);
        return reg.GetKey(
            vh::HKEY_CURRENT_USER, "Software\\Varnholt\\DLLs\\Ferrox", vh::reg::REG_SZ, "EndConvert");
    }

    std::string m_dir;
};

} // namespace

TEST_F(BelltapTest, EndConvertRaisesTheFlag)
{
    ASSERT_EQ(run(BELLTAP_EXE, {"-EndConvert"}), 0);
    EXPECT_EQ(endConvert(), "TRUE") << "from missing";

    // Setting FALSE first shows that belltap overwrites an existing value as well as creating a
    // missing one.
    ASSERT_EQ(run(VARNREG_EXE,
                  {"add", "HKCU\\Software\\Varnholt\\DLLs\\Ferrox", "/v", "EndConvert", "/d", "FALSE", "/f"}),
        0);
    EXPECT_EQ(endConvert(), "FALSE");
    ASSERT_EQ(run(BELLTAP_EXE, {"-EndConvert"}), 0);
    std::string shown;
    ASSERT_EQ(
        run(VARNREG_EXE, {"query", "HKCU\\Software\\Varnholt\\DLLs\\Ferrox", "/v", "EndConvert"}, &shown), 0);
    // This checks the value as varnreg's query lists it: name, type and data separated by four
    // spaces.
    EXPECT_NE(shown.find("EndConvert    REG_SZ    TRUE"), std::string::npos) << shown;
}

TEST_F(BelltapTest, AnythingElseWritesNothing)
{
    // Each case differs from the exact "-EndConvert": a different case, an extra argument, no
    // argument, another flag, and a trailing space.
    const std::vector<std::vector<std::string>> commandLines = {
        {"-endconvert"},
        {"-EndConvert", "x"},
        {},
        {"-Embedding"},
        {"-EndConvert "},
    };
    for (const auto& args : commandLines) {
        SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
        ASSERT_EQ(run(BELLTAP_EXE, args), 0);
        auto store = vh::reg::openSqliteStore(m_dir);
        // The folder is shared by all cases, so a key written by any one case fails that case and
        // every case after it.
        EXPECT_FALSE(store->keyExists(vh::reg::Hive::CurrentUser, "Software\\Varnholt\\DLLs\\Ferrox"));
    }
}
