// varnreg: the registry command line over the user's registry store.
#include "platform/core/program_info.h"
#include "tools/varnreg/varnreg.h"

#include <iostream>

int main(int argc, char** argv)
{
    // Answered before the store is opened, which would make the user's registry folder.
    if (auto asked = vh::infoRequest(argc, argv); asked != vh::InfoRequest::None)
        return vh::answerInfo(asked, "varnreg", vh::varnregUsage());
    std::vector<std::string> args(argv + 1, argv + argc);
    return vh::runVarnreg(args, vh::reg::defaultStore(), std::cout, std::cerr);
}
