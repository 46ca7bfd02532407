// The character file reader on arbitrary bytes, for web addresses and for a chosen text.
#include "utility/pipeline/links.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vh::inkrest;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)parseCharacterFile(bytes, {.text = {}, .url = {}, .geometry = LinkGeometry::Standard});
    (void)parseCharacterFile(bytes, {.text = "a", .url = "http://x", .geometry = LinkGeometry::Windows9x});
    (void)parseCharacterFile(bytes, {.text = " ", .url = "u", .geometry = LinkGeometry::Standard});
    return 0;
}
