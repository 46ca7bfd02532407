// Paths and texts crossing the session bus.
#include "server/wire/bus_path.h"

#include "platform/core/text.h"

#include <cstdint>

namespace vh::ferrox {

namespace {

bool unreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~' || c == '/';
}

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

void appendUtf8(std::string& out, std::uint32_t code)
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

// Windows-1252 for 0x80 to 0x9F; the five unassigned bytes read as Latin-1 control characters.
constexpr std::uint16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D,
    0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

std::string encodeBusPath(std::string_view path)
{
    // A valid UTF-8 name that happens to read as a URL is escaped too, so that it comes back as
    // itself.
    if (text::isValidUtf8(path) && path.substr(0, kFileUrlPrefix.size()) != kFileUrlPrefix)
        return std::string(path);
    static const char digits[] = "0123456789ABCDEF";
    std::string out(kFileUrlPrefix);
    // The reader drops a leading "localhost" (the host part of "file://localhost/..."), so a
    // path that itself starts with that word has its first letter escaped.
    const bool hostLike = path.substr(0, 9) == "localhost";
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char ch = path[i];
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c) && !(hostLike && i == 0)) {
            out += ch;
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

std::string decodeBusPath(std::string_view text)
{
    if (text.substr(0, kFileUrlPrefix.size()) != kFileUrlPrefix)
        return std::string(text);
    std::string_view rest = text.substr(kFileUrlPrefix.size());
    if (rest.substr(0, 9) == "localhost")
        rest.remove_prefix(9);
    std::string out;
    out.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0
            && hexValue(rest[i + 2]) >= 0) {
            out += char(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            i += 2;
        } else {
            out += rest[i];
        }
    }
    return out;
}

std::string displayText(std::string_view bytes)
{
    if (text::isValidUtf8(bytes))
        return std::string(bytes);
    std::string out;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80)
            out += ch;
        else if (c < 0xA0)
            appendUtf8(out, kCp1252High[c - 0x80]);
        else
            appendUtf8(out, c);
    }
    return out;
}

} // namespace vh::ferrox
