// prinzo-saveas SUGGESTION ANSWERFILE: the spooler's Save As dialog. Writes the chosen path into
// ANSWERFILE; exits 1 when the user cancels.
#include "core/files.h"

#include <QApplication>
#include <QFileDialog>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    QApplication app(argc, argv);
    QString chosen = QFileDialog::getSaveFileName(nullptr, QObject::tr("Save PDF as"),
        QString::fromLocal8Bit(argv[1]), QObject::tr("PDF files (*.pdf)"));
    if (chosen.isEmpty())
        return 1;
    return vh::writeFileAtomic(argv[2], chosen.toLocal8Bit().toStdString(), 0600) ? 0 : 1;
}
