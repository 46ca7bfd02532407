// The printer's log: one stamped line per write, a long log moved aside.
#include "platform/core/files.h"
#include "prinzo/printer_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace fs = std::filesystem;
using namespace vh;
using namespace vh::prinzo;

TEST(PrinterLog, OneStampedLinePerWriteAndALongLogMovedAside)
{
    auto folder = makeTempFolder("vh-printer-log-");
    ASSERT_TRUE(folder);
    fs::create_directories(*folder + "/prinzo");
    // The folder is given without its final slash, as callers may.
    PrinterLog log(*folder);
    ASSERT_EQ(log.file(), *folder + "/prinzo/prinzo.log");

    log.write("job \"a\r\nb\": made");
    log.write("second");
    EXPECT_TRUE(std::regex_match(*readFile(log.file()),
        std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d job "a  b": made\n)"
                   R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d second\n)")))
        << *readFile(log.file());

    // Past a megabyte the log becomes prinzo.log.1 and a new one starts.
    ASSERT_TRUE(writeFileAtomic(log.file(), std::string((1 << 20) + 1, 'x')));
    log.write("fresh");
    EXPECT_EQ(fs::file_size(log.file() + ".1"), (1u << 20) + 1);
    EXPECT_NE(readFile(log.file())->find("fresh\n"), std::string::npos);

    // A log that cannot be written loses the line, and nothing else happens.
    PrinterLog nowhere(*folder + "/missing");
    nowhere.write("lost");
    EXPECT_FALSE(fs::exists(nowhere.file()));
    fs::remove_all(*folder);
}
