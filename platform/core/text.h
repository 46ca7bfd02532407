// Small text helpers on bytes: ASCII case, blanks, UTF-8 validity. Names and keys in the system's
// files compare without regard to ASCII case only; other bytes compare as they are.
#pragma once

#include <string>
#include <string_view>

namespace vh::text {

constexpr char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `s` with A-Z as a-z; every other byte as it is.
std::string lowerAscii(std::string_view s);

// Same length and the same bytes but for ASCII letter case.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// `s` without the bytes of `blanks` at either end.
std::string_view trim(std::string_view s, std::string_view blanks = " \t");

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.
bool isValidUtf8(std::string_view bytes);

} // namespace vh::text
