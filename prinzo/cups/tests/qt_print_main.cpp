// A real print client for the queue's tests: one page of text through QPrinter.
//   cups-qt-print PRINTER DOCUMENT-NAME TEXT
#include <QApplication>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <cstdio>

int main(int argc, char** argv)
{
    // QApplication takes Qt's own options out of argv and lowers argc, so the count below sees
    // only the three operands.
    QApplication app(argc, argv);
    if (argc != 4)
        return std::fprintf(stderr, "usage: cups-qt-print PRINTER DOCUMENT-NAME TEXT\n"), 2;
    QString name = QString::fromLocal8Bit(argv[1]);
    // An unknown printer name ends the run with status 1 here, before any QPrinter is made.
    if (!QPrinterInfo::availablePrinterNames().contains(name))
        return std::fprintf(stderr, "cups-qt-print: no printer %s\n", argv[1]), 1;
    QPrinter printer(QPrinterInfo::printerInfo(name), QPrinter::HighResolution);
    printer.setDocName(QString::fromUtf8(argv[2]));
    QPainter painter;
    if (!painter.begin(&printer))
        return std::fprintf(stderr, "cups-qt-print: cannot print to %s\n", argv[1]), 1;
    QFont font("DejaVu Sans");
    font.setPointSize(20);
    painter.setFont(font);
    // The page rectangle is given in device pixels, the units the painter draws in at high
    // resolution.
    painter.drawText(QRectF(printer.pageRect(QPrinter::DevicePixel)), Qt::AlignTop | Qt::AlignLeft,
        QString::fromUtf8(argv[3]));
    // end() finishes the job, and its outcome becomes the exit status.
    return painter.end() ? 0 : 1;
}
