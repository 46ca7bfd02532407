// prinzo-splash: shows the PRINZO splash window for a moment.
#include <QApplication>
#include <QLabel>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel splash(QStringLiteral("<div style='font-size:20pt;font-weight:bold'>PRINZO</div>"
                                 "<div>PDF printer</div>"));
    splash.setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    splash.setAlignment(Qt::AlignCenter);
    splash.setStyleSheet(QStringLiteral("background:#1f4e79;color:white;padding:24px"));
    splash.resize(260, 120);
    splash.show();
    QTimer::singleShot(1500, &app, &QApplication::quit);
    return app.exec();
}
