// Belltap's one job: write "TRUE" into HKEY_CURRENT_USER "Software\Varnholt\DLLs\Ferrox" "EndConvert".
#include "notifier/belltap.h"

#include "common/prinzo_install.h"
#include "common/registry.h"

namespace vh {

// The match is exact and case-sensitive, with no trimming, so "-endconvert", "-EndConvert " and
// "-EndConvert x" all give Nothing.
BelltapAction belltapAction(std::string_view commandLine)
{
    return commandLine == "-EndConvert" ? BelltapAction::RaiseFlag : BelltapAction::Nothing;
}

void runBelltap(std::string_view commandLine, Registry& registry)
{
    if (belltapAction(commandLine) != BelltapAction::RaiseFlag)
        return;
    // The hive and key are set before the value is written, which is the order in which the two
    // calls pair here.
    registry.SetAppParam(HKEY_CURRENT_USER, std::string(prinzo::kFerroxKey));
    registry.SetAppData(std::string(prinzo::kEndConvert), "TRUE");
}

} // namespace vh
