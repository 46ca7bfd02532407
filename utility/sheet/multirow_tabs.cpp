// The wrapping tab bar and the tab widget around it, drawn by the style's own tab and frame
// elements so they look like the style's QTabWidget.
#include "utility/sheet/multirow_tabs.h"

#include <QKeyEvent>
#include <QStackedWidget>
#include <QStyleOptionTab>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QTabBar>

#include <algorithm>
#include <limits>
#include <numeric>

namespace vh::inkrest {

namespace {
// The rows stop short of the frame's right edge, so that a current tab at the end of its row
// meets the frame with a step, as in a QTabWidget, and leaves the frame's edge whole.
constexpr int kRowEndGap = 2;
} // namespace

std::vector<int> splitIntoRows(const std::vector<int>& widths, int available)
{
    const int n = int(widths.size());
    if (n == 0)
        return {};
    // The fewest rows: filling each row as far as it goes never needs more rows than any other split.
    int fewest = 1;
    for (int i = 0, used = 0; i < n; ++i) {
        if (used > 0 && used + widths[std::size_t(i)] > available) {
            ++fewest;
            used = 0;
        }
        used += widths[std::size_t(i)];
    }
    // Among the splits into that many rows, the one whose widest row is narrowest. A row of
    // several tabs must fit; a single tab always may stand alone.
    std::vector<long long> prefix(std::size_t(n) + 1, 0);
    for (int i = 0; i < n; ++i)
        prefix[std::size_t(i) + 1] = prefix[std::size_t(i)] + widths[std::size_t(i)];
    const long long none = std::numeric_limits<long long>::max();
    auto rowCost = [&](int from, int to) -> long long {
        long long width = prefix[std::size_t(to)] - prefix[std::size_t(from)];
        return to - from > 1 && width > available ? none : width;
    };
    // best[k][i]: the narrowest widest row of the first i tabs in k rows; start[k][i]: where the
    // last of those rows starts, as late as can be (between equals, the earlier rows are fuller).
    std::vector<std::vector<long long>> best(
        std::size_t(fewest) + 1, std::vector<long long>(std::size_t(n) + 1, none));
    std::vector<std::vector<int>> start(std::size_t(fewest) + 1, std::vector<int>(std::size_t(n) + 1, 0));
    best[0][0] = 0;
    for (int k = 1; k <= fewest; ++k)
        for (int i = k; i <= n; ++i)
            for (int j = k - 1; j < i; ++j) {
                long long before = best[std::size_t(k) - 1][std::size_t(j)];
                long long row = rowCost(j, i);
                if (before == none || row == none)
                    continue;
                long long widest = std::max(before, row);
                if (widest <= best[std::size_t(k)][std::size_t(i)]) {
                    best[std::size_t(k)][std::size_t(i)] = widest;
                    start[std::size_t(k)][std::size_t(i)] = j;
                }
            }
    std::vector<int> rows(std::size_t(fewest), 0);
    for (int k = fewest, i = n; k > 0; --k) {
        i = start[std::size_t(k)][std::size_t(i)];
        rows[std::size_t(k) - 1] = i;
    }
    return rows;
}

MultiRowTabBar::MultiRowTabBar(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

MultiRowTabBar::~MultiRowTabBar() = default;

int MultiRowTabBar::addTab(const QString& text)
{
    m_texts.append(text);
    if (m_current < 0)
        m_current = 0;
    layoutTabs();
    updateGeometry();
    update();
    return count() - 1;
}

void MultiRowTabBar::setCurrentIndex(int index)
{
    if (index < 0 || index >= count() || index == m_current)
        return;
    m_current = index;
    layoutTabs();
    update();
    emit currentChanged(index);
}

QRect MultiRowTabBar::tabRect(int index) const
{
    return index >= 0 && index < int(m_rects.size()) ? m_rects[std::size_t(index)] : QRect();
}

int MultiRowTabBar::tabAt(const QPoint& point) const
{
    for (int i = 0; i < int(m_rects.size()); ++i)
        if (m_rects[std::size_t(i)].contains(point))
            return i;
    return -1;
}

void MultiRowTabBar::initStyleOption(QStyleOptionTab& option, int index) const
{
    option.initFrom(this);
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    option.shape = QTabBar::RoundedNorth;
    option.text = m_texts.value(index);
    option.tabIndex = index;
    option.documentMode = false;
    option.features |= QStyleOptionTab::HasFrame;
    if (index == m_current) {
        option.state |= QStyle::State_Selected;
        if (hasFocus())
            option.state |= QStyle::State_HasFocus;
    }
    if (index == m_hovered && isEnabled())
        option.state |= QStyle::State_MouseOver;
    option.rect = tabRect(index);
    // Where the tab stands in its row, and whether its neighbour there is the current tab.
    option.position = QStyleOptionTab::OnlyOneTab;
    option.selectedPosition = QStyleOptionTab::NotAdjacent;
    for (std::size_t r = 0; r < m_rows.size(); ++r) {
        int first = m_rows[r];
        int last = r + 1 < m_rows.size() ? m_rows[r + 1] - 1 : count() - 1;
        if (index < first || index > last)
            continue;
        option.row = int(r);
        if (first != last)
            option.position = index == first ? QStyleOptionTab::Beginning
                : index == last              ? QStyleOptionTab::End
                                             : QStyleOptionTab::Middle;
        if (index + 1 == m_current && index < last)
            option.selectedPosition = QStyleOptionTab::NextIsSelected;
        else if (index - 1 == m_current && index > first)
            option.selectedPosition = QStyleOptionTab::PreviousIsSelected;
    }
}

QSize MultiRowTabBar::tabSizeHint(int index) const
{
    // As QTabBar measures a tab without an icon or buttons.
    QStyleOptionTab option;
    initStyleOption(option, index);
    const int hspace = style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, this);
    const int vspace = style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, this);
    const QFontMetrics metrics = fontMetrics();
    const QSize contents(
        metrics.size(Qt::TextShowMnemonic, option.text).width() + hspace, metrics.height() + vspace);
    return style()->sizeFromContents(QStyle::CT_TabBarTab, &option, contents, this);
}

int MultiRowTabBar::rowHeight() const
{
    int height = 0;
    for (int i = 0; i < count(); ++i)
        height = std::max(height, tabSizeHint(i).height());
    return height;
}

std::vector<int> MultiRowTabBar::naturalWidths() const
{
    std::vector<int> widths;
    for (int i = 0; i < count(); ++i)
        widths.push_back(tabSizeHint(i).width());
    return widths;
}

int MultiRowTabBar::rowWidth(int width)
{
    return std::max(0, width - kRowEndGap);
}

int MultiRowTabBar::heightForWidth(int width) const
{
    return int(splitIntoRows(naturalWidths(), rowWidth(width)).size()) * rowHeight();
}

QSize MultiRowTabBar::sizeHint() const
{
    const std::vector<int> widths = naturalWidths();
    return {std::accumulate(widths.begin(), widths.end(), 0), rowHeight()};
}

QSize MultiRowTabBar::minimumSizeHint() const
{
    const std::vector<int> widths = naturalWidths();
    const int widest = widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end());
    return {widest + kRowEndGap, heightForWidth(widest + kRowEndGap)};
}

void MultiRowTabBar::layoutTabs()
{
    const int width = rowWidth(this->width());
    const std::vector<int> widths = naturalWidths();
    m_rows = splitIntoRows(widths, width);
    m_rects.assign(widths.size(), QRect());
    const int rows = int(m_rows.size());
    const int height = rowHeight();
    int currentRow = 0;
    for (int r = 0; r < rows; ++r)
        if (m_current >= m_rows[std::size_t(r)])
            currentRow = r;
    for (int r = 0; r < rows; ++r) {
        const int first = m_rows[std::size_t(r)];
        const int end = r + 1 < rows ? m_rows[std::size_t(r) + 1] : count();
        // The rows after the current one's go on top, in order, then those before it: the
        // current row ends up nearest the page.
        const int place = (r - currentRow - 1 + rows) % rows;
        // Each row fills the width: what is left over is shared out evenly.
        int used = 0;
        for (int i = first; i < end; ++i)
            used += widths[std::size_t(i)];
        const int spare = std::max(0, width - used);
        const int tabs = end - first;
        int x = 0;
        for (int i = first; i < end; ++i) {
            int w = widths[std::size_t(i)] + spare / tabs + (i - first < spare % tabs ? 1 : 0);
            m_rects[std::size_t(i)] = QRect(x, place * height, w, height);
            x += w;
        }
    }
}

bool MultiRowTabBar::event(QEvent* event)
{
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        layoutTabs();
        updateGeometry();
    }
    return QWidget::event(event);
}

void MultiRowTabBar::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

void MultiRowTabBar::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    // The current tab last, so that it lies over its neighbours' edges as in a QTabBar.
    for (int i = 0; i < count(); ++i) {
        if (i == m_current)
            continue;
        QStyleOptionTab option;
        initStyleOption(option, i);
        painter.drawControl(QStyle::CE_TabBarTab, option);
    }
    if (m_current >= 0) {
        QStyleOptionTab option;
        initStyleOption(option, m_current);
        painter.drawControl(QStyle::CE_TabBarTab, option);
    }
}

void MultiRowTabBar::resizeEvent(QResizeEvent* event)
{
    layoutTabs();
    QWidget::resizeEvent(event);
}

void MultiRowTabBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (int index = tabAt(event->position().toPoint()); index >= 0)
        setCurrentIndex(index);
}

void MultiRowTabBar::mouseMoveEvent(QMouseEvent* event)
{
    int hovered = tabAt(event->position().toPoint());
    if (hovered != m_hovered) {
        m_hovered = hovered;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void MultiRowTabBar::leaveEvent(QEvent* event)
{
    m_hovered = -1;
    update();
    QWidget::leaveEvent(event);
}

void MultiRowTabBar::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        setCurrentIndex(m_current - 1);
        break;
    case Qt::Key_Right:
        setCurrentIndex(m_current + 1);
        break;
    case Qt::Key_Home:
        setCurrentIndex(0);
        break;
    case Qt::Key_End:
        setCurrentIndex(count() - 1);
        break;
    default:
        event->ignore();
    }
}

MultiRowTabWidget::MultiRowTabWidget(QWidget* parent)
    : QWidget(parent)
    , m_bar(new MultiRowTabBar(this))
    , m_stack(new QStackedWidget(this))
{
    m_bar->setObjectName(QStringLiteral("tabBar"));
    m_stack->setObjectName(QStringLiteral("pages"));
    setFocusProxy(m_bar);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(m_bar, &MultiRowTabBar::currentChanged, this, [this](int index) {
        m_stack->setCurrentIndex(index);
        update(); // the frame meets the current tab
        emit currentChanged(index);
    });
}

MultiRowTabWidget::~MultiRowTabWidget() = default;

int MultiRowTabWidget::addTab(QWidget* page, const QString& text)
{
    m_stack->addWidget(page);
    int index = m_bar->addTab(text);
    m_stack->setCurrentIndex(m_bar->currentIndex());
    updateGeometry();
    layoutChildren();
    return index;
}

int MultiRowTabWidget::count() const
{
    return m_bar->count();
}

QWidget* MultiRowTabWidget::widget(int index) const
{
    return m_stack->widget(index);
}

int MultiRowTabWidget::indexOf(const QWidget* page) const
{
    return m_stack->indexOf(page);
}

QWidget* MultiRowTabWidget::currentWidget() const
{
    return m_stack->currentWidget();
}

void MultiRowTabWidget::initStyleOption(QStyleOptionTabWidgetFrame& option, QSize size, int barHeight) const
{
    option.initFrom(this);
    option.rect = QRect(QPoint(0, 0), size);
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    option.shape = QTabBar::RoundedNorth;
    option.tabBarSize = QSize(size.width(), barHeight);
    option.tabBarRect = QRect(0, 0, size.width(), barHeight);
    option.selectedTabRect = m_bar->tabRect(m_bar->currentIndex());
}

QMargins MultiRowTabWidget::frameMargins(int barHeight) const
{
    // Asked of the style on a large widget, so that no edge is clamped.
    const QSize probe(4000, 4000 + barHeight);
    QStyleOptionTabWidgetFrame option;
    initStyleOption(option, probe, barHeight);
    const QRect contents = style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this);
    return {contents.left(), contents.top(), probe.width() - 1 - contents.right(),
        probe.height() - 1 - contents.bottom()};
}

QSize MultiRowTabWidget::sizeAround(QSize pages) const
{
    // The bar's height depends on the width; the side margins do not.
    QMargins sides = frameMargins(0);
    int width = std::max(pages.width() + sides.left() + sides.right(), m_bar->minimumSizeHint().width());
    QMargins margins = frameMargins(m_bar->heightForWidth(width));
    return {width, pages.height() + margins.top() + margins.bottom()};
}

QSize MultiRowTabWidget::sizeHint() const
{
    return sizeAround(m_stack->sizeHint().expandedTo(m_stack->minimumSizeHint()));
}

QSize MultiRowTabWidget::minimumSizeHint() const
{
    return sizeAround(m_stack->minimumSizeHint());
}

void MultiRowTabWidget::layoutChildren()
{
    const int barHeight = m_bar->heightForWidth(width());
    m_bar->setGeometry(0, 0, width(), barHeight);
    QStyleOptionTabWidgetFrame option;
    initStyleOption(option, size(), barHeight);
    m_stack->setGeometry(style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this));
    // The bar overlaps the frame's top edge, over which the current tab is drawn.
    m_bar->raise();
}

void MultiRowTabWidget::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionTabWidgetFrame option;
    initStyleOption(option, size(), m_bar->height());
    option.rect = style()->subElementRect(QStyle::SE_TabWidgetTabPane, &option, this);
    painter.drawPrimitive(QStyle::PE_FrameTabWidget, option);
}

void MultiRowTabWidget::resizeEvent(QResizeEvent* event)
{
    layoutChildren();
    QWidget::resizeEvent(event);
}

void MultiRowTabWidget::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+Tab and Ctrl+PageDown go to the next page, with Shift or PageUp to the one before,
    // round the end as in a QTabWidget.
    const bool control = event->modifiers() & Qt::ControlModifier;
    int step = 0;
    if (control && event->key() == Qt::Key_Backtab)
        step = -1;
    else if (control && event->key() == Qt::Key_Tab)
        step = event->modifiers() & Qt::ShiftModifier ? -1 : 1;
    else if (control && event->key() == Qt::Key_PageDown)
        step = 1;
    else if (control && event->key() == Qt::Key_PageUp)
        step = -1;
    if (step == 0 || count() == 0) {
        event->ignore();
        return;
    }
    setCurrentIndex((currentIndex() + step + count()) % count());
    m_bar->setFocus(Qt::TabFocusReason);
}

void MultiRowTabWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        updateGeometry();
        layoutChildren();
    }
    QWidget::changeEvent(event);
}

} // namespace vh::inkrest
