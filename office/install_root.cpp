// Registration of the office service's folder as Office's installation folder.
#include "office/install_root.h"

#include "platform/core/files.h"
#include "platform/registry/registry_store.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace vh::office {

namespace {

// Appends one '/' unless the folder already ends in one, so "/a" and "/a/" both give "/a/"; an
// empty folder becomes "/".
std::string withSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// stat follows symbolic links, so a link to a folder counts as a folder; any stat failure counts
// as not one.
bool isFolder(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// EEXIST counts as success, so the call can be repeated over paths already there; any other
// failure becomes an error carrying the path, the errno text and the errno.
Result<void> makeFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        return makeError(path + ": " + errnoText(errno), errno, "varnholt-office");
    return {};
}

// The text of a string value, without its terminating zero; "" for anything else.
std::string textOf(const Result<reg::Value>& value)
{
    if (!value || (value->type != reg::REG_SZ && value->type != reg::REG_EXPAND_SZ))
        return {};
    std::string text = value->data;
    // String data is stored with its terminating zero (registerInstallRoot writes own + '\0'), so
    // the text is cut at the first zero; data without one is kept whole.
    if (auto zero = text.find('\0'); zero != std::string::npos)
        text.resize(zero);
    return text;
}

} // namespace

std::string defaultOfficeFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME is used. A relative or empty one falls back to HOME, and an
    // unset or empty HOME falls back to /tmp; e.g. HOME=/home/a gives
    // /home/a/.local/share/varnholt-office/.
    if (data && *data == '/')
        return withSlash(data) + "varnholt-office/";
    const char* home = std::getenv("HOME");
    return withSlash(home && *home ? home : "/tmp") + ".local/share/varnholt-office/";
}

Result<std::string> registerInstallRoot(reg::RegistryStore& store, const std::string& folder)
{
    // A relative folder is refused with EINVAL before the registry is read.
    if (folder.empty() || folder.front() != '/')
        return makeError("the Office folder must be an absolute path: " + folder, EINVAL, "varnholt-office");
    const std::string own = withSlash(folder);
    const std::string key(kInstallRootKey);
    const std::string registered
        = textOf(store.queryValue(reg::Hive::LocalMachine, key, std::string(kInstallRootValue)));
    // An existing registered folder is returned as it stands, without making its startup
    // sub-folder. An empty Path, or one that no longer names a folder, is overwritten below.
    if (!registered.empty() && isFolder(registered))
        return registered;
    // Its parents as far as the data folder may be missing on a fresh account.
    for (std::size_t end = own.find('/', 1); end != std::string::npos; end = own.find('/', end + 1))
        if (auto made = makeFolder(own.substr(0, end)); !made)
            return made.error();
    // own ends in '/', so the loop above made own itself as its last prefix; e.g. "/h/x/" gives
    // "/h" and then "/h/x". The startup sub-folder comes only after its parents exist.
    if (auto made = makeFolder(own + "startup"); !made)
        return made.error();
    if (auto created = store.createKey(reg::Hive::LocalMachine, key); !created)
        return created.error();
    // The key is written only after both folders exist. The value is a REG_SZ with its terminating
    // zero, the form textOf reads back.
    if (auto set = store.setValue(reg::Hive::LocalMachine, key,
            reg::Value {std::string(kInstallRootValue), reg::REG_SZ, own + '\0'});
        !set)
        return set.error();
    return own;
}

} // namespace vh::office
