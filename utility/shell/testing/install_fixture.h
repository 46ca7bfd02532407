// A bare PRINZO install folder in a temporary directory (with a name no shell would like), a
// recording page and a recording launcher, for driving Inkrest's operations as a click would.
// Shared by the tests of the tools and of the settings.
#pragma once

#include "platform/core/recording_launcher.h"
#include "testing/prinzo_install.h"
#include "utility/shell/shell.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unistd.h>

namespace vh::inkrest::testing {

class InstallFixture : public ::testing::Test {
protected:
    std::string path(std::string_view relative) const { return m_tree.path(relative); }
    void write(std::string_view relative, std::string_view bytes)
    {
        ASSERT_TRUE(m_tree.write(relative, bytes).ok());
    }
    std::string read(std::string_view relative) const { return m_tree.read(relative); }
    bool exists(std::string_view relative) const { return m_tree.exists(relative); }

    // The script a recorded run started (RunPrinterBatch uses /bin/sh for a script it cannot run).
    static std::string scriptOf(const SpawnOptions& options)
    {
        return options.program == "/bin/sh" && !options.arguments.empty() ? options.arguments.front()
                                                                          : options.program;
    }

    RecordingPageUi ui;
    vh::RecordingLauncher launcher;
    PageContext context {ui, launcher, [this] { return m_tree.folder(); }};

private:
    vh::testing::InstallTree m_tree {"inkrest 'q' $(x) " + std::to_string(::getpid()) + "-"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name(),
        {"prinzo/res/convert", "prinzo/res/utilities", "prinzo/output"}};
};

} // namespace vh::inkrest::testing
