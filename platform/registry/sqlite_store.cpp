// The registry store on SQLite: one database per hive, WAL mode, one transaction per operation
// and a busy time-out, so Belltap, Ferrox and Dropwell can use it at the same time.
#include "platform/registry/registry_store.h"

#include "platform/core/files.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vh::reg {
namespace {

// Passed to sqlite3_busy_timeout, so a statement that meets another connection's lock keeps
// retrying for up to 30 seconds before it returns SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 30000;

// Builds a StoreFailure error from the connection's most recent SQLite message. When there is no
// handle at all, a fixed text stands in for that message.
Error dbError(sqlite3* db, const std::string& what)
{
    return makeError("registry " + what + ": " + (db ? sqlite3_errmsg(db) : "cannot open database"),
        StoreFailure, "registry");
}

// Produces a NotFound error; callers put "key " or "value " in front of the name, so the two kinds
// of miss can be told apart by their text.
Error notFound(const std::string& what)
{
    return makeError(what + " not found", NotFound, "registry");
}

// A prepared statement that finalizes itself.
class Statement {
public:
    // A length of -1 makes SQLite read the SQL up to its NUL terminator. A failed prepare leaves
    // m_stmt null and keeps the failing code in m_rc for prepared().
    Statement(sqlite3* db, const char* sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    // sqlite3_finalize accepts a null statement as a no-op, so a failed prepare still destructs
    // cleanly.
    ~Statement() { sqlite3_finalize(m_stmt); }
    // Copying is deleted because two copies would finalize the same handle twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool prepared() const { return m_rc == SQLITE_OK; }
    // Each bind returns *this so that calls chain; parameter indexes start at 1, as SQLite's do.
    Statement& bind(int i, sqlite3_int64 v)
    {
        sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
    Statement& bind(int i, const std::string& s)
    {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the temporary strings bound by
        // callers may die before step(). The explicit length keeps any embedded NUL bytes.
        sqlite3_bind_text(m_stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bindBlob(int i, const std::string& s)
    {
        // Binds as a BLOB rather than TEXT, so value data keeps NULs and bytes that are not valid
        // UTF-8.
        sqlite3_bind_blob(m_stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // Returns SQLITE_ROW for each result row and SQLITE_DONE at the end. Callers treat any other
    // code as a failure.
    int step() { return sqlite3_step(m_stmt); }
    sqlite3_int64 integer(int col) { return sqlite3_column_int64(m_stmt, col); }
    // Reads the column through sqlite3_column_blob with its byte count, so TEXT and BLOB columns
    // both come back byte for byte, embedded NULs included. A NULL or zero-length column gives an
    // empty string.
    std::string text(int col)
    {
        auto p = reinterpret_cast<const char*>(sqlite3_column_blob(m_stmt, col));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(m_stmt, col))) : std::string();
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_ERROR;
};

// Keeps one connection per hive, opened on first use and cached in m_dbs. Every public operation
// runs its body through read() or write(), which serialise on m_mutex and wrap the body in one
// SQLite transaction.
class SqliteStore final : public RegistryStore {
public:
    // Touches nothing on disk; the folder and the database files are made by open() the first time
    // a hive is used.
    SqliteStore(std::string folder, bool readOnly)
        : m_folder(std::move(folder))
        , m_readOnly(readOnly)
    { }
    // Closes every connection that open() or openReadOnly() cached.
    ~SqliteStore() override
    {
        for (auto& [h, db] : m_dbs)
            sqlite3_close_v2(db);
    }

    // makeKey creates only the missing components, so creating a key that already exists succeeds
    // and changes nothing.
    Result<void> createKey(Hive hive, const std::string& path) override
    {
        return write(hive, "create key", [&](sqlite3* db) -> Result<void> {
            auto id = makeKey(db, path);
            if (!id)
                return id.error();
            return {};
        });
    }

    // A database error counts the same as a missing key here: r && *r is false for both.
    bool keyExists(Hive hive, const std::string& path) override
    {
        auto r = read<bool>(hive, "open key", [&](sqlite3* db) -> Result<bool> {
            auto id = findKey(db, path);
            if (!id)
                return id.error();
            return *id >= 0;
        });
        return r && *r;
    }

    // Deletion is refused for the root and for any key with sub-keys, so only leaf keys are
    // removed. The key's values go first, then its row, inside the same write transaction.
    Result<void> deleteKey(Hive hive, const std::string& path) override
    {
        return write(hive, "delete key", [&](sqlite3* db) -> Result<void> {
            if (splitKeyPath(path).empty())
                return makeError("cannot delete the root of a hive", AccessDenied, "registry");
            auto id = findKey(db, path);
            if (!id)
                return id.error();
            if (*id < 0)
                return notFound("key " + path);
            // LIMIT 1 is enough because only the existence of one child matters.
            Statement children(db, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
            if (children.bind(1, *id).step() == SQLITE_ROW)
                return makeError("key " + path + " has sub-keys", AccessDenied, "registry");
            Statement dv(db, "DELETE FROM vals WHERE key = ?");
            Statement dk(db, "DELETE FROM keys WHERE id = ?");
            // If deleting the values fails, the key row is not touched, and the error result makes
            // transaction() roll back.
            if (dv.bind(1, *id).step() != SQLITE_DONE || dk.bind(1, *id).step() != SQLITE_DONE)
                return dbError(db, "delete key");
            return {};
        });
    }

    // A missing key and a missing value both give NotFound, told apart only by their message.
    Result<Value> queryValue(Hive hive, const std::string& path, const std::string& name) override
    {
        return read<Value>(hive, "query value", [&](sqlite3* db) -> Result<Value> {
            auto id = findKey(db, path);
            if (!id)
                return id.error();
            if (*id < 0)
                return notFound("key " + path);
            auto v = fetchValue(db, *id, name);
            if (!v)
                return notFound("value " + name);
            return *v;
        });
    }

    // Unlike readAndReplace, this needs the key to exist already. A value whose name matches an
    // existing one regardless of case overwrites it (see storeValue).
    Result<void> setValue(Hive hive, const std::string& path, const Value& value) override
    {
        return write(hive, "set value", [&](sqlite3* db) -> Result<void> {
            auto id = findKey(db, path);
            if (!id)
                return id.error();
            if (*id < 0)
                return notFound("key " + path);
            return storeValue(db, *id, value);
        });
    }

    // Matches the name through its folded form, so "V" deletes a value stored as "v".
    Result<void> deleteValue(Hive hive, const std::string& path, const std::string& name) override
    {
        return write(hive, "delete value", [&](sqlite3* db) -> Result<void> {
            auto id = findKey(db, path);
            if (!id)
                return id.error();
            if (*id < 0)
                return notFound("key " + path);
            Statement st(db, "DELETE FROM vals WHERE key = ? AND folded = ?");
            if (st.bind(1, *id).bind(2, foldName(name)).step() != SQLITE_DONE)
                return dbError(db, "delete value");
            // sqlite3_changes counts the rows removed by the DELETE just run; zero means no value
            // had that folded name.
            if (sqlite3_changes(db) == 0)
                return notFound("value " + name);
            return {};
        });
    }

    // The read, the caller's change and the store all happen inside one BEGIN IMMEDIATE
    // transaction, so no other process can write between them. Missing key components are created
    // on the way, and the result is handed back only after COMMIT succeeds.
    Result<Value> readAndReplace(Hive hive, const std::string& path, const std::string& name,
        const std::function<Value(const std::optional<Value>&)>& change) override
    {
        Value written;
        auto r = write(hive, "replace value", [&](sqlite3* db) -> Result<void> {
            auto id = makeKey(db, path);
            if (!id)
                return id.error();
            auto current = fetchValue(db, *id, name);
            written = change(current);
            // An existing value keeps its stored spelling. Otherwise the change's own name is
            // used, falling back to the requested name when that is empty. For example, with
            // "File" stored and "FILE" returned, the name stays "File". With nothing stored and
            // the change naming "Other", the result is written under "Other".
            written.name = current ? current->name : (written.name.empty() ? name : written.name);
            return storeValue(db, *id, written);
        });
        if (!r)
            return r.error();
        return written;
    }

    // Rows come back ordered by id. A new rowid is one above the largest present, so this is the
    // order the keys were created in, each with its first spelling.
    Result<std::vector<std::string>> subKeys(Hive hive, const std::string& path) override
    {
        return read<std::vector<std::string>>(
            hive, "enumerate keys", [&](sqlite3* db) -> Result<std::vector<std::string>> {
                auto id = findKey(db, path);
                if (!id)
                    return id.error();
                if (*id < 0)
                    return notFound("key " + path);
                std::vector<std::string> out;
                Statement st(db, "SELECT name FROM keys WHERE parent = ? ORDER BY id");
                st.bind(1, *id);
                while (st.step() == SQLITE_ROW)
                    out.push_back(st.text(0));
                return out;
            });
    }

    // Ordered by seq. The upsert in storeValue updates a row in place, so an overwritten value
    // keeps its place in the list.
    Result<std::vector<Value>> values(Hive hive, const std::string& path) override
    {
        return read<std::vector<Value>>(
            hive, "enumerate values", [&](sqlite3* db) -> Result<std::vector<Value>> {
                auto id = findKey(db, path);
                if (!id)
                    return id.error();
                if (*id < 0)
                    return notFound("key " + path);
                std::vector<Value> out;
                Statement st(db, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY seq");
                st.bind(1, *id);
                while (st.step() == SQLITE_ROW)
                    out.push_back(Value {st.text(0), static_cast<std::uint32_t>(st.integer(1)), st.text(2)});
                return out;
            });
    }

private:
    // Key id of `path`, -1 when it is missing; the root of a hive is 0.
    static Result<sqlite3_int64> findKey(sqlite3* db, const std::string& path)
    {
        // The walk starts at 0, the hive root, which has no row of its own. "A\\B" goes from 0 to
        // A's id to B's id, and the first missing component returns -1 at once. UNIQUE(parent,
        // folded) allows at most one match per step.
        sqlite3_int64 id = 0;
        for (const auto& part : splitKeyPath(path)) {
            Statement q(db, "SELECT id FROM keys WHERE parent = ? AND folded = ?");
            q.bind(1, id).bind(2, foldName(part));
            int rc = q.step();
            if (rc == SQLITE_DONE)
                return sqlite3_int64(-1);
            if (rc != SQLITE_ROW)
                return dbError(db, "open key");
            id = q.integer(0);
        }
        return id;
    }

    // Follows the same walk as findKey, but inserts each missing component under its parent.
    // Rowids start at 1, so a created key never takes the root's 0.
    static Result<sqlite3_int64> makeKey(sqlite3* db, const std::string& path)
    {
        sqlite3_int64 id = 0;
        for (const auto& part : splitKeyPath(path)) {
            Statement q(db, "SELECT id FROM keys WHERE parent = ? AND folded = ?");
            q.bind(1, id).bind(2, foldName(part));
            int rc = q.step();
            if (rc == SQLITE_ROW) {
                id = q.integer(0);
                continue;
            }
            if (rc != SQLITE_DONE)
                return dbError(db, "create key");
            Statement ins(db, "INSERT INTO keys(parent, name, folded) VALUES(?, ?, ?)");
            // The name is stored as given, while lookups compare the folded form, so the first
            // spelling is the one that is kept.
            if (ins.bind(1, id).bind(2, part).bind(3, foldName(part)).step() != SQLITE_DONE)
                return dbError(db, "create key");
            // The new row's id becomes the parent for the next component.
            id = sqlite3_last_insert_rowid(db);
        }
        return id;
    }

    // A database error and an absent value both yield nullopt.
    static std::optional<Value> fetchValue(sqlite3* db, sqlite3_int64 key, const std::string& name)
    {
        Statement st(db, "SELECT name, type, data FROM vals WHERE key = ? AND folded = ?");
        st.bind(1, key).bind(2, foldName(name));
        if (st.step() != SQLITE_ROW)
            return std::nullopt;
        return Value {st.text(0), static_cast<std::uint32_t>(st.integer(1)), st.text(2)};
    }

    // Upserts on (key, folded). On a conflict only the type and data change, so the stored name
    // spelling and seq stay as they were. Setting "FILE" over "File" therefore keeps "File".
    static Result<void> storeValue(sqlite3* db, sqlite3_int64 key, const Value& v)
    {
        Statement st(db,
            "INSERT INTO vals(key, name, folded, type, data) VALUES(?, ?, ?, ?, ?) "
            "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
        st.bind(1, key).bind(2, v.name).bind(3, foldName(v.name)).bind(4, static_cast<sqlite3_int64>(v.type));
        st.bindBlob(5, v.data);
        if (st.step() != SQLITE_DONE)
            return dbError(db, "set value");
        return {};
    }

    Result<sqlite3*> open(Hive hive)
    {
        // A cached connection is reused, so the directory work and setup below run once per hive
        // and store object.
        if (auto it = m_dbs.find(hive); it != m_dbs.end())
            return it->second;
        if (m_readOnly)
            return openReadOnly(hive);
        // mkdir -p: the default folder is nested below the user's config folder.
        for (size_t pos = 1; (pos = m_folder.find('/', pos)) != std::string::npos; ++pos)
            ::mkdir(m_folder.substr(0, pos).c_str(), 0700);
        ::mkdir(m_folder.c_str(), 0700);
        std::string file = m_folder + "/" + hiveName(hive) + ".db";
        // Create the file ourselves so that it (and SQLite's -wal and -shm beside it) is 0600.
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return makeError("registry " + file + ": " + errnoText(errno), StoreFailure, "registry");
        ::close(fd);
        sqlite3* db = nullptr;
        // FULLMUTEX puts the connection in serialised mode.
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr)
            != SQLITE_OK) {
            // The error text is read before sqlite3_close_v2 because a failed open can still
            // return a handle that carries the message and must be closed.
            Error e = dbError(db, "open " + file);
            sqlite3_close_v2(db);
            return e;
        }
        // The busy time-out is set before the setup statements so that they wait on other
        // processes too.
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        // WAL lets readers work alongside one writer. The UNIQUE constraints make names unique per
        // parent regardless of case, and UNIQUE(key, folded) is also the conflict target of
        // storeValue's upsert.
        const char* setup[] = {
            "PRAGMA journal_mode=WAL",
            "PRAGMA synchronous=NORMAL",
            "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, "
            "name TEXT NOT NULL, folded TEXT NOT NULL, UNIQUE(parent, folded))",
            "CREATE TABLE IF NOT EXISTS vals(seq INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT "
            "NULL, "
            "folded TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, folded))",
        };
        for (const char* sql : setup) {
            int rc = SQLITE_BUSY;
            // rc starts at SQLITE_BUSY so the loop runs at least once. Each statement gets up to
            // 200 tries, with a 50 ms pause after each SQLITE_BUSY on top of the busy time-out;
            // SQLITE_LOCKED is retried without a pause.
            for (int attempt = 0; attempt < 200 && (rc == SQLITE_BUSY || rc == SQLITE_LOCKED); ++attempt) {
                rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
                if (rc == SQLITE_BUSY)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (rc != SQLITE_OK) {
                Error e = dbError(db, "prepare " + file);
                sqlite3_close_v2(db);
                return e;
            }
        }
        // The connection is cached only after setup has fully succeeded, so a failed open is tried
        // afresh on the next call.
        m_dbs[hive] = db;
        return db;
    }

    // A hive that only root writes and every user reads: no locks, no journal, nothing created.
    // Its writer leaves every change in the main file (it closes its connection, which folds the
    // write-ahead log back), so "immutable" readers see all of it.
    Result<sqlite3*> openReadOnly(Hive hive)
    {
        std::string file = m_folder + "/" + hiveName(hive) + ".db";
        // A missing or unreadable file becomes NotFound. keyExists then reports false and the
        // other reads report NotFound.
        if (::access(file.c_str(), R_OK) != 0)
            return makeError("registry " + file + ": " + errnoText(errno), NotFound, "registry");
        std::string uri = "file:";
        for (unsigned char c : file) {
            // Every byte outside this set is percent-encoded, so a '?', '#' or '%' in the folder
            // cannot be read as URI syntax. A space, for example, becomes "%20".
            if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
                uri += static_cast<char>(c);
            } else {
                char hex[4];
                // Four bytes hold '%', two hex digits and the terminator.
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                uri += hex;
            }
        }
        // Under immutable=1 SQLite assumes the file never changes, so it takes no locks. Without
        // SQLITE_OPEN_CREATE, nothing is created.
        uri += "?immutable=1";
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(
                uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr)
            != SQLITE_OK) {
            Error e = dbError(db, "open " + file);
            sqlite3_close_v2(db);
            return e;
        }
        m_dbs[hive] = db;
        return db;
    }

    // One mutex covers every hive, because m_dbs and the cached connections are shared by all
    // threads of this process. The hive is opened inside the lock, and begin is either a deferred
    // BEGIN or BEGIN IMMEDIATE.
    template<class T, class F> Result<T> transaction(Hive hive, const char* what, const char* begin, F&& body)
    {
        std::lock_guard lock(m_mutex);
        auto db = open(hive);
        if (!db)
            return db.error();
        if (sqlite3_exec(*db, begin, nullptr, nullptr, nullptr) != SQLITE_OK)
            return dbError(*db, what);
        // A body that throws (a caller's change function) must not leave the write lock held:
        // every other process would wait on it until this one ends.
        std::optional<Result<T>> outcome;
        // Exactly one of the three branches fills outcome. An exception becomes a StoreFailure and
        // follows the same rollback path as a returned error.
        try {
            outcome.emplace(body(*db));
        } catch (const std::exception& e) {
            outcome.emplace(
                makeError(std::string("registry ") + what + ": " + e.what(), StoreFailure, "registry"));
        } catch (...) {
            outcome.emplace(
                makeError(std::string("registry ") + what + ": interrupted", StoreFailure, "registry"));
        }
        Result<T>& r = *outcome;
        // An error result rolls back, so a body may fail after partial writes and still leave the
        // database as it was.
        if (!r) {
            sqlite3_exec(*db, "ROLLBACK", nullptr, nullptr, nullptr);
            return r;
        }
        // A COMMIT can fail, for example while still busy. Rolling back then keeps the cached
        // connection from being left inside an open transaction.
        if (sqlite3_exec(*db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            Error e = dbError(*db, what);
            sqlite3_exec(*db, "ROLLBACK", nullptr, nullptr, nullptr);
            return e;
        }
        return r;
    }

    // A plain BEGIN is deferred, so it takes no lock until the body's first read. Under WAL,
    // readers do not block the writer.
    template<class T, class F> Result<T> read(Hive hive, const char* what, F&& body)
    {
        return transaction<T>(hive, what, "BEGIN", std::forward<F>(body));
    }

    // BEGIN IMMEDIATE takes the write lock before the body runs, waiting up to the busy time-out.
    // A body that reads and then writes can therefore not be overtaken by another writer.
    template<class F> Result<void> write(Hive hive, const char* what, F&& body)
    {
        return transaction<void>(hive, what, "BEGIN IMMEDIATE", std::forward<F>(body));
    }

    std::string m_folder;
    bool m_readOnly = false;
    // Owns the open connections, keyed by hive; the destructor closes them.
    std::map<Hive, sqlite3*> m_dbs;
    // Guards m_dbs and serialises all use of the connections within this process.
    std::mutex m_mutex;
};

} // namespace

// Nothing is opened here; each hive's file is created on its first operation.
std::unique_ptr<RegistryStore> openSqliteStore(const std::string& folder)
{
    return std::make_unique<SqliteStore>(folder, false);
}

// Opens hives immutable, so writes through this store fail. A missing hive file shows up only when
// that hive is first used.
std::unique_ptr<RegistryStore> openSqliteStoreReadOnly(const std::string& folder)
{
    return std::make_unique<SqliteStore>(folder, true);
}

} // namespace vh::reg
