// inkrest: the PRINZO printer's settings and tools, one property sheet of fourteen pages.
#include "platform/core/program_info.h"
#include "utility/sheet/editor_app.h"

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
    if (auto asked = vh::infoRequest(argc, argv); asked != vh::InfoRequest::None)
        return vh::answerInfo(asked, "inkrest", kHelp);
    return vh::inkrest::inkrestMain(argc, argv);
}
