// Which documents the converter accepts and which Office application prints them, decided by the
// file-name extension alone, and the path helpers the batch engine and the printer settings use.
// Paths use "/" as the folder separator; the helpers split on the last "/" and the last ".".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vh::ferrox {

// The published extension lists: lower case, without the dot. Every call builds a new vector
// that belongs to the caller, so changing one never changes another or a later one.
std::vector<std::string> ExtensionValidWord(); // "doc"
std::vector<std::string> ExtensionValidExcel(); // "xls", "csv"
std::vector<std::string> ExtensionValidPowerpoint(); // "ppt", "pps"
// The Word-printed list, then the Excel list, then the PowerPoint list.
std::vector<std::string> ExtensionValidList();
// Everything Word prints: "doc", "rtf", "txt", "htm", "html", "xhtm" (four letters).
std::vector<std::string> ExtensionPrintedByWord();
// Always a new, empty collection.
std::vector<std::string> RegRClickRef();

// True when `path` names a regular file that a plain listing shows: a missing path, a folder
// and a hidden file (name starting with ".") all count as missing. "*" and "?" in the file name
// are wildcards (any run of characters, one character): such a path exists when it matches a
// visible regular file of its folder. No other character is special, so "a[1].doc" is a name.
bool FileExists(const std::string& path);

// The text after the last "." of the whole path, without the dot; "" when there is none.
// "/my.docs/readme" gives "docs/readme".
std::string ExtensionOf(std::string_view path);
// The file name (after the last "/") up to its last "."; "" when the name has no ".".
std::string BaseNameOf(std::string_view path);
// The path up to and including its last "/"; "" when it has none.
std::string FolderOf(std::string_view path);

// True when some entry of `list`, lowered, equals `extension`, lowered (Unicode lower-casing
// for valid UTF-8, ASCII otherwise). An empty list gives false.
bool IsInList(std::string_view extension, const std::vector<std::string>& list);

// True when FileExists(src) and its extension is in ExtensionValidList(). The existence test
// comes first.
bool IsValidFile(const std::string& src);

// True when IsValidFile holds for every source, tried in order and stopping at the first
// refusal; true for an empty list.
bool AllFilesValid(const std::vector<std::string>& sources);

// The Office application that prints a document, from ExtensionOf(source). The lists are
// disjoint, so a valid document has exactly one.
enum class PrintingApplication { None, Word, Excel, Powerpoint };
PrintingApplication PrintingApplicationFor(std::string_view source);

// Lower-cases text with Unicode rules when it is valid UTF-8 ("FRANÇAIS" gives "français"),
// and only the ASCII letters otherwise, so that no byte is lost or replaced. The converter
// lowers a client's language name with it before LoadLanguage.
std::string LowerText(std::string_view text);

} // namespace vh::ferrox
