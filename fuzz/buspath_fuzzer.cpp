// Paths on the bus from arbitrary bytes: the bus form is always UTF-8 and reads back as the same
// bytes; reading any bus string never crashes, and text for people is always UTF-8.
#include "server/wire/bus_path.h"

#include "platform/core/text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string bus = vh::ferrox::encodeBusPath(bytes);
    if (!vh::text::isValidUtf8(bus) || vh::ferrox::decodeBusPath(bus) != bytes)
        std::abort();
    (void)vh::ferrox::decodeBusPath(bytes);
    if (!vh::text::isValidUtf8(vh::ferrox::displayText(bytes)))
        std::abort();
    return 0;
}
