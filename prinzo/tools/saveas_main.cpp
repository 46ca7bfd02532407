// prinzo-saveas SUGGESTION ANSWERFILE: the spooler's Save As dialog. Writes the chosen path into
// ANSWERFILE; exits 1 when the user cancels.
#include "platform/core/files.h"
#include "platform/core/program_info.h"
#include "prinzo/tools/save_folder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>

#include <cstdio>
#include <string>

namespace {

constexpr std::string_view kUsage = "usage: prinzo-saveas SUGGESTION ANSWERFILE\n";

} // namespace

int main(int argc, char** argv)
{
    // Any info request is answered with the usage and a description before the argument count is
    // checked.
    if (auto asked = vh::infoRequest(argc, argv); asked != vh::InfoRequest::None)
        return vh::answerInfo(asked, "prinzo-saveas",
            std::string(kUsage)
                + "The PRINZO spooler's Save As dialog: proposes SUGGESTION and writes the path the user\n"
                  "chose into ANSWERFILE. Exit status: 0 chosen, 1 cancelled, 2 usage.\n");
    // Three arguments means the program name, SUGGESTION and ANSWERFILE.
    if (argc != 3)
        return std::fputs(kUsage.data(), stderr), 2;
    QApplication app(argc, argv);
    vh::reg::RegistryStore& store = vh::reg::defaultStore();
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // When the desktop's documents folder does not exist, the home folder is proposed in its
    // place.
    if (!QDir(documents).exists())
        documents = QDir::homePath();
    // proposedSaveAs works on byte strings, so the documents path is encoded to local file-name
    // bytes and the result decoded back into a QString.
    const QString suggestion = QFile::decodeName(QByteArray::fromStdString(vh::prinzo::proposedSaveAs(
        argv[1], vh::prinzo::rememberedSaveFolder(store), QFile::encodeName(documents).toStdString())));
    QFileDialog dialog(nullptr, QObject::tr("Save PDF as"), suggestion, QObject::tr("PDF files (*.pdf)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("pdf")); // a name typed without it still makes a .pdf
    dialog.selectFile(suggestion);
    // A rejected dialog and an accepted one with no selection are both treated as a cancel, with
    // exit status 1.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return 1;
    // Only the first selected path is used, encoded back to local bytes for both the registry and
    // the answer file.
    QByteArray chosen = QFile::encodeName(dialog.selectedFiles().constFirst());
    vh::prinzo::rememberSaveFolder(store, chosen.toStdString());
    // The answer file is written with mode 0600, and a failed write also exits 1, which the caller
    // cannot tell from a cancel.
    return vh::writeFileAtomic(argv[2], std::string_view(chosen.constData(), chosen.size()), 0600) ? 0 : 1;
}
