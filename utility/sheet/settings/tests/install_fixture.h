// A bare install folder in a temporary directory (with a name no shell would like), a recording
// page and launcher, for driving the settings operations as a click would.
#pragma once

#include "platform/core/files.h"
#include "platform/core/recording_launcher.h"
#include "utility/shell/shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace vh::inkrest::testing {

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = std::filesystem::temp_directory_path()
            / ("inkrest settings 'q' $(x) " + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_root);
        for (const char* dir : {"prinzo/res/convert", "prinzo/res/utilities", "prinzo/output"})
            std::filesystem::create_directories(m_root / dir);
        m_folder = m_root.string() + "/";
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    std::string path(std::string_view relative) const { return m_folder + std::string(relative); }
    void write(std::string_view relative, std::string_view bytes)
    {
        ASSERT_TRUE(writeFileAtomic(path(relative), bytes).ok());
    }
    std::string read(std::string_view relative) const
    {
        auto bytes = readFile(path(relative));
        return bytes ? *bytes : std::string("<missing>");
    }
    bool exists(std::string_view relative) const { return std::filesystem::exists(path(relative)); }

    RecordingPageUi ui;
    vh::RecordingLauncher launcher;
    PageContext context {ui, launcher, [this] { return m_folder; }};

private:
    std::filesystem::path m_root;
    std::string m_folder;
};

} // namespace vh::inkrest::testing
