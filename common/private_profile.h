// Reading and writing one key of an INI file the way the pages always have: section and key
// names compare without regard to (ASCII) case, the first match wins, a missing file, section or
// key gives the caller's default. A write replaces the value in place, or adds the key at the end
// of its section, or the section at the end of the file; every other byte stays as it was, and
// the file is replaced atomically. The byte-level halves are exposed for tests and fuzzers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vh {

// The value of `key` in `section` of the INI text, or nullopt. Blanks around the value are
// dropped, and one pair of matching quotes ('...' or "...") around it.
std::optional<std::string> profileLookup(
    std::string_view text, std::string_view section, std::string_view key);

// `text` with `key` = `value` in `section` (see the file comment). The value must not hold a
// line end; the caller checks that.
std::string profileAssign(
    std::string_view text, std::string_view section, std::string_view key, std::string_view value);

// The value, or `fallback` when the file cannot be read or has no such key. Like the pages' fixed
// buffers, at most `capacity` - 1 bytes of the value are returned.
std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view fallback,
    const std::string& fileName, std::size_t capacity = 256);

// The value converted as the C library's atoi does (leading blanks, sign, digits; anything else
// gives 0); `fallback` when the key is missing.
int GetPrivateProfileInt(
    std::string_view section, std::string_view key, int fallback, const std::string& fileName);

// Writes the value; false when the value holds a line end or the file cannot be read or written
// (an unreadable existing file is never replaced). A missing file is created.
bool WritePrivateProfileString(
    std::string_view section, std::string_view key, std::string_view value, const std::string& fileName);

} // namespace vh
