// A user's store over the machine hive of a system-wide installation.
#include "platform/registry/registry_store.h"

#include <set>

namespace vh::reg {
namespace {

// Reads of the LocalMachine hive fall through from the user's store to the machine's. Every
// create, write and delete goes only to the user's store, and other hives never consult the
// machine store.
class LayeredStore final : public RegistryStore {
public:
    LayeredStore(std::unique_ptr<RegistryStore> user, std::unique_ptr<RegistryStore> machine)
        : m_user(std::move(user))
        , m_machine(std::move(machine))
    { }

    Result<void> createKey(Hive hive, const std::string& path) override
    {
        return m_user->createKey(hive, path);
    }

    bool keyExists(Hive hive, const std::string& path) override
    {
        return m_user->keyExists(hive, path) || (below(hive) && m_machine->keyExists(hive, path));
    }

    // The machine's keys are not the user's to delete: only the user's own go.
    Result<void> deleteKey(Hive hive, const std::string& path) override
    {
        return m_user->deleteKey(hive, path);
    }

    Result<Value> queryValue(Hive hive, const std::string& path, const std::string& name) override
    {
        auto own = m_user->queryValue(hive, path, name);
        // The machine is consulted only when the user's own lookup in LocalMachine failed with
        // NotFound. Any other error, such as StoreFailure, is returned rather than hidden behind a
        // machine value.
        if (own || !below(hive) || own.error().number != NotFound)
            return own;
        auto machine = m_machine->queryValue(hive, path, name);
        // When the machine store fails too, the user's NotFound is what the caller sees.
        return machine ? machine : own;
    }

    Result<void> setValue(Hive hive, const std::string& path, const Value& value) override
    {
        // A key the machine has is there for the user too: writing below it makes the user's copy.
        if (below(hive) && !m_user->keyExists(hive, path) && m_machine->keyExists(hive, path))
            if (auto made = m_user->createKey(hive, path); !made)
                return made;
        return m_user->setValue(hive, path, value);
    }

    Result<void> deleteValue(Hive hive, const std::string& path, const std::string& name) override
    {
        return m_user->deleteValue(hive, path, name);
    }

    Result<Value> readAndReplace(Hive hive, const std::string& path, const std::string& name,
        const std::function<Value(const std::optional<Value>&)>& change) override
    {
        // The machine value is read first so that `change` can start from it when the user has
        // none. For example, a counter over a machine default of 3 becomes the user's 4. The
        // result is written only to the user's store.
        if (!below(hive))
            return m_user->readAndReplace(hive, path, name, change);
        std::optional<Value> machine;
        if (auto v = m_machine->queryValue(hive, path, name))
            machine = *v;
        return m_user->readAndReplace(
            hive, path, name, [&](const std::optional<Value>& own) { return change(own ? own : machine); });
    }

    Result<std::vector<std::string>> subKeys(Hive hive, const std::string& path) override
    {
        auto own = m_user->subKeys(hive, path);
        if (!below(hive))
            return own;
        auto machine = m_machine->subKeys(hive, path);
        if (!machine)
            return own;
        // A machine listing does not cover a user-side error other than NotFound; that error is
        // returned.
        if (!own && own.error().number != NotFound)
            return own;
        // The user's names come first with their own spelling, and a machine name is added only
        // when no name matches it case-insensitively. For example, user {"Printers"} and machine
        // {"printers","Fonts"} give {"Printers","Fonts"}.
        std::vector<std::string> names = own ? *own : std::vector<std::string>();
        std::set<std::string> seen;
        for (const auto& n : names)
            seen.insert(foldName(n));
        for (const auto& n : *machine)
            if (seen.insert(foldName(n)).second)
                names.push_back(n);
        return names;
    }

    Result<std::vector<Value>> values(Hive hive, const std::string& path) override
    {
        auto own = m_user->values(hive, path);
        if (!below(hive))
            return own;
        auto machine = m_machine->values(hive, path);
        if (!machine)
            return own;
        if (!own && own.error().number != NotFound)
            return own;
        std::vector<Value> all = own ? *own : std::vector<Value>();
        std::set<std::string> seen;
        for (const auto& v : all)
            seen.insert(foldName(v.name));
        // As with sub-keys, a user value hides any machine value whose folded name is the same.
        for (const auto& v : *machine)
            if (seen.insert(foldName(v.name)).second)
                all.push_back(v);
        return all;
    }

private:
    static bool below(Hive hive) { return hive == Hive::LocalMachine; }

    std::unique_ptr<RegistryStore> m_user;
    std::unique_ptr<RegistryStore> m_machine;
};

} // namespace

std::unique_ptr<RegistryStore> makeLayeredStore(
    std::unique_ptr<RegistryStore> user, std::unique_ptr<RegistryStore> machine)
{
    return std::make_unique<LayeredStore>(std::move(user), std::move(machine));
}

} // namespace vh::reg
