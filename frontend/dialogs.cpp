// The widgets behind the dialog seam, and its recording twin.
#include "frontend/dialogs.h"

#include "platform/core/process.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>

namespace vh::dropwell {

void WidgetsDialogs::message(const MessageBox& box)
{
    QMessageBox::Icon icon = box.icon == Icon::Critical ? QMessageBox::Critical
        : box.icon == Icon::Information                 ? QMessageBox::Information
                                                        : QMessageBox::NoIcon;
    QMessageBox dialog(icon, box.title, box.text, QMessageBox::Ok, owner);
    dialog.exec();
}

QString WidgetsDialogs::openFile(const FileDialog& dialog)
{
    QString selected = dialog.filters.value(0);
    return QFileDialog::getOpenFileName(
        owner, dialog.title, dialog.proposed, dialog.filters.join(";;"), &selected);
}

QString WidgetsDialogs::saveFile(const FileDialog& dialog)
{
    QString selected = dialog.filters.value(0);
    return QFileDialog::getSaveFileName(
        owner, dialog.title, dialog.proposed, dialog.filters.join(";;"), &selected);
}

void WidgetsDialogs::openWithDesktop(const QString& target)
{
    // Detached: the opener outlives nothing of ours and leaves no child to reap.
    QProcess::startDetached(QString::fromStdString(toolPath("xdg-open")), {target});
}

QString RecordingDialogs::openFile(const FileDialog& dialog)
{
    openDialogs.push_back(dialog);
    if (openAnswers.empty())
        return {};
    QString answer = openAnswers.front();
    openAnswers.pop_front();
    return answer;
}

QString RecordingDialogs::saveFile(const FileDialog& dialog)
{
    saveDialogs.push_back(dialog);
    if (saveAnswers.empty())
        return {};
    QString answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
}

} // namespace vh::dropwell
