// From the file manager's menu to the notification: the command a menu entry starts, expanded
// as the file manager expands it, on two real documents with awkward names, through the real
// Ferrox, office service and printer on a bus of the test's own, with a notification server twin
// that clicks the final notification's buttons.
#include "desktop/tests/desktop_test_support.h"
#include "desktop/tests/notification_twin.h"
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "testing/private_bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace vh::desktop::testing;
using vh::testing::PrivateBus;

namespace {

std::string readText(const std::string& path)
{
    auto bytes = vh::readFile(path);
    return bytes.ok() ? *bytes : std::string();
}

int pageCount(const std::string& pdf, const std::string& scratch)
{
    auto run = vh::runProcess(
        {.program = "pdfinfo", .arguments = {pdf}, .output = vh::Output::ToFile, .outputFile = scratch},
        std::chrono::seconds(30));
    std::istringstream info(run.ok() ? readText(scratch) : std::string());
    for (std::string line; std::getline(info, line);)
        if (line.rfind("Pages:", 0) == 0)
            return std::stoi(line.substr(6));
    return -1;
}

// The Exec line of the service menu's action, with %F as the file manager gives it: each path
// one argument.
std::vector<std::string> menuCommand(const std::string& menu, const std::vector<std::string>& files)
{
    std::istringstream in(readText(menu));
    std::vector<std::string> argv;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Exec=", 0) != 0)
            continue;
        auto words = vh::splitShellWords(line.substr(5));
        for (const std::string& w : words.ok() ? *words : std::vector<std::string> {})
            if (w == "%F")
                argv.insert(argv.end(), files.begin(), files.end());
            else
                argv.push_back(w);
    }
    return argv;
}

class FromTheMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("FERROX_PAUSE_MS", "100", 1);
        ::setenv("FERROX_LINGER_MS", "1000", 1);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        bus = std::make_unique<PrivateBus>();
        application();
        root = bus->folder();
        // Opening is recorded instead of done; the bus and the program pass the tool table on.
        opened = root + "/opened.log";
        const std::string script = root + "/xdg-open";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << opened
                              << "'; done\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        ::setenv("VARNHOLT_TOOL_XDG_OPEN", script.c_str(), 1);
        ASSERT_TRUE(bus->start());
        auto setup = vh::runProcess({.program = PRINZO_SETUP_EXE,
                                        .arguments = {"--folder", root + "/inst/", "--spooler",
                                            PRINZO_SPOOLER_EXE, "--belltap", BELLTAP_EXE},
                                        .output = vh::Output::Discard},
            std::chrono::seconds(60));
        ASSERT_TRUE(setup.ok() && setup->success()) << "prinzo-setup failed";

        // Two of the project's documents, saved by the office suite as a Word document and as
        // RTF, under names a shell would act on, one of them not UTF-8.
        docs = root + "/docs/";
        std::filesystem::create_directories(docs);
        const std::map<std::string, std::pair<std::string, std::string>> documents {
            {"a4", {"doc:MS Word 97", "Q3 report $(touch PWNED) 'draft'.doc"}},
            {"letter", {"rtf", "caf\xe9 letter.rtf"}},
        };
        for (const auto& [name, target] : documents) {
            auto converted
                = vh::runProcess({.program = "soffice",
                                     .arguments = {"-env:UserInstallation=file://" + root + "/profile",
                                         "--headless", "--convert-to", target.first, "--outdir", docs,
                                         VH_SOURCE_DIR "/testing/documents/" + name + ".fodt"},
                                     .output = vh::Output::Discard},
                    std::chrono::seconds(120));
            ASSERT_TRUE(converted.ok() && converted->success()) << "soffice could not save " << name;
            const std::string made = docs + name + (target.first == "rtf" ? ".rtf" : ".doc");
            std::filesystem::rename(made, docs + target.second);
            files.push_back(docs + target.second);
        }
    }

    void TearDown() override
    {
        // The office suite leaves files in its profile that only their owner may remove.
        if (!root.empty())
            (void)vh::runProcess(
                {.program = "chmod", .arguments = {"-R", "u+w", root}}, std::chrono::seconds(30));
    }

    // Runs the menu entry's command with the twin answering its final notification by `button`.
    ChildRun runEntry(const std::string& menu, const QString& button, NotificationTwin& twin)
    {
        twin.onNotify = [button](NotificationTwin& server, const ShownNotification& n) {
            if (!n.actions.isEmpty())
                server.invoke(n.id, button);
        };
        return runChild(menuCommand(std::string(VH_ENTRIES_BUILT) + "/" + menu, files), 300000, docs,
            root + "/ferrox-desktop.log");
    }

    std::vector<std::string> openedPaths() const
    {
        std::vector<std::string> paths;
        std::istringstream in(readText(opened));
        for (std::string line; std::getline(in, line);)
            paths.push_back(line);
        return paths;
    }

    std::unique_ptr<PrivateBus> bus;
    std::string root, docs, opened;
    std::vector<std::string> files;
};

} // namespace

TEST_F(FromTheMenu, ConvertMakesOnePdfEachAndOpenOpensThem)
{
    NotificationTwin twin(bus->address());
    ASSERT_TRUE(twin.ok());
    const ChildRun run = runEntry("varnholt-pdf-convert.desktop", "open", twin);
    ASSERT_TRUE(run.finished) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;

    const std::vector<std::string> pdfs {
        docs + "Q3 report $(touch PWNED) 'draft'.pdf", docs + "caf\xe9 letter.pdf"};
    ASSERT_TRUE(std::is_sorted(pdfs.begin(), pdfs.end()));
    for (const std::string& pdf : pdfs)
        EXPECT_EQ(pageCount(pdf, root + "/scratch.txt"), 3) << pdf;
    EXPECT_FALSE(std::filesystem::exists(docs + "PWNED"));
    auto openedOnes = openedPaths();
    std::sort(openedOnes.begin(), openedOnes.end());
    EXPECT_EQ(openedOnes, pdfs) << "Open opens each PDF";

    const auto shown = twin.shown();
    ASSERT_GE(shown.size(), 3u) << "progress, then the end";
    bool progressShown = false;
    for (const ShownNotification& n : shown) {
        EXPECT_EQ(n.id, shown.front().id) << "one notification, updated in place";
        progressShown = progressShown || n.hints.contains("value");
    }
    EXPECT_TRUE(progressShown);
    const ShownNotification& last = shown.back();
    EXPECT_EQ(last.summary, "PDF ready");
    EXPECT_EQ(last.body, QString::fromUtf8("Q3 report $(touch PWNED) 'draft'.pdf\ncaf\u00e9 letter.pdf"));
    EXPECT_EQ(last.actions, (QStringList {"default", "Open", "open", "Open", "folder", "Open folder"}));
}

TEST_F(FromTheMenu, MergeMakesOnePdfAndOpenFolderShowsItsFolder)
{
    NotificationTwin twin(bus->address());
    ASSERT_TRUE(twin.ok());
    const ChildRun run = runEntry("varnholt-pdf-merge.desktop", "folder", twin);
    ASSERT_TRUE(run.finished) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;

    const auto shown = twin.shown();
    ASSERT_FALSE(shown.empty());
    const ShownNotification& last = shown.back();
    EXPECT_EQ(last.summary, "PDF ready");
    ASSERT_FALSE(last.body.contains('\n')) << "one PDF: " << last.body.toStdString();
    // The merged PDF is named by the server; the notification names it and the folder it is in
    // is the one shown (no file manager on this bus answers ShowItems).
    const std::vector<std::string> folders = openedPaths();
    ASSERT_EQ(folders.size(), 1u);
    const std::string pdf = folders[0] + "/" + last.body.toStdString();
    EXPECT_EQ(pageCount(pdf, root + "/scratch.txt"), 6) << pdf << "\n" << run.err;
    // The documents in the order selected: the Word document's pages, then the letter's.
    auto text = vh::runProcess(
        {.program = "pdftotext", .arguments = {pdf, root + "/merged.txt"}, .output = vh::Output::Discard},
        std::chrono::seconds(30));
    ASSERT_TRUE(text.ok() && text->success());
    const std::string words = readText(root + "/merged.txt");
    const auto a4 = words.find("Page 1 of the a4 document");
    const auto letter = words.find("Page 3 of the letter document");
    ASSERT_NE(a4, std::string::npos);
    ASSERT_NE(letter, std::string::npos);
    EXPECT_LT(a4, letter);
}
