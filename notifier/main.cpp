// belltap: the whole argument text after the program name is the command line.
#include "notifier/belltap.h"

#include "common/registry.h"

#include <string>

int main(int argc, char** argv)
{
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
