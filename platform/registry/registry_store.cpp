// Names, hives and key paths shared by every registry store.
#include "platform/registry/registry_store.h"

#include "platform/core/text.h"

#include <QString>
#include <cstdlib>
#include <unistd.h>

namespace vh::reg {

std::optional<Hive> hiveFromNumber(std::uint32_t number)
{
    // The accepted numbers are exactly the Hive enumerators; any other number gives nullopt.
    switch (number) {
    case 0x80000000u:
        return Hive::ClassesRoot;
    case 0x80000001u:
        return Hive::CurrentUser;
    case 0x80000002u:
        return Hive::LocalMachine;
    default:
        return std::nullopt;
    }
}

std::string hiveName(Hive hive, Short abbreviated)
{
    bool s = abbreviated == Short::Yes;
    switch (hive) {
    case Hive::ClassesRoot:
        return s ? "HKCR" : "HKEY_CLASSES_ROOT";
    case Hive::CurrentUser:
        return s ? "HKCU" : "HKEY_CURRENT_USER";
    case Hive::LocalMachine:
        return s ? "HKLM" : "HKEY_LOCAL_MACHINE";
    }
    // Reached only by a Hive cast from some other number, which gets "".
    return {};
}

std::optional<Hive> hiveFromName(std::string_view name)
{
    // Upper-casing first lets "hkcu" and "Hkey_Current_User" match the fixed names.
    const std::string upper = text::upperAscii(name);
    for (Hive h : {Hive::ClassesRoot, Hive::CurrentUser, Hive::LocalMachine}) {
        if (upper == hiveName(h) || upper == hiveName(h, Short::Yes))
            return h;
    }
    return std::nullopt;
}

std::string valueText(const Result<Value>& value)
{
    if (!value)
        return {};
    std::string text = value->data;
    // Every trailing zero byte goes, e.g. "abc\0\0" gives "abc".
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

std::string foldName(std::string_view name)
{
    bool ascii = true;
    for (unsigned char c : name)
        ascii = ascii && c < 0x80;
    // Pure ASCII and invalid UTF-8 are lowered by ASCII rules only. Valid non-ASCII text goes
    // through QString's Unicode lower-casing, e.g. "ÄB" becomes "äb".
    if (ascii || !text::isValidUtf8(name))
        return text::lowerAscii(name);
    QByteArray folded
        = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower().toUtf8();
    return std::string(folded.constData(), static_cast<size_t>(folded.size()));
}

std::vector<std::string> splitKeyPath(std::string_view path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // Looping while start <= size also takes the text after the last backslash. For example,
    // "A\\B\" has 5 characters: "A" comes from 0 to 1, the empty part at 2 is skipped, "B" comes
    // from 3 to 4, and the empty tail at 5 ends the loop.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string defaultRegistryFolder()
{
    // Precedence: VARNHOLT_REGISTRY_DIR, then $XDG_CONFIG_HOME, then $HOME/.config, then /tmp,
    // with unset and empty variables alike skipped.
    if (const char* dir = std::getenv("VARNHOLT_REGISTRY_DIR"); dir && *dir)
        return dir;
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        config = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        config = std::string(home) + "/.config";
    else
        config = "/tmp";
    return config + "/varnholt/registry";
}

std::string machineRegistryFolder()
{
    if (const char* dir = std::getenv("VARNHOLT_MACHINE_REGISTRY_DIR"); dir && *dir)
        return dir;
    // An explicit user folder without a machine folder returns "", which turns off the machine
    // layer.
    if (const char* dir = std::getenv("VARNHOLT_REGISTRY_DIR"); dir && *dir)
        return {};
    return "/etc/varnholt/registry";
}

RegistryStore& defaultStore()
{
    // A function-local static, so the store is opened once, on first use, and its initialization
    // is thread-safe.
    static std::unique_ptr<RegistryStore> store = [] {
        std::string own = defaultRegistryFolder();
        auto user = openSqliteStore(own);
        std::string machine = machineRegistryFolder();
        // The user's store stands alone when there is no machine folder, when the machine folder
        // is the user's own, or when its HKEY_LOCAL_MACHINE.db cannot be read.
        if (machine.empty() || machine == own
            || ::access((machine + "/" + hiveName(Hive::LocalMachine) + ".db").c_str(), R_OK) != 0)
            return user;
        return makeLayeredStore(std::move(user), openSqliteStoreReadOnly(machine));
    }();
    return *store;
}

} // namespace vh::reg
