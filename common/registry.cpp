// The registry facade and its key accessor over the registry store.
#include "common/registry.h"
#include "platform/core/text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vh {

namespace {

// The running program's short name without its last extension: "tool.bin" gives "tool", while
// ".rc" stays as it is because a leading dot is kept. It names the source of every cRegistry
// error.
std::string programName()
{
    std::string name = program_invocation_short_name ? program_invocation_short_name : "";
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// %NAME% references replaced by the environment; unknown names stay as written.
std::string expandEnvironment(const std::string& text)
{
    // For example, "%X%HOME%" with X unset gives "%X" followed by the value of HOME. "%X%" alone
    // and "%%" come out unchanged.
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t start = text.find('%', i);
        if (start == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        // An unmatched '%' and everything after it are copied as they are.
        size_t end = text.find('%', start + 1);
        if (end == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        out.append(text, i, start - i);
        std::string name = text.substr(start + 1, end - start - 1);
        // The name is looked up exactly as written first, then in ASCII upper case.
        const char* v = name.empty() ? nullptr : std::getenv(name.c_str());
        if (!v && !name.empty()) {
            v = std::getenv(vh::text::upperAscii(name).c_str());
        }
        if (v) {
            out += v;
            i = end + 1;
        } else {
            out.append(text, start, end - start);
            i = end; // the closing "%" may open the next reference
        }
    }
    return out;
}

// A "%" with another "%" at least two characters further on.
bool holdsReference(const std::string& text)
{
    // "%a%" counts, but "%%x" and "%a" do not. setValue and ExchangeAppData use this to store a
    // text as REG_EXPAND_SZ instead of REG_SZ.
    size_t first = text.find('%');
    return first != std::string::npos && text.find('%', first + 2) != std::string::npos;
}

std::optional<reg::Hive> hiveOf(std::int32_t classKey)
{
    return reg::hiveFromNumber(static_cast<std::uint32_t>(classKey));
}

// Byte 0 is the least significant: 0x01020304 gives the bytes 04 03 02 01.
std::string littleEndian(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Reads at most 4 bytes. Shorter data leaves the high bytes at 0, and any bytes beyond the fourth
// are ignored.
std::uint32_t readLittleEndian(const std::string& s)
{
    std::uint32_t v = 0;
    for (size_t i = 0; i < 4 && i < s.size(); ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])) << (8 * i);
    return v;
}

// Text is parsed with base 0, so "0x10" is 16 and "010" is 8. Trailing characters or an
// out-of-range number give nullopt. The result is cut to 32 bits, so "-1" becomes 0xFFFFFFFF.
std::optional<std::uint32_t> asInteger(const RegVariant& v)
{
    if (auto i = std::get_if<std::int32_t>(&v))
        return static_cast<std::uint32_t>(*i);
    if (auto s = std::get_if<std::string>(&v)) {
        errno = 0;
        char* end = nullptr;
        long long n = std::strtoll(s->c_str(), &end, 0);
        // The empty check is needed because strtoll reads "" as 0 with end already at the
        // terminator.
        if (s->empty() || *end != '\0' || errno != 0)
            return std::nullopt;
        return static_cast<std::uint32_t>(n);
    }
    return std::nullopt;
}

} // namespace

// Bytes become lowercase hex, two digits each: {0xAB, 0x01} gives "ab01". Any other alternative
// gives an empty string.
std::string variantToText(const RegVariant& v)
{
    if (auto s = std::get_if<std::string>(&v))
        return *s;
    if (auto i = std::get_if<std::int32_t>(&v))
        return std::to_string(*i);
    if (auto b = std::get_if<std::vector<std::uint8_t>>(&v)) {
        static const char* hex = "0123456789abcdef";
        std::string out;
        for (auto byte : *b) {
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 15]);
        }
        return out;
    }
    return {};
}

// ---- cRegistry ----

cRegistry::cRegistry(reg::RegistryStore& store)
    : m_store(&store)
{ }

Error cRegistry::fail(long number, std::string description) const
{
    return Error {number, programName() + ".cRegistry", std::move(description)};
}

std::string cRegistry::classKeyText() const
{
    return std::to_string(classKey);
}

bool cRegistry::KeyExists() const
{
    // An unknown hive number gives false rather than an error.
    auto hive = hiveOf(classKey);
    return hive && m_store->keyExists(*hive, SectionKey);
}

Result<bool> cRegistry::CreateKey()
{
    auto hive = hiveOf(classKey);
    if (!hive || !m_store->createKey(*hive, SectionKey))
        return fail(kRegistryError, "Failed to create registry Key: '" + SectionKey);
    return true;
}

Result<bool> cRegistry::DeleteKey()
{
    auto hive = hiveOf(classKey);
    if (!hive || !m_store->deleteKey(*hive, SectionKey))
        return fail(kRegistryError,
            "Failed to delete registry Key: '" + classKeyText() + "',Section: '" + SectionKey);
    return true;
}

Result<bool> cRegistry::DeleteValue()
{
    auto hive = hiveOf(classKey);
    if (!hive || !m_store->keyExists(*hive, SectionKey))
        return fail(kRegistryError,
            "Failed to open key '" + classKeyText() + "',Section: '" + SectionKey + "' for delete access");
    if (!m_store->deleteValue(*hive, SectionKey, ValueKey))
        return fail(kRegistryError,
            "Failed to delete registry Key: '" + classKeyText() + "',Section: '" + SectionKey + "',Key: '"
                + ValueKey);
    return true;
}

// Default is returned both for an unknown hive and for a missing value; valueType is updated only
// when a value is found.
Result<RegVariant> cRegistry::value()
{
    auto hive = hiveOf(classKey);
    if (!hive)
        return Default;
    auto found = m_store->queryValue(*hive, SectionKey, ValueKey);
    if (!found)
        return Default;
    valueType = static_cast<std::int32_t>(found->type);
    const std::string& data = found->data;
    switch (found->type) {
    case reg::REG_SZ:
    case reg::REG_MULTI_SZ:
        // The last byte is dropped as the terminator, so a REG_MULTI_SZ keeps its inner NULs.
        return RegVariant(data.empty() ? std::string() : data.substr(0, data.size() - 1));
    case reg::REG_EXPAND_SZ:
        return RegVariant(expandEnvironment(data.empty() ? std::string() : data.substr(0, data.size() - 1)));
    case reg::REG_DWORD:
        return RegVariant(static_cast<std::int32_t>(readLittleEndian(data)));
    case reg::REG_DWORD_BIG_ENDIAN: {
        std::string reversed(data.rbegin(), data.rend());
        return RegVariant(static_cast<std::int32_t>(readLittleEndian(reversed)));
    }
    default:
        return RegVariant(std::vector<std::uint8_t>(data.begin(), data.end()));
    }
}

// The stored type follows the accessor's valueType, not the variant's alternative. The key is
// created before the value is written, and m_lastValue changes only after the store accepts the
// value.
Result<void> cRegistry::setValue(const RegVariant& v)
{
    auto writeFailure = [&](long number) {
        return fail(number,
            "Failed to set registry value Key: '" + classKeyText() + "',Section: '" + SectionKey + "',Key: '"
                + ValueKey + "' to value: '" + variantToText(v) + "'");
    };
    auto hive = hiveOf(classKey);
    if (!hive || !m_store->createKey(*hive, SectionKey))
        return writeFailure(kRegistryError);

    reg::Value stored;
    stored.name = ValueKey;
    switch (valueType) {
    case reg::REG_SZ:
    case reg::REG_EXPAND_SZ: {
        std::string text = variantToText(v);
        // A REG_SZ request for text such as "%PATH%" is stored as REG_EXPAND_SZ, and a
        // REG_EXPAND_SZ request for plain text is stored as REG_SZ.
        stored.type = holdsReference(text) ? reg::REG_EXPAND_SZ : reg::REG_SZ;
        // The length is counted in bytes: a UTF-8 text keeps every byte.
        stored.data = text + '\0';
        break;
    }
    case reg::REG_BINARY:
        stored.type = reg::REG_BINARY;
        if (auto b = std::get_if<std::vector<std::uint8_t>>(&v))
            stored.data.assign(b->begin(), b->end());
        else
            stored.data = variantToText(v);
        break;
    case reg::REG_DWORD:
    case reg::REG_DWORD_BIG_ENDIAN: {
        auto n = asInteger(v);
        if (!n)
            return writeFailure(kRegistryWriteError);
        stored.type = static_cast<std::uint32_t>(valueType);
        stored.data = littleEndian(*n);
        // Big-endian values are the little-endian bytes reversed: 1 is stored as 00 00 00 01.
        if (valueType == reg::REG_DWORD_BIG_ENDIAN)
            stored.data = std::string(stored.data.rbegin(), stored.data.rend());
        break;
    }
    default:
        return writeFailure(kRegistryWriteError);
    }
    if (!m_store->setValue(*hive, SectionKey, stored))
        return writeFailure(kRegistryWriteError);
    m_lastValue = v;
    return {};
}

// ---- Registry ----

Registry::Registry()
    : m_store(&reg::defaultStore())
{ }
Registry::Registry(reg::RegistryStore& store)
    : m_store(&store)
{ }
Registry::~Registry() = default;

// One accessor is made on first use and shared by every call. accessor(...) overwrites its class
// key, section and type each time, while ValueKey keeps the name from the last call that gave one.
cRegistry& Registry::accessor()
{
    if (!m_accessor)
        m_accessor = std::make_unique<cRegistry>(*m_store);
    return *m_accessor;
}

cRegistry& Registry::accessor(std::int32_t classKey, const std::string& section, std::int32_t valueType)
{
    cRegistry& a = accessor();
    a.classKey = classKey;
    a.SectionKey = section;
    a.valueType = valueType;
    return a;
}

void Registry::SetKey(std::int32_t classKey, const std::string& section, std::int32_t valueType,
    const std::string& valueName, const std::string& value)
{
    // The error is reset here, so after the call it describes only this call.
    m_lastError = {};
    if (section.empty())
        return;
    cRegistry& a = accessor(classKey, section, valueType);
    // A name or a value writes that value, and an empty name sets ValueKey to empty. When both are
    // empty, only the key is created.
    if (!valueName.empty() || !value.empty()) {
        a.ValueKey = valueName;
        if (auto r = a.setValue(RegVariant(value)); !r)
            note(r.error());
    } else if (auto r = a.CreateKey(); !r) {
        note(r.error());
    }
}

std::string Registry::GetKey(
    std::int32_t classKey, const std::string& section, std::int32_t valueType, const std::string& valueName)
{
    m_lastError = {};
    cRegistry& a = accessor(classKey, section, valueType);
    // An empty valueName reads the value named by the previous call.
    if (!valueName.empty())
        a.ValueKey = valueName;
    // A missing value is not an error here: value() gives Default, which is then turned into text.
    auto r = a.value();
    if (!r) {
        note(r.error());
        return {};
    }
    return variantToText(*r);
}

void Registry::RemoveKey(
    std::int32_t classKey, const std::string& section, std::int32_t valueType, const std::string& valueName)
{
    m_lastError = {};
    cRegistry& a = accessor(classKey, section, valueType);
    // A name deletes only that value; an empty name deletes the whole key.
    if (!valueName.empty()) {
        a.ValueKey = valueName;
        if (auto r = a.DeleteValue(); !r)
            note(r.error());
    } else if (auto r = a.DeleteKey(); !r) {
        note(r.error());
    }
}

bool Registry::Exist(
    std::int32_t classKey, const std::string& section, std::int32_t valueType, const std::string& valueName)
{
    m_lastError = {};
    cRegistry& a = accessor(classKey, section, valueType);
    if (!valueName.empty())
        a.ValueKey = valueName;
    // Only the key's existence is checked; the value name changes nothing but ValueKey.
    return a.KeyExists();
}

// SetAppData, GetAppData and ExchangeAppData take their hive, base section and type from these
// fields.
void Registry::SetAppParam(std::int32_t classKey, const std::string& section, std::int32_t valueType)
{
    m_appHive = classKey;
    m_appSection = section;
    m_appType = valueType;
}

std::string Registry::appPath(const std::string& section) const
{
    // With the base "Software\\Varnholt\\DLLs\\Ferrox" and the section "Sub", this gives
    // "Software\\Varnholt\\DLLs\\Ferrox\\Sub".
    return section.empty() ? m_appSection : m_appSection + "\\" + section;
}

void Registry::SetAppData(const std::string& valueName, const std::string& value, const std::string& section)
{
    SetKey(m_appHive, appPath(section), m_appType, valueName, value);
}

std::string Registry::GetAppData(const std::string& valueName, const std::string& section)
{
    return GetKey(m_appHive, appPath(section), m_appType, valueName);
}

// The read and the write happen in one readAndReplace call, so `change` is given the value as it
// is in the store at that moment. previous is empty when the value is missing, is not a string
// type, or has no data. It is not expanded, and the new text is always stored as a string whatever
// m_appType is.
std::string Registry::ExchangeAppData(const std::string& valueName,
    const std::function<std::string(const std::string&)>& change, const std::string& section)
{
    m_lastError = {};
    auto hive = hiveOf(m_appHive);
    // An unknown hive or an empty path returns an empty string without touching the store.
    if (!hive || appPath(section).empty())
        return {};
    std::string previous;
    auto r = m_store->readAndReplace(
        *hive, appPath(section), valueName, [&](const std::optional<reg::Value>& current) {
            if (current && (current->type == reg::REG_SZ || current->type == reg::REG_EXPAND_SZ)
                && !current->data.empty())
                previous = current->data.substr(0, current->data.size() - 1);
            std::string next = change(previous);
            return reg::Value {
                valueName, holdsReference(next) ? reg::REG_EXPAND_SZ : reg::REG_SZ, next + '\0'};
        });
    // On a store failure the error is recorded and an empty string is returned, even if `change`
    // has already run.
    if (!r) {
        note(r.error());
        return {};
    }
    return previous;
}

} // namespace vh
