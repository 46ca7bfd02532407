// Timings of the window over the real server (scripts/bench-dropwell.sh runs it on a bus of its
// own with PRINZO installed):
//   dropwell-bench warm <program folder> <document> <runs>
//       click on convert to the PDF on disk, engine warm (after one conversion), per run
//   dropwell-bench first <program folder> <document> <delay ms>
//       the window opens, the user takes <delay> to drop the document, then converts it
// Prints one time in milliseconds per line.
#include "frontend/frm_main.h"

#include "platform/registry/registry_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cstdio>

using namespace vh::dropwell;

namespace {

// Converts the document once and returns the milliseconds from the click to the PDF on disk
// (the server's end-of-document event), or -1.
qint64 convertOnce(frmMain& w, const QByteArray& document)
{
    QString pdf = QFile::decodeName(document);
    pdf = pdf.left(pdf.lastIndexOf('.')) + ".pdf";
    QFile::remove(pdf);
    w.dropFiles({document});
    qint64 done = -1;
    QElapsedTimer clock;
    QObject context;
    QObject::connect(
        w.PDFLib(), &Converter::EndConvertion, &context, [&](const QString&, const QString&, bool ok) {
            done = ok && QFile::exists(pdf) ? clock.elapsed() : -2;
        });
    clock.start();
    w.convert();
    while (w.busy() && clock.elapsed() < 120000)
        QTest::qWait(2);
    return done;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(
            stderr, "usage: dropwell-bench warm|first <program folder> <document> <runs|delay ms>\n");
        return 2;
    }
    const QString mode = argv[1];
    const QByteArray document = argv[3];
    const int count = std::atoi(argv[4]);
    vh::Registry registry(vh::reg::defaultStore());
    registry.SetAppParam(vh::HKEY_CURRENT_USER, kAppKey, 1);
    RecordingDialogs dialogs;
    frmMain w({registry, dialogs, createBusConverter, QString::fromLocal8Bit(argv[2]) + "/"});
    if (!w.load())
        return 1;
    w.show();
    if (mode == "warm") {
        if (convertOnce(w, document) < 0)
            return 1;
        for (int i = 0; i < count; ++i)
            std::printf("%lld\n", static_cast<long long>(convertOnce(w, document)));
    } else {
        QTest::qWait(count);
        std::printf("%lld\n", static_cast<long long>(convertOnce(w, document)));
    }
    for (const auto& box : dialogs.boxes)
        std::fprintf(stderr, "box: %s\n", qPrintable(box.text));
    return 0;
}
