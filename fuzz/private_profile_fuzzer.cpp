// Private-profile lookup and assignment on arbitrary INI bytes: no crash, and an assigned value
// reads back.
#include "utility/shell/private_profile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)vh::inkrest::profileLookup(text, "Parameters", "Size");
    std::string out = vh::inkrest::profileAssign(text, "Parameters", "Size", "a4");
    auto back = vh::inkrest::profileLookup(out, "Parameters", "Size");
    if (!back || *back != "a4")
        std::abort();
    return 0;
}
