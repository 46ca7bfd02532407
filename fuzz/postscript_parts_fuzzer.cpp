// Joining PostScript parts from arbitrary bytes: the input is split into two or three parts at the
// byte 0x01. It must end without a crash, and a joined document must be one whole document.
#include "prinzo/postscript_parts.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    for (int i = 0; i < 2; ++i) {
        size_t at = input.find('\x01');
        if (at == std::string_view::npos)
            break;
        parts.emplace_back(input.substr(0, at));
        input.remove_prefix(at + 1);
    }
    parts.emplace_back(input);
    auto joined = vh::prinzo::joinPostScriptParts(parts);
    if (!joined)
        return 0;
    if (parts.size() == 1) {
        if (*joined != parts.front())
            std::abort();
        return 0;
    }
    const std::string_view out = *joined;
    if (out.substr(0, 15) != "%!PS-Adobe-3.0\n" || out.size() < 16
        || out.substr(out.size() - 16) != "%%Trailer\n%%EOF\n")
        std::abort();
    return 0;
}
