// Which character set a plain text file (.txt, .csv) is read in. UTF-8 when it starts with the
// UTF-8 byte order mark or its bytes decode as UTF-8, UTF-16 when it starts with that byte order
// mark. Other text is judged by a charset detector: a Japanese, Chinese, Korean, Cyrillic, Greek,
// Hebrew or Arabic code page is taken when the detector is sure of it and the bytes decode in it
// without error; anything else is read in the Windows code page 1252.
#pragma once

#include <string>
#include <string_view>

namespace vh::office {

// A character set as the office engine names it.
struct Charset {
    std::string_view name; // the name the text document filter takes ("UTF8", "MS_1252", ...)
    int number; // the engine's number for it, which the spreadsheet's text filter takes
    friend bool operator==(const Charset& a, const Charset& b) { return a.number == b.number; }
};

// Whether the bytes decode as UTF-8.
bool isUtf8Text(std::string_view bytes);

// The character set of `bytes`. With `cut`, the bytes are the start of a longer text: a character
// that the end divides still counts as well-formed.
Charset textCharset(std::string_view bytes, bool cut = false);

// The character set of a file, judged on its first mebibyte. An unreadable file counts as UTF-8
// (it is empty to the judge).
Charset fileCharset(const std::string& path);

} // namespace vh::office
