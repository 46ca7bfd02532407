// Small text helpers on bytes: ASCII case, blanks, UTF-8 validity, the Windows code page, percent
// escapes. Names and keys in the system's files compare without regard to ASCII case only; other
// bytes compare as they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vh::text {

constexpr char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// `s` with A-Z as a-z; every other byte as it is.
std::string lowerAscii(std::string_view s);
// `s` with a-z as A-Z; every other byte as it is.
std::string upperAscii(std::string_view s);

// Same length and the same bytes but for ASCII letter case.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// `s` without the bytes of `blanks` at either end.
std::string_view trim(std::string_view s, std::string_view blanks = " \t");

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.
bool isValidUtf8(std::string_view bytes);

// The character a Windows-1252 byte stands for. The five bytes the code page leaves unassigned
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the same value, as on Windows.
char16_t windows1252Char(unsigned char byte);

// Text of unknown encoding as UTF-8: well-formed UTF-8 as it stands, anything else read as
// Windows-1252, the code page of files made on Windows.
std::string utf8OrWindows1252(std::string_view bytes);

// Each "%XX" (hexadecimal digits in either case) as the byte it stands for; a "%" without two
// digits after it stands for itself. Fails (nullopt) when an escape stands for a byte of
// `refused`.
std::optional<std::string> percentDecode(std::string_view escaped, std::string_view refused = {});

} // namespace vh::text
