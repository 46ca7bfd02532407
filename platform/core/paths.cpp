// Only platform-independent text handling lives here: no system calls.
#include "paths.h"

namespace vh::path {

bool isSeparator(char c, Style style)
{
    // Under the Windows rules ':' also separates, so "C:file" splits into the folder "C:" and the
    // name "file".
    return c == '/' || (style == Style::windows && (c == '\\' || c == ':'));
}

namespace {

size_t nameStart(std::string_view path, Style style)
{
    // Scans from the end and returns the index just past the last separator, or 0 when there is
    // none: "/a/b" gives 3.
    for (size_t i = path.size(); i > 0; --i)
        if (isSeparator(path[i - 1], style))
            return i;
    return 0;
}

bool isAbsolute(std::string_view path, Style style)
{
    if (style == Style::posix)
        return !path.empty() && path.front() == '/';
    // Under the Windows rules a leading slash or backslash makes a path absolute, and so does a
    // drive colon in the second position ("C:").
    return (!path.empty() && (path.front() == '/' || path.front() == '\\'))
        || (path.size() >= 2 && path[1] == ':');
}

} // namespace

std::string_view folder(std::string_view path, Style style)
{
    return path.substr(0, nameStart(path, style));
}

std::string_view fileName(std::string_view path, Style style)
{
    return path.substr(nameStart(path, style));
}

std::string_view stem(std::string_view path, Style style)
{
    const std::string_view name = fileName(path, style);
    const size_t dot = name.rfind('.');
    // A dot at index 0 begins the name, so ".profile" keeps its whole name as its stem and has no
    // extension.
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string_view extension(std::string_view path, Style style)
{
    const std::string_view name = fileName(path, style);
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
}

std::string join(std::string_view folder, std::string_view name, Style style)
{
    // Examples: "a" and "b" give "a/b"; "a/" and "b" give "a/b"; "" and "b" give "b"; "a" and the
    // absolute "/b" give "/b".
    if (folder.empty() || isAbsolute(name, style))
        return std::string(name);
    std::string joined(folder);
    if (name.empty())
        return joined;
    if (!isSeparator(joined.back(), style))
        joined += style == Style::windows ? '\\' : '/';
    while (!name.empty() && isSeparator(name.front(), style))
        name.remove_prefix(1);
    return joined + std::string(name);
}

} // namespace vh::path
