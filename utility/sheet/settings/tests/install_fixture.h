// A bare install folder in a temporary directory (with a name no shell would like), a recording
// page and launcher, for driving the settings operations as a click would.
#pragma once

#include "platform/core/recording_launcher.h"
#include "testing/prinzo_install.h"
#include "utility/shell/shell.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace vh::inkrest::testing {

class SettingsFixture : public ::testing::Test {
protected:
    std::string path(std::string_view relative) const { return m_tree.path(relative); }
    void write(std::string_view relative, std::string_view bytes)
    {
        ASSERT_TRUE(m_tree.write(relative, bytes).ok());
    }
    std::string read(std::string_view relative) const { return m_tree.read(relative); }
    bool exists(std::string_view relative) const { return m_tree.exists(relative); }

    RecordingPageUi ui;
    vh::RecordingLauncher launcher;
    PageContext context {ui, launcher, [this] { return m_tree.folder(); }};

private:
    vh::testing::InstallTree m_tree {"inkrest settings 'q' $(x) " + std::to_string(::getpid()) + "-"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name(),
        {"prinzo/res/convert", "prinzo/res/utilities", "prinzo/output"}};
};

} // namespace vh::inkrest::testing
