// The folder the Save As dialog proposes. The spooler names a PDF in the printer's own output
// folder, which is hidden (under ~/.local/share); users keep documents elsewhere, so the dialog
// proposes the same name where the user last saved one, or in the desktop's documents folder.
#pragma once

#include "platform/registry/registry_store.h"

#include <string>

namespace vh::prinzo {

// Where the folder the user last chose is kept: HKEY_CURRENT_USER, this key, this value.
inline constexpr const char* kSaveAsKey = "Software\\Prinzo";
inline constexpr const char* kSaveAsFolderValue = "SaveAsFolder";

// `suggestion` as the dialog proposes it. A suggestion in a folder of which some part is hidden
// (starts with ".") gets its file name in `remembered` when that folder exists, else in
// `documents` when that exists, else stays as it is. Any other suggestion (a folder the user set
// on the Auto-Name page) stays as it is.
std::string proposedSaveAs(
    const std::string& suggestion, const std::string& remembered, const std::string& documents);

// The folder kept in the registry ("" when none), and keeping the folder of a chosen path there.
std::string rememberedSaveFolder(reg::RegistryStore& store);
void rememberSaveFolder(reg::RegistryStore& store, const std::string& chosenPath);

} // namespace vh::prinzo
