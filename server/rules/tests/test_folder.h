// A fresh folder below the test temp folder, removed with everything in it at the end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <stdlib.h>

namespace vh::ferrox::test {

class TestFolder {
public:
    TestFolder()
    {
        std::string pattern = ::testing::TempDir() + "rules_XXXXXX";
        if (!::mkdtemp(pattern.data()))
            ADD_FAILURE() << "mkdtemp failed";
        m_path = pattern + "/";
    }
    ~TestFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    // The folder, with a final "/".
    const std::string& path() const { return m_path; }

    // Writes a file below the folder (creating its folders) and returns its full path.
    std::string write(std::string_view relative, std::string_view bytes = "x") const
    {
        const std::string full = m_path + std::string(relative);
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full, std::ios::binary) << bytes;
        return full;
    }

private:
    std::string m_path;
};

inline std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace vh::ferrox::test
