// Private-profile lookup and assignment on arbitrary INI bytes: no crash, and an assigned value
// reads back.
#include "common/private_profile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)vh::profileLookup(text, "Parameters", "Size");
    std::string out = vh::profileAssign(text, "Parameters", "Size", "a4");
    auto back = vh::profileLookup(out, "Parameters", "Size");
    if (!back || *back != "a4")
        std::abort();
    return 0;
}
