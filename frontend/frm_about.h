// frmAbout: the borderless about window over its picture, with the maker's and the partner's
// click zones. Loaded hidden with the main window, shown modally from its menu, hidden again by
// its close zone.
#pragma once

#include "frontend/dialogs.h"
#include "frontend/language.h"
#include "frontend/skin.h"
#include "frontend/widgets.h"

#include <QPixmap>
#include <QWidget>

namespace vh::dropwell {

// The maker's and the partner's web sites, and the partner's information text (none yet).
inline constexpr const char* kMakerAddress = "https://www.varnholt.example/";
inline constexpr const char* kPartnerAddress = "https://www.partner.varnholt.example/";
inline constexpr const char* kPartnerInfo = "";

class frmAbout : public QWidget {
    Q_OBJECT
public:
    frmAbout(Dialogs& dialogs, QWidget* owner);

    QLabel* lblTitle;
    QLabel* ImmIcon;
    QLabel* lblProductName;
    QLabel* lblCopyright;
    ClickLabel* lblVarnholt;
    ClickLabel* lblPartnerInfo;
    ClickLabel* lblPartnerLink;
    ClickLabel* lblClose;

    void setTexts(const LanguageTexts& texts);
    // Places every control; the picture changes only when a skin is loaded.
    void applyLayout(const SkinRecords& records, Layout layout, bool skinLoaded);
    const QString& picturePath() const { return m_picturePath; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void showPartnerInfo();
    void open(const char* target);

    Dialogs& m_dialogs;
    QString m_picturePath;
    QPixmap m_picture;
    WindowDragger m_drag;
};

// Applies one placement: visibility, width, height, left, top.
void assignValues(QWidget* control, const ControlSize& size, Layout layout);
// Visibility, left and top only.
void assignPos(QWidget* control, const ControlSize& size, Layout layout);

} // namespace vh::dropwell
