// Paths as text: the folder, the file name, its stem and extension, and joining, with the
// separator rules of either platform as a parameter so that both are tested here. Nothing in this
// file touches the file system.
//
// A path's folder is everything up to and including its last separator; its file name is what
// follows. Under the Windows rules both "\" and "/" separate, and a drive ("C:") ends a folder.
// A file name's extension is what follows its last dot, unless that dot begins the name
// (".profile" has none).
#pragma once

#include <string>
#include <string_view>

namespace vh::path {

enum class Style { posix, windows };

bool isSeparator(char c, Style style = Style::posix);

// "/a/b/c.pdf" -> "/a/b/"; "c.pdf" -> "".
std::string_view folder(std::string_view path, Style style = Style::posix);

// "/a/b/c.pdf" -> "c.pdf"; "/a/b/" -> "".
std::string_view fileName(std::string_view path, Style style = Style::posix);

// "/a/b/c.tar.pdf" -> "c.tar"; ".profile" -> ".profile".
std::string_view stem(std::string_view path, Style style = Style::posix);

// "/a/b/c.PDF" -> "PDF" (no dot, case kept); "/a.b/c" -> "".
std::string_view extension(std::string_view path, Style style = Style::posix);

// `folder` and `name` with one separator between them; either may be empty. A name that is
// absolute stands alone.
std::string join(std::string_view folder, std::string_view name, Style style = Style::posix);

} // namespace vh::path
