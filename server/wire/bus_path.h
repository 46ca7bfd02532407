// File paths on the session bus. Bus strings must be UTF-8 while file names are bytes, so a path
// crosses in one of two forms, which the client and the server read the same way:
//
// - a path whose bytes are valid UTF-8 crosses unchanged, so clients that know nothing of this
//   form keep working;
// - any other path crosses as a file URL: "file://" and the path with every byte other than the
//   unreserved ASCII characters (letters, digits, "-", ".", "_", "~") and "/" written as "%XX"
//   ("/d/caf\xe9.doc" crosses as "file:///d/caf%E9.doc").
//
// A string that starts with "file://" is always read as a file URL. No absolute path starts with
// it, and the converter only ever sees absolute paths, so the two forms never meet.
#pragma once

#include <string>
#include <string_view>

namespace vh::ferrox {

inline constexpr std::string_view kFileUrlPrefix = "file://";

// The bus form of a path: valid UTF-8 in every case.
std::string encodeBusPath(std::string_view path);

// The path a bus string stands for. A file URL ("file:///..." or "file://localhost/...") gives
// the bytes its escapes stand for; a malformed escape is kept as it stands. Anything else is the
// path itself.
std::string decodeBusPath(std::string_view text);

// Text for people (error texts that name a path): valid UTF-8 as it stands, any other bytes read
// as Windows-1252, so that "caf\xe9.doc" shows as "café.doc".
std::string displayText(std::string_view bytes);

} // namespace vh::ferrox
