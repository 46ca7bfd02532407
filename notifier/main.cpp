// belltap: the whole argument text after the program name is the command line.
#include "notifier/belltap.h"

#include "common/registry.h"
#include "platform/core/program_info.h"

#include <string>

int main(int argc, char** argv)
{
    // When infoRequest reports a request, the usage text is answered and the program returns
    // before any registry is opened.
    if (auto asked = vh::infoRequest(argc, argv); asked != vh::InfoRequest::None)
        return vh::answerInfo(asked, "belltap",
            "usage: belltap -EndConvert\n"
            "Tells the Ferrox conversion server that the PRINZO printer has made its PDF: the PRINZO\n"
            "spooler runs it after each job, and the command line -EndConvert raises the server's\n"
            "completion flag in the user's registry. Any other command line does nothing.\n");
    // Arguments are joined with single spaces, so {"-EndConvert", "x"} becomes "-EndConvert x" and
    // no longer matches. No arguments give the empty string, which also does nothing.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    vh::Registry registry;
    vh::runBelltap(commandLine, registry);
    return 0;
}
