// UTF-8 detection for plain text files.
#include "office/text_encoding.h"

#include "platform/core/text.h"

#include <fstream>

namespace vh::office {

namespace {

// Whether `bytes` decode as UTF-8. With `cut`, the bytes are the start of a longer file, so a
// sequence that the cut divides at the end still counts.
bool isUtf8(std::string_view bytes, bool cut)
{
    if (cut) {
        // The last lead byte among the final three: its sequence may run past the cut.
        for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
            unsigned char c = static_cast<unsigned char>(bytes[bytes.size() - back]);
            if ((c & 0xC0) == 0x80)
                continue;
            std::size_t length = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
            if (length > back)
                bytes.remove_suffix(back);
            break;
        }
    }
    return text::isValidUtf8(bytes);
}

} // namespace

bool isUtf8Text(std::string_view bytes)
{
    return isUtf8(bytes, false);
}

bool isUtf8File(const std::string& path)
{
    constexpr std::size_t limit = 1 << 20;
    std::ifstream in(path, std::ios::binary);
    std::string bytes(limit + 1, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(std::size_t(in.gcount()));
    bool cut = bytes.size() > limit;
    if (cut)
        bytes.resize(limit);
    return isUtf8(bytes, cut);
}

} // namespace vh::office
