// Dropwell end to end as a native Wayland client: the window in a headless weston of the test's
// own, over the real Ferrox, office service and printer on a bus of the test's own. Two documents
// dropped on it become PDFs with their pages and words; the screenshot after the conversion is
// kept in the build tree (frontend/dropwell-wayland-e2e.png) for a person to look at.
#include "frontend/tests/e2e_support.h"

#include "testing/wayland_session.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace vh::dropwell {
namespace {

class DropwellEndToEndOnWayland : public test::EndToEnd {
protected:
    // The compositor outlives the application, which would end the process when its connection
    // broke: the application goes first.
    static void TearDownTestSuite()
    {
        delete QApplication::instance();
        session().stop();
    }

    static vh::testing::WaylandSession& session()
    {
        static vh::testing::WaylandSession compositor({.scale = 2});
        return compositor;
    }

    void application() override
    {
        if (QApplication::instance())
            return;
        auto started = session().start();
        ASSERT_TRUE(started.ok()) << started.error().description;
        for (const auto& [name, value] : session().clientEnvironment())
            qputenv(name.c_str(), QByteArray::fromStdString(value));
        static int argc = 1;
        static char name[] = "dropwell_wayland_e2e_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
};

TEST_F(DropwellEndToEndOnWayland, DroppedDocumentsBecomePdfs)
{
    ASSERT_EQ(QGuiApplication::platformName(), "wayland");
    frmMain w(services());
    ASSERT_TRUE(w.load());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.devicePixelRatio(), 2);

    drop(w, {"Quartalsbericht 2026.doc", "Umsatz.xls"});
    ASSERT_EQ(w.entryCount(), 2);
    ASSERT_TRUE(convertAndWait(w));
    EXPECT_EQ(w.entryCount(), 0);
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes[0].text.toStdString();

    struct Made {
        const char* pdf;
        int pages;
        std::vector<const char*> words;
    };
    const Made made[] = {
        {"Quartalsbericht 2026.pdf", 3, {"Alpha first page", "Bravo second page", "Charlie third page"}},
        {"Umsatz.pdf", 2, {"Firstsheet", "Secondsheet"}},
    };
    for (const Made& m : made) {
        SCOPED_TRACE(m.pdf);
        EXPECT_EQ(pageCount(docs + m.pdf), m.pages);
        const std::string text = pdfText(docs + m.pdf);
        for (const char* words : m.words)
            EXPECT_NE(text.find(words), std::string::npos) << words << " missing from:\n" << text;
    }

    QTest::qWait(200);
    auto shot = session().screenshot(std::string(DROPWELL_SHOTS_DIR) + "/dropwell-wayland-e2e.png");
    EXPECT_TRUE(shot.ok()) << shot.error().description;
    w.close();
}

} // namespace
} // namespace vh::dropwell
