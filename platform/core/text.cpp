// Text helpers on bytes.
#include "platform/core/text.h"

namespace vh::text {

namespace {

// Returns -1 for anything that is not a hex digit, so callers test `>= 0` before using the value.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A char16_t is below 0x10000, so at most three bytes are needed. For example, 0xE9 gives 0xC0|3 =
// 0xC3, then 0x80|0x29 = 0xA9.
void appendUtf8(std::string& out, char16_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// Windows-1252 differs from Latin-1 only in 0x80..0x9F.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D,
    0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

std::string upperAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = upperAscii(c);
    return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// When `first` is found, a last non-blank byte exists too. The length runs from first to last
// inclusive: " ab " has first 1 and last 2, so substr(1, 2).
std::string_view trim(std::string_view s, std::string_view blanks)
{
    std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool isValidUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The lead byte's high bits give the sequence length: 110xxxxx is 2, 1110xxxx is 3,
        // 11110xxx is 4. A continuation byte or anything from 0xF8 up gives 0 and fails.
        std::size_t length = c < 0x80 ? 1
            : (c >> 5) == 0x6         ? 2
            : (c >> 4) == 0xE         ? 3
            : (c >> 3) == 0x1E        ? 4
                                      : 0;
        if (length == 0 || i + length > bytes.size())
            return false;
        // 0x7F >> length keeps only the lead byte's payload bits; for length 2 that is 0x1F, five
        // bits.
        char32_t code = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        // These are the smallest values each length may encode; anything below is overlong. For
        // example, C0 AF decodes to 0x2F, which is below 0x80, so it fails.
        static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

char16_t windows1252Char(unsigned char byte)
{
    // Only 0x80..0x9F go through the table; every other byte equals the code point of the same
    // value.
    return byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : char16_t(byte);
}

std::string utf8OrWindows1252(std::string_view bytes)
{
    // A single invalid sequence anywhere makes the whole input be read as the code page.
    if (isValidUtf8(bytes))
        return std::string(bytes);
    std::string out;
    // Each input byte becomes one to three output bytes, so the reserve is an estimate, not a
    // bound.
    out.reserve(bytes.size() * 2);
    for (char c : bytes)
        appendUtf8(out, windows1252Char(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::string> percentDecode(std::string_view in, std::string_view refused)
{
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // `i + 2 < in.size()` requires both digits to be present; otherwise the "%" falls through
        // and is copied as itself.
        if (in[i] == '%' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
            char decoded = static_cast<char>(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
            // The check looks at the decoded byte, and `refused` may contain NUL because it is
            // compared by length, not as a C string.
            if (refused.find(decoded) != std::string_view::npos)
                return std::nullopt;
            out += decoded;
            // Both digits are skipped and the decoded byte is never rescanned, so an escaped "%"
            // cannot start a second escape.
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

} // namespace vh::text
