// The printer installation's folder, read from the registry.
#include "common/prinzo_install.h"

#include "common/registry.h"

namespace vh::prinzo {

std::string InstallFolder(Registry& registry)
{
    std::string folder = registry.GetKey(
        HKEY_LOCAL_MACHINE, std::string(kInstallKey), reg::REG_SZ, std::string(kInstallValue));
    return folder.empty() ? std::string("/") : folder;
}

} // namespace vh::prinzo
