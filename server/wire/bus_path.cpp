// Paths and texts crossing the session bus.
#include "server/wire/bus_path.h"

#include "platform/core/text.h"

namespace vh::ferrox {

namespace {

bool unreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~' || c == '/';
}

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

std::string decodeBusPath(std::string_view bus)
{
    if (bus.substr(0, kFileUrlPrefix.size()) != kFileUrlPrefix)
        return std::string(bus);
    std::string_view rest = bus.substr(kFileUrlPrefix.size());
    if (rest.substr(0, 9) == "localhost")
        rest.remove_prefix(9);
    return *text::percentDecode(rest);
}

std::string displayText(std::string_view bytes)
{
    return text::utf8OrWindows1252(bytes);
}

} // namespace vh::ferrox
