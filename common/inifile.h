// The system's own INI document model: an ordered list of groups of name/value variables, read
// and written as bytes. Duplicates stay; lookups take the first match; names compare exactly.
#pragma once

#include "platform/core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vh {

struct IniVar {
    std::string nom;
    std::string value;
};

struct IniGroup {
    std::string nom;
    std::vector<IniVar> ListVar;
};

class IniFile {
public:
    std::vector<IniGroup> vListGroup;

    // Replaces the document with the file's. On failure the document is empty and the error says
    // why ("<file>: No such file or directory").
    Result<void> load(const std::string& fileName);
    // Writes the whole document (atomically: a reader never sees half a file); the error says why not.
    Result<void> save(const std::string& fileName) const;
    // load and save as status codes: 0 on success, 1 on failure.
    std::int16_t Load(const std::string& fileName);
    std::int16_t Save(const std::string& fileName) const;
    void SetGroup(const std::string& groupName);
    void SetVar(const std::string& varName, const std::string& group,
        const std::optional<std::string>& value = std::nullopt);
    std::string GetVar(const std::string& varName, const std::string& group) const;

    // Load and Save without files: parse replaces the document with the one in `bytes`; a final
    // line without a line break is read like any other line.
    void parse(std::string_view bytes);
    std::string serialize() const;
};

} // namespace vh
