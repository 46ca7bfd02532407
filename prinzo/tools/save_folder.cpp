// The Save As dialog's proposed folder.
#include "prinzo/tools/save_folder.h"

#include <filesystem>
#include <system_error>

namespace vh::prinzo {

namespace fs = std::filesystem;

// Only the parent folders are tested, so a hidden file name alone does not count, and "." and ".."
// parts are not taken as hidden. Example: "/home/u/.local/share/prinzo/a.pdf" has ".local", so
// with "/home/u/Docs" remembered and existing the result is "/home/u/Docs/a.pdf".
std::string proposedSaveAs(
    const std::string& suggestion, const std::string& remembered, const std::string& documents)
{
    const fs::path path(suggestion);
    bool hidden = false;
    for (const fs::path& part : path.parent_path())
        if (const std::string name = part.string(); name.size() > 1 && name.front() == '.' && name != "..")
            hidden = true;
    if (!hidden)
        return suggestion;
    std::error_code ec;
    for (const std::string& folder : {remembered, documents})
        if (!folder.empty() && folder.front() == '/' && fs::is_directory(folder, ec))
            return (fs::path(folder) / path.filename()).string();
    return suggestion;
}

std::string rememberedSaveFolder(reg::RegistryStore& store)
{
    auto value = store.queryValue(reg::Hive::CurrentUser, kSaveAsKey, kSaveAsFolderValue);
    if (!value || value->type != reg::REG_SZ)
        return {};
    std::string folder = value->data;
    // rememberSaveFolder stores the folder with a trailing NUL, so one NUL is dropped to give back
    // the plain path.
    if (!folder.empty() && folder.back() == '\0')
        folder.pop_back();
    return folder;
}

void rememberSaveFolder(reg::RegistryStore& store, const std::string& chosenPath)
{
    const std::string folder = fs::path(chosenPath).parent_path().string();
    // A bare file name has no parent folder, so nothing is stored and the remembered folder stays
    // as it was.
    if (folder.empty())
        return;
    // Only a suggestion for the next dialog: not remembering it costs the user one click.
    (void)store.readAndReplace(
        reg::Hive::CurrentUser, kSaveAsKey, kSaveAsFolderValue, [&](const std::optional<reg::Value>&) {
            // The previous value is ignored and always replaced, NUL-terminated as
            // rememberedSaveFolder expects.
            return reg::Value {kSaveAsFolderValue, reg::REG_SZ, folder + '\0'};
        });
}

} // namespace vh::prinzo
