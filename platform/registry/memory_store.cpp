// The in-memory registry store: the unit-test twin of the SQLite store, same rules.
#include "platform/registry/registry_store.h"

#include <exception>
#include <map>

namespace vh::reg {
namespace {

// One node of a hive's tree. Children sit in a vector paired with their folded names, so lookups
// are linear and subKeys lists them in creation order. Each node owns its sub-tree.
struct Key {
    std::string name;
    std::vector<std::pair<std::string, std::unique_ptr<Key>>> children; // folded name, key
    std::vector<Value> values;

    Key* child(const std::string& folded)
    {
        for (auto& [f, k] : children)
            if (f == folded)
                return k.get();
        return nullptr;
    }
    // Each stored name is folded again on every lookup.
    Value* value(const std::string& folded)
    {
        for (auto& v : values)
            if (foldName(v.name) == folded)
                return &v;
        return nullptr;
    }
};

Error notFound(const std::string& what)
{
    return makeError(what + " not found", NotFound, "registry");
}

class MemoryStore final : public RegistryStore {
public:
    Result<void> createKey(Hive hive, const std::string& path) override
    {
        // Indexing m_roots creates an empty root the first time a hive is used, so every hive
        // exists implicitly. An empty path creates nothing and succeeds.
        Key* k = &m_roots[hive];
        for (const auto& part : splitKeyPath(path)) {
            Key* c = k->child(foldName(part));
            if (!c) {
                // A new key keeps the spelling first used; a later createKey with different case
                // finds the existing child through its folded name.
                k->children.emplace_back(foldName(part), std::make_unique<Key>());
                c = k->children.back().second.get();
                c->name = part;
            }
            k = c;
        }
        return {};
    }

    bool keyExists(Hive hive, const std::string& path) override { return find(hive, path) != nullptr; }

    Result<void> deleteKey(Hive hive, const std::string& path) override
    {
        auto parts = splitKeyPath(path);
        // splitKeyPath drops empty parts, so "" and "\" both name the root here.
        if (parts.empty())
            return makeError("cannot delete the root of a hive", AccessDenied, "registry");
        Key* parent = &m_roots[hive];
        // The walk stops early once a missing part leaves parent null, and then the key counts as
        // not found.
        for (size_t i = 0; i + 1 < parts.size() && parent; ++i)
            parent = parent->child(foldName(parts[i]));
        Key* k = parent ? parent->child(foldName(parts.back())) : nullptr;
        if (!k)
            return notFound("key " + path);
        if (!k->children.empty())
            return makeError("key " + path + " has sub-keys", AccessDenied, "registry");
        // Erasing the unique_ptr frees the key and its values.
        std::erase_if(parent->children, [&](const auto& e) { return e.second.get() == k; });
        return {};
    }

    Result<Value> queryValue(Hive hive, const std::string& path, const std::string& name) override
    {
        Key* k = find(hive, path);
        if (!k)
            return notFound("key " + path);
        Value* v = k->value(foldName(name));
        if (!v)
            return notFound("value " + name);
        return *v;
    }

    Result<void> setValue(Hive hive, const std::string& path, const Value& value) override
    {
        Key* k = find(hive, path);
        if (!k)
            return notFound("key " + path);
        // An existing value keeps its stored name spelling; only its type and data are replaced.
        if (Value* v = k->value(foldName(value.name))) {
            v->type = value.type;
            v->data = value.data;
        } else {
            k->values.push_back(value);
        }
        return {};
    }

    Result<void> deleteValue(Hive hive, const std::string& path, const std::string& name) override
    {
        Key* k = find(hive, path);
        if (!k)
            return notFound("key " + path);
        auto folded = foldName(name);
        if (!k->value(folded))
            return notFound("value " + name);
        std::erase_if(k->values, [&](const Value& v) { return foldName(v.name) == folded; });
        return {};
    }

    Result<Value> readAndReplace(Hive hive, const std::string& path, const std::string& name,
        const std::function<Value(const std::optional<Value>&)>& change) override
    {
        // The key is created before `change` runs, so it stays even when `change` throws and no
        // value is written.
        if (auto r = createKey(hive, path); !r)
            return r.error();
        auto current = queryValue(hive, path, name);
        Value next;
        try {
            // Any exception from `change` becomes a StoreFailure before setValue, so the value
            // stays as it was.
            next = change(current ? std::optional<Value>(*current) : std::nullopt);
        } catch (const std::exception& e) {
            return makeError(std::string("registry replace value: ") + e.what(), StoreFailure, "registry");
        } catch (...) {
            return makeError("registry replace value: interrupted", StoreFailure, "registry");
        }
        // An existing value keeps its spelling. For a new one, the name `change` returns is used,
        // or the requested name if it returned none.
        if (current)
            next.name = current->name;
        else if (next.name.empty())
            next.name = name;
        if (auto r = setValue(hive, path, next); !r)
            return r.error();
        return next;
    }

    Result<std::vector<std::string>> subKeys(Hive hive, const std::string& path) override
    {
        Key* k = find(hive, path);
        if (!k)
            return notFound("key " + path);
        std::vector<std::string> out;
        for (auto& [f, c] : k->children)
            out.push_back(c->name);
        return out;
    }

    Result<std::vector<Value>> values(Hive hive, const std::string& path) override
    {
        Key* k = find(hive, path);
        if (!k)
            return notFound("key " + path);
        return k->values;
    }

private:
    Key* find(Hive hive, const std::string& path)
    {
        Key* k = &m_roots[hive];
        for (const auto& part : splitKeyPath(path)) {
            k = k->child(foldName(part));
            if (!k)
                return nullptr;
        }
        return k;
    }

    // One tree per hive, keyed by Hive and created on first use.
    std::map<Hive, Key> m_roots;
};

} // namespace

std::unique_ptr<RegistryStore> makeMemoryStore()
{
    return std::make_unique<MemoryStore>();
}

} // namespace vh::reg
