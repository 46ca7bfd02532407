// A real PRINZO installation (made by the installer in a temporary folder, with an in-memory
// registry), the sheet over it with recording twins for the launcher, the office applications,
// the pauses and the file dialog, and every message box recorded through the seam.
#pragma once

#include "platform/automation/fake_automation.h"
#include "platform/core/files.h"
#include "platform/core/recording_launcher.h"
#include "platform/registry/registry_store.h"
#include "prinzo/installer.h"
#include "testing/prinzo_install.h"
#include "utility/sheet/editor_sheet.h"
#include "utility/sheet/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace vh::inkrest::testing {

struct Shown {
    QWidget* owner;
    std::string text;
};

class SheetFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(prinzo::install(
            *store, {.folder = m_folder, .spooler = "/bin/true", .belltap = "", .splash = ""}));
        m_previous = setMessageHandler([this](QWidget* owner, const QString& text) {
            shown.push_back({owner, text.toStdString()});
            if (onMessage)
                onMessage();
        });
    }
    void TearDown() override
    {
        m_sheet.reset();
        setMessageHandler(m_previous);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "a wait cursor was left behind";
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }

    std::string path(std::string_view relative) const { return m_tree.path(relative); }
    const std::string& folder() const { return m_folder; }
    void write(std::string_view relative, std::string_view bytes)
    {
        ASSERT_TRUE(m_tree.write(relative, bytes).ok());
    }
    std::string read(std::string_view relative) const { return m_tree.read(relative); }
    bool exists(std::string_view relative) const { return m_tree.exists(relative); }
    // The settings file with `key=` given a new value (the key must be there).
    std::string iniWith(const std::string& ini, std::string_view key, std::string_view value) const
    {
        std::string text = ini;
        std::size_t at = text.find("\n" + std::string(key) + "=");
        EXPECT_NE(at, std::string::npos) << key;
        std::size_t start = at + key.size() + 2;
        text.replace(start, text.find_first_of("\r\n", start) - start, value);
        return text;
    }

    // The sheet, made (and shown) on first use.
    CEditorPropertySheet& sheet()
    {
        if (!m_sheet) {
            m_sheet = std::make_unique<CEditorPropertySheet>(environment);
            m_sheet->show();
        }
        return *m_sheet;
    }
    // Selects the page's tab (its first showing initialises it) and returns it.
    template<class Page = CPropertyPage> Page& visit(const char* caption)
    {
        CPropertyPage* page = sheet().page(QString::fromUtf8(caption));
        EXPECT_NE(page, nullptr) << caption;
        sheet().tabs()->setCurrentWidget(page);
        auto* typed = dynamic_cast<Page*>(page);
        EXPECT_NE(typed, nullptr) << caption;
        return *typed;
    }
    template<class Widget> Widget* control(QWidget& page, const char* name)
    {
        auto* widget = page.findChild<Widget*>(QString::fromUtf8(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    std::vector<std::string> messages() const
    {
        std::vector<std::string> texts;
        for (const auto& s : shown)
            texts.push_back(s.text);
        return texts;
    }

    std::unique_ptr<reg::RegistryStore> store = reg::makeMemoryStore();
    vh::RecordingLauncher launcher;
    automation::fake::FakeAutomation office;
    std::vector<std::chrono::milliseconds> pauses;
    QString chosenDocument;
    SheetEnvironment environment {
        .launcher = launcher,
        .installFolder = [this] { return m_folder; },
        .registry = *store,
        .automation = [this]() -> automation::ObjectFactory& { return office; },
        .pause = [this](std::chrono::milliseconds d) { pauses.push_back(d); },
        .chooseDocument = [this](QWidget*) { return chosenDocument; },
    };
    std::vector<Shown> shown;
    std::function<void()> onMessage; // runs while a box would be open

private:
    vh::testing::InstallTree m_tree {"inkrest sheet 'q' $(x) " + std::to_string(::getpid()) + "-"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name(),
        {}};
    std::string m_folder = m_tree.folder();
    MessageHandler m_previous;
    std::unique_ptr<CEditorPropertySheet> m_sheet;
};

} // namespace vh::inkrest::testing
