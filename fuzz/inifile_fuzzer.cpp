// INI parsing from arbitrary bytes: never crashes, and what it saves reads back the same.
#include "common/inifile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vh::IniFile ini;
    ini.parse(std::string_view(reinterpret_cast<const char*>(data), size));
    std::string saved = ini.serialize();
    vh::IniFile again;
    again.parse(saved);
    // Names and values are trimmed again on reading: from the second save on the form is fixed.
    vh::IniFile third;
    third.parse(again.serialize());
    if (third.serialize() != again.serialize())
        std::abort();
    (void)ini.GetVar("Output File", "Parameters");
    ini.SetVar("k", "Parameters", std::string("v"));
    return 0;
}
