// The character set judge on arbitrary bytes: the first byte says whether they are the start of a
// longer file. Checks that valid UTF-8 always stays UTF-8 and that a legacy code page is only
// ever taken for bytes that are not UTF-8 and have some in the upper half.
#include "office/text_encoding.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace vh::office;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    bool cut = data[0] & 1;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    Charset charset = textCharset(bytes, cut);
    if (charset.name.empty())
        std::abort();
    bool utf8 = isUtf8Text(bytes);
    if (utf8 && charset.name != "UTF8")
        std::abort();
    bool upper = std::any_of(
        bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    bool plain = charset.name == "UTF8" || charset.name == "UNICODE" || charset.name == "MS_1252";
    if (!plain && (utf8 || !upper))
        std::abort();
    if (!(textCharset(bytes, cut) == charset))
        std::abort();
    return 0;
}
