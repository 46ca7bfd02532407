// The INI document model: parsing and writing bytes, and the file layer around them.
#include "common/inifile.h"

#include "platform/core/files.h"
#include "platform/core/text.h"

namespace vh {

namespace {

// Spaces and backspaces (code 8) are trimmed from names and values; tabs stay.
std::string_view trim(std::string_view s)
{
    return vh::text::trim(s, " \b");
}

// Adds one line to the document: a line that starts with '[' opens a new group, and any other line
// becomes a variable of the last group. The line must not be empty, because front() is read first;
// parse passes only non-empty spans.
void parseLine(std::vector<IniGroup>& groups, std::string_view line)
{
    if (line.front() == '[') {
        // The name is the line without its first and last character; nothing is trimmed.
        std::string_view name = line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string_view();
        groups.push_back(IniGroup {std::string(name), {}});
        return;
    }
    // Variables that come before any header go into a group named "None".
    if (groups.empty())
        groups.push_back(IniGroup {"None", {}});
    size_t eq = line.find('=');
    std::string_view name, value;
    // A line without '=' becomes a variable with an empty name and the whole line as its value.
    if (eq == std::string_view::npos) {
        value = line;
    } else {
        // Only the first '=' splits the line: "a=b=c" gives the name "a" and the value "b=c".
        name = line.substr(0, eq);
        value = line.substr(eq + 1);
    }
    groups.back().ListVar.push_back(IniVar {std::string(trim(name)), std::string(trim(value))});
}

} // namespace

void IniFile::parse(std::string_view bytes)
{
    vListGroup.clear();
    size_t start = 0;
    // Running the loop up to i == size flushes the last line. Both CR and LF end a line, so "\r\n"
    // leaves an empty span between them, and the i > start test skips it; blank lines therefore
    // never reach parseLine.
    for (size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\r' || bytes[i] == '\n') {
            if (i > start)
                parseLine(vListGroup, bytes.substr(start, i - start));
            start = i + 1;
        }
    }
}

// Each group is written as "[name]" and each variable as "name = value", all with CRLF. A variable
// with an empty name comes out as " = value", and parse reads it back with an empty name again.
std::string IniFile::serialize() const
{
    std::string out;
    for (const auto& g : vListGroup) {
        out += '[';
        out += g.nom;
        out += "]\r\n";
        for (const auto& v : g.ListVar) {
            out += v.nom;
            out += " = ";
            out += v.value;
            out += "\r\n";
        }
    }
    return out;
}

Result<void> IniFile::load(const std::string& fileName)
{
    // Clearing first means a failed read cannot leave the previous document in place.
    vListGroup.clear();
    auto bytes = readFile(fileName);
    if (!bytes)
        return bytes.error();
    parse(*bytes);
    return {};
}

Result<void> IniFile::save(const std::string& fileName) const
{
    return writeFileAtomic(fileName, serialize());
}

std::int16_t IniFile::Load(const std::string& fileName)
{
    return load(fileName) ? 0 : 1;
}

std::int16_t IniFile::Save(const std::string& fileName) const
{
    return save(fileName) ? 0 : 1;
}

// An empty group is added only when no group has exactly this name.
void IniFile::SetGroup(const std::string& groupName)
{
    for (const auto& g : vListGroup)
        if (g.nom == groupName)
            return;
    vListGroup.push_back(IniGroup {groupName, {}});
}

void IniFile::SetVar(
    const std::string& varName, const std::string& group, const std::optional<std::string>& value)
{
    IniGroup* target = nullptr;
    for (auto& g : vListGroup) {
        if (g.nom == group) {
            target = &g;
            break;
        }
    }
    // target is taken after the push_back, so a reallocation of vListGroup cannot leave it
    // pointing at freed memory.
    if (!target) {
        vListGroup.push_back(IniGroup {group, {}});
        target = &vListGroup.back();
    }
    for (auto& v : target->ListVar) {
        if (v.nom == varName) {
            // An existing variable keeps its value when `value` is nullopt; a new variable gets an
            // empty string in that case.
            if (value)
                v.value = *value;
            return;
        }
    }
    target->ListVar.push_back(IniVar {varName, value.value_or(std::string())});
}

std::string IniFile::GetVar(const std::string& varName, const std::string& group) const
{
    for (const auto& g : vListGroup) {
        // An empty group name searches every group in order. A named group stops the search after
        // the first group with that name, so duplicate groups further down are never searched.
        if (!group.empty() && g.nom != group)
            continue;
        for (const auto& v : g.ListVar)
            if (v.nom == varName)
                return v.value;
        if (!group.empty())
            return {};
    }
    return {};
}

} // namespace vh
