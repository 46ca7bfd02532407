// The widgets behind the dialog seam, and its recording twin.
#include "frontend/dialogs.h"

#include "platform/core/process.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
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

bool WidgetsDialogs::canOpen(const QString& mimeType)
{
    return QFileInfo(QString::fromStdString(toolPath("xdg-open"))).isExecutable()
        && desktopEntryOpens(mimeType, xdgDataFolders());
}

QStringList xdgDataFolders()
{
    QStringList folders;
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    folders << (home.isEmpty() ? QDir::homePath() + "/.local/share" : home);
    const QString dirs = qEnvironmentVariable("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    for (const QString& d : dirs.split(':', Qt::SkipEmptyParts))
        folders << d;
    return folders;
}

namespace {

// The values of "Key=" in the "[Desktop Entry]" group of a desktop file.
QString desktopValue(const QByteArray& content, const QByteArray& key)
{
    bool inEntry = false;
    for (const QByteArray& raw : content.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('['))
            inEntry = line == "[Desktop Entry]";
        else if (inEntry && line.startsWith(key + '='))
            return QString::fromUtf8(line.mid(key.size() + 1)).trimmed();
    }
    return {};
}

} // namespace

bool desktopEntryOpens(const QString& mimeType, const QStringList& dataFolders)
{
    for (const QString& data : dataFolders) {
        const QString applications = data + "/applications";
        QFile cache(applications + "/mimeinfo.cache");
        if (cache.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : cache.readAll().split('\n')) {
                const QList<QByteArray> parts = line.trimmed().split('=');
                if (parts.size() == 2 && QString::fromUtf8(parts[0]) == mimeType && !parts[1].isEmpty())
                    return true;
            }
        }
        QDirIterator it(applications, {"*.desktop"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray content = file.readAll();
            if (desktopValue(content, "Hidden") == "true" || desktopValue(content, "Type") != "Application")
                continue;
            if (desktopValue(content, "MimeType").split(';', Qt::SkipEmptyParts).contains(mimeType))
                return true;
        }
    }
    return false;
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
