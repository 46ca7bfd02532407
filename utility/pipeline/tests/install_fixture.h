// A PRINZO install folder in a temporary directory (with a name no shell would like), a recording
// page and a recording launcher, for driving the tools as a click would.
#pragma once

#include "platform/core/files.h"
#include "platform/core/recording_launcher.h"
#include "utility/shell/shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vh::inkrest::testing {

class InstallFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto base = std::filesystem::temp_directory_path()
            / ("inkrest pipeline 'q' $(x) " + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(base);
        for (const char* dir : {"prinzo/res/convert", "prinzo/res/utilities", "prinzo/output"})
            std::filesystem::create_directories(base / dir);
        m_root = base;
        m_folder = base.string() + "/";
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

    // The script a recorded run started (RunPrinterBatch uses /bin/sh for a script it cannot run).
    static std::string scriptOf(const SpawnOptions& options)
    {
        return options.program == "/bin/sh" && !options.arguments.empty() ? options.arguments.front()
                                                                          : options.program;
    }

    RecordingPageUi ui;
    RecordingLauncher launcher;
    PageContext context {ui, launcher, [this] { return m_folder; }};

private:
    std::filesystem::path m_root;
    std::string m_folder;
};

} // namespace vh::inkrest::testing
