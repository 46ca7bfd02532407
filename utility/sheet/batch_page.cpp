// The batch page over the batch operations.
#include "utility/sheet/batch_page.h"

#include "ui_batchpage.h"

#include "common/prinzo_install.h"
#include "utility/sheet/settings/batch.h"
#include "utility/sheet/settings/output_settings.h"

namespace vh::inkrest {

// Reads the "Use Word Buttons" setting once, after the form is built. Clicking the check box
// updates m_wordButtons and the setting; nothing else reads the setting again.
CPropertyPageBatch::CPropertyPageBatch(SheetEnvironment& environment)
    : CPropertyPage(environment, 141)
    , m_form(std::make_unique<Ui::BatchPage>())
{
    m_form->setupUi(this);
    finishForm();
    m_wordButtons = profileNumber(context(), prinzo::kUseWordButtons);
    connect(m_form->cmdAdd_1003, &QPushButton::clicked, this, [this] { addFile(); });
    // Clear empties only the list. The stored queue keeps its entries until Save writes the list's
    // current contents.
    connect(m_form->cmdClear_1007, &QPushButton::clicked, m_form->lstQueue_1004, &QListWidget::clear);
    connect(m_form->cmdSave_1005, &QPushButton::clicked, this, [this] { SaveQueue(context(), queue()); });
    connect(m_form->cmdBatchPrint_1006, &QPushButton::clicked, this, [this] { batchPrint(); });
    connect(m_form->chkWordButtons_1034, &QCheckBox::clicked, this, [this](bool checked) {
        m_wordButtons = checked ? 1 : 0;
        const auto& serviceFolder = m_environment.officeServiceFolder;
        // Passes an empty folder when the environment has no officeServiceFolder function.
        SetWordButtons(
            context(), m_environment.registry, checked, serviceFolder ? serviceFolder() : std::string());
    });
}

CPropertyPageBatch::~CPropertyPageBatch() = default;

void CPropertyPageBatch::initialize()
{
    // Clears the list first so that a repeated initialize shows the stored queue once, dropping
    // any unsaved additions.
    showChecked(m_form->chkWordButtons_1034, m_wordButtons != 0);
    m_form->lstQueue_1004->clear();
    for (const auto& entry : LoadQueue(context()))
        m_form->lstQueue_1004->addItem(fromBytes(entry));
}

std::vector<std::string> CPropertyPageBatch::queue() const
{
    std::vector<std::string> entries;
    // Keeps the list's order and converts each item's text to UTF-8 bytes.
    for (int i = 0; i < m_form->lstQueue_1004->count(); ++i)
        entries.push_back(m_form->lstQueue_1004->item(i)->text().toUtf8().toStdString());
    return entries;
}

void CPropertyPageBatch::addFile()
{
    // An empty result means nothing is added. That happens when there is no chooser or the dialog
    // is cancelled. The same file may be queued more than once.
    QString chosen = m_environment.chooseDocument ? m_environment.chooseDocument(this) : QString();
    if (!chosen.isEmpty())
        m_form->lstQueue_1004->addItem(chosen);
}

void CPropertyPageBatch::batchPrint()
{
    // automation() is called at each print, so the Office factory is only made when a batch is
    // first printed.
    BatchEnvironment batch {m_environment.automation(), m_environment.pause};
    BatchPrint(context(), batch, queue());
}

} // namespace vh::inkrest
