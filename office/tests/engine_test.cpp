// The engine's start as its launcher sees it: what is started, and what becomes of the child when
// LibreOffice is missing, asks to be restarted, ends or never answers. Only LibreOffice's UNO
// runtime is loaded; the child is played by the recording launcher.
#include "office/engine.h"
#include "platform/core/recording_launcher.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

using namespace std::chrono_literals;
using vh::office::Engine;
namespace errors = vh::automation::errors;

namespace {

// Gives what follows the prefix in the first argument that begins with it, or an empty string when
// none does; an argument equal to the bare prefix also gives empty, which the checks below treat
// as absent.
std::string argumentStartingWith(const vh::SpawnOptions& options, std::string_view prefix)
{
    for (const auto& argument : options.arguments)
        if (argument.rfind(prefix, 0) == 0)
            return argument.substr(prefix.size());
    return {};
}

TEST(EngineStart, StartsHiddenWithAProfileAndTemporaryFolderOfItsOwn)
{
    vh::RecordingLauncher launcher;
    // Nothing answers this child, so the start fails once the 300ms start time-out passes; what
    // the launcher recorded is then checked.
    auto started = Engine::start({.program = "/opt/office/soffice.bin", .startTimeout = 300ms}, launcher);
    ASSERT_FALSE(started);
    ASSERT_EQ(launcher.calls.size(), 1u);
    const auto& call = launcher.calls[0];
    EXPECT_TRUE(call.kept);
    EXPECT_EQ(call.options.program, "/opt/office/soffice.bin");
    EXPECT_EQ(call.options.window, vh::Window::Hidden);
    EXPECT_EQ(call.options.output, vh::Output::Discard);
    for (const char* flag : {"--headless", "--invisible", "--norestore", "--nolockcheck"})
        EXPECT_NE(std::find(call.options.arguments.begin(), call.options.arguments.end(), flag),
            call.options.arguments.end())
            << flag;
    EXPECT_NE(argumentStartingWith(call.options, "--accept=pipe,name="), "");
    const std::string profile = argumentStartingWith(call.options, "-env:UserInstallation=file://");
    ASSERT_NE(profile, "");
    // The only environment entry is TMPDIR, set to a tmp folder inside the engine's own profile,
    // so its temporary files stay with that profile.
    ASSERT_EQ(call.options.environment.size(), 1u);
    EXPECT_EQ(
        call.options.environment[0], (std::pair<std::string, std::string> {"TMPDIR", profile + "/tmp"}));
    // Even a failed start removes the profile folder it made.
    EXPECT_FALSE(std::filesystem::exists(profile)) << "the profile folder goes with the engine";
    // killed is optional: it must have been recorded, and recorded as true.
    EXPECT_TRUE(call.killed && *call.killed) << "the engine that never answered was left running";
}

// Each failure gives 429 with its reason; a child that still runs is killed.
TEST(EngineStart, FailuresGive429AndLeaveNoChildRunning)
{
    struct Case {
        const char* name;
        std::optional<vh::Error> startError;
        std::optional<vh::ExitStatus> exit; // of every child; none: it runs and never answers
        std::size_t launches;
        const char* reason;
    };
    const Case cases[] = {
        {"missing", vh::makeError("no such file", ENOENT), {}, 1, "program soffice.bin is missing"},
        {"not started", vh::makeError("no more processes", EAGAIN), {}, 1, "cannot be started"},
        {"ends", {}, vh::ExitStatus {.code = 1}, 1, "ended while starting"},
        {"asks for a restart each time", {}, vh::ExitStatus {.code = 81}, 3, "ended while starting"},
        {"never answers", {}, {}, 1, "did not start within"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vh::RecordingLauncher launcher;
        launcher.startError = c.startError;
        // Every child reports the case's exit status; an empty optional means the child is still
        // running.
        launcher.onKeep
            = [&](const vh::SpawnOptions&) -> vh::Result<std::optional<vh::ExitStatus>> { return c.exit; };
        auto started = Engine::start({.program = "soffice.bin", .startTimeout = 300ms}, launcher);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().number, errors::CantCreateObject);
        EXPECT_NE(started.error().description.find(c.reason), std::string::npos)
            << started.error().description;
        EXPECT_EQ(launcher.calls.size(), c.launches);
        // A call counts as a child left running only if its kill was recorded as false and the
        // case's children did not exit on their own.
        for (const auto& call : launcher.calls)
            EXPECT_TRUE(!call.killed || *call.killed || c.exit) << "a child was left running";
    }
}

} // namespace
