// inkrest_screenshots INSTALL_FOLDER OUTPUT_FOLDER: a picture of every page of the sheet, as
// shown on the display it runs on (Xvfb in scripts/inkrest-screenshots.sh), for a person to look at.
#include "utility/sheet/editor_sheet.h"

#include "platform/core/recording_launcher.h"
#include "platform/registry/registry_store.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <iostream>

int main(int argc, char** argv)
{
    using namespace vh::inkrest;
    QApplication app(argc, argv);
    if (argc != 3) {
        std::cerr << "usage: inkrest_screenshots INSTALL_FOLDER OUTPUT_FOLDER\n";
        return 2;
    }
    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 8));
    std::string folder = argv[1];
    QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    vh::RecordingLauncher launcher;
    auto store = vh::reg::makeMemoryStore();
    SheetEnvironment environment {.launcher = launcher,
        .installFolder = [folder] { return folder; },
        .registry = *store,
        .automation = {},
        .pause = {},
        .chooseDocument = {}};
    CEditorPropertySheet sheet(environment);
    sheet.show();
    if (!QTest::qWaitForWindowExposed(&sheet))
        return 1;
    for (int i = 0; i < sheet.tabs()->count(); ++i) {
        sheet.tabs()->setCurrentIndex(i);
        QTest::qWait(100);
        QString name = QStringLiteral("%1/%2-%3.png")
                           .arg(out)
                           .arg(i + 1, 2, 10, QLatin1Char('0'))
                           .arg(sheet.tabs()->tabText(i).replace(' ', '-'));
        if (!sheet.grab().save(name))
            return 1;
        std::cout << name.toStdString() << " " << sheet.width() << "x" << sheet.height() << "\n";
    }
    return 0;
}
