// The about window.
#include "frontend/frm_about.h"

#include "frontend/widgets.h"

#include <QMouseEvent>
#include <QPainter>

namespace vh::dropwell {

void assignValues(QWidget* control, const ControlSize& size, Layout layout)
{
    const Placement& p = size.at[layout];
    control->setVisible(p.visible);
    // A negative size is refused, as the control would refuse it; the rest still applies.
    control->resize(qMax<int>(0, p.width), qMax<int>(0, p.height));
    control->move(p.x, p.y);
}

void assignPos(QWidget* control, const ControlSize& size, Layout layout)
{
    const Placement& p = size.at[layout];
    control->setVisible(p.visible);
    control->move(p.x, p.y);
}

frmAbout::frmAbout(Dialogs& dialogs, QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::FramelessWindowHint)
    , m_dialogs(dialogs)
{
    setObjectName("frmAbout");
    setWindowModality(Qt::ApplicationModal);
    m_picturePath = ":/dropwell/about.png";
    m_picture = loadPicture(m_picturePath, devicePixelRatioF());
    setFixedSize(421, 200);

    auto label = [this](auto* l, const char* name) {
        l->setObjectName(name);
        l->hide();
        return l;
    };
    lblTitle = label(new QLabel(this), "lblTitle");
    ImmIcon = label(new QLabel(this), "ImmIcon");
    lblProductName = label(new QLabel(this), "lblProductName");
    lblCopyright = label(new QLabel(this), "lblCopyright");
    lblVarnholt = label(new ClickLabel(this), "lblVarnholt");
    lblPartnerInfo = label(new ClickLabel(this), "lblPartnerInfo");
    lblPartnerLink = label(new ClickLabel(this), "lblPartnerLink");
    lblClose = label(new ClickLabel(this), "lblClose");

    QFont titleFont = font();
    titleFont.setPointSizeF(8.25);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    QPalette titlePalette = lblTitle->palette();
    titlePalette.setColor(QPalette::WindowText, QColor(224, 224, 224));
    lblTitle->setPalette(titlePalette);
    // A label passes the mouse on to the window: dragging the title moves it.

    QFont productFont = font();
    productFont.setPointSizeF(12);
    productFont.setBold(true);
    lblProductName->setFont(productFont);
    lblProductName->setText("Dropwell");
    lblVarnholt->setText("Varnholt Software");
    lblPartnerInfo->setWordWrap(true);
    lblPartnerInfo->setText(QString::fromUtf8(kPartnerInfo));
    ImmIcon->setPixmap(QIcon(":/dropwell/dropwell.png").pixmap(QSize(32, 32), devicePixelRatioF()));
    ImmIcon->setScaledContents(false);

    auto cursorFor
        = [](const char* target) { return QCursor(*target ? Qt::PointingHandCursor : Qt::ArrowCursor); };
    lblVarnholt->setCursor(cursorFor(kMakerAddress));
    lblPartnerLink->setCursor(cursorFor(kPartnerAddress));
    lblPartnerInfo->setCursor(cursorFor(kPartnerInfo));
    lblClose->setCursor(Qt::PointingHandCursor);

    connect(lblVarnholt, &ClickLabel::clicked, this, [this] { open(kMakerAddress); });
    connect(lblPartnerLink, &ClickLabel::clicked, this, [this] { open(kPartnerAddress); });
    connect(lblPartnerInfo, &ClickLabel::clicked, this, [this] { open(kPartnerInfo); });
    connect(lblClose, &ClickLabel::clicked, this, &QWidget::hide);
    showPartnerInfo();
}

void frmAbout::open(const char* target)
{
    if (*target)
        m_dialogs.openWithDesktop(QString::fromUtf8(target));
}

void frmAbout::showPartnerInfo()
{
    lblPartnerInfo->hide();
    if (*kPartnerInfo) {
        lblPartnerInfo->setText(QString::fromUtf8(kPartnerInfo));
        lblPartnerInfo->show();
    }
}

void frmAbout::setTexts(const LanguageTexts& texts)
{
    lblTitle->setText(texts[Text::AboutTitle]);
    lblCopyright->setText(texts[Text::AboutCopyright]);
}

void frmAbout::applyLayout(const SkinRecords& s, Layout layout, bool skinLoaded)
{
    const int w = s.About.width[layout];
    const int h = s.About.height[layout];
    if (w > 0 && h > 0)
        setFixedSize(w, h);
    if (skinLoaded) {
        m_picturePath
            = s.About.picture[layout].isEmpty() ? s.About.picture[Classic] : s.About.picture[layout];
        m_picture = loadPicture(m_picturePath, devicePixelRatioF());
    }
    assignPos(ImmIcon, s.AboutIcon, layout);
    ImmIcon->resize(32, 32);
    assignValues(lblTitle, s.AboutTitle, layout);
    assignValues(lblClose, s.AboutClose, layout);
    assignValues(lblProductName, s.AboutProductName, layout);
    assignValues(lblCopyright, s.AboutCopyright, layout);
    assignValues(lblVarnholt, s.AboutSociety, layout);
    const bool partnerShown = !lblPartnerInfo->isHidden();
    assignValues(lblPartnerInfo, s.AboutPartner, layout);
    lblPartnerInfo->setVisible(partnerShown && s.AboutPartner.at[layout].visible);
    assignValues(lblPartnerLink, s.AboutPartnerLink, layout);
    update();
}

void frmAbout::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_picture.isNull())
        p.fillRect(rect(), palette().window());
    else
        p.drawPixmap(0, 0, m_picture);
}

void frmAbout::showEvent(QShowEvent* event)
{
    // Centred on the screen, as the main window is, where the program places its windows (a
    // Wayland compositor places them itself).
    if (parentWidget() && !onWayland()) {
        const QRect screen = parentWidget()->screen()->availableGeometry();
        move(screen.center() - rect().center());
    }
    QWidget::showEvent(event);
}

void frmAbout::focusInEvent(QFocusEvent* event)
{
    showPartnerInfo();
    QWidget::focusInEvent(event);
}

void frmAbout::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_drag.press(this, event->globalPosition().toPoint());
}

void frmAbout::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        m_drag.move(this, event->globalPosition().toPoint());
}

void frmAbout::mouseReleaseEvent(QMouseEvent*)
{
    m_drag.release();
}

} // namespace vh::dropwell
