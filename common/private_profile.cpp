// Private-profile reading and writing on INI bytes, and the thin file layer around it.
#include "common/private_profile.h"

#include "platform/core/files.h"
#include "platform/core/text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace vh {
namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// CR is trimmed as well, so a line that still has a stray carriage return compares like a clean
// one.
std::string_view trim(std::string_view s)
{
    return vh::text::trim(s, " \t\r");
}

// One line of the file: [begin, end) without its line end; next is where the following line starts.
struct Line {
    std::size_t begin, end, next;
};

// Splits on LF only and drops one CR just before it. For example, "a\r\nb" gives {0,1,3} and
// {3,4,4}. An empty text gives no lines, and a final LF adds no empty last line.
std::vector<Line> splitLines(std::string_view text)
{
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        if (end > pos && text[end - 1] == '\r')
            --end;
        lines.push_back({pos, end, next});
        pos = next;
    }
    return lines;
}

// The section name of a "[name]" line, or nullopt for any other line.
std::optional<std::string_view> sectionName(std::string_view line)
{
    // Without a ']' the name runs to the end of the line, so "[Main" gives "Main"; anything after
    // ']' is ignored.
    line = trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    line.remove_prefix(1);
    std::size_t close = line.find(']');
    if (close != std::string_view::npos)
        line = line.substr(0, close);
    return trim(line);
}

// Where a key line's name and value are; nullopt for comments and empty lines.
struct KeyLine {
    std::string_view name;
    std::size_t valueBegin, valueEnd; // offsets in the text; equal when there is no value
    bool hasEquals;
};

// Lines that start with ';' are comments. A key line without '=' gets both value offsets at
// line.end, so a write can put "=value" there.
std::optional<KeyLine> keyLine(std::string_view text, const Line& line)
{
    std::string_view s = text.substr(line.begin, line.end - line.begin);
    std::string_view t = trim(s);
    if (t.empty() || t.front() == ';')
        return std::nullopt;
    std::size_t eq = s.find('=');
    if (eq == std::string_view::npos)
        return KeyLine {t, line.end, line.end, false};
    std::size_t vb = line.begin + eq + 1;
    // Only spaces and tabs are skipped around the value. Writing over [valueBegin, valueEnd)
    // therefore keeps the blanks around the old value in the file.
    while (vb < line.end && isBlank(text[vb]))
        ++vb;
    std::size_t ve = line.end;
    while (ve > vb && isBlank(text[ve - 1]))
        --ve;
    return KeyLine {trim(s.substr(0, eq)), vb, ve, true};
}

struct Found {
    bool section = false;
    std::size_t sectionLine = 0; // index of the "[section]" line
    std::size_t lastContent = 0; // index of the section's last key line (or its header)
    std::optional<std::size_t> keyLineIndex;
    KeyLine key {};
};

// Scans to the first section whose name matches without regard to ASCII case. It then records the
// first matching key and the last key line of that section. profileAssign appends new keys after
// lastContent, so blank and comment lines that follow the last key stay below the new one.
Found find(
    std::string_view text, const std::vector<Line>& lines, std::string_view section, std::string_view key)
{
    Found f;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto name = sectionName(text.substr(lines[i].begin, lines[i].end - lines[i].begin));
        if (!f.section) {
            if (name && vh::text::equalsIgnoringAsciiCase(*name, section)) {
                f.section = true;
                f.sectionLine = f.lastContent = i;
            }
            continue;
        }
        if (name)
            break; // the next section: only the first matching one counts
        auto k = keyLine(text, lines[i]);
        if (!k)
            continue;
        f.lastContent = i;
        if (!f.keyLineIndex && vh::text::equalsIgnoringAsciiCase(k->name, key)) {
            f.keyLineIndex = i;
            f.key = *k;
        }
    }
    return f;
}

// The first line end decides the style of every added line: CRLF when the first LF has a CR before
// it, otherwise LF, which is also used for text with no LF at all.
std::string_view lineEndOf(std::string_view text)
{
    std::size_t nl = text.find('\n');
    if (nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r')
        return "\r\n";
    return "\n";
}

} // namespace

std::optional<std::string> profileLookup(
    std::string_view text, std::string_view section, std::string_view key)
{
    auto lines = splitLines(text);
    Found f = find(text, lines, section, key);
    if (!f.keyLineIndex)
        return std::nullopt;
    std::string_view v = text.substr(f.key.valueBegin, f.key.valueEnd - f.key.valueBegin);
    // "'abc'" gives abc. A lone quote of one byte stays as it is, and so do mismatched quotes such
    // as 'abc".
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

std::string profileAssign(
    std::string_view text, std::string_view section, std::string_view key, std::string_view value)
{
    auto lines = splitLines(text);
    Found f = find(text, lines, section, key);
    std::string_view eol = lineEndOf(text);
    std::string out;
    out.reserve(text.size() + key.size() + value.size() + section.size() + 8);
    if (f.keyLineIndex) {
        // Only [valueBegin, valueEnd) is replaced, so the key's spelling, the blanks around '='
        // and every other byte stay the same.
        if (f.key.hasEquals) {
            out.append(text.substr(0, f.key.valueBegin));
            out.append(value);
            out.append(text.substr(f.key.valueEnd));
        } else {
            // For a key line with no '=', "=value" goes at the end of the line, before its line
            // break: "Key\r\n" becomes "Key=value\r\n".
            out.append(text.substr(0, f.key.valueBegin));
            out.append("=");
            out.append(value);
            out.append(text.substr(f.key.valueBegin));
        }
        return out;
    }
    std::string entry = std::string(key) + "=" + std::string(value);
    if (f.section) {
        // A section with no keys has lastContent at its header, so the new entry goes straight
        // after the "[section]" line.
        const Line& after = lines[f.lastContent];
        // A last line that ends the file without its LF (a lone CR included) gets one first.
        bool terminated = after.next > after.begin && text[after.next - 1] == '\n';
        out.append(text.substr(0, after.next));
        if (!terminated)
            out.append(eol);
        out.append(entry);
        out.append(eol);
        out.append(text.substr(after.next));
        return out;
    }
    // When no section matches, a new section and its entry go at the end of the file, after a line
    // end if the file does not already end with LF.
    out.append(text);
    if (!text.empty() && text.back() != '\n')
        out.append(eol);
    out.append("[").append(section).append("]").append(eol);
    out.append(entry).append(eol);
    return out;
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view fallback,
    const std::string& fileName, std::size_t capacity)
{
    std::string result(fallback);
    if (auto bytes = readFile(fileName)) {
        if (auto v = profileLookup(*bytes, section, key))
            result = std::move(*v);
    }
    // A capacity of 0 means no limit. With the default of 256, at most 255 bytes come back, and
    // this limit applies to the fallback too.
    if (capacity > 0 && result.size() > capacity - 1)
        result.resize(capacity - 1);
    return result;
}

int GetPrivateProfileInt(
    std::string_view section, std::string_view key, int fallback, const std::string& fileName)
{
    auto bytes = readFile(fileName);
    if (!bytes)
        return fallback;
    auto v = profileLookup(*bytes, section, key);
    if (!v)
        return fallback;
    // As atoi reads it, but a number beyond int's range is clamped instead of undefined.
    const long value = std::strtol(v->c_str(), nullptr, 10);
    // strtol returns LONG_MAX or LONG_MIN on overflow, and the clamp turns those into INT_MAX or
    // INT_MIN.
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

bool WritePrivateProfileString(
    std::string_view section, std::string_view key, std::string_view value, const std::string& fileName)
{
    // A key with '=' or a line end, or an empty key, could not be found again by keyLine. A value
    // with a line end would split into more lines.
    if (value.find_first_of("\r\n") != std::string_view::npos
        || key.find_first_of("\r\n=") != std::string_view::npos || key.empty())
        return false;
    std::string text;
    std::error_code ec;
    // The error_code overload keeps exists from throwing. If that check itself fails, it returns
    // false, and the file is then written as if it were missing.
    if (std::filesystem::exists(fileName, ec)) {
        auto bytes = readFile(fileName);
        if (!bytes)
            return false;
        text = std::move(*bytes);
    }
    return writeFileAtomic(fileName, profileAssign(text, section, key, value)).ok();
}

} // namespace vh
