// The printers a program sees: the registry store's beside the print system's, one default, and
// each job sent to the side that has its printer.
#include "platform/core/files.h"
#include "platform/printer/cups_printer_layer.h"
#include "platform/printer/fake_printer_layer.h"
#include "platform/printer/spool_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace vh;
using namespace vh::printer;

namespace {

class ComposedLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto dir = makeTempFolder("vh-composed-");
        ASSERT_TRUE(dir);
        m_dir = *dir;
        // PRINZO of the user's own installation, whose spooler ends at once and leaves the job.
        ASSERT_TRUE(registerPrinter(*m_store, {"PRINZO", "/bin/true", m_dir + "/spool"}));
        auto system = std::make_unique<FakePrinterLayer>(
            std::vector<std::string> {"Office_Laser", "PRINZO", "Null"}, "Office_Laser");
        m_system = system.get();
        m_layer = composePrinterLayers(*m_store, std::move(system));
        m_job = m_dir + "/job.ps";
        ASSERT_TRUE(writeFileAtomic(m_job, "%!PS\nshowpage\n"));
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string m_dir, m_job;
    std::unique_ptr<reg::RegistryStore> m_store = reg::makeMemoryStore();
    FakePrinterLayer* m_system = nullptr;
    std::unique_ptr<PrinterLayer> m_layer;
};

TEST_F(ComposedLayerTest, ListsEachPrinterOnceAndFallsBackToThePrintSystemsDefault)
{
    EXPECT_EQ(m_layer->installedPrinters(), (std::vector<std::string> {"PRINZO", "Office_Laser", "Null"}));
    EXPECT_EQ(m_layer->defaultPrinter(), "Office_Laser");

    // The user's choice is kept in the registry store, for a queue of the print system too.
    ASSERT_TRUE(m_layer->setDefaultPrinter("Null"));
    EXPECT_EQ(m_layer->defaultPrinter(), "Null");
    EXPECT_EQ(makeRegistryPrinterLayer(*m_store)->defaultPrinter(), "Null");
    ASSERT_TRUE(m_layer->setDefaultPrinter("PRINZO"));
    EXPECT_EQ(m_layer->defaultPrinter(), "PRINZO");
    EXPECT_FALSE(m_layer->setDefaultPrinter("Gone"));
    EXPECT_EQ(m_layer->defaultPrinter(), "PRINZO");

    // A default that names a printer no longer there gives way to the print system's.
    ASSERT_TRUE(m_layer->setDefaultPrinter("Null"));
    m_system = nullptr;
    m_layer = composePrinterLayers(
        *m_store, std::make_unique<FakePrinterLayer>(std::vector<std::string> {"A4"}, "A4"));
    EXPECT_EQ(m_layer->defaultPrinter(), "A4");
}

TEST_F(ComposedLayerTest, JobsGoToTheSideThatHasThePrinter)
{
    ASSERT_TRUE(m_layer->submit({"Office_Laser", "Report", m_job}));
    ASSERT_TRUE(m_layer->submit({"", "To the default", m_job}));
    ASSERT_EQ(m_system->submitted().size(), 2u);
    EXPECT_EQ(m_system->submitted()[0].printer, "Office_Laser");
    EXPECT_EQ(m_system->submitted()[1].title, "To the default");
    EXPECT_EQ(m_system->submitted()[1].document, "%!PS\nshowpage\n");

    // PRINZO of the user's own installation wins over the print system's queue of that name.
    ASSERT_TRUE(m_layer->submit({"PRINZO", "Mine", m_job}));
    EXPECT_EQ(m_system->submitted().size(), 2u);
    auto spooled = pendingJobs(m_dir + "/spool");
    ASSERT_EQ(spooled.size(), 1u);
    EXPECT_EQ(spooled[0].title, "Mine");

    auto unknown = m_layer->submit({"Gone", "x", m_job});
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().description.find("Gone is not installed"), std::string::npos);
}

} // namespace
