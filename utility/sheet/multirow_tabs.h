// A tab widget whose tabs wrap into several rows, as a settings sheet with many pages shows them:
// the sheet is as wide as its widest page, never as wide as all its tabs side by side.
#pragma once

#include <QStringList>
#include <QWidget>

#include <vector>

class QStackedWidget;
class QStyleOptionTab;
class QStyleOptionTabWidgetFrame;

namespace vh::inkrest {

// Splits tabs of the given widths, in their order, into the fewest rows no wider than `available`,
// the rows as even as can be (the widest row as narrow as possible). A tab wider than `available`
// gets a row of its own. Returns the index of each row's first tab.
std::vector<int> splitIntoRows(const std::vector<int>& widths, int available);

// The tabs: each row stretched to the full width, the row holding the current tab nearest the page
// (the rows turn round as a whole, so their order stays the same read from the page upwards).
// Switches on a press, and by keyboard with Left/Right, Home/End.
class MultiRowTabBar : public QWidget {
    Q_OBJECT
public:
    explicit MultiRowTabBar(QWidget* parent = nullptr);
    ~MultiRowTabBar() override;

    int addTab(const QString& text);
    int count() const { return int(m_texts.size()); }
    QString tabText(int index) const { return m_texts.value(index); }
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);

    // Where the tab is at the bar's present width; empty for an index out of range.
    QRect tabRect(int index) const;
    int rowCount() const { return int(m_rows.size()); }
    // The tab under `point`, or -1.
    int tabAt(const QPoint& point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void currentChanged(int index);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The width the rows of tabs take in a bar `width` wide.
    static int rowWidth(int width);
    QSize tabSizeHint(int index) const;
    int rowHeight() const;
    std::vector<int> naturalWidths() const;
    void initStyleOption(QStyleOptionTab& option, int index) const;
    // Places the tabs for the present width and current tab.
    void layoutTabs();

    QStringList m_texts;
    int m_current = -1;
    int m_hovered = -1;
    std::vector<int> m_rows; // first tab of each row, in tab order
    std::vector<QRect> m_rects; // per tab, in the bar
};

// The bar above a stack of pages in the frame of a tab widget; offers what callers used of
// QTabWidget (pages by index or widget, their captions, the current one) under the same names.
class MultiRowTabWidget : public QWidget {
    Q_OBJECT
public:
    explicit MultiRowTabWidget(QWidget* parent = nullptr);
    ~MultiRowTabWidget() override;

    // Adds `page` (the widget takes it) as the last tab; returns its index.
    int addTab(QWidget* page, const QString& text);
    int count() const;
    QString tabText(int index) const { return m_bar->tabText(index); }
    QWidget* widget(int index) const;
    int indexOf(const QWidget* page) const;
    int currentIndex() const { return m_bar->currentIndex(); }
    QWidget* currentWidget() const;
    void setCurrentIndex(int index) { m_bar->setCurrentIndex(index); }
    void setCurrentWidget(QWidget* page) { setCurrentIndex(indexOf(page)); }
    MultiRowTabBar* tabBar() const { return m_bar; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The frame's option for a widget of `size` whose bar is `barHeight` tall.
    void initStyleOption(QStyleOptionTabWidgetFrame& option, QSize size, int barHeight) const;
    // What the frame and the bar add around the pages, for a bar `barHeight` tall.
    QMargins frameMargins(int barHeight) const;
    // The size that holds pages of `pages` with the bar wrapped to the width that gives.
    QSize sizeAround(QSize pages) const;
    void layoutChildren();

    MultiRowTabBar* m_bar;
    QStackedWidget* m_stack;
};

} // namespace vh::inkrest
