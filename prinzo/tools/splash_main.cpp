// prinzo-splash: shows the PRINZO splash window for a moment.
#include "platform/core/program_info.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

int main(int argc, char** argv)
{
    if (auto asked = vh::infoRequest(argc, argv); asked != vh::InfoRequest::None)
        return vh::answerInfo(asked, "prinzo-splash",
            "usage: prinzo-splash\n"
            "Shows the PRINZO printer's splash window for a moment and ends.\n");
    QApplication app(argc, argv);
    QLabel splash(QStringLiteral("<div style='font-size:20pt;font-weight:bold'>PRINZO</div>"
                                 "<div>PDF printer</div>"));
    // Marked as a splash screen, without a frame and kept above other windows.
    splash.setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    splash.setAlignment(Qt::AlignCenter);
    splash.setStyleSheet(QStringLiteral("background:#1f4e79;color:white;padding:24px"));
    splash.resize(260, 120);
    splash.show();
    // After 1.5 s the event loop is quit, so app.exec() returns and the program ends with that
    // status.
    QTimer::singleShot(1500, &app, &QApplication::quit);
    return app.exec();
}
