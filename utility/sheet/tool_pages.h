// The pages that work on the last document printed: "Confidential", "Stationery", "Text",
// "Image", "Page Number", "Bookmark" (with its dialog) and "Links". Each button runs the
// library operation the command line runs; the page lends it its status line and wait cursor.
#pragma once

#include "utility/pipeline/bookmarks.h"
#include "utility/sheet/property_page.h"

#include <QDialog>

#include <memory>

namespace Ui {
class StampPage;
class StationeryPage;
class TextPage;
class ImagePage;
class NumberPage;
class BookmarkPage;
class CBookmarkDialog;
class LinksPage;
} // namespace Ui

namespace vh::inkrest {

class CPropertyPageStamp : public CPropertyPage {
public:
    explicit CPropertyPageStamp(SheetEnvironment& environment);
    ~CPropertyPageStamp() override;

protected:
    void initialize() override;

private:
    std::unique_ptr<Ui::StampPage> m_form;
};

class CPropertyPageStationery : public CPropertyPage {
public:
    explicit CPropertyPageStationery(SheetEnvironment& environment);
    ~CPropertyPageStationery() override;

    // The windowless imposition of the command line "stationery"; needs no shown page.
    Outcome AutoImposeStationery();

protected:
    void initialize() override;

private:
    std::unique_ptr<Ui::StationeryPage> m_form;
    bool m_auto; // "Autostationery", read when the page is made
};

class CPropertyPageConvert : public CPropertyPage {
public:
    explicit CPropertyPageConvert(SheetEnvironment& environment);
    ~CPropertyPageConvert() override;

private:
    std::unique_ptr<Ui::TextPage> m_form;
};

class CPropertyPageJPEG : public CPropertyPage {
public:
    explicit CPropertyPageJPEG(SheetEnvironment& environment);
    ~CPropertyPageJPEG() override;

protected:
    void initialize() override;

private:
    void convert();

    std::unique_ptr<Ui::ImagePage> m_form;
    int m_resolution; // pixels per inch, kept while the sheet is open
};

class CPropertyPageNumber : public CPropertyPage {
public:
    explicit CPropertyPageNumber(SheetEnvironment& environment);
    ~CPropertyPageNumber() override;

private:
    std::unique_ptr<Ui::NumberPage> m_form;
};

// One bookmark's page number and title; OK adds it to the list only when both pass the list's
// checks, and stays open otherwise.
class CBookmarkDialog : public QDialog {
public:
    CBookmarkDialog(PageUi& ui, BookmarkList& bookmarks, QWidget* parent);
    ~CBookmarkDialog() override;
    void accept() override;

private:
    std::unique_ptr<Ui::CBookmarkDialog> m_form;
    PageUi& m_ui;
    BookmarkList& m_bookmarks;
};

class CPropertyPageBookmark : public CPropertyPage {
public:
    explicit CPropertyPageBookmark(SheetEnvironment& environment);
    ~CPropertyPageBookmark() override;

    const BookmarkList& bookmarks() const { return m_bookmarks; }

private:
    void defineBookmark();

    std::unique_ptr<Ui::BookmarkPage> m_form;
    BookmarkList m_bookmarks; // only grows while the sheet is open
};

class CPropertyPageLinks : public CPropertyPage {
public:
    explicit CPropertyPageLinks(SheetEnvironment& environment);
    ~CPropertyPageLinks() override;

private:
    std::unique_ptr<Ui::LinksPage> m_form;
};

} // namespace vh::inkrest
