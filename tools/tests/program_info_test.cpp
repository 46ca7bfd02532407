// Every program answers --help and --version on standard output with status 0, and does nothing
// else: no window, no service, no registry, no file. Each runs in an empty home of its own with no
// display and no session bus; afterwards that home must still be empty.
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/core/program_info.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// One program to try: the name it must print in front of the toolkit version, and the path it is
// run from.
struct Program {
    std::string name;
    std::string path;
};

// Builds the list from the VH_PROGRAMS path strings. Each name is the file name of its path,
// except that prinzo-cups-backend must answer as "prinzo".
std::vector<Program> programs()
{
    std::vector<Program> all;
    for (std::string path : {VH_PROGRAMS}) {
        std::string name = fs::path(path).filename().string();
        all.push_back({name == "prinzo-cups-backend" ? "prinzo" : name, path});
    }
    return all;
}

TEST(ProgramInfo, HelpAndVersionAnswerWithoutStartingOrWritingAnything)
{
    for (const Program& program : programs()) {
        for (std::string_view flag : {"--help", "--version"}) {
            SCOPED_TRACE(program.name + " " + std::string(flag));
            auto home = vh::makeTempFolder("vh-program-info-");
            ASSERT_TRUE(home);
            vh::SpawnOptions run;
            run.program = program.path;
            run.arguments = {std::string(flag)};
            // Every folder a program could write to lies inside the fresh home, and the session
            // bus address names a socket that is never created. A stray write therefore lands
            // where the check below finds it, and no bus is reached.
            run.environment = {{"HOME", *home}, {"XDG_CONFIG_HOME", *home + "/config"},
                {"XDG_DATA_HOME", *home + "/data"}, {"XDG_CACHE_HOME", *home + "/cache"},
                {"XDG_RUNTIME_DIR", *home + "/runtime"}, {"VARNHOLT_REGISTRY_DIR", *home + "/registry"},
                {"VARNHOLT_MACHINE_REGISTRY_DIR", *home + "/machine"},
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + *home + "/no-bus"}, {"TMPDIR", *home + "/tmp"}};
            // With these unset the program has no display or Wayland server to open a window on.
            run.unsetEnvironment = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
            // Output is captured in a second temporary folder, so that capturing it leaves nothing
            // in the home under test.
            auto outputs = vh::makeTempFolder("vh-program-info-out-");
            ASSERT_TRUE(outputs);
            run.output = vh::Output::ToFile;
            run.outputFile = *outputs + "/out";
            auto status = vh::runProcess(run, 60s);
            auto said = vh::readFile(run.outputFile);
            fs::remove_all(*outputs);

            ASSERT_TRUE(status);
            EXPECT_FALSE(status->timedOut);
            EXPECT_TRUE(status->success()) << "exit " << status->code;
            std::string text = said ? *said : std::string();
            // --version must match exactly, for example "varnreg VERSION\n", while --help only has
            // to begin with "usage: ".
            if (flag == "--version")
                EXPECT_EQ(text, program.name + " " + std::string(vh::toolkitVersion()) + "\n");
            else
                EXPECT_TRUE(text.starts_with("usage: ")) << text;
            std::vector<std::string> left;
            // Any entry left under the home fails the test, even an empty folder such as config.
            for (const auto& entry : fs::recursive_directory_iterator(*home))
                left.push_back(entry.path().string());
            EXPECT_TRUE(left.empty()) << "written: " << left.front();
            fs::remove_all(*home);
        }
    }
}

} // namespace
