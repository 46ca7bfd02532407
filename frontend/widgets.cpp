// Click zones, skinned check boxes, the drop list, pictures and window dragging.
#include "frontend/widgets.h"

#include "frontend/uri_list.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QUrl>
#include <QWindow>

namespace vh::dropwell {

FitLabel::FitLabel(QWidget* parent)
    : QLabel(parent)
{ }

// Starts from the label's own font and first drops bold, then shrinks by a quarter point at a time
// until the text fits the label's width or the size is no longer above 6 points. For example, a
// 10-point bold caption that fits only at 9 points is drawn plain at 9 after four steps.
QFont FitLabel::fittedFont() const
{
    QFont f = font();
    auto fits = [&] { return QFontMetricsF(f).horizontalAdvance(text()) <= width(); };
    if (!fits() && f.bold())
        f.setBold(false);
    while (!fits() && f.pointSizeF() > 6.0)
        f.setPointSizeF(f.pointSizeF() - 0.25);
    return f;
}

// Measured with the fitted font, the label's alignment and a single line, then clipped to the
// label, so it covers what paintEvent draws.
QRect FitLabel::textRect() const
{
    if (text().isEmpty())
        return {};
    return QFontMetrics(fittedFont())
        .boundingRect(rect(), int(alignment()) | Qt::TextSingleLine, text())
        .intersected(rect());
}

void FitLabel::paintEvent(QPaintEvent* event)
{
    // Wrapped text, a pixmap or no text are painted by QLabel as usual, with no fitting.
    if (text().isEmpty() || wordWrap() || !pixmap().isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    const QFont f = fittedFont();
    QPainter p(this);
    p.setFont(f);
    // The colour group follows the enabled state, so a disabled caption takes the palette's
    // disabled colour.
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    p.drawText(rect(), int(alignment()) | Qt::TextSingleLine, text());
}

ClickLabel::ClickLabel(QWidget* parent)
    : FitLabel(parent)
{ }

void ClickLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
        return;
    }
    FitLabel::mousePressEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left press on this label arms the click, and it is reported only if the pointer is
    // still inside at release; moving out before releasing clears the press without a signal.
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        if (rect().contains(event->position().toPoint()))
            emit clicked();
        event->accept();
        return;
    }
    FitLabel::mouseReleaseEvent(event);
}

CaptionLabel::CaptionLabel(QWidget* parent)
    : ClickLabel(parent)
{
    // Computed at once, so a label without a text starts out letting every mouse event through.
    updateHitArea();
}

void CaptionLabel::setText(const QString& text)
{
    // QLabel::setText is not virtual, so a call made through a QLabel pointer skips this update of
    // the hit area.
    ClickLabel::setText(text);
    updateHitArea();
}

QRect CaptionLabel::hitRect() const
{
    const QRect r = textRect();
    // The text box grows by 3 pixels left and right and 2 up and down, then is clipped to the
    // label: a 40×12 box at (10,4) becomes 46×16 at (7,2).
    return r.isEmpty() ? QRect() : r.adjusted(-3, -2, 3, 2).intersected(rect());
}

void CaptionLabel::resizeEvent(QResizeEvent* event)
{
    ClickLabel::resizeEvent(event);
    // A new width can change the fitted font and so the text's box.
    updateHitArea();
}

void CaptionLabel::changeEvent(QEvent* event)
{
    ClickLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateHitArea();
}

void CaptionLabel::updateHitArea()
{
    // A mask: the window system and Qt alike then find the window beneath everywhere else. An
    // empty mask would mean none at all, so without a text the label lets every event through.
    const QRect hit = hitRect();
    setAttribute(Qt::WA_TransparentForMouseEvents, hit.isEmpty());
    if (hit.isEmpty())
        clearMask();
    else
        setMask(QRegion(hit));
}

OptionBox::OptionBox(QWidget* parent)
    : QCheckBox(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void OptionBox::nextCheckState()
{
    // An unset `locked` never locks.
    if (locked && locked())
        return;
    QCheckBox::nextCheckState();
}

void OptionBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by 2.5 pixels on each side; the tick runs from the middle of the left edge down to 38%
    // of the width at the bottom, then up to the top right corner.
    const QRectF r = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    if (isChecked()) {
        QPainterPath tick;
        tick.moveTo(r.left(), r.center().y());
        tick.lineTo(r.left() + r.width() * 0.38, r.bottom());
        tick.lineTo(r.right(), r.top());
        QColor ink = isEnabled() ? QColor(24, 92, 64) : QColor(120, 120, 120);
        // The stroke grows with the box, at least 1.6: a 20-pixel box gives a pen about 3.1 wide.
        p.setPen(QPen(ink, qMax(1.6, width() / 6.5), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(tick);
    }
    // Drawn after the tick, so the veil greys the tick and the skin's frame alike.
    if (!isEnabled())
        p.fillRect(rect(), QColor(200, 200, 200, 110));
}

DropList::DropList(QWidget* parent)
    : QListWidget(parent)
{
    setAcceptDrops(true);
    // Items can be dropped on the list but never dragged out of it.
    setDragDropMode(QAbstractItemView::DropOnly);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::NoContextMenu);
}

static bool carriesFiles(const QMimeData* mime)
{
    // Only the format is checked here; whether it names any local file is known at the drop.
    return mime && mime->hasFormat("text/uri-list");
}

void DropList::dragEnterEvent(QDragEnterEvent* event)
{
    if (carriesFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DropList::dragMoveEvent(QDragMoveEvent* event)
{
    if (carriesFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DropList::dropEvent(QDropEvent* event)
{
    if (!carriesFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    // Accepted before the list is read, so a drop of remote URLs only is accepted too and hands
    // `onDrop` an empty list.
    event->acceptProposedAction();
    // The raw list, not QMimeData::urls(): those decode escapes as UTF-8 and lose other bytes.
    const QList<QByteArray> files = localFilesFromUriList(event->mimeData()->data("text/uri-list"));
    if (onDrop)
        onDrop(files);
}

void DropList::keyReleaseEvent(QKeyEvent* event)
{
    // Auto-repeated releases are skipped, so holding the key down gives one signal.
    if (event->key() == Qt::Key_Delete && !event->isAutoRepeat()) {
        emit deleteReleased();
        event->accept();
        return;
    }
    QListWidget::keyReleaseEvent(event);
}

void DropList::mousePressEvent(QMouseEvent* event)
{
    // The press does not reach QListWidget, so it does not select the item under the pointer; the
    // position is given in screen coordinates.
    if (event->button() == Qt::RightButton) {
        emit rightPressed(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QListWidget::mousePressEvent(event);
}

QPixmap loadPicture(const QString& path, qreal ratio)
{
    if (path.isEmpty())
        return {};
    if (ratio > 1.0) {
        QFileInfo info(path);
        const QString hi = info.path() + '/' + info.completeBaseName() + "@2x." + info.suffix();
        QPixmap big;
        if (QFileInfo::exists(hi) && big.load(hi)) {
            big.setDevicePixelRatio(2.0);
            return big;
        }
    }
    QPixmap picture;
    if (!picture.load(path))
        return {};
    return picture;
}

void WindowDragger::press(QWidget* window, const QPoint& globalPos)
{
    // Only records where the press began; nothing moves until move() passes the drag distance.
    m_active = true;
    m_moving = false;
    m_pressPos = globalPos;
    m_windowPos = window->pos();
}

void WindowDragger::move(QWidget* window, const QPoint& globalPos)
{
    if (!m_active)
        return;
    if (!m_moving) {
        // The Manhattan length adds both offsets: 3 pixels right and 2 down count as 5.
        if ((globalPos - m_pressPos).manhattanLength() < QApplication::styleHints()->startDragDistance())
            return;
        m_moving = true;
        // The window manager takes over until the button is released; without one (a bare X
        // server, offscreen) the window follows the mouse itself. A compositor that refuses the
        // move leaves the window where it is.
        if (m_system->startMove(window) || !m_system->placesWindows()) {
            m_active = false;
            return;
        }
    }
    // The new place comes from the start and the pointer's total offset, not from step to step: a
    // window at (100,50), pressed at (400,300), with the pointer now at (430,310), goes to
    // (130,60).
    m_system->moveTo(window, m_windowPos + (globalPos - m_pressPos));
}

WindowSystem& WindowSystem::desktop()
{
    // Built on first use and shared by every WindowDragger created with the default.
    static WindowSystem system;
    return system;
}

bool WindowSystem::placesWindows() const
{
    return !onWayland();
}

bool WindowSystem::startMove(QWidget* window)
{
    // A widget without a native window has no handle, and then this answers false.
    return window->windowHandle() && window->windowHandle()->startSystemMove();
}

void WindowSystem::moveTo(QWidget* window, const QPoint& topLeft)
{
    if (placesWindows())
        window->move(topLeft);
}

void WindowSystem::raise(QWidget* window, const QByteArray& activationToken)
{
    // Only the minimized flag is cleared; maximized or full screen stays as it was.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    // The Wayland plugin hands the token in XDG_ACTIVATION_TOKEN to the compositor when the window
    // asks for activation. It is taken out again either way, so that no program started later
    // (a PDF viewer) inherits a token that was not its own.
    const bool withToken = onWayland() && !activationToken.isEmpty();
    if (withToken)
        qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    window->activateWindow();
    if (withToken)
        qunsetenv("XDG_ACTIVATION_TOKEN");
}

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace vh::dropwell
