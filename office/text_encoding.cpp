// UTF-8 detection for plain text files.
#include "office/text_encoding.h"

#include <fstream>

namespace vh::office {

namespace {

// Whether `bytes` decode as UTF-8. With `cut`, the bytes are the start of a longer file, so a
// sequence that the cut divides at the end still counts.
bool isUtf8(std::string_view bytes, bool cut)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0)
            return false;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= bytes.size())
                return cut;
            if ((static_cast<unsigned char>(bytes[i + k]) >> 6) != 2)
                return false;
        }
        i += extra + 1;
    }
    return true;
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
