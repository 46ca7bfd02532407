// varnreg: the registry command line over the user's registry store.
#include "tools/varnreg/varnreg.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return vh::runVarnreg(args, vh::reg::defaultStore(), std::cout, std::cerr);
}
