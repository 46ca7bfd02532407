// The sheet and the order of its pages.
#include "utility/sheet/editor_sheet.h"

#include "utility/sheet/batch_page.h"
#include "utility/sheet/settings_pages.h"
#include "utility/sheet/tool_pages.h"

#include <QIcon>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace vh::inkrest {

CEditorPropertySheet::CEditorPropertySheet(SheetEnvironment& environment, QWidget* parent)
    : QDialog(parent)
    , m_tabs(new MultiRowTabWidget(this))
{
    setWindowTitle(QStringLiteral("Inkrest"));
    setWindowIcon(programIcon());
    // A window of its own on the taskbar, which can be minimised; closing it ends the sheet.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
        | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Sans Serif"), 8));

    // Made in this order, then added in the same order: the order of the tabs.
    m_pages = {
        new CPropertyPageCombine(environment),
        new CPropertyPageRotate(environment),
        new CAutoLaunchPropertyPage(environment),
        new CAutonamePropertyPage(environment),
        new CPropertyPagePageSize(environment),
        new CPropetyPageFont(environment),
        new CPropertyPageStamp(environment),
        m_stationery = new CPropertyPageStationery(environment),
        new CPropertyPageConvert(environment),
        new CPropertyPageJPEG(environment),
        new CPropertyPageBatch(environment),
        new CPropertyPageNumber(environment),
        new CPropertyPageBookmark(environment),
        new CPropertyPageLinks(environment),
    };
    // Every tab whole and readable without scrolling: the tabs wrap into as many rows as the
    // width of the widest page needs, so the sheet fits a small or magnified screen.
    m_tabs->setObjectName(QStringLiteral("tabs"));
    for (CPropertyPage* page : m_pages)
        m_tabs->addTab(page, page->caption());
    m_tabs->setCurrentIndex(0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
}

CEditorPropertySheet::~CEditorPropertySheet() = default;

void CEditorPropertySheet::showEvent(QShowEvent* event)
{
    // Qt opens a window at no more than two thirds of the screen, which at 200 % leaves the
    // pages shorter than they ask; the sheet opens whole wherever the screen has room for it.
    if (!m_sized && !event->spontaneous()) {
        m_sized = true;
        QSize size = sizeHint();
        if (QScreen* shown = screen())
            size = size.boundedTo(shown->availableSize());
        resize(size.expandedTo(minimumSizeHint()));
    }
    QDialog::showEvent(event);
}

QIcon CEditorPropertySheet::programIcon()
{
    return QIcon::fromTheme(QStringLiteral("inkrest"), QIcon(QStringLiteral(":/inkrest/inkrest.png")));
}

CPropertyPage* CEditorPropertySheet::page(const QString& caption) const
{
    for (CPropertyPage* page : m_pages)
        if (page->caption() == caption)
            return page;
    return nullptr;
}

} // namespace vh::inkrest
