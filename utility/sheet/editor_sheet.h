// The property sheet: caption "Inkrest", a minimise box, the fourteen pages as tabs in their
// order (in rows, so the sheet is as wide as a page), and no OK, Cancel, Apply or Help buttons (every page
// stores its settings at the click, so closing the window loses nothing).
#pragma once

#include "utility/sheet/multirow_tabs.h"
#include "utility/sheet/property_page.h"

#include <QDialog>

#include <vector>

class QIcon;

namespace vh::inkrest {

class CPropertyPageStationery;

class CEditorPropertySheet : public QDialog {
public:
    // Makes the fourteen pages (several read their settings now) and adds them in order; the
    // first, "Combine", is selected.
    explicit CEditorPropertySheet(SheetEnvironment& environment, QWidget* parent = nullptr);
    ~CEditorPropertySheet() override;

    // The program's icon: the installed theme's, else the one built in.
    static QIcon programIcon();

    MultiRowTabWidget* tabs() const { return m_tabs; }
    const std::vector<CPropertyPage*>& pages() const { return m_pages; }
    // The page whose tab caption is `caption`, or null.
    CPropertyPage* page(const QString& caption) const;
    CPropertyPageStationery& stationeryPage() const { return *m_stationery; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    MultiRowTabWidget* m_tabs;
    std::vector<CPropertyPage*> m_pages;
    CPropertyPageStationery* m_stationery = nullptr;
    bool m_sized = false;
};

} // namespace vh::inkrest
