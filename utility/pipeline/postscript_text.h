// Making user text safe inside a PostScript string literal "(...)".
#pragma once

#include <string>
#include <string_view>

namespace vh::inkrest {

// "(", ")" and "\" get a backslash, control bytes become octal escapes (\ooo); everything else,
// UTF-8 included, stays as it is. The result never ends the string early or runs as code.
std::string escapePostScriptString(std::string_view text);

// Number of characters (UTF-8 code points; a stray byte counts as one) in `text`.
std::size_t characterCount(std::string_view text);

} // namespace vh::inkrest
