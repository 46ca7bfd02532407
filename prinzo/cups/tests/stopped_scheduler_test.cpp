// prinzo-setup --cups --remove while CUPS is stopped: the queue leaves the scheduler's
// configuration so that it is gone when CUPS starts, with the backend and the machine values.
// Runs lpstat against a scheduler that is not there; root only, as prinzo-setup --cups is.
#include "platform/core/files.h"
#include "prinzo/cups_install.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vh;
using namespace vh::prinzo;

namespace {

std::string textOf(const std::string& path)
{
    auto text = readFile(path);
    return text ? *text : "(unreadable)";
}

TEST(StoppedScheduler, RemovingTakesTheQueueOutOfItsConfiguration)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "prinzo-setup --cups runs as root";
    if (::access("/usr/bin/lpstat", X_OK) != 0)
        GTEST_SKIP() << "lpstat is not installed (cups-client)";
    auto made = makeTempFolder("vh-cups-stopped-");
    ASSERT_TRUE(made);
    std::string root = *made;
    // Nothing listens on port 1: lpstat finds no scheduler, as with CUPS stopped.
    ::setenv("CUPS_SERVER", "127.0.0.1:1", 1);

    CupsSetup setup;
    setup.serverRoot = root + "/etc";
    setup.serverBin = root + "/lib";
    setup.machineRegistry = root + "/machine";
    fs::create_directories(setup.serverRoot + "/ppd");
    fs::create_directories(setup.serverBin + "/backend");
    const std::string other = "<Printer Office>\nDeviceURI ipp://laser.example/ipp/print\n</Printer>\n";
    const std::string conf = setup.serverRoot + "/printers.conf";
    ASSERT_TRUE(writeFileAtomic(conf,
        "# Written by cupsd\n<DefaultPrinter PRINZO>\nDeviceURI prinzo:/\n</DefaultPrinter>\n" + other,
        0640));
    ASSERT_TRUE(writeFileAtomic(setup.serverRoot + "/ppd/PRINZO.ppd", "*PPD-Adobe: \"4.3\"\n", 0644));
    ASSERT_TRUE(writeFileAtomic(setup.serverBin + "/backend/prinzo", "#!/bin/sh\n", 0700));

    std::string said;
    auto removed = removeCupsQueue(setup, &said);
    EXPECT_TRUE(removed) << removed.error().description;
    EXPECT_NE(said.find("CUPS is not running"), std::string::npos) << said;
    EXPECT_EQ(textOf(conf), "# Written by cupsd\n" + other);
    struct stat st { };
    ASSERT_EQ(::stat(conf.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_FALSE(fs::exists(setup.serverRoot + "/ppd/PRINZO.ppd"));
    EXPECT_FALSE(fs::exists(setup.serverBin + "/backend/prinzo"));

    // Asked again, with the queue already gone: nothing to say, nothing changed.
    said.clear();
    EXPECT_TRUE(removeCupsQueue(setup, &said));
    EXPECT_EQ(said, "");
    EXPECT_EQ(textOf(conf), "# Written by cupsd\n" + other);

    ::unsetenv("CUPS_SERVER");
    fs::remove_all(root);
}

} // namespace
