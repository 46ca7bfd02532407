// The tool pages over the operations of the Inkrest library.
#include "utility/sheet/tool_pages.h"

#include "ui_bookmarkpage.h"
#include "ui_cbookmarkdialog.h"
#include "ui_imagepage.h"
#include "ui_linkspage.h"
#include "ui_numberpage.h"
#include "ui_stamppage.h"
#include "ui_stationerypage.h"
#include "ui_textpage.h"

#include "common/prinzo_install.h"
#include "common/private_profile.h"
#include "utility/images/image_page.h"
#include "utility/pipeline/links.h"
#include "utility/pipeline/stamp.h"
#include "utility/pipeline/stationery.h"
#include "utility/text/text_page.h"

#include <QSignalBlocker>

#include <algorithm>

namespace vh::inkrest {
namespace {

// Fills a list that keeps itself sorted without regard to case.
void fillSorted(QComboBox* combo, QStringList items)
{
    // A stable sort keeps items that are equal apart from case in their given order; the blocker
    // stops clear and addItems from firing slots connected to the combo.
    std::stable_sort(items.begin(), items.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(items);
}

// Selects the first item that begins with `prefix`, ignoring case; none when no item does.
void selectPrefix(QComboBox* combo, const QString& prefix)
{
    // Blocking also silences the index change; index -1 leaves nothing selected, which convert
    // passes on as an empty format.
    QSignalBlocker block(combo);
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).startsWith(prefix, Qt::CaseInsensitive)) {
            combo->setCurrentIndex(i);
            return;
        }
    }
    combo->setCurrentIndex(-1);
}

} // namespace

// ---- Confidential -------------------------------------------------------------------------------

CPropertyPageStamp::CPropertyPageStamp(SheetEnvironment& environment)
    : CPropertyPage(environment, 137)
    , m_form(std::make_unique<Ui::StampPage>())
{
    m_form->setupUi(this);
    finishForm();
    // Longer text is cut at kStampTextLimit as it is typed or set.
    m_form->txtStamp_1006->setMaxLength(int(kStampTextLimit));
    // The click sends the field's text as bytes to the library, together with this page's context
    // for messages, status and cursor.
    connect(m_form->cmdStamp_1005, &QPushButton::clicked, this,
        [this] { StampLastDocument(context(), toBytes(m_form->txtStamp_1006->text())); });
}

CPropertyPageStamp::~CPropertyPageStamp() = default;

void CPropertyPageStamp::initialize()
{
    // Resets the field to the default text each time the page is initialized.
    m_form->txtStamp_1006->setText(fromBytes(kDefaultStampText));
}

// ---- Stationery ---------------------------------------------------------------------------------

CPropertyPageStationery::CPropertyPageStationery(SheetEnvironment& environment)
    : CPropertyPage(environment, 138)
    , m_form(std::make_unique<Ui::StationeryPage>())
{
    m_form->setupUi(this);
    finishForm();
    // Read once here; the check box later updates both this copy and the stored setting, and
    // initialize shows the copy.
    m_auto = autoStationeryChecked(context());
    connect(m_form->cmdCreate_1007, &QPushButton::clicked, this, [this] { CreateStationery(context()); });
    connect(m_form->cmdImpose_1008, &QPushButton::clicked, this, [this] { ImposeStationery(context()); });
    connect(m_form->chkAuto_1023, &QCheckBox::clicked, this, [this](bool checked) {
        m_auto = checked;
        SetAutoStationery(context(), checked);
    });
}

CPropertyPageStationery::~CPropertyPageStationery() = default;

void CPropertyPageStationery::initialize()
{
    showChecked(m_form->chkAuto_1023, m_auto);
}

Outcome CPropertyPageStationery::AutoImposeStationery()
{
    // Runs the library operation with this page's context only, which is why no page has to be
    // shown.
    return inkrest::AutoImposeStationery(context());
}

// ---- Text ---------------------------------------------------------------------------------------

CPropertyPageConvert::CPropertyPageConvert(SheetEnvironment& environment)
    : CPropertyPage(environment, 139)
    , m_form(std::make_unique<Ui::TextPage>())
{
    m_form->setupUi(this);
    finishForm();
    connect(m_form->cmdExtract_1008, &QPushButton::clicked, this, [this] { ExtractText(context()); });
    connect(m_form->cmdSummary_1009, &QPushButton::clicked, this, [this] {
        BuildSummary(context());
        // The status line is cleared here after the summary; extraction is left to the library.
        context().ui.setStatus("");
    });
}

CPropertyPageConvert::~CPropertyPageConvert() = default;

// ---- Image --------------------------------------------------------------------------------------

CPropertyPageJPEG::CPropertyPageJPEG(SheetEnvironment& environment)
    : CPropertyPage(environment, 140)
    , m_form(std::make_unique<Ui::ImagePage>())
    , m_resolution(kDefaultImageResolution)
{
    m_form->setupUi(this);
    finishForm();
    // The field starts from m_resolution, which convert updates only with accepted integers.
    m_form->txtResolution_1014->setText(QString::number(m_resolution));
    connect(m_form->cmdConvert_1013, &QPushButton::clicked, this, [this] { convert(); });
    // activated fires only for user picks, not for the programmatic selection in initialize, so
    // only a real choice is saved.
    connect(m_form->cmbResolution_1016, &QComboBox::activated, this, [this](int index) {
        SetPdfImageResolution(context(), toBytes(m_form->cmbResolution_1016->itemText(index)));
    });
}

CPropertyPageJPEG::~CPropertyPageJPEG() = default;

void CPropertyPageJPEG::initialize()
{
    QStringList formats;
    for (auto item : imageFormats())
        formats << fromBytes(item);
    fillSorted(m_form->cmbFormat_1015, formats);
    // The match ignores case, so an item such as "jpeg ..." is selected by "JPEG".
    selectPrefix(m_form->cmbFormat_1015, QStringLiteral("JPEG"));

    QStringList resolutions;
    for (auto item : pdfImageResolutions())
        resolutions << fromBytes(item);
    fillSorted(m_form->cmbResolution_1016, resolutions);
    // The PDF image level comes from the ini, with "High" when the key is missing; an unknown
    // value leaves nothing selected.
    selectPrefix(m_form->cmbResolution_1016,
        fromBytes(GetPrivateProfileString(
            prinzo::kSection, prinzo::kResolution, "High", context().path(prinzo::kIniFile))));
}

void CPropertyPageJPEG::convert()
{
    // The field's integer check: a refused text keeps the previous resolution, and the
    // conversion goes on with it.
    bool isInteger = false;
    // Surrounding spaces are trimmed before parsing; range limits are left to ConvertToImages, so
    // 1201 passes this check.
    int typed = m_form->txtResolution_1014->text().trimmed().toInt(&isInteger);
    if (isInteger)
        m_resolution = typed;
    else
        context().ui.message("Please enter an integer.");
    // The list's selection counts, not text typed into its field.
    QComboBox* formats = m_form->cmbFormat_1015;
    // With no item selected the format is empty.
    std::string format
        = formats->currentIndex() >= 0 ? toBytes(formats->itemText(formats->currentIndex())) : "";
    ConvertToImages(context(), {m_resolution, format});
}

// ---- Page Number --------------------------------------------------------------------------------

CPropertyPageNumber::CPropertyPageNumber(SheetEnvironment& environment)
    : CPropertyPage(environment, 142)
    , m_form(std::make_unique<Ui::NumberPage>())
{
    m_form->setupUi(this);
    finishForm();
    connect(m_form->cmdNumber_1021, &QPushButton::clicked, this, [this] { NumberLastDocument(context()); });
}

CPropertyPageNumber::~CPropertyPageNumber() = default;

// ---- Bookmark -----------------------------------------------------------------------------------

CBookmarkDialog::CBookmarkDialog(PageUi& ui, BookmarkList& bookmarks, QWidget* parent)
    : QDialog(parent)
    , m_form(std::make_unique<Ui::CBookmarkDialog>())
    , m_ui(ui)
    , m_bookmarks(bookmarks)
{
    m_form->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // A new dialog always starts at page 1 with an empty title.
    m_form->txtPage_1027->setText(QStringLiteral("1"));
    connect(m_form->buttonBox, &QDialogButtonBox::accepted, this, &CBookmarkDialog::accept);
    connect(m_form->buttonBox, &QDialogButtonBox::rejected, this, &CBookmarkDialog::reject);
}

CBookmarkDialog::~CBookmarkDialog() = default;

void CBookmarkDialog::accept()
{
    // define checks the fields, reports any refusal through m_ui and appends only on success; only
    // then does the dialog close.
    if (m_bookmarks.define(
            m_ui, toBytes(m_form->txtPage_1027->text()), toBytes(m_form->txtTitle_1028->text())))
        QDialog::accept();
}

CPropertyPageBookmark::CPropertyPageBookmark(SheetEnvironment& environment)
    : CPropertyPage(environment, 143)
    , m_form(std::make_unique<Ui::BookmarkPage>())
{
    m_form->setupUi(this);
    finishForm();
    connect(m_form->cmdDefine_1024, &QPushButton::clicked, this, [this] { defineBookmark(); });
    connect(m_form->cmdInsert_1025, &QPushButton::clicked, this,
        [this] { InsertBookmarks(context(), m_bookmarks); });
}

CPropertyPageBookmark::~CPropertyPageBookmark() = default;

void CPropertyPageBookmark::defineBookmark()
{
    // The dialog is modal and lives on the stack; after an accept, the list's newest display line
    // is added, keeping the widget in step with m_bookmarks.
    CBookmarkDialog dialog(pageUi(), m_bookmarks, window());
    if (dialog.exec() == QDialog::Accepted)
        m_form->lstBookmarks_1026->addItem(fromBytes(m_bookmarks.displayLines().back()));
}

// ---- Links --------------------------------------------------------------------------------------

CPropertyPageLinks::CPropertyPageLinks(SheetEnvironment& environment)
    : CPropertyPage(environment, 145)
    , m_form(std::make_unique<Ui::LinksPage>())
{
    m_form->setupUi(this);
    finishForm();
    connect(
        m_form->cmdAutoLinks_1029, &QPushButton::clicked, this, [this] { ConvertUrlsToLinks(context()); });
    connect(m_form->cmdTextLinks_1032, &QPushButton::clicked, this, [this] {
        // Both fields are passed as bytes exactly as typed; checking them is left to the library.
        ConvertTextToLinks(
            context(), toBytes(m_form->txtLinkText_1030->text()), toBytes(m_form->txtLinkUrl_1031->text()));
    });
}

CPropertyPageLinks::~CPropertyPageLinks() = default;

} // namespace vh::inkrest
