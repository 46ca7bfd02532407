// Shared set-up of the front end's tests: the application object, a program folder of their own,
// an in-memory registry, recorded dialogs and scripted converters.
#pragma once

#include "frontend/converter.h"
#include "frontend/dialogs.h"
#include "frontend/frm_main.h"

#include "platform/registry/registry_store.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vh::dropwell::test {

// Creates the QApplication on first use (offscreen).
void ensureApplication();

// The shipped data folder of the source tree ("frontend/data/").
QString shippedData();
// Writes `bytes` to `path`, creating folders on the way.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// Records what the window asks of the window system. `places` says whether it lets the program
// place windows (false as on Wayland), `takesMoves` whether it takes a move over.
struct RecordingWindowSystem : WindowSystem {
    bool places = true;
    bool takesMoves = false;
    int startedMoves = 0;
    std::vector<QPoint> moves;
    QList<QByteArray> raises; // the activation token of each
    bool placesWindows() const override { return places; }
    bool startMove(QWidget*) override
    {
        ++startedMoves;
        return takesMoves;
    }
    void moveTo(QWidget* window, const QPoint& topLeft) override
    {
        moves.push_back(topLeft);
        window->move(topLeft);
    }
    void raise(QWidget*, const QByteArray& activationToken) override { raises << activationToken; }
};

class DropwellTest : public ::testing::Test {
protected:
    void SetUp() override;

    // The program folder, with the shipped language packs and skins unless removed.
    QString folder() const { return m_folder.path() + "/"; }
    // Creates converters; `lastConverter` is the one made last. `failCreate` makes it fail.
    ConverterFactory factory();
    std::unique_ptr<frmMain> makeWindow(bool load = true);
    std::string appValue(const std::string& name);
    void setAppValue(const std::string& name, const std::string& value);

    QTemporaryDir m_folder;
    std::unique_ptr<reg::RegistryStore> store;
    std::unique_ptr<Registry> registry;
    RecordingDialogs dialogs;
    FakeConverter* lastConverter = nullptr;
    bool failCreate = false;
    bool fullInstalled = true;
    std::function<void(FakeConverter&)> configure;
    // What the windows made here are given (the desktop's own when null).
    WindowSystem* windowSystem = nullptr;
    desktop::DesktopNotifier* notifier = nullptr;
};

} // namespace vh::dropwell::test
