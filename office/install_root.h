// The office service's own folder and its registration as Office's installation folder, where
// programs that add to Word look for its start-up folder.
#pragma once

#include "platform/core/result.h"

#include <string>
#include <string_view>

namespace vh::reg {
class RegistryStore;
}

namespace vh::office {

// HKEY_LOCAL_MACHINE "Software\Microsoft\Office\10.0\Common\InstallRoot" "Path": a folder
// ending in "/" whose "startup/" sub-folder holds Word's start-up templates.
inline constexpr std::string_view kInstallRootKey = "Software\\Microsoft\\Office\\10.0\\Common\\InstallRoot";
inline constexpr std::string_view kInstallRootValue = "Path";

// $XDG_DATA_HOME/varnholt-office/, else ~/.local/share/varnholt-office/.
std::string defaultOfficeFolder();

// Makes `folder` and its "startup/" sub-folder and names it in the InstallRoot key. A Path that
// already names an existing folder is kept: it is another installation's, and the files put
// there must stay where that installation looks for them. Returns the folder the key names.
Result<std::string> registerInstallRoot(reg::RegistryStore& store, const std::string& folder);

} // namespace vh::office
