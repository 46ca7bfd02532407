// The registry store: hives of keys and typed values, shared safely by several processes.
// Key and value names compare without regard to case and keep the spelling first written.
// Key paths are parts separated by "\" below a hive's root ("Software\Varnholt\DLLs\Ferrox").
#pragma once

#include "platform/core/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vh::reg {

enum class Hive : std::uint32_t {
    ClassesRoot = 0x80000000u,
    CurrentUser = 0x80000001u,
    LocalMachine = 0x80000002u,
};
std::optional<Hive> hiveFromNumber(std::uint32_t number);
// "HKEY_CURRENT_USER", or "HKCU" with Short::Yes.
enum class Short { No, Yes };
std::string hiveName(Hive hive, Short abbreviated = Short::No);
// Accepts the long and short names, any case.
std::optional<Hive> hiveFromName(std::string_view name);

enum ValueType : std::uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_DWORD_BIG_ENDIAN = 5,
    REG_MULTI_SZ = 7,
};

struct Value {
    std::string name; // as first written
    std::uint32_t type = REG_SZ;
    std::string data; // raw bytes, as stored (a string keeps its terminating zero byte)
};

// Error numbers of the store, as the platform's registry reports them.
enum StoreError : long {
    NotFound = 2, // ERROR_FILE_NOT_FOUND: missing key or value
    AccessDenied = 5, // ERROR_ACCESS_DENIED: e.g. deleting a key that has sub-keys
    InvalidParameter = 87,
    StoreFailure = 1009, // ERROR_BADDB: the database could not be used
};

class RegistryStore {
public:
    virtual ~RegistryStore() = default;

    // Creates the key and every missing parent; succeeds when it exists already.
    virtual Result<void> createKey(Hive hive, const std::string& path) = 0;
    virtual bool keyExists(Hive hive, const std::string& path) = 0;
    // Fails with NotFound for a missing key and AccessDenied for a key with sub-keys. The root
    // of a hive cannot be deleted.
    virtual Result<void> deleteKey(Hive hive, const std::string& path) = 0;

    // NotFound when the key or the value is missing.
    virtual Result<Value> queryValue(Hive hive, const std::string& path, const std::string& name) = 0;
    // The key must exist (NotFound otherwise). Replaces data and type, keeps the name's spelling.
    virtual Result<void> setValue(Hive hive, const std::string& path, const Value& value) = 0;
    virtual Result<void> deleteValue(Hive hive, const std::string& path, const std::string& name) = 0;

    // Atomically reads a value (nullopt when missing) and writes what `change` returns, creating
    // the key as needed; no other writer runs in between. Returns the value written. When
    // `change` throws, nothing is written and the result is a StoreFailure error.
    virtual Result<Value> readAndReplace(Hive hive, const std::string& path, const std::string& name,
        const std::function<Value(const std::optional<Value>&)>& change)
        = 0;

    // Names of the direct sub-keys and the values of a key, in the order first created.
    virtual Result<std::vector<std::string>> subKeys(Hive hive, const std::string& path) = 0;
    virtual Result<std::vector<Value>> values(Hive hive, const std::string& path) = 0;
};

// The store of this user: SQLite files in $VARNHOLT_REGISTRY_DIR, or else in
// $XDG_CONFIG_HOME/varnholt/registry (~/.config/varnholt/registry). One database per hive,
// created with mode 0600. Over the machine hive when there is one (machineRegistryFolder). Opened once per
// process; never fails to return a store (operations report a store that cannot be opened).
RegistryStore& defaultStore();
std::string defaultRegistryFolder();

// A store in `folder` (tests, side-by-side installs).
std::unique_ptr<RegistryStore> openSqliteStore(const std::string& folder);
// The store in `folder` for reading only, without locks: the machine hive of a system-wide
// installation, which root writes and every user reads. Writes fail; missing hives are empty.
std::unique_ptr<RegistryStore> openSqliteStoreReadOnly(const std::string& folder);

// A system-wide installation keeps the machine values every user must see (the install folder
// default, the notifier's path) in a machine folder, /etc/varnholt/registry, or
// $VARNHOLT_MACHINE_REGISTRY_DIR. The user's store sees its HKEY_LOCAL_MACHINE beneath the
// user's own: a value or key the user's store lacks is read from there; every write goes to the
// user's store. Without VARNHOLT_MACHINE_REGISTRY_DIR, a store named by VARNHOLT_REGISTRY_DIR
// stands alone, so that side-by-side installs and tests see nothing of the machine.
std::string machineRegistryFolder();
// `user` over the machine's HKEY_LOCAL_MACHINE in `machine` (the other hives are the user's alone).
std::unique_ptr<RegistryStore> makeLayeredStore(
    std::unique_ptr<RegistryStore> user, std::unique_ptr<RegistryStore> machine);
// An in-memory twin for unit tests.
std::unique_ptr<RegistryStore> makeMemoryStore();

// Lower-cases a name for comparison (Unicode rules where it is valid UTF-8, ASCII otherwise).
std::string foldName(std::string_view name);

// A string value's text: its data without the terminating zero bytes; "" for a failed query.
std::string valueText(const Result<Value>& value);
// Splits "A\B\C" into its parts, skipping empty ones.
std::vector<std::string> splitKeyPath(std::string_view path);

} // namespace vh::reg
