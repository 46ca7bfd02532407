// inkrest-cli: Inkrest's tools for the last document printed, from a terminal or a script.
#include "platform/core/program_info.h"
#include "utility/cli/inkrest_cli.h"

#include <iostream>

int main(int argc, char** argv)
{
    if (auto asked = vh::infoRequest(argc, argv); asked != vh::InfoRequest::None)
        return vh::answerInfo(asked, "inkrest-cli", vh::inkrest::inkrestCliUsage());
    vh::SystemLauncher launcher;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return vh::inkrest::runInkrestCli(
        arguments, {.out = std::cout, .err = std::cerr, .launcher = launcher, .installFolder = [] {
                        return vh::inkrest::GetInstallFolder();
                    }});
}
