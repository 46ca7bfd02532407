// The registry facade and its accessor on the in-memory store.
#include "common/registry.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace vh;

namespace {

// Each test gets a fresh in-memory store with the facade on it. The store must be declared first,
// because members initialize in declaration order and the facade takes a reference to it.
class RegistryTest : public ::testing::Test {
protected:
    std::unique_ptr<reg::RegistryStore> m_store = reg::makeMemoryStore();
    Registry m_reg {*m_store};
    const std::string kKey = "Software\\Varnholt\\DLLs\\Ferrox";

    // Reads a value straight from the store, past the facade and the accessor, so tests can see
    // the stored type and bytes. A missing value gives a default-constructed reg::Value.
    reg::Value raw(const std::string& path, const std::string& name)
    {
        auto v = m_store->queryValue(reg::Hive::CurrentUser, path, name);
        return v ? *v : reg::Value {};
    }
};

} // namespace

// Every write asks for REG_SZ, yet the stored type follows the text. One "%" or an adjacent "%%"
// stays REG_SZ, while a pair around a name becomes REG_EXPAND_SZ. Reading leaves an unknown
// variable name as written.
TEST_F(RegistryTest, TextValuesAndTheirTypes)
{
    ::setenv("VH_TEST_DIR", "/srv/data", 1);
    struct Case {
        const char* name;
        std::string written, read;
        std::uint32_t type;
    } cases[] = {
        {"plain", "TRUE", "TRUE", reg::REG_SZ},
        {"single percent", "50% done", "50% done", reg::REG_SZ},
        {"adjacent percents", "100%%", "100%%", reg::REG_SZ},
        {"reference expands", "%VH_TEST_DIR%/out", "/srv/data/out", reg::REG_EXPAND_SZ},
        {"unknown reference stays", "%VH_NO_SUCH_VAR%", "%VH_NO_SUCH_VAR%", reg::REG_EXPAND_SZ},
        {"non-ASCII keeps every byte",
            "fran\xc3\xa7"
            "ais",
            "fran\xc3\xa7"
            "ais",
            reg::REG_SZ},
        {"empty", "", "", reg::REG_SZ},
    };
    // Every pass writes the same value name, so each case overwrites the one before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_reg.SetKey(HKEY_CURRENT_USER, kKey, reg::REG_SZ, "Value", c.written);
        EXPECT_EQ(m_reg.GetKey(HKEY_CURRENT_USER, kKey, reg::REG_SZ, "Value"), c.read);
        if (!c.written.empty()) {
            EXPECT_EQ(raw(kKey, "Value").type, c.type);
            // Stored text carries a terminating zero byte, and non-ASCII bytes pass through
            // unchanged.
            EXPECT_EQ(raw(kKey, "Value").data, c.written + '\0');
        }
    }
}

TEST_F(RegistryTest, FacadeRules)
{
    // SetKey with an empty section never writes below a hive's root.
    m_reg.SetKey(HKEY_CURRENT_USER, "", reg::REG_SZ, "Stray", "x");
    // Nothing appears at the hive root under that name.
    EXPECT_FALSE(m_store->queryValue(reg::Hive::CurrentUser, "", "Stray"));

    // Both empty: the key only; empty name with a value: the unnamed value.
    m_reg.SetKey(HKEY_CURRENT_USER, "Software\\Empty", reg::REG_SZ, "", "");
    EXPECT_TRUE(m_reg.Exist(HKEY_CURRENT_USER, "Software\\Empty", reg::REG_SZ, ""));
    // The key exists, but no unnamed value was written with it.
    EXPECT_FALSE(m_store->queryValue(reg::Hive::CurrentUser, "Software\\Empty", ""));
    m_reg.SetKey(HKEY_CURRENT_USER, "Software\\Empty", reg::REG_SZ, "", "unnamed");
    // Seven letters plus the terminating zero make eight stored bytes.
    EXPECT_EQ(raw("Software\\Empty", "").data, std::string("unnamed", 8));

    // GetKey with an empty name reads the value named by the previous call.
    m_reg.SetKey(HKEY_CURRENT_USER, kKey, reg::REG_SZ, "Lock", "TRUE");
    EXPECT_EQ(m_reg.GetKey(HKEY_CURRENT_USER, kKey, reg::REG_SZ, "Lock"), "TRUE");
    // The facade reuses one accessor across calls, and the previous call left "Lock" as its value
    // name, so the empty name reads "TRUE" again.
    EXPECT_EQ(m_reg.GetKey(HKEY_CURRENT_USER, kKey, reg::REG_SZ, ""), "TRUE");

    // Exist answers for the key, whatever the value name.
    EXPECT_TRUE(m_reg.Exist(HKEY_CURRENT_USER, kKey, reg::REG_SZ, "NoSuchValue"));
    EXPECT_FALSE(m_reg.Exist(HKEY_CURRENT_USER, "Software\\Nope", reg::REG_SZ, ""));

    // Missing values read as "", with the error swallowed.
    EXPECT_EQ(m_reg.GetKey(HKEY_CURRENT_USER, kKey, reg::REG_SZ, "Never"), "");
    // A missing key in another hive also reads as "".
    EXPECT_EQ(m_reg.GetKey(HKEY_LOCAL_MACHINE, "Software\\Nope", reg::REG_SZ, "X"), "");

    // Names ignore case: writing "File" replaces "FILE".
    m_reg.SetKey(HKEY_CURRENT_USER, kKey, reg::REG_SZ, "FILE", "old");
    m_reg.SetKey(HKEY_CURRENT_USER, kKey, reg::REG_SZ, "File", "new");
    // The lookup ignores case, so "file" reads the value last written as "File".
    EXPECT_EQ(m_reg.GetKey(HKEY_CURRENT_USER, kKey, reg::REG_SZ, "file"), "new");
}

TEST_F(RegistryTest, RemoveKeyAndValueErrors)
{
    m_reg.SetKey(HKEY_CURRENT_USER, "Software\\A\\B", reg::REG_SZ, "v", "1");
    // Deleting a key that still has a sub-key fails. The facade swallows the error but keeps it in
    // lastError.
    m_reg.RemoveKey(HKEY_CURRENT_USER, "Software\\A", reg::REG_SZ, "");
    EXPECT_EQ(m_reg.lastError().number, kRegistryError);
    // The hive prints as a signed 32-bit number: HKEY_CURRENT_USER, 0x80000001, shows as
    // -2147483647.
    EXPECT_EQ(
        m_reg.lastError().description, "Failed to delete registry Key: '-2147483647',Section: 'Software\\A");
    // The error source is the program's short name followed by ".cRegistry";
    // program_invocation_short_name is the glibc variable holding that name.
    EXPECT_EQ(m_reg.lastError().source, std::string(program_invocation_short_name) + ".cRegistry");
    EXPECT_TRUE(m_reg.Exist(HKEY_CURRENT_USER, "Software\\A", reg::REG_SZ, ""))
        << "a key with sub-keys stays";

    // Deleting a value first opens its key, so a missing key gives the "open key" message. A
    // missing value in an existing key gives the "delete" message with the value name appended.
    m_reg.RemoveKey(HKEY_CURRENT_USER, "Software\\Missing", reg::REG_SZ, "v");
    EXPECT_EQ(m_reg.lastError().description,
        "Failed to open key '-2147483647',Section: 'Software\\Missing' for delete access");
    m_reg.RemoveKey(HKEY_CURRENT_USER, "Software\\A\\B", reg::REG_SZ, "w");
    EXPECT_EQ(m_reg.lastError().description,
        "Failed to delete registry Key: '-2147483647',Section: 'Software\\A\\B',Key: 'w");

    m_reg.RemoveKey(HKEY_CURRENT_USER, "Software\\A\\B", reg::REG_SZ, "v");
    // A call that works resets lastError to number 0.
    EXPECT_EQ(m_reg.lastError().number, 0);
    // Keys go from the leaf up: B first, so that A has no sub-key left when its turn comes.
    m_reg.RemoveKey(HKEY_CURRENT_USER, "Software\\A\\B", reg::REG_SZ, "");
    m_reg.RemoveKey(HKEY_CURRENT_USER, "Software\\A", reg::REG_SZ, "");
    EXPECT_FALSE(m_reg.Exist(HKEY_CURRENT_USER, "Software\\A", reg::REG_SZ, ""));
}

// Every error the accessor raises: number, source and description, with the hive as a signed
// number. A hive that is none of the three makes key creation fail.
TEST_F(RegistryTest, AccessorErrors)
{
    // The store is filled directly, so the accessor cases find "Software\\A" holding a sub-key.
    ASSERT_TRUE(m_store->createKey(reg::Hive::CurrentUser, "Software\\A\\B"));
    struct Case {
        const char* name;
        std::int32_t classKey;
        const char* section;
        const char* valueName;
        std::int32_t valueType;
        // A plain function pointer works because the captureless lambdas in the table convert to
        // it.
        Result<bool> (*operation)(cRegistry&);
        long number;
        std::string description;
    } cases[] = {
        {"CreateKey", 0x1234, "Software\\New", "", 1, [](cRegistry& a) { return a.CreateKey(); },
            kRegistryError, "Failed to create registry Key: 'Software\\New"},
        {"DeleteKey with sub-keys", HKEY_CURRENT_USER, "Software\\A", "", 1,
            [](cRegistry& a) { return a.DeleteKey(); }, kRegistryError,
            "Failed to delete registry Key: '-2147483647',Section: 'Software\\A"},
        {"DeleteKey of a missing key", HKEY_LOCAL_MACHINE, "Software\\A", "", 1,
            [](cRegistry& a) { return a.DeleteKey(); }, kRegistryError,
            "Failed to delete registry Key: '-2147483646',Section: 'Software\\A"},
        {"DeleteValue, key missing", HKEY_CLASSES_ROOT, "Software\\A", "v", 1,
            [](cRegistry& a) { return a.DeleteValue(); }, kRegistryError,
            "Failed to open key '-2147483648',Section: 'Software\\A' for delete access"},
        {"DeleteValue, value missing", HKEY_CURRENT_USER, "Software\\A\\B", "v", 1,
            [](cRegistry& a) { return a.DeleteValue(); }, kRegistryError,
            "Failed to delete registry Key: '-2147483647',Section: 'Software\\A\\B',Key: 'v"},
        {"value write, key cannot be created", 0x1234, "Software\\A", "v", 1,
            [](cRegistry& a) -> Result<bool> {
                // setValue returns Result<void>, so these lambdas pass its error on as the
                // Result<bool> the table expects. The hive 0x1234 prints as 4660 in the message.
                if (auto r = a.setValue(RegVariant(std::string("x"))); !r)
                    return r.error();
                return true;
            },
            kRegistryError,
            "Failed to set registry value Key: '4660',Section: 'Software\\A',Key: 'v' to value: 'x'"},
        {"value write fails", HKEY_CURRENT_USER, "Software\\Types", "n", 6,
            [](cRegistry& a) -> Result<bool> {
                // Type 6 with a text value makes the write fail with kRegistryWriteError. The key
                // is still created first, as the check after the loop shows.
                if (auto r = a.setValue(RegVariant(std::string("x"))); !r)
                    return r.error();
                return true;
            },
            kRegistryWriteError,
            "Failed to set registry value Key: '-2147483647',Section: 'Software\\Types',Key: 'n' to value: "
            "'x'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh accessor per case, so no field carries over from the case before.
        cRegistry acc(*m_store);
        acc.classKey = c.classKey;
        acc.SectionKey = c.section;
        acc.ValueKey = c.valueName;
        acc.valueType = c.valueType;
        auto r = c.operation(acc);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().number, c.number);
        EXPECT_EQ(r.error().source, std::string(program_invocation_short_name) + ".cRegistry");
        EXPECT_EQ(r.error().description, c.description);
    }
    EXPECT_EQ(kRegistryWriteError, 0x800469A9);
    EXPECT_TRUE(m_reg.Exist(HKEY_CURRENT_USER, "Software\\Types", reg::REG_SZ, ""))
        << "a failed write still made the key";
}

TEST_F(RegistryTest, AppDataAndAccessorTypes)
{
    // SetAppParam fixes the hive and key once. SetAppData and GetAppData then name only the value,
    // and a section argument addresses a sub-key one level below.
    m_reg.SetAppParam(HKEY_CURRENT_USER, "Software\\Varnholt\\Dropwell");
    m_reg.SetAppData("Mode", "1");
    m_reg.SetAppData("Name", "classic", "Skins");
    EXPECT_EQ(m_reg.GetAppData("Mode"), "1");
    // "Skins" lands as a sub-key of the application key and is readable by its full path.
    EXPECT_EQ(m_reg.GetKey(HKEY_CURRENT_USER, "Software\\Varnholt\\Dropwell\\Skins", reg::REG_SZ, "Name"),
        "classic");
    EXPECT_EQ(m_reg.GetAppData("Missing"), "");

    // The first exchange finds no value, hands "" to the change and returns "". The second gets
    // back "a|", which the first stored.
    EXPECT_EQ(m_reg.ExchangeAppData("File", [](const std::string& s) { return s + "a|"; }), "");
    EXPECT_EQ(m_reg.ExchangeAppData("File", [](const std::string&) { return std::string(); }), "a|");

    // Types no program writes: integers and big-endian integers round-trip.
    cRegistry acc(*m_store);
    acc.SectionKey = "Software\\Types";
    acc.ValueKey = "n";
    acc.valueType = reg::REG_DWORD;
    ASSERT_TRUE(acc.setValue(RegVariant(std::int32_t(-5))));
    acc.valueType = reg::REG_DWORD_BIG_ENDIAN;
    acc.ValueKey = "big";
    // The text "258" written as REG_DWORD_BIG_ENDIAN is stored as an integer, most significant
    // byte first: 258 is 0x00000102, giving bytes 00 00 01 02.
    ASSERT_TRUE(acc.setValue(RegVariant(std::string("258"))));
    EXPECT_EQ(m_store->queryValue(reg::Hive::CurrentUser, "Software\\Types", "big")->data,
        std::string("\0\0\x01\x02", 4));
    acc.ValueKey = "n";
    // Reading gives back the integer variant for both integer types.
    EXPECT_EQ(std::get<std::int32_t>(*acc.value()), -5);
    acc.ValueKey = "big";
    EXPECT_EQ(std::get<std::int32_t>(*acc.value()), 258);
    EXPECT_EQ(acc.valueType, reg::REG_DWORD_BIG_ENDIAN);
    acc.ValueKey = "absent";
    acc.Default = std::string("dflt");
    // A value missing from an existing key yields Default, here the text "dflt".
    EXPECT_EQ(std::get<std::string>(*acc.value()), "dflt");
}
