// The settings pages: each click stores its setting through the library operation the command
// line uses, then the message says what the printer will do.
#include "utility/sheet/settings_pages.h"

#include "ui_autolaunchpage.h"
#include "ui_autonamepage.h"
#include "ui_cfilenamedialog.h"
#include "ui_combinepage.h"
#include "ui_fontpage.h"
#include "ui_pagesizepage.h"
#include "ui_rotatepage.h"

#include "common/prinzo_install.h"
#include "common/private_profile.h"
#include "utility/pipeline/job_file.h"
#include "utility/sheet/message_box.h"
#include "utility/sheet/settings/output_settings.h"
#include "utility/shell/conversion_settings.h"

#include <QButtonGroup>
#include <QSignalBlocker>

#include <algorithm>

namespace vh::inkrest {

// ---- Combine ------------------------------------------------------------------------------------

CPropertyPageCombine::CPropertyPageCombine(SheetEnvironment& environment)
    : CPropertyPage(environment, 130)
    , m_form(std::make_unique<Ui::CombinePage>())
{
    m_form->setupUi(this);
    finishForm();
    // The stored value is read once, at construction, and initialize shows this cached number, not
    // a fresh read.
    m_combine = profileNumber(context(), prinzo::kCombine);
    // clicked is emitted only for user clicks, not for setChecked, so showing the stored state in
    // initialize does not write the key back.
    connect(m_form->chkCombine_1013, &QCheckBox::clicked, this,
        [this](bool checked) { SetCombine(context(), checked); });
}

CPropertyPageCombine::~CPropertyPageCombine() = default;

void CPropertyPageCombine::initialize()
{
    showChecked(m_form->chkCombine_1013, m_combine != 0);
}

// ---- Rotate -------------------------------------------------------------------------------------

CPropertyPageRotate::CPropertyPageRotate(SheetEnvironment& environment)
    : CPropertyPage(environment, 131)
    , m_form(std::make_unique<Ui::RotatePage>())
{
    m_form->setupUi(this);
    finishForm();
    // The group is owned by the page, and each button's id is its Rotation value, so idClicked
    // passes the choice straight to ChooseRotation.
    auto* group = new QButtonGroup(this);
    group->addButton(m_form->optAsNecessary_1019, int(Rotation::AsNecessary));
    group->addButton(m_form->optNoRotation_1020, int(Rotation::None));
    group->addButton(m_form->optAllPages_1018, int(Rotation::AllPages));
    connect(group, &QButtonGroup::idClicked, this,
        [this](int id) { ChooseRotation(context(), static_cast<Rotation>(id)); });
}

CPropertyPageRotate::~CPropertyPageRotate() = default;

void CPropertyPageRotate::initialize()
{
    // Read fresh on each initialize. The stored number indexes the array (0 as necessary, 1 no
    // rotation, 2 all pages), and any other value leaves every button unchecked.
    int choice = profileNumber(context(), prinzo::kEditRotatePages);
    QAbstractButton* buttons[]
        = {m_form->optAsNecessary_1019, m_form->optNoRotation_1020, m_form->optAllPages_1018};
    if (choice >= 0 && choice <= 2)
        showChecked(buttons[choice], true);
}

// ---- Autolaunch ---------------------------------------------------------------------------------

CAutoLaunchPropertyPage::CAutoLaunchPropertyPage(SheetEnvironment& environment)
    : CPropertyPage(environment, 132)
    , m_form(std::make_unique<Ui::AutolaunchPage>())
{
    m_form->setupUi(this);
    finishForm();
    // Both flags are cached at construction, like the Combine page's, and shown later by
    // initialize.
    m_display = profileNumber(context(), prinzo::kAutolaunch);
    m_email = profileNumber(context(), prinzo::kEmail);
    connect(m_form->chkDisplay_1014, &QCheckBox::clicked, this,
        [this](bool checked) { SetAutolaunch(context(), checked); });
    connect(m_form->chkEmail_1015, &QCheckBox::clicked, this,
        [this](bool checked) { SetEmail(context(), checked); });
}

CAutoLaunchPropertyPage::~CAutoLaunchPropertyPage() = default;

void CAutoLaunchPropertyPage::initialize()
{
    showChecked(m_form->chkDisplay_1014, m_display != 0);
    showChecked(m_form->chkEmail_1015, m_email != 0);
}

// ---- Auto-Name and its file-name dialog ---------------------------------------------------------

CFileNameDialog::CFileNameDialog(const QString& fileName, QWidget* parent)
    : QDialog(parent)
    , m_form(std::make_unique<Ui::CFileNameDialog>())
{
    m_form->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // The minimum size is at least 233 by 90 dialog units, converted to pixels with the dialog's
    // own font.
    setMinimumSize(minimumSize().expandedTo(dialogUnitsToPixels(font(), 233, 90)));
    m_form->txtFileName_1020->setText(fileName);
    connect(m_form->buttonBox, &QDialogButtonBox::accepted, this, &CFileNameDialog::accept);
    connect(m_form->buttonBox, &QDialogButtonBox::rejected, this, &CFileNameDialog::reject);
}

CFileNameDialog::~CFileNameDialog() = default;

QString CFileNameDialog::fileName() const
{
    return m_form->txtFileName_1020->text();
}

void CFileNameDialog::accept()
{
    // Validation runs on the text converted to bytes, so the check sees the same bytes
    // UseFixedFile will store.
    if (!isValidPdfFileName(toBytes(fileName()))) {
        showMessage(this, fromBytes(kInvalidFileName));
        return; // stays open with the text as typed
    }
    QDialog::accept();
}

CAutonamePropertyPage::CAutonamePropertyPage(SheetEnvironment& environment)
    : CPropertyPage(environment, 133)
    , m_form(std::make_unique<Ui::AutonamePage>())
{
    m_form->setupUi(this);
    finishForm();
    // The mode is recorded before the key is written, so showMode reflects the last click even if
    // the write fails.
    connect(m_form->optSaveAs_1015, &QRadioButton::clicked, this, [this] {
        m_mode = int(OutputNaming::SaveAs);
        UseSaveAsDialog(context());
    });
    connect(m_form->optAutomatic_1016, &QRadioButton::clicked, this, [this] {
        m_mode = int(OutputNaming::Automatic);
        UseAutomaticName(context());
    });
    // The fixed-file button stores nothing by itself; only an accepted dialog writes the key.
    connect(m_form->optFixedFile_1017, &QRadioButton::clicked, this, [this] { chooseFixedFile(); });
}

CAutonamePropertyPage::~CAutonamePropertyPage() = default;

void CAutonamePropertyPage::initialize()
{
    OutputFileSetting setting = readOutputFile(context());
    // The remembered name is replaced only when the file holds a fixed path; otherwise the earlier
    // name stays as the dialog's starting text.
    if (setting.naming == OutputNaming::FixedFile)
        m_fixedFile = fromBytes(setting.fixedFile);
    m_mode = int(setting.naming);
    showMode();
}

void CAutonamePropertyPage::showMode()
{
    QAbstractButton* buttons[]
        = {m_form->optSaveAs_1015, m_form->optAutomatic_1016, m_form->optFixedFile_1017};
    if (m_mode >= 0 && m_mode <= 2)
        showChecked(buttons[m_mode], true);
}

void CAutonamePropertyPage::chooseFixedFile()
{
    m_mode = int(OutputNaming::FixedFile);
    // The dialog is modal and starts from the last name used on this page, so an earlier accepted
    // entry is offered again.
    CFileNameDialog dialog(m_fixedFile, window());
    if (dialog.exec() == QDialog::Accepted) {
        m_fixedFile = dialog.fileName();
        // The name was already accepted by isValidPdfFileName in the dialog, which is the check
        // UseFixedFile itself relies on.
        UseFixedFile(context(), toBytes(m_fixedFile));
        return;
    }
    // Cancelled: the first button is shown; the stored name stays as it was.
    m_mode = int(OutputNaming::SaveAs);
    showMode();
}

// ---- Page Size ----------------------------------------------------------------------------------

CPropertyPagePageSize::CPropertyPagePageSize(SheetEnvironment& environment)
    : CPropertyPage(environment, 135)
    , m_form(std::make_unique<Ui::PageSizePage>())
{
    m_form->setupUi(this);
    finishForm();
    // Only checking the box acts; unchecking it writes nothing.
    connect(m_form->chkDefaultSize_1001, &QCheckBox::clicked, this, [this](bool checked) {
        if (!checked)
            return;
        // "Size" is written first, then read back to choose the entry to show.
        WritePrivateProfileString(
            prinzo::kSection, prinzo::kSize, "letter", context().path(prinzo::kIniFile));
        selectStoredSize();
        // The key is rewritten before EditPaperSize is called.
        EditPaperSize(context(), "letter");
    });
    // activated is emitted only for a user choice, so filling the list in initialize neither
    // unchecks the box nor stores a size.
    connect(m_form->cmbSize_1002, &QComboBox::activated, this, [this](int index) {
        showChecked(m_form->chkDefaultSize_1001, false);
        SelectPaperSize(context(), toBytes(m_form->cmbSize_1002->itemText(index)));
    });
}

CPropertyPagePageSize::~CPropertyPagePageSize() = default;

void CPropertyPagePageSize::initialize()
{
    // The choice decides only the wording of the two notes that follow.
    const bool nt = !IsWindows9x();
    m_form->lblNote_1003->setText(
        QStringLiteral("Note: Page sizes other than default may also require specifying Page Size before"));
    m_form->lblNote_1004->setText(nt
            ? QStringLiteral(
                "printing. This can be set at the time of printing by selecting PRINZO Properties")
            : QStringLiteral(
                "printing. This can be set at the time of printing by selecting PRINZO \"Properties\""));
    m_form->lblNote_1005->setText(
        nt ? QStringLiteral("and clicking \"Advanced.\"") : QStringLiteral("and specifying the Paper Size."));
    showChecked(m_form->chkDefaultSize_1001, false);

    // Entries marked extra are listed only when the ExtraSizes key is nonzero.
    const bool extra = profileNumber(context(), prinzo::kExtraSizes) != 0;
    QStringList entries;
    for (const auto& size : paperSizes())
        if (!size.extra || extra)
            entries << fromBytes(size.entry);
    // The list keeps itself sorted, without regard to case.
    std::stable_sort(entries.begin(), entries.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // Signals from the combo box are held back while it is cleared and refilled.
    QSignalBlocker block(m_form->cmbSize_1002);
    m_form->cmbSize_1002->clear();
    m_form->cmbSize_1002->addItems(entries);
    selectStoredSize();
}

void CPropertyPagePageSize::selectStoredSize()
{
    QString stored = fromBytes(
        GetPrivateProfileString(prinzo::kSection, prinzo::kSize, "letter", context().path(prinzo::kIniFile)));
    QSignalBlocker block(m_form->cmbSize_1002);
    // The first entry whose text begins with the stored name, in any case, is chosen. For "letter"
    // that is the first entry starting "Letter" in the sorted list, and with no match the index
    // stays -1, which leaves nothing selected.
    int found = -1;
    for (int i = 0; i < m_form->cmbSize_1002->count() && found < 0; ++i)
        if (m_form->cmbSize_1002->itemText(i).startsWith(stored, Qt::CaseInsensitive))
            found = i;
    m_form->cmbSize_1002->setCurrentIndex(found);
}

// ---- Fonts --------------------------------------------------------------------------------------

CPropetyPageFont::CPropetyPageFont(SheetEnvironment& environment)
    : CPropertyPage(environment, 136)
    , m_form(std::make_unique<Ui::FontPage>())
{
    m_form->setupUi(this);
    finishForm();
    connect(m_form->chkLevel13_1035, &QCheckBox::clicked, this,
        [this](bool checked) { SetPdfLevel13(context(), checked); });
}

CPropetyPageFont::~CPropetyPageFont() = default;

void CPropetyPageFont::initialize()
{
    m_form->lblNote_1006->setText(
        QStringLiteral("Note: Font Substitution is the default and PREFERRED font mode for prinzo."));
    if (IsWindows9x()) {
        m_form->lblStep_1001->setText(QStringLiteral(
            "1) Select Start->Settings->Printers. Right-click on PRINZO and select \"Properties.\" "));
        m_form->lblStep_1002->setText(QStringLiteral("2) Select the \"Fonts\" tab:"));
        m_form->lblStep_1003->setText(QStringLiteral("a) Select \"Always use built-in printer fonts instead "
                                                     "of TrueType fonts\" for font substitution."));
        m_form->lblStep_1004->setText(
            QStringLiteral("b) Select \"Always use TrueType fonts\" for font embedding."));
    } else {
        m_form->lblStep_1001->setText(QStringLiteral(
            "1) In the application printer dialog select PRINZO Properties. Click \"Advanced.\""));
        m_form->lblStep_1002->setText(QStringLiteral("2) Select the desired TrueType Font setting:"));
        m_form->lblStep_1003->setText(
            QStringLiteral("a) Select \"Substitute with Device Fonts\" for font substitution. (default)"));
        m_form->lblStep_1004->setText(
            QStringLiteral("b) Select \"Download as Softfont\" for font embedding."));
    }
    m_form->lblStep_1005->clear();
    // Unlike the Combine page, this flag is read on each initialize. An absent key shows the box
    // checked, because the fallback is 1.
    showChecked(m_form->chkLevel13_1035, profileNumber(context(), prinzo::kLevel13, 1) != 0);
}

} // namespace vh::inkrest
