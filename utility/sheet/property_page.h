// What every page of the sheet shares: the surroundings it works in, its PageUi (status line,
// wait cursor, messages through the one seam), its Help button, its size in dialog units and the
// moment it is first shown.
#pragma once

#include "platform/automation/automation.h"
#include "utility/shell/shell.h"

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QAbstractButton;
class QLabel;

namespace vh::reg {
class RegistryStore;
}

namespace vh::inkrest {

// The library speaks UTF-8 bytes, the widgets QString.
inline QString fromBytes(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
inline std::string toBytes(const QString& text)
{
    return text.toUtf8().toStdString();
}

// Everything the pages need from outside the window. The program fills it with the real
// launcher, registry and office service; tests with twins.
struct SheetEnvironment {
    Launcher& launcher;
    std::function<std::string()> installFolder; // GetInstallFolder, asked afresh each time
    reg::RegistryStore& registry; // Office's InstallRoot keys, read only
    // The automation objects of batch printing; made on first use.
    std::function<automation::ObjectFactory&()> automation;
    // The pause between the documents of a batch (the interface stays painted but takes no input).
    std::function<void(std::chrono::milliseconds)> pause;
    // The batch page's "Add File..." dialog: a full path, or "" when cancelled.
    std::function<QString(QWidget* parent)> chooseDocument;
    // The office service's own folder, where Word's toolbar files go while Office's keys name no
    // folder yet; unset: none.
    std::function<std::string()> officeServiceFolder = {};
};

// The page side of PageUi: the status line is the page's status label (when it has one), messages
// go through showMessage, owned by the sheet.
class WidgetPageUi : public PageUi {
public:
    explicit WidgetPageUi(QWidget& page);
    ~WidgetPageUi() override;
    void setStatusLabel(QLabel* status) { m_status = status; }

    void message(std::string_view text) override;
    void setStatus(std::string_view text) override;
    void repaintStatus() override;
    void showWaitCursor() override;
    void hideWaitCursor() override;

private:
    QWidget& m_page;
    QLabel* m_status = nullptr;
    int m_waitDepth = 0;
};

// Converts dialog units of the page's font to pixels (a quarter of the average character width
// across, an eighth of the character height down).
QSize dialogUnitsToPixels(const QFont& font, int x, int y);

// A page: the caption of its tab, the number of its template, and the operations' context.
class CPropertyPage : public QWidget {
public:
    CPropertyPage(SheetEnvironment& environment, int templateId);
    ~CPropertyPage() override;

    int templateId() const { return m_templateId; }
    // The tab caption (the form's window title).
    QString caption() const { return windowTitle(); }
    const PageContext& context() const { return m_context; }
    WidgetPageUi& pageUi() { return *m_ui; }

protected:
    // Called by each page once its form is set up: finds the status line ("lblStatus_*"), wires
    // the Help button (1000) and fixes the page's least size, 294 x 145 dialog units.
    void finishForm();
    // The page's initialisation, once, when it is first shown.
    virtual void initialize() { }
    void showEvent(QShowEvent* event) override;

    SheetEnvironment& m_environment;

private:
    int m_templateId;
    std::unique_ptr<WidgetPageUi> m_ui;
    PageContext m_context;
    bool m_initialized = false;
};

// Checks a box without the click handler running (the state of a stored setting).
void showChecked(QAbstractButton* button, bool checked);

} // namespace vh::inkrest
