// varnreg's verbs over the registry store.
#include "tools/varnreg/varnreg.h"

#include "platform/core/files.h"
#include "platform/core/text.h"

#include <cstdio>
#include <optional>

namespace vh {
namespace {

// Printed to out for a help request. It is also printed to err after a usage error.
const char* kUsage
    = "usage: varnreg query KEY [/v NAME | /ve] [/s]\n"
      "       varnreg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]\n"
      "       varnreg delete KEY [/v NAME | /ve | /va] [/f]   (without a value switch: the key and all below "
      "it)\n"
      "       varnreg export KEY FILE [/y]\n"
      "KEY is HIVE\\path, HIVE one of HKCR HKCU HKLM (or their long names).\n"
      "TYPE is REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_DWORD_BIG_ENDIAN, REG_BINARY.\n";

// A parsed key: the hive and the path below it, with an empty path for the hive's root.
struct KeyName {
    reg::Hive hive;
    std::string path;
};

// Everything before the first backslash names the hive. "HKCU\\Software\\X" gives the hive from
// "HKCU" and the path "Software\\X". Text with no backslash is the root of a hive, and an unknown
// hive name gives nullopt.
std::optional<KeyName> parseKey(const std::string& text)
{
    size_t cut = text.find('\\');
    auto hive = reg::hiveFromName(text.substr(0, cut));
    if (!hive)
        return std::nullopt;
    return KeyName {*hive, cut == std::string::npos ? std::string() : text.substr(cut + 1)};
}

// The hive's name from reg::hiveName, followed by the path when there is one. The root prints as
// the hive name alone.
std::string fullName(const KeyName& k)
{
    return reg::hiveName(k.hive) + (k.path.empty() ? "" : "\\" + k.path);
}

struct TypeName {
    std::uint32_t type;
    const char* name;
};
// The only types varnreg converts by name in either direction. REG_NONE is here too, so /t accepts
// it although the usage text does not list it.
constexpr TypeName kTypes[] = {
    {reg::REG_NONE, "REG_NONE"},
    {reg::REG_SZ, "REG_SZ"},
    {reg::REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {reg::REG_BINARY, "REG_BINARY"},
    {reg::REG_DWORD, "REG_DWORD"},
    {reg::REG_DWORD_BIG_ENDIAN, "REG_DWORD_BIG_ENDIAN"},
    {reg::REG_MULTI_SZ, "REG_MULTI_SZ"},
};

std::string typeName(std::uint32_t t)
{
    for (const auto& k : kTypes)
        if (k.type == t)
            return k.name;
    // A type missing from the table prints by number, for example 11 as "REG_11".
    return "REG_" + std::to_string(t);
}

std::optional<std::uint32_t> typeFromName(const std::string& name)
{
    // The comparison ignores case, so "reg_dword" is accepted.
    const std::string upper = text::upperAscii(name);
    for (const auto& k : kTypes)
        if (upper == k.name)
            return k.type;
    return std::nullopt;
}

// Assembles up to four bytes. Shorter data leaves the high bytes zero. The bytes 10 00 00 00 give
// 0x10 in little-endian order and 0x10000000 in big-endian order.
std::uint32_t dword(const std::string& data, bool bigEndian)
{
    std::uint32_t v = 0;
    for (size_t i = 0; i < 4 && i < data.size(); ++i) {
        auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i]));
        v |= bigEndian ? byte << (8 * (3 - i)) : byte << (8 * i);
    }
    return v;
}

// Two uppercase hex digits per byte, joined by `separator`. The buffer of 4 holds the two digits
// and the terminator.
std::string hexBytes(const std::string& data, const char* separator)
{
    std::string out;
    char buf[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(data[i]));
        if (i > 0)
            out += separator;
        out += buf;
    }
    return out;
}

// Removes at most one trailing zero byte.
std::string stripZero(const std::string& data)
{
    return !data.empty() && data.back() == '\0' ? data.substr(0, data.size() - 1) : data;
}

// Turns stored bytes into query text. Strings lose their terminator, numbers print in hex, and
// unknown types print as bare hex.
std::string displayData(const reg::Value& v)
{
    char buf[16];
    switch (v.type) {
    case reg::REG_SZ:
    case reg::REG_EXPAND_SZ:
        return stripZero(v.data);
    case reg::REG_MULTI_SZ: {
        // The data loses up to two trailing zeros, and each inner zero is shown as \0, the reverse
        // of encode. "a\0b\0\0" prints as "a\\0b".
        std::string text = stripZero(stripZero(v.data)), out;
        for (char c : text)
            out += c == '\0' ? std::string("\\0") : std::string(1, c);
        return out;
    }
    case reg::REG_DWORD:
    case reg::REG_DWORD_BIG_ENDIAN:
        std::snprintf(buf, sizeof buf, "0x%x", dword(v.data, v.type == reg::REG_DWORD_BIG_ENDIAN));
        return buf;
    default:
        return hexBytes(v.data, "");
    }
}

// One query line: the name (or "(Default)" when the name is empty), the type and the data,
// separated by four spaces.
void printValue(std::ostream& out, const reg::Value& v)
{
    out << "    " << (v.name.empty() ? "(Default)" : v.name) << "    " << typeName(v.type) << "    "
        << displayData(v) << "\n";
}

// Turns /d text into stored bytes for `type`. On bad input it sets `problem` and returns nullopt.
std::optional<std::string> encode(std::uint32_t type, const std::string& data, std::string& problem)
{
    switch (type) {
    case reg::REG_SZ:
    case reg::REG_EXPAND_SZ:
        // Strings are stored with their terminating zero, which displayData and exportKey strip
        // again.
        return data + '\0';
    case reg::REG_MULTI_SZ: {
        std::string out;
        for (size_t i = 0; i < data.size(); ++i) {
            // The two characters backslash and zero become one zero byte, and i skips the second
            // character. "a\\0b" becomes a, zero, b, followed by the closing double zero.
            if (data.compare(i, 2, "\\0") == 0) {
                out += '\0';
                ++i;
            } else {
                out += data[i];
            }
        }
        return out + '\0' + '\0';
    }
    case reg::REG_DWORD:
    case reg::REG_DWORD_BIG_ENDIAN: {
        char* end = nullptr;
        // Base 0 takes "0x10" as hex, "010" as octal and "16" as decimal.
        unsigned long long n = std::strtoull(data.c_str(), &end, 0);
        // The number must fill the whole text and fit in 32 bits.
        if (data.empty() || *end != '\0' || n > 0xFFFFFFFFull) {
            problem = "invalid number: " + data;
            return std::nullopt;
        }
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i) {
            // REG_DWORD is written low byte first and REG_DWORD_BIG_ENDIAN high byte first. 16
            // becomes 10 00 00 00 or 00 00 00 10.
            int shift = type == reg::REG_DWORD ? 8 * i : 8 * (3 - i);
            out[static_cast<size_t>(i)] = static_cast<char>((n >> shift) & 0xFF);
        }
        return out;
    }
    case reg::REG_BINARY:
    case reg::REG_NONE: {
        if (data.size() % 2 != 0) {
            problem = "binary data needs pairs of hex digits";
            return std::nullopt;
        }
        std::string out;
        for (size_t i = 0; i < data.size(); i += 2) {
            char* end = nullptr;
            std::string pair = data.substr(i, 2);
            // Each pair of hex digits is one byte, and any leftover character rejects the data.
            long b = std::strtol(pair.c_str(), &end, 16);
            if (*end != '\0') {
                problem = "invalid hex digits: " + pair;
                return std::nullopt;
            }
            out += static_cast<char>(b);
        }
        return out;
    }
    default:
        problem = "unsupported type";
        return std::nullopt;
    }
}

// The switches and free arguments after the key. Their defaults cover a bare `add KEY`.
struct Switches {
    std::optional<std::string> value; // /v NAME, or "" for /ve
    bool allValues = false; // /va
    bool recurse = false; // /s
    bool force = false; // /f, /y
    std::string type = "REG_SZ";
    std::string data;
    std::vector<std::string> positional;
};

// Reads args from index `from` onward. Switch names ignore case, and an unknown switch or a
// missing switch value sets `problem`.
std::optional<Switches> parseSwitches(const std::vector<std::string>& args, size_t from, std::string& problem)
{
    Switches s;
    for (size_t i = from; i < args.size(); ++i) {
        std::string a = args[i];
        const std::string lower = text::lowerAscii(a);
        // Returns the argument after a switch and moves i past it, so that value is never read as
        // a switch itself.
        auto next = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                problem = a + " needs a value";
                return std::nullopt;
            }
            return args[++i];
        };
        if (lower == "/v") {
            auto n = next();
            if (!n)
                return std::nullopt;
            s.value = *n;
        } else if (lower == "/ve") {
            s.value = "";
        } else if (lower == "/va") {
            s.allValues = true;
        } else if (lower == "/s") {
            s.recurse = true;
        } else if (lower == "/f" || lower == "/y") {
            s.force = true;
        } else if (lower == "/t") {
            auto n = next();
            if (!n)
                return std::nullopt;
            s.type = *n;
        } else if (lower == "/d") {
            auto n = next();
            if (!n)
                return std::nullopt;
            s.data = *n;
        } else if (!a.empty() && a[0] == '/' && a.size() <= 3) {
            problem = "unknown switch " + a;
            return std::nullopt;
        } else {
            s.positional.push_back(a);
        }
    }
    return s;
}

// Prints a key block and returns 0, or returns 1 when the key's values or subkeys cannot be read.
int queryKey(
    reg::RegistryStore& store, const KeyName& key, bool recurse, std::ostream& out, std::ostream& err)
{
    auto values = store.values(key.hive, key.path);
    auto subKeys = store.subKeys(key.hive, key.path);
    if (!values || !subKeys) {
        err << "varnreg: cannot find the key " << fullName(key) << "\n";
        return 1;
    }
    out << "\n" << fullName(key) << "\n";
    for (const auto& v : *values)
        printValue(out, v);
    // Without /s each subkey is only listed by its full name. With /s each subkey prints its own
    // full block in turn.
    for (const auto& sub : *subKeys) {
        KeyName child {key.hive, key.path.empty() ? sub : key.path + "\\" + sub};
        if (recurse)
            queryKey(store, child, true, out, err);
        else
            out << "\n" << fullName(child);
    }
    if (!recurse)
        out << "\n";
    return 0;
}

// Wraps text in quotes for a .reg file, putting a backslash before each quote and backslash.
std::string regQuote(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Deletes a key with everything below it, deepest keys first. The root of a hive stays.
Result<void> deleteTree(reg::RegistryStore& store, const KeyName& key)
{
    // A path that splits into no parts is the hive's root, which is refused.
    if (reg::splitKeyPath(key.path).empty())
        return makeError("the root of a hive cannot be deleted", reg::AccessDenied, "registry");
    auto subKeys = store.subKeys(key.hive, key.path);
    if (!subKeys)
        return subKeys.error();
    // Children are removed first, so each key is empty when it is deleted. The first failure stops
    // the walk.
    for (const auto& sub : *subKeys)
        if (auto r = deleteTree(store, KeyName {key.hive, key.path + "\\" + sub}); !r)
            return r;
    return store.deleteKey(key.hive, key.path);
}

// Appends the key's section and then, recursively, those of its subkeys. Keys whose values or
// subkeys cannot be read add only what could be read.
void exportKey(reg::RegistryStore& store, const KeyName& key, std::string& out)
{
    out += "\r\n[" + fullName(key) + "]\r\n";
    if (auto values = store.values(key.hive, key.path)) {
        for (const auto& v : *values) {
            out += v.name.empty() ? std::string("@") : regQuote(v.name);
            out += '=';
            char buf[32];
            // Only a string whose sole zero is its last byte is written quoted. The empty check
            // matters: for empty data, find returns npos, and size() - 1 wraps to npos as well.
            if (v.type == reg::REG_SZ && v.data.find('\0') == v.data.size() - 1 && !v.data.empty()) {
                out += regQuote(stripZero(v.data));
            } else if (v.type == reg::REG_DWORD && v.data.size() == 4) {
                std::snprintf(buf, sizeof buf, "dword:%08x", dword(v.data, false));
                out += buf;
            } else {
                // Any other data is written as hex, tagged with its type number unless it is
                // binary. A multi-string, for example, becomes hex(7):.
                out += v.type == reg::REG_BINARY ? std::string("hex:")
                                                 : "hex(" + std::to_string(v.type) + "):";
                out += text::lowerAscii(hexBytes(v.data, ","));
            }
            out += "\r\n";
        }
    }
    if (auto subKeys = store.subKeys(key.hive, key.path))
        for (const auto& sub : *subKeys)
            exportKey(store, KeyName {key.hive, key.path.empty() ? sub : key.path + "\\" + sub}, out);
}

// One verb's work on a parsed command line; returns the exit status.
struct Command {
    // References into runVarnreg's locals. A Command exists only for the single verb call.
    reg::RegistryStore& store;
    const KeyName& key;
    Switches& switches;
    std::ostream& out;
    std::ostream& err;
};

int failed(std::ostream& err, const std::string& description)
{
    err << "varnreg: " << description << "\n";
    return 1;
}

// Without /v or /ve this lists the whole key. Otherwise it prints the one value in the same block
// layout.
int runQuery(Command& c)
{
    if (!c.switches.value)
        return queryKey(c.store, c.key, c.switches.recurse, c.out, c.err);
    const std::string& name = *c.switches.value;
    auto v = c.store.queryValue(c.key.hive, c.key.path, name);
    if (!v)
        return failed(c.err,
            "cannot find the value " + (name.empty() ? std::string("(Default)") : name) + " in "
                + fullName(c.key));
    c.out << "\n" << fullName(c.key) << "\n";
    printValue(c.out, *v);
    c.out << "\n";
    return 0;
}

int runAdd(Command& c)
{
    const Switches& sw = c.switches;
    // The key is created first, so `add KEY` with no value switch and no /d only makes the key and
    // returns 0.
    if (auto r = c.store.createKey(c.key.hive, c.key.path); !r)
        return failed(c.err, r.error().description);
    if (!sw.value && sw.data.empty())
        return 0;
    auto type = typeFromName(sw.type);
    if (!type) {
        c.err << "varnreg: unknown type " << sw.type << "\n";
        return 2;
    }
    std::string problem;
    auto data = encode(*type, sw.data, problem);
    if (!data)
        return failed(c.err, problem);
    // /d without /v or /ve sets the default value, which has the empty name.
    std::string name = sw.value.value_or("");
    // An existing value is kept unless /f is given. The lookup ignores case, as the tests show.
    if (!sw.force && c.store.queryValue(c.key.hive, c.key.path, name))
        return failed(c.err,
            "the value " + (name.empty() ? std::string("(Default)") : name) + " exists; use /f to overwrite");
    if (auto r = c.store.setValue(c.key.hive, c.key.path, reg::Value {name, *type, *data}); !r)
        return failed(c.err, r.error().description);
    return 0;
}

int runDelete(Command& c)
{
    const Switches& sw = c.switches;
    // Stays as constructed unless a step below assigns a failure to it.
    Result<void> r;
    if (sw.allValues) {
        auto values = c.store.values(c.key.hive, c.key.path);
        if (!values)
            r = values.error();
        else
            for (const auto& v : *values)
                if (auto d = c.store.deleteValue(c.key.hive, c.key.path, v.name); !d)
                    r = d;
    } else if (sw.value) {
        r = c.store.deleteValue(c.key.hive, c.key.path, *sw.value);
    } else {
        r = deleteTree(c.store, c.key);
    }
    return r ? 0 : failed(c.err, r.error().description);
}

int runExport(Command& c)
{
    // Export needs exactly one free argument, the file to write.
    if (c.switches.positional.size() != 1) {
        c.err << kUsage;
        return 2;
    }
    if (!c.store.keyExists(c.key.hive, c.key.path))
        return failed(c.err, "cannot find the key " + fullName(c.key));
    std::string text = "Windows Registry Editor Version 5.00\r\n";
    exportKey(c.store, c.key, text);
    // The whole text is built before writeFileAtomic is called.
    if (auto w = writeFileAtomic(c.switches.positional[0], text); !w)
        return failed(c.err, w.error().description);
    return 0;
}

struct Verb {
    std::string_view name;
    int (*run)(Command&);
};

// Matched against the lowercased verb, so "QUERY" also runs runQuery.
constexpr Verb kVerbs[] = {
    {"query", runQuery},
    {"add", runAdd},
    {"delete", runDelete},
    {"export", runExport},
};

} // namespace

std::string_view varnregUsage()
{
    return kUsage;
}

int runVarnreg(
    const std::vector<std::string>& args, reg::RegistryStore& store, std::ostream& out, std::ostream& err)
{
    // Help is recognised only when it is the sole argument.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "/?")) {
        out << kUsage;
        return 0;
    }
    if (args.size() < 2) {
        err << kUsage;
        return 2;
    }
    const std::string verb = text::lowerAscii(args[0]);
    // The key is parsed before the verb is looked up, so a bad key is reported even when the verb
    // is unknown too.
    auto key = parseKey(args[1]);
    if (!key) {
        err << "varnreg: invalid key name " << args[1] << "\n" << kUsage;
        return 2;
    }
    std::string problem;
    auto sw = parseSwitches(args, 2, problem);
    if (!sw) {
        err << "varnreg: " << problem << "\n" << kUsage;
        return 2;
    }
    for (const Verb& v : kVerbs) {
        if (v.name == verb) {
            Command command {store, *key, *sw, out, err};
            return v.run(command);
        }
    }
    err << "varnreg: unknown operation " << args[0] << "\n" << kUsage;
    return 2;
}

} // namespace vh
