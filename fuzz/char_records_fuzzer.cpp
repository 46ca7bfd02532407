// Character records from arbitrary word-box text: no crash, and every record line has a kind
// and its numbers.
#include "prinzo/char_records.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto records = vh::prinzo::charRecordsFromBoxes(text);
    if (!records)
        return 0;
    std::string_view out = *records;
    while (!out.empty()) {
        size_t end = out.find('\n');
        if (end == std::string_view::npos || end < 5 || out[1] != ' ')
            std::abort();
        if (out[0] != 'S' && out[0] != 'F' && out[0] != 'P')
            std::abort();
        out.remove_prefix(end + 1);
    }
    return 0;
}
