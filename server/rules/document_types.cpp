// Document types by extension, the "/" path helpers and the file test behind IsValidFile.
#include "server/rules/document_types.h"

#include "platform/core/paths.h"
#include "platform/core/text.h"

#include <QString>

#include <dirent.h>
#include <sys/stat.h>

namespace vh::ferrox {

namespace {

// stat follows symbolic links, so a link to a regular file counts as one; a folder, a broken link
// or a failing stat gives false.
bool isRegularFile(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool hasWildcard(std::string_view name)
{
    return name.find_first_of("*?") != std::string_view::npos;
}

// "*" matches any run of characters, "?" one character; everything else matches itself.
bool wildcardMatch(std::string_view pattern, std::string_view name)
{
    // Backtracking match: starP keeps the last "*" seen and starN the name position where that
    // star currently stops. On a mismatch the star takes one more byte and matching resumes after
    // it. For "a*c" against "abc": "a" matches, "*" records starP 1 and starN 1, "c" fails on "b",
    // so p goes back to 2 and n to 2, and then "c" matches.
    size_t p = 0, n = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '?') {
            // One character: a UTF-8 sequence counts once.
            ++p;
            ++n;
            // Skips the continuation bytes (10xxxxxx) after the lead byte, so "?" against "é"
            // consumes both of its bytes.
            while (n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
                ++n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star first matches nothing; the backtracking branch below widens it one byte at
            // a time.
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left at the end of the pattern match the empty rest, so "a*" matches "a".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

std::vector<std::string> ExtensionValidWord()
{
    return {"doc"};
}

std::vector<std::string> ExtensionValidExcel()
{
    return {"xls", "csv"};
}

std::vector<std::string> ExtensionValidPowerpoint()
{
    return {"ppt", "pps"};
}

std::vector<std::string> ExtensionPrintedByWord()
{
    return {"doc", "rtf", "txt", "htm", "html", "xhtm"};
}

std::vector<std::string> ExtensionValidList()
{
    std::vector<std::string> list = ExtensionPrintedByWord();
    for (auto& e : ExtensionValidExcel())
        list.push_back(e);
    for (auto& e : ExtensionValidPowerpoint())
        list.push_back(e);
    return list;
}

std::vector<std::string> RegRClickRef()
{
    return {};
}

bool FileExists(const std::string& path)
{
    const std::string folder = FolderOf(path);
    // FolderOf keeps the final "/", so what follows is the bare file name; "docs/" gives an empty
    // name.
    const std::string_view name = std::string_view(path).substr(folder.size());
    // A hidden name never shows, and "" is the folder itself, which is no file.
    if (name.empty() || name.front() == '.')
        return false;
    if (!hasWildcard(name))
        return isRegularFile(path);

    // A path without "/" lists the working folder, and its entries are then tested by their bare
    // names.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view entryName = entry->d_name;
        // Hidden entries, "." and ".." included, never match, even against a pattern such as "*".
        if (entryName.empty() || entryName.front() == '.' || !wildcardMatch(name, entryName))
            continue;
        // folder ends with "/" or is empty, so joining it to the entry name gives the entry's
        // path.
        if (isRegularFile(folder + std::string(entryName))) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::string ExtensionOf(std::string_view path)
{
    const size_t dot = path.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot + 1));
}

std::string BaseNameOf(std::string_view path)
{
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // A name that only starts with "." (".profile") also gives "", since the text before that dot
    // is empty.
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(0, dot));
}

std::string FolderOf(std::string_view path)
{
    return std::string(path::folder(path));
}

std::string LowerText(std::string_view text)
{
    // Qt lower-casing is used only on valid UTF-8, so the round trip through QString never
    // replaces an invalid byte.
    if (text::isValidUtf8(text)) {
        const QByteArray lowered
            = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toUtf8();
        return std::string(lowered.constData(), static_cast<size_t>(lowered.size()));
    }
    return text::lowerAscii(text);
}

bool IsInList(std::string_view extension, const std::vector<std::string>& list)
{
    // Both sides are lowered, so "DOC" and "Doc" both find "doc".
    const std::string wanted = LowerText(extension);
    for (const auto& entry : list) {
        if (LowerText(entry) == wanted)
            return true;
    }
    return false;
}

bool IsValidFile(const std::string& src)
{
    // && stops at FileExists, so a missing file is never looked up in the list.
    return FileExists(src) && IsInList(ExtensionOf(src), ExtensionValidList());
}

bool AllFilesValid(const std::vector<std::string>& sources)
{
    for (const auto& source : sources) {
        if (!IsValidFile(source))
            return false;
    }
    return true;
}

PrintingApplication PrintingApplicationFor(std::string_view source)
{
    const std::string extension = ExtensionOf(source);
    // The Word list is tried first; the three lists share no entry, so the order does not change
    // the result.
    if (IsInList(extension, ExtensionPrintedByWord()))
        return PrintingApplication::Word;
    if (IsInList(extension, ExtensionValidExcel()))
        return PrintingApplication::Excel;
    if (IsInList(extension, ExtensionValidPowerpoint()))
        return PrintingApplication::Powerpoint;
    return PrintingApplication::None;
}

} // namespace vh::ferrox
