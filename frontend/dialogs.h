// Everything the windows ask of the user or the desktop goes through this seam: message boxes,
// the open and save dialogs, and opening a file or web page with the desktop's default program.
// The program uses the widgets; tests record the requests and answer them.
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

class QWidget;

namespace vh::dropwell {

enum class Icon { None, Critical, Information };

struct MessageBox {
    QString text;
    QString title;
    Icon icon = Icon::None;
};

struct FileDialog {
    QString title;
    QStringList filters; // "Label (*.a *.b)", in order; the first is selected
    QString proposed; // the file name offered; "" for none
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Modal; returns when the user has closed the box (OK is its only button).
    virtual void message(const MessageBox& box) = 0;
    // The chosen file, or "" after Cancel.
    virtual QString openFile(const FileDialog& dialog) = 0;
    virtual QString saveFile(const FileDialog& dialog) = 0;
    // Opens a file or a web address with the desktop's default program; not waited for, and
    // whatever happens is not reported.
    virtual void openWithDesktop(const QString& target) = 0;
    // True when the desktop has a program that opens files of the MIME type.
    virtual bool canOpen(const QString& mimeType) = 0;
};

class WidgetsDialogs : public Dialogs {
public:
    void message(const MessageBox& box) override;
    QString openFile(const FileDialog& dialog) override;
    QString saveFile(const FileDialog& dialog) override;
    void openWithDesktop(const QString& target) override;
    bool canOpen(const QString& mimeType) override;
    // The window the dialogs belong to (may stay null).
    QWidget* owner = nullptr;
};

// Keeps every request; answers the file dialogs from queues ("" when a queue is empty).
class RecordingDialogs : public Dialogs {
public:
    void message(const MessageBox& box) override { boxes.push_back(box); }
    QString openFile(const FileDialog& dialog) override;
    QString saveFile(const FileDialog& dialog) override;
    void openWithDesktop(const QString& target) override { opened.push_back(target); }
    bool canOpen(const QString& mimeType) override { return !missingPrograms.contains(mimeType); }

    std::vector<MessageBox> boxes;
    std::vector<FileDialog> openDialogs, saveDialogs;
    std::deque<QString> openAnswers, saveAnswers;
    QStringList opened;
    QStringList missingPrograms; // MIME types canOpen denies
};

// True when a desktop entry (a ".desktop" file under "applications/" of one of `dataFolders`, or
// their "mimeinfo.cache") names `mimeType`, and is not hidden.
bool desktopEntryOpens(const QString& mimeType, const QStringList& dataFolders);
// The XDG data folders: $XDG_DATA_HOME (~/.local/share), then $XDG_DATA_DIRS (/usr/local/share,
// /usr/share).
QStringList xdgDataFolders();

} // namespace vh::dropwell
