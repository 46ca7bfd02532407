// varnreg's verbs on the in-memory store.
#include "tools/varnreg/varnreg.h"

#include "platform/core/files.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

using namespace vh;

namespace {

// The exit status and both streams of one run, kept so that a test can check each of them.
struct Run {
    int status;
    std::string out, err;
};

// Runs varnreg on the given store the way main does, but writes to string streams in place of
// standard output and error.
Run varnreg(reg::RegistryStore& store, std::vector<std::string> args)
{
    std::ostringstream out, err;
    int status = runVarnreg(args, store, out, err);
    return {status, out.str(), err.str()};
}

} // namespace

TEST(Varnreg, AddQueryDelete)
{
    auto store = reg::makeMemoryStore();
    const std::string key = "HKCU\\Software\\Varnholt\\DLLs\\Ferrox";
    // 0 means done, 1 means the verb failed, and 2 means a usage error.
    EXPECT_EQ(varnreg(*store, {"add", key, "/v", "EndConvert", "/d", "FALSE"}).status, 0);
    // Value names match without regard to case, so "endconvert" finds "EndConvert". Without /f the
    // existing value makes the add fail with status 1.
    EXPECT_EQ(varnreg(*store, {"add", key, "/v", "endconvert", "/d", "TRUE"}).status, 1)
        << "exists without /f";
    // With /f the value is overwritten. The query below expects it to keep the spelling EndConvert
    // and to hold the new data TRUE.
    EXPECT_EQ(varnreg(*store, {"add", key, "/v", "endconvert", "/d", "TRUE", "/f"}).status, 0);
    // The long hive name names the same key as HKCU. "0x10" is read as a number and stored as a
    // REG_DWORD.
    EXPECT_EQ(varnreg(*store,
                  {"add", "HKEY_CURRENT_USER\\Software\\Varnholt\\DLLs\\Ferrox", "/v", "Count", "/t",
                      "REG_DWORD", "/d", "0x10", "/f"})
                  .status,
        0);

    auto q = varnreg(*store, {"query", key, "/v", "ENDCONVERT"});
    EXPECT_EQ(q.status, 0);
    // The expected layout is a blank line, the key with its long hive name, then the value
    // indented four spaces with four-space gaps before its type and data, then a closing blank
    // line.
    EXPECT_EQ(
        q.out, "\nHKEY_CURRENT_USER\\Software\\Varnholt\\DLLs\\Ferrox\n    EndConvert    REG_SZ    TRUE\n\n");

    // Hive and path are given in lowercase here, and /s walks into every key below Software, so
    // Count is printed as 0x10.
    auto all = varnreg(*store, {"query", "hkcu\\software", "/s"});
    EXPECT_NE(all.out.find("    Count    REG_DWORD    0x10\n"), std::string::npos) << all.out;

    EXPECT_EQ(varnreg(*store, {"query", key, "/v", "Missing"}).status, 1);
    // /va removes every value but keeps the key itself, so its list of values is present and
    // empty.
    EXPECT_EQ(varnreg(*store, {"delete", key, "/va", "/f"}).status, 0);
    auto emptied = store->values(reg::Hive::CurrentUser, "Software\\Varnholt\\DLLs\\Ferrox");
    ASSERT_TRUE(emptied);
    EXPECT_TRUE(emptied->empty());

    // A key goes with everything below it; a hive's root stays.
    varnreg(*store, {"add", "HKCU\\Software\\Varnholt\\Dropwell", "/v", "Skin", "/d", "classic"});
    varnreg(*store, {"add", "HKCU\\Software\\Other"});
    // Deleting Varnholt removes Ferrox and Dropwell below it but leaves its sibling Other.
    EXPECT_EQ(varnreg(*store, {"delete", "HKCU\\Software\\Varnholt", "/f"}).status, 0);
    EXPECT_EQ(varnreg(*store, {"query", key}).status, 1);
    EXPECT_FALSE(store->keyExists(reg::Hive::CurrentUser, "Software\\Varnholt"));
    EXPECT_TRUE(store->keyExists(reg::Hive::CurrentUser, "Software\\Other"));
    // A bare hive is refused with status 1, and nothing beneath it is touched.
    EXPECT_EQ(varnreg(*store, {"delete", "HKCU", "/f"}).status, 1);
    EXPECT_TRUE(store->keyExists(reg::Hive::CurrentUser, "Software\\Other"));
    // A key that does not exist also fails with status 1.
    EXPECT_EQ(varnreg(*store, {"delete", "HKCU\\Software\\Missing", "/f"}).status, 1);
}

// Malformed command lines end with 2, while data that cannot be encoded ("ten" as a DWORD) ends
// with 1. Every case must explain itself on err.
TEST(Varnreg, RejectsBadInput)
{
    auto store = reg::makeMemoryStore();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"no arguments", {}, 2},
        {"unknown hive", {"query", "HKXX\\Software"}, 2},
        {"unknown verb", {"frobnicate", "HKCU\\Software"}, 2},
        {"unknown type", {"add", "HKCU\\S", "/v", "x", "/t", "REG_FOO", "/d", "1"}, 2},
        {"bad number", {"add", "HKCU\\S", "/v", "x", "/t", "REG_DWORD", "/d", "ten"}, 1},
        {"switch without value", {"add", "HKCU\\S", "/v"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = varnreg(*store, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(r.err.empty());
    }
}

TEST(Varnreg, ExportWritesARegFile)
{
    auto store = reg::makeMemoryStore();
    // The data holds a quote and a backslash, so the export has to escape both.
    varnreg(*store, {"add", "HKLM\\Software\\Prinzo", "/v", "Path", "/d", "/home/a \"b\"\\c/"});
    // /ve sets the key's default value, which is exported as @. The four hex digits 01ff become
    // the two bytes 01 and ff.
    varnreg(*store, {"add", "HKLM\\Software\\Prinzo\\Sub", "/ve", "/t", "REG_BINARY", "/d", "01ff"});
    std::string file
        = std::filesystem::temp_directory_path() / ("vh-export-" + std::to_string(::getpid()) + ".reg");
    ASSERT_EQ(varnreg(*store, {"export", "HKLM\\Software\\Prinzo", file}).status, 0);
    // Expected output: CRLF line endings, the editor header, a blank line before each bracketed
    // key, escaped strings, and binary data as lowercase comma-separated hex.
    EXPECT_EQ(*readFile(file),
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n[HKEY_LOCAL_MACHINE\\Software\\Prinzo]\r\n\"Path\"=\"/home/a \\\"b\\\"\\\\c/\"\r\n"
        "\r\n[HKEY_LOCAL_MACHINE\\Software\\Prinzo\\Sub]\r\n@=hex:01,ff\r\n");
    std::filesystem::remove(file);
}

TEST(Varnreg, HelpGoesToStandardOutput)
{
    auto store = reg::makeMemoryStore();
    // Any of the three spellings, given alone, prints the usage to out with status 0.
    for (const char* flag : {"--help", "-h", "/?"}) {
        SCOPED_TRACE(flag);
        auto r = varnreg(*store, {flag});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("usage: varnreg query KEY"), std::string::npos);
        EXPECT_TRUE(r.err.empty());
    }
}
