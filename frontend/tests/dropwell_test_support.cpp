// Shared set-up of the front end's tests.
#include "frontend/tests/dropwell_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

namespace vh::dropwell::test {

void ensureApplication()
{
    // Only the first call builds the application. Qt allows one QApplication per process, so later
    // tests reuse it.
    if (QApplication::instance())
        return;
    // These are static because QApplication keeps referring to argc and argv for its whole life,
    // so they must outlive this function.
    static int argc = 1;
    static char name[] = "dropwell_tests";
    static char* argv[] = {name, nullptr};
    // This must be set before the QApplication is built, because the platform plugin is chosen
    // during construction. The offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The object is never deleted. It stays alive for the rest of the process, where
    // QApplication::instance() finds it on later calls.
    new QApplication(argc, argv);
}

QString shippedData()
{
    // The files are read straight from the source tree through VH_SOURCE_DIR, so no install step
    // is needed.
    return QString(VH_SOURCE_DIR) + "/frontend/data/";
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // ASSERT_TRUE in a void helper returns only from writeFile, not from the test. The caller goes
    // on after a failed open.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, which looks the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void DropwellTest::SetUp()
{
    ensureApplication();
    ASSERT_TRUE(m_folder.isValid());
    // Copies the shipped skins and language folders into the temporary folder, so a test can
    // remove or change them. The exit status of cp is not checked.
    QProcess::execute("cp", {"-r", shippedData() + "skins", shippedData() + "language", folder()});
    store = reg::makeMemoryStore();
    registry = std::make_unique<Registry>(*store);
    registry->SetAppParam(HKEY_CURRENT_USER, kAppKey, 1);
}

ConverterFactory DropwellTest::factory()
{
    // The lambda captures this, so failCreate, fullInstalled and configure are read at each
    // creation. A test may change them between creations.
    return [this]() -> std::unique_ptr<Converter> {
        if (failCreate)
            return nullptr;
        auto converter = std::make_unique<FakeConverter>();
        converter->fullInstalled = fullInstalled;
        converter->qualities = [](const QString& language) -> QStringList {
            if (language == "deutsch")
                return {"Standard", "Bildschirm", "Drucker", "Druckvorstufe"};
            if (language == "short")
                return {"Eins"};
            return {"Default", "Screen", "Printer", "Prepress"};
        };
        // configure runs last, so it can override fullInstalled and qualities.
        if (configure)
            configure(*converter);
        // lastConverter is a raw pointer to an object the caller owns. It dangles once that
        // converter is destroyed.
        lastConverter = converter.get();
        return converter;
    };
}

std::unique_ptr<frmMain> DropwellTest::makeWindow(bool load)
{
    auto window = std::make_unique<frmMain>(
        MainServices {*registry, dialogs, factory(), folder(), windowSystem, notifier});
    if (load) {
        // EXPECT rather than ASSERT: a failed load is reported, but the window is still returned.
        EXPECT_TRUE(window->load());
    }
    return window;
}

std::string DropwellTest::appValue(const std::string& name)
{
    return registry->GetAppData(name);
}

void DropwellTest::setAppValue(const std::string& name, const std::string& value)
{
    registry->SetAppData(name, value);
}

} // namespace vh::dropwell::test
