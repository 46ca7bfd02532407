// frmMain: Dropwell's borderless, skinned working window over its session: the list of at most two
// documents, three options, a quality list and a convert zone. The window builds and places its
// controls, mirrors the session's list and states, and says in boxes what the session reports.
// Every click is forwarded to an operation that tests call directly.
#pragma once

#include "common/registry.h"
#include "frontend/converter.h"
#include "frontend/dialogs.h"
#include "frontend/frm_about.h"
#include "frontend/language.h"
#include "frontend/session.h"
#include "frontend/skin.h"
#include "frontend/widgets.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QHash>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QWidget>

#include <cstdint>
#include <memory>

namespace vh::desktop {
class DesktopNotifier;
}

namespace vh::dropwell {

// The application key of the front end, under HKEY_CURRENT_USER (the user's choices) and
// HKEY_LOCAL_MACHINE (an installer's defaults).
inline constexpr const char* kAppKey = "Software\\Varnholt\\Dropwell";

struct MainServices {
    Registry& registry; // application parameters already set to kAppKey
    Dialogs& dialogs;
    ConverterFactory createConverter;
    QString programFolder; // ends with "/": holds "skins/", "language/" and the manual
    WindowSystem* windowSystem = nullptr; // the desktop's when null
    // Where the end of a conversion run while the window is minimised is told; one on the
    // session bus when null.
    desktop::DesktopNotifier* notifier = nullptr;
};

class frmMain : public QWidget {
    Q_OBJECT
public:
    explicit frmMain(MainServices services);
    ~frmMain() override;

    // The window's load: texts, server, skin, menus. False when the server cannot be used; the
    // box has been shown and the close handling has run (without saving the user's choices).
    bool load();

    // What the window shows and works on: the list, the states, the conversion, the hand-off.
    DropwellSession& session() { return m_session; }
    const DropwellSession& session() const { return m_session; }
    WindowSystem& windowSystem() { return *m_windowSystem; }

    // Controls, named as the skin engine and the tests know them.
    QLabel* PctInfo;
    QLabel* LblInfo;
    DropList* LstFile;
    QComboBox* cmbCompression;
    OptionBox* OptMail;
    OptionBox* OptShow;
    OptionBox* OptLink;
    CaptionLabel* LblMail;
    CaptionLabel* LblShow;
    CaptionLabel* LblLink;
    QProgressBar* BarProgress;
    QLabel* ImmIcon;
    ClickLabel* LblConvert;
    QLabel* LblLibConvert;
    QLabel* LblCompress;
    ClickLabel* LblFirst;
    ClickLabel* LblPrevious;
    ClickLabel* LblNext;
    ClickLabel* LblLast;
    ClickLabel* LblHelp;
    ClickLabel* LblClose;
    QLabel* LblTitle;
    ClickLabel* LblMin;
    QMenu* menu_lst;
    QMenu* menu_app;
    QMenu* ss_lst_move;
    QMenu* ss_app_skin;
    QMenu* ss_app_language;
    QAction *ss_lst_open, *ss_lst_add, *ss_lst_remove, *ss_lst_clear;
    QAction *ss_lst_first, *ss_lst_previous, *ss_lst_next, *ss_lst_last;
    QAction *ss_app_classic, *ss_app_advanced, *ss_app_about;
    frmAbout* about() const { return m_about; }
    Converter* PDFLib() const { return m_converter.get(); }

    // While busy the conversion panel is shown and the list and options are locked.
    bool busy() const { return m_session.busy(); }

    // Texts: loads the pack, tells the server, refills the quality list, sets every caption.
    void setLanguage(const QString& name);
    const QString& language() const { return m_language; }
    const LanguageTexts& texts() const { return m_texts; }

    // Skins: loads and applies one ("None" or "" for the built-in layout).
    void loadSkin(const QString& name);
    const QString& skinName() const { return m_skinName; }
    const SkinRecords& records() const { return m_records; }
    const QString& picturePath() const { return m_picturePath; }

    // The list. Entries are file names as the file system spells them.
    QByteArray entry(int index) const { return m_session.entry(index); }
    int entryCount() const { return m_session.count(); }
    void addEntry(const QByteArray& path) { m_session.append(path); }
    void addFromDialog();
    void dropFiles(const QList<QByteArray>& files);
    void removeSelected();
    void clearList();
    using Move = DropwellSession::Move;
    void moveSelected(Move move);
    // The open dialog's filters, "Label (*.a *.b)", categories without extensions left out.
    QStringList openFilters();

    void convert();
    // Opens the manual of the language in force; says so when it is missing or nothing can show it.
    void openHelp();
    QString manualPath() const;

    // Pop-up menus, prepared as a right-button press prepares them; the caller shows them.
    QMenu* prepareListMenu();
    QMenu* prepareAppMenu();
    void fillMenus();
    void showAbout();

    // Ends the window even while busy (the desktop's session or a terminating signal).
    void forceClose();
    // What the close handling saves. A failed start saves nothing of the user's choices.
    enum class Save { Choices, Nothing };
    void closeHandling(Save save);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void makeListAndPanel();
    void makeOptions();
    void makeLabels();
    void makeMenus();
    void bindSession();
    void attachConverter();
    void onServerLost(bool wasBusy);
    void warmUp();
    void setProgress(double percent);
    void setMailUsable(bool usable);
    void fillQualityList();
    void setCaptions();
    void useBuiltInLayout();
    void applyLayout();
    void saveMergedDocument(const QString& merged);
    void message(const QString& text, const QString& title, Icon icon);
    void refuse(const QList<QByteArray>& documents);
    // A conversion that ends while the window is minimised is told by a desktop notification.
    void notifyConversionEnded(DropwellSession::Outcome outcome);
    desktop::DesktopNotifier& notifier();
    QString skinsFolder() const { return m_services.programFolder + "skins/"; }
    QString languageFolder() const { return m_services.programFolder + "language/"; }

    MainServices m_services;
    WindowSystem* m_windowSystem;
    DropwellSession m_session;
    std::unique_ptr<Converter> m_converter;
    frmAbout* m_about = nullptr;
    LanguageTexts m_texts;
    QString m_language = kBuiltInLanguage;
    SkinRecords m_records;
    QString m_skinName = kNoSkin;
    QString m_picturePath;
    QPixmap m_picture;
    QString m_infoPicturePath;
    QElapsedTimer m_warmed;
    bool m_forceClose = false;
    bool m_closed = false;
    bool m_loaded = false;
    WindowDragger m_drag;
    // The run being converted: the PDFs made and the server's messages.
    QStringList m_runPdfs;
    QStringList m_runErrors;
    std::unique_ptr<desktop::DesktopNotifier> m_ownNotifier;
    desktop::DesktopNotifier* m_notifier = nullptr;
    QHash<std::uint32_t, QString> m_noticePdfs; // notification id -> the PDF it tells of
};

} // namespace vh::dropwell
