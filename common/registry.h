// The registry facade (Registry) and the key accessor it drives (cRegistry), as every program
// of the system uses them. cRegistry reports failures as errors; Registry swallows every one of
// them and returns "", false or nothing.
#pragma once

#include "platform/core/result.h"
#include "platform/registry/registry_store.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace vh {

// Hives as the programs pass them: 32-bit integers (signed, as the accessor shows them).
inline constexpr std::int32_t HKEY_CLASSES_ROOT = static_cast<std::int32_t>(0x80000000u);
inline constexpr std::int32_t HKEY_CURRENT_USER = static_cast<std::int32_t>(0x80000001u);
inline constexpr std::int32_t HKEY_LOCAL_MACHINE = static_cast<std::int32_t>(0x80000002u);

// Error numbers raised by cRegistry.
inline constexpr long kRegistryError = 26001;
inline constexpr long kRegistryWriteError = static_cast<long>(0x800469A9u);

// A registry value as the accessor hands it over: Empty, text, a 32-bit integer or bytes.
using RegVariant = std::variant<std::monostate, std::string, std::int32_t, std::vector<std::uint8_t>>;

class cRegistry {
public:
    explicit cRegistry(reg::RegistryStore& store);

    std::int32_t classKey = HKEY_CURRENT_USER;
    std::string SectionKey;
    std::string ValueKey;
    RegVariant Default;
    std::int32_t valueType = reg::REG_SZ;

    bool KeyExists() const;
    Result<bool> CreateKey();
    Result<bool> DeleteKey();
    Result<bool> DeleteValue();
    // Reading: Default when the key or value is missing; REG_EXPAND_SZ comes back expanded.
    Result<RegVariant> value();
    // Writing text: REG_EXPAND_SZ when it holds "%" and another "%" two or more characters on.
    Result<void> setValue(const RegVariant& value);
    const RegVariant& lastValue() const { return m_lastValue; }

private:
    Error fail(long number, std::string description) const;
    std::string classKeyText() const;

    reg::RegistryStore* m_store;
    RegVariant m_lastValue;
};

class Registry {
public:
    Registry(); // on the user's default store
    explicit Registry(reg::RegistryStore& store);
    ~Registry();

    void SetKey(std::int32_t classKey, const std::string& section, std::int32_t valueType,
        const std::string& valueName, const std::string& value);
    std::string GetKey(std::int32_t classKey, const std::string& section, std::int32_t valueType,
        const std::string& valueName);
    void RemoveKey(std::int32_t classKey, const std::string& section, std::int32_t valueType,
        const std::string& valueName);
    bool Exist(std::int32_t classKey, const std::string& section, std::int32_t valueType,
        const std::string& valueName);
    void SetAppParam(std::int32_t classKey, const std::string& section, std::int32_t valueType = reg::REG_SZ);
    void SetAppData(const std::string& valueName, const std::string& value, const std::string& section = "");
    std::string GetAppData(const std::string& valueName, const std::string& section = "");

    // Atomic read-and-replace of one string value of the application key: `change` gets the
    // current text ("" when missing) and returns the new one; returns the text that was read,
    // or "" on any error. No other process writes the value in between.
    std::string ExchangeAppData(const std::string& valueName,
        const std::function<std::string(const std::string&)>& change, const std::string& section = "");

    // The last error the facade swallowed (for logs and tests); number 0 when the last call worked.
    const Error& lastError() const { return m_lastError; }

private:
    cRegistry& accessor();
    // The accessor on a key of a hive. Its value name is left as it was: a call that passes none
    // addresses the value named before.
    cRegistry& accessor(std::int32_t classKey, const std::string& section, std::int32_t valueType);
    std::string appPath(const std::string& section) const;
    void note(const Error& e) { m_lastError = e; }

    reg::RegistryStore* m_store;
    std::unique_ptr<cRegistry> m_accessor;
    std::int32_t m_appHive = HKEY_CURRENT_USER;
    std::int32_t m_appType = 1;
    std::string m_appSection;
    Error m_lastError;
};

// The variant as the facade hands it out: text as it is, integers in decimal, bytes as
// lower-case hex pairs, Empty as "".
std::string variantToText(const RegVariant& v);

} // namespace vh
