// The files of a PRINZO installation as this build carries them (from prinzo/install).
#pragma once

#include <string_view>
#include <vector>

namespace vh::prinzo {

struct TemplateFile {
    std::string_view name; // the file's name in printer/install
    std::string_view bytes;
};

const std::vector<TemplateFile>& templateFiles();

} // namespace vh::prinzo
