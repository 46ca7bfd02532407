// inkrest: the PRINZO printer's settings and tools, one property sheet of fourteen pages.
#include "utility/sheet/editor_app.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kHelp
    = "usage: inkrest [stationery]\n"
      "Opens the PRINZO printer's settings and its tools for the last document printed.\n"
      "\n"
      "  stationery   lays the stationery under the last document printed, without a window\n"
      "  -h, --help   show this help and end\n"
      "  --version    show the version and end\n";

} // namespace

int main(int argc, char** argv)
{
    // Answered before anything starts: no splash, no sheet.
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return std::fputs(kHelp, stdout) < 0;
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0)
        return std::printf("inkrest %s\n", VH_VERSION) < 0;
    return vh::inkrest::inkrestMain(argc, argv);
}
