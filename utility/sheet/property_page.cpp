// The page base, its PageUi and dialog units.
#include "utility/sheet/property_page.h"

#include "utility/sheet/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace vh::inkrest {

// The page is held by reference, so it must outlive this object; the page owns it through m_ui,
// which gives that order.
WidgetPageUi::WidgetPageUi(QWidget& page)
    : m_page(page)
{ }

// Each hideWaitCursor pops one override cursor, so the loop undoes exactly as many as this object
// pushed and none set elsewhere.
WidgetPageUi::~WidgetPageUi()
{
    // A page that goes away in the middle of an operation leaves no wait cursor behind.
    while (m_waitDepth > 0)
        hideWaitCursor();
}

void WidgetPageUi::message(std::string_view text)
{
    showMessage(m_page.window(), fromBytes(text));
}

void WidgetPageUi::setStatus(std::string_view text)
{
    if (m_status)
        m_status->setText(fromBytes(text));
}

void WidgetPageUi::repaintStatus()
{
    // The operation blocks the event loop, so the new text is painted now or not at all.
    if (m_status)
        m_status->repaint();
}

void WidgetPageUi::showWaitCursor()
{
    // Every show pushes a new override cursor onto Qt's stack; the depth counts them so that hides
    // can match them one for one.
    ++m_waitDepth;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void WidgetPageUi::hideWaitCursor()
{
    // A hide without a matching show returns here, so it never pops a cursor someone else set.
    if (m_waitDepth == 0)
        return;
    --m_waitDepth;
    QApplication::restoreOverrideCursor();
}

QSize dialogUnitsToPixels(const QFont& font, int x, int y)
{
    QFontMetrics metrics(font);
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The advance of all 52 letters divided by 26 is twice the average width; adding 1 and halving
    // rounds it. For an advance of 364: 364 / 26 = 14, (14 + 1) / 2 = 7 pixels.
    const int baseX = (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
    const int baseY = metrics.height();
    // With a base of 7 across and 16 down, 294 x 145 units give 294 * 7 / 4 = 514 by 145 * 16 / 8
    // = 290 pixels (integer division).
    return {x * baseX / 4, y * baseY / 8};
}

// m_context is built from *m_ui, which works only because m_ui is declared, and so constructed,
// before m_context.
CPropertyPage::CPropertyPage(SheetEnvironment& environment, int templateId)
    : m_environment(environment)
    , m_templateId(templateId)
    , m_ui(std::make_unique<WidgetPageUi>(*this))
    , m_context {*m_ui, environment.launcher, environment.installFolder}
{ }

CPropertyPage::~CPropertyPage() = default;

void CPropertyPage::finishForm()
{
    // Each matching label replaces the last, so with several the one found last is the status
    // line.
    for (QLabel* label : findChildren<QLabel*>())
        if (label->objectName().startsWith(QLatin1String("lblStatus_")))
            m_ui->setStatusLabel(label);
    if (auto* help = findChild<QPushButton*>(QStringLiteral("cmdHelp_1000")))
        QObject::connect(help, &QPushButton::clicked, this, [this] { ShowReadme(m_context); });
    // expandedTo keeps the larger value of each dimension, so a minimum the form already set is
    // never shrunk.
    setMinimumSize(minimumSize().expandedTo(dialogUnitsToPixels(font(), 294, 145)));
}

void CPropertyPage::showEvent(QShowEvent* event)
{
    if (!m_initialized) {
        // The flag is set before initialize runs, so a show triggered from inside initialize does
        // not run it again.
        m_initialized = true;
        initialize();
    }
    QWidget::showEvent(event);
}

void showChecked(QAbstractButton* button, bool checked)
{
    // The blocker silences every signal of the button until it goes out of scope, toggled and
    // clicked included.
    QSignalBlocker block(button);
    button->setChecked(checked);
}

} // namespace vh::inkrest
