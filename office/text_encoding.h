// Which encoding a plain text file (.txt, .csv) is read in: UTF-8 when its bytes decode as such,
// else the Windows code page 1252.
#pragma once

#include <string>
#include <string_view>

namespace vh::office {

// Whether the bytes decode as UTF-8.
bool isUtf8Text(std::string_view bytes);

// Judged on the file's first mebibyte; a character that the mebibyte's end divides still counts
// as UTF-8. An unreadable file counts as UTF-8 (it is empty to the judge).
bool isUtf8File(const std::string& path);

} // namespace vh::office
