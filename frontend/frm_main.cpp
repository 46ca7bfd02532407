// The main window: list, options, conversion and the server's events.
#include "frontend/frm_main.h"

#include "server/wire/bus_path.h"

#include "frontend/documents.h"
#include "frontend/run_lock.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QSaveFile>

#include <sys/stat.h>

// The built-in pictures live in this static library: their registration must be pulled in.
static void initResources()
{
    Q_INIT_RESOURCE(dropwell);
}

namespace vh::dropwell {

namespace {

std::string toStd(const QString& s)
{
    return s.toStdString();
}

QString fromStd(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The server takes file names as bus text: valid UTF-8 crosses unchanged, other bytes as a file
// URL the server turns back into the same bytes (and names in its events the same way).
QString serverName(const QByteArray& path)
{
    return QString::fromStdString(ferrox::encodeBusPath(path.toStdString()));
}

QString menuText(const QString& caption)
{
    QString text = caption;
    return text.replace('&', "&&");
}

bool sameFile(const QString& a, const QString& b)
{
    struct stat sa {
    }, sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0
        || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool sameContent(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        const QByteArray ca = fa.read(1 << 20);
        if (ca.isEmpty() || ca != fb.read(ca.size()))
            return false;
    }
    return true;
}

// Copies into a temporary file beside the target and renames it over the target only once every
// byte is written, so a failure never leaves a half file under the chosen name.
bool copyFile(const QString& from, const QString& to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            return false;
        if (out.write(chunk) != chunk.size())
            return false;
    }
    return out.commit();
}

QColor captionColour()
{
    return QColor(30, 42, 54);
}

} // namespace

frmMain::frmMain(MainServices services)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , m_services(std::move(services))
{
    initResources();
    setObjectName("frmMain");
    QFont base = font();
    base.setPointSizeF(8.25);
    setFont(base);
    m_picturePath = ":/dropwell/main.png";
    m_picture = loadPicture(m_picturePath, devicePixelRatioF());
    setFixedSize(421, 311);
    setWindowIcon(QIcon(":/dropwell/dropwell.png"));

    // Every control starts hidden and unplaced: a layout puts it where it belongs.
    auto make = [](auto* control, const char* name) {
        control->setObjectName(name);
        control->hide();
        return control;
    };
    auto caption = [this, &make](const char* name, Qt::Alignment align) {
        QLabel* l = make(new FitLabel(this), name);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->setAlignment(align);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, captionColour());
        l->setPalette(p);
        return l;
    };
    auto zone = [this, &make](const char* name) {
        ClickLabel* l = make(new ClickLabel(this), name);
        l->setCursor(Qt::PointingHandCursor);
        return l;
    };

    PctInfo = make(new QLabel(this), "PctInfo");
    PctInfo->setPixmap(loadPicture(":/dropwell/info.png", devicePixelRatioF()));
    m_infoPicturePath = ":/dropwell/info.png";
    LblInfo = make(new FitLabel(PctInfo), "LblInfo");
    LblInfo->setAlignment(Qt::AlignCenter);
    {
        QFont f = LblInfo->font();
        f.setBold(true);
        LblInfo->setFont(f);
        QPalette p = LblInfo->palette();
        p.setColor(QPalette::WindowText, captionColour());
        LblInfo->setPalette(p);
    }

    LstFile = make(new DropList(this), "LstFile");
    LstFile->setFrameShape(QFrame::NoFrame);
    LstFile->setStyleSheet("QListWidget { background: transparent; border: none; color: #1e2a36; }"
                           "QListWidget::item { padding: 3px 4px; }"
                           "QListWidget::item:selected { background: rgba(46, 110, 160, 60); color: #10202e;"
                           " border-radius: 3px; }");
    LstFile->viewport()->setAutoFillBackground(false);
    LstFile->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    LstFile->setTextElideMode(Qt::ElideMiddle);
    LstFile->onDrop = [this](const QList<QByteArray>& files) { dropFiles(files); };
    connect(LstFile, &DropList::deleteReleased, this, &frmMain::removeSelected);
    connect(LstFile, &DropList::rightPressed, this, [this](const QPoint& pos) {
        if (!busy())
            prepareListMenu()->popup(pos);
    });

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    connect(Timer1, &QTimer::timeout, this, &frmMain::handOff);

    cmbCompression = make(new QComboBox(this), "cmbCompression");
    cmbCompression->setEditable(false);

    auto option = [this, &make](const char* name) {
        OptionBox* box = make(new OptionBox(this), name);
        box->locked = [this] { return busy(); };
        return box;
    };
    OptMail = option("OptMail");
    OptShow = option("OptShow");
    OptLink = option("OptLink");
    auto optionCaption = [this, &make](const char* name, OptionBox* box) {
        CaptionLabel* l = make(new CaptionLabel(this), name);
        l->setCursor(Qt::PointingHandCursor);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, captionColour());
        l->setPalette(p);
        connect(l, &ClickLabel::clicked, this, [this, box] {
            if (!busy() && box->isEnabled())
                box->toggle();
        });
        return l;
    };
    LblMail = optionCaption("LblMail", OptMail);
    LblShow = optionCaption("LblShow", OptShow);
    LblLink = optionCaption("LblLink", OptLink);

    BarProgress = make(new QProgressBar(this), "BarProgress");
    BarProgress->setRange(0, 1000); // tenths of a percent
    BarProgress->setTextVisible(false);
    BarProgress->setStyleSheet("QProgressBar { background: transparent; border: none; }"
                               "QProgressBar::chunk { border-radius: 3px; background: qlineargradient("
                               "x1:0, y1:0, x2:0, y2:1, stop:0 #7fd1a8, stop:1 #2f9e6e); }");

    ImmIcon = make(new QLabel(this), "ImmIcon");
    ImmIcon->setPixmap(QIcon(":/dropwell/dropwell.png").pixmap(QSize(16, 16), devicePixelRatioF()));
    ImmIcon->resize(16, 16);

    LblConvert = zone("LblConvert");
    connect(LblConvert, &ClickLabel::clicked, this, &frmMain::convert);
    LblLibConvert = caption("LblLibConvert", Qt::AlignCenter);
    {
        QFont f = LblLibConvert->font();
        f.setBold(true);
        LblLibConvert->setFont(f);
        QPalette p = LblLibConvert->palette();
        p.setColor(QPalette::WindowText, Qt::white); // on the button the skin draws
        LblLibConvert->setPalette(p);
    }
    LblCompress = caption("LblCompress", Qt::AlignLeft | Qt::AlignVCenter);
    LblFirst = zone("LblFirst");
    LblPrevious = zone("LblPrevious");
    LblNext = zone("LblNext");
    LblLast = zone("LblLast");
    connect(LblFirst, &ClickLabel::clicked, this, [this] { moveSelected(Move::First); });
    connect(LblPrevious, &ClickLabel::clicked, this, [this] { moveSelected(Move::Previous); });
    connect(LblNext, &ClickLabel::clicked, this, [this] { moveSelected(Move::Next); });
    connect(LblLast, &ClickLabel::clicked, this, [this] { moveSelected(Move::Last); });
    LblHelp = zone("LblHelp");
    connect(LblHelp, &ClickLabel::clicked, this, [this] {
        if (!busy())
            openHelp();
    });
    LblClose = zone("LblClose");
    connect(LblClose, &ClickLabel::clicked, this, &QWidget::close);
    LblTitle = caption("LblTitle", Qt::AlignLeft | Qt::AlignVCenter);
    {
        QFont f = LblTitle->font();
        f.setBold(true);
        LblTitle->setFont(f);
        QPalette p = LblTitle->palette();
        p.setColor(QPalette::WindowText, QColor(224, 224, 224));
        LblTitle->setPalette(p);
        // The title is part of the background: dragging it moves the window.
        LblTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    LblMin = make(new ClickLabel(this), "LblMin"); // present, without an action

    // The list's menu.
    menu_lst = new QMenu(this);
    menu_lst->setObjectName("menu_lst");
    auto action = [](QMenu* menu, const char* name) {
        QAction* a = menu->addAction(QString());
        a->setObjectName(name);
        return a;
    };
    ss_lst_open = action(menu_lst, "ss_lst_open");
    ss_lst_open->setVisible(false);
    menu_lst->addSeparator()->setVisible(false);
    ss_lst_add = action(menu_lst, "ss_lst_add");
    ss_lst_remove = action(menu_lst, "ss_lst_remove");
    menu_lst->addSeparator();
    ss_lst_clear = action(menu_lst, "ss_lst_clear");
    menu_lst->addSeparator();
    ss_lst_move = menu_lst->addMenu(QString());
    ss_lst_move->setObjectName("ss_lst_move");
    ss_lst_first = action(ss_lst_move, "ss_lst_first");
    ss_lst_previous = action(ss_lst_move, "ss_lst_previous");
    ss_lst_next = action(ss_lst_move, "ss_lst_next");
    ss_lst_last = action(ss_lst_move, "ss_lst_last");
    connect(ss_lst_add, &QAction::triggered, this, &frmMain::addFromDialog);
    connect(ss_lst_remove, &QAction::triggered, this, &frmMain::removeSelected);
    connect(ss_lst_clear, &QAction::triggered, this, &frmMain::clearList);
    connect(ss_lst_first, &QAction::triggered, this, [this] { moveSelected(Move::First); });
    connect(ss_lst_previous, &QAction::triggered, this, [this] { moveSelected(Move::Previous); });
    connect(ss_lst_next, &QAction::triggered, this, [this] { moveSelected(Move::Next); });
    connect(ss_lst_last, &QAction::triggered, this, [this] { moveSelected(Move::Last); });

    // The window's menu.
    menu_app = new QMenu(this);
    menu_app->setObjectName("menu_app");
    ss_app_skin = menu_app->addMenu(QString());
    ss_app_skin->setObjectName("ss_app_skin");
    menu_app->addSeparator();
    ss_app_language = menu_app->addMenu(QString());
    ss_app_language->setObjectName("ss_app_language");
    menu_app->addSeparator()->setVisible(false);
    ss_app_classic = action(menu_app, "ss_app_classic");
    ss_app_classic->setVisible(false);
    ss_app_advanced = action(menu_app, "ss_app_advanced");
    ss_app_advanced->setVisible(false);
    menu_app->addSeparator();
    ss_app_about = action(menu_app, "ss_app_about");
    connect(ss_app_about, &QAction::triggered, this, &frmMain::showAbout);

    setFocusPolicy(Qt::StrongFocus);
}

frmMain::~frmMain() = default;

bool frmMain::load()
{
    Registry& registry = m_services.registry;
    m_about = new frmAbout(m_services.dialogs, this);
    Converted = true;
    PctInfo->hide();
    mode = registry.GetAppData("Mode") == "Advanced" ? 1 : 0;

    QString language = fromStd(registry.GetAppData("Language"));
    if (language.isEmpty())
        language = fromStd(registry.GetKey(HKEY_LOCAL_MACHINE, kAppKey, 1, "Language"));
    if (language.isEmpty())
        language = "deutsch";

    m_converter = m_services.createConverter ? m_services.createConverter() : nullptr;
    if (!m_converter) {
        message(m_texts[Text::ErrorPrinzoNotFound], m_texts[Text::ErrorWindowTitle], Icon::Critical);
        closeHandling(Save::Nothing);
        return false;
    }
    connect(m_converter.get(), &Converter::EndConvertion, this, &frmMain::onEndConvertion);
    connect(m_converter.get(), &Converter::BatchTerminated, this, &frmMain::onBatchTerminated);
    connect(m_converter.get(), &Converter::OnProgress, this, [this](short percent) { setProgress(percent); });
    connect(m_converter.get(), &Converter::ServerLost, this, &frmMain::onServerLost);

    setLanguage(language);
    // The taskbar entry: its title is set once, here.
    setWindowTitle(m_texts[Text::AppWindowTitle]);

    if (!m_converter->FullInstalled()) {
        message(m_texts[Text::ErrorPrinzoNotFound], m_texts[Text::ErrorWindowTitle], Icon::Critical);
        closeHandling(Save::Nothing);
        return false;
    }
    m_converter->setErrGestion(1); // the window shows the conversion errors itself

    QString skin = fromStd(registry.GetAppData("Skin"));
    if (skin.isEmpty() || !QFileInfo(skinsFolder() + skin).isDir())
        skin = fromStd(registry.GetKey(HKEY_LOCAL_MACHINE, kAppKey, 1, "Skin"));
    if (skin.isEmpty())
        skin = kDefaultSkin;
    loadSkin(skin);
    fillMenus();
    m_loaded = true;
    warmUp();
    return true;
}

void frmMain::message(const QString& text, const QString& title, Icon icon)
{
    m_services.dialogs.message({text, title, icon});
}

// ---- Texts ----

void frmMain::setLanguage(const QString& name)
{
    switch (loadPack(languageFolder(), name, m_texts, m_language)) {
    case PackLoad::NotFound:
        message(
            m_texts[Text::ErrorLanguageNotFound1] + " " + name + " " + m_texts[Text::ErrorLanguageNotFound2],
            m_texts[Text::ErrorWindowTitle], Icon::None);
        break;
    case PackLoad::Invalid:
        message(
            m_texts[Text::ErrorLanguageInvalid1] + " " + name + " " + m_texts[Text::ErrorLanguageInvalid2],
            m_texts[Text::ErrorWindowTitle], Icon::None);
        break;
    case PackLoad::BuiltIn:
    case PackLoad::Loaded:
        break;
    }
    if (m_converter)
        m_converter->setLanguage(m_language);
    fillQualityList();
    setCaptions();
}

void frmMain::fillQualityList()
{
    const bool hadEntries = cmbCompression->count() > 0;
    const int remembered = cmbCompression->currentIndex();
    cmbCompression->clear();
    if (m_converter)
        cmbCompression->addItems(m_converter->QualityList());
    const int count = cmbCompression->count();
    if (hadEntries)
        cmbCompression->setCurrentIndex(remembered < count ? remembered : 0);
    else if (count > 0)
        cmbCompression->setCurrentIndex(count - 1);
}

void frmMain::setCaptions()
{
    const LanguageTexts& t = m_texts;
    LblInfo->setText(t[Text::TextInfoInProgress]);
    LblTitle->setText(t[Text::AppWindowTitle]);
    LblCompress->setText(t[Text::TextLblCompress]);
    LblLibConvert->setText(t[Text::TextBtnConvert]);
    LblMail->setText(t[Text::TextOptMail]);
    LblShow->setText(t[Text::TextOptShow]);
    LblLink->setText(t[Text::TextOptLink]);
    if (m_about)
        m_about->setTexts(t);
    ss_lst_open->setText(menuText(t[Text::MenuLstOpen]));
    ss_lst_add->setText(menuText(t[Text::MenuLstAdd]));
    ss_lst_remove->setText(menuText(t[Text::MenuLstRemove]));
    ss_lst_clear->setText(menuText(t[Text::MenuLstClear]));
    ss_lst_move->setTitle(menuText(t[Text::MenuLstMove]));
    ss_lst_first->setText(menuText(t[Text::MenuLstFirst]));
    ss_lst_previous->setText(menuText(t[Text::MenuLstPrevious]));
    ss_lst_next->setText(menuText(t[Text::MenuLstNext]));
    ss_lst_last->setText(menuText(t[Text::MenuLstLast]));
    ss_app_skin->setTitle(menuText(t[Text::MenuAppSkin]));
    ss_app_language->setTitle(menuText(t[Text::MenuAppLanguage]));
    ss_app_classic->setText(menuText(t[Text::MenuAppClassic]));
    ss_app_advanced->setText(menuText(t[Text::MenuAppAdvanced]));
    ss_app_about->setText(menuText(t[Text::MenuAppAbout]));
}

// ---- Skins ----

void frmMain::loadSkin(const QString& name)
{
    if (listSkins(skinsFolder()).isEmpty() || name.isEmpty() || name == kNoSkin) {
        useBuiltInLayout();
        return;
    }
    const QString folder = skinsFolder() + name + "/";
    IniFile doc;
    if (doc.Load(QFile::encodeName(folder + "Info.ssk").toStdString()) != 0) {
        if (name != kDefaultSkin) {
            m_services.registry.SetAppData("Skin", kDefaultSkin);
            loadSkin(kDefaultSkin);
            return;
        }
        message(m_texts[Text::ErrorSkinNotFound1] + " " + name + " " + m_texts[Text::ErrorSkinNotFound2],
            m_texts[Text::ErrorWindowTitle], Icon::None);
        useBuiltInLayout();
        return;
    }
    m_skinName = name;
    const SkinParseResult parsed = parseSkin(doc, folder, m_records);
    if (parsed.outcome == SkinParse::Invalid) {
        message(m_texts[Text::ErrorSkinInvalid1] + " " + name + " " + m_texts[Text::ErrorSkinInvalid2],
            m_texts[Text::ErrorWindowTitle], Icon::None);
        useBuiltInLayout();
        return;
    }
    // A number out of range, or a picture that is there but cannot be read: the built-in
    // layout, without a message.
    auto readable = [this](const QString& path) { return !loadPicture(path, devicePixelRatioF()).isNull(); };
    if (parsed.outcome != SkinParse::Ok || !readable(m_records.Main.picture[Classic])
        || !readable(m_records.About.picture[Classic]) || !readable(m_records.Info.picture[Classic])) {
        useBuiltInLayout();
        return;
    }
    applyLayout();
}

void frmMain::useBuiltInLayout()
{
    applyBuiltInLayout(m_records);
    m_skinName = kNoSkin;
    applyLayout();
}

void frmMain::applyLayout()
{
    // The built-in layout has Classic values only: it shows them in either layout.
    const Layout L = mode == 1 && m_skinName != kNoSkin ? Advanced : Classic;
    const SkinRecords& s = m_records;
    const bool skinLoaded = m_skinName != kNoSkin;
    auto picture = [L](const QString(&pictures)[2]) {
        return pictures[L].isEmpty() ? pictures[Classic] : pictures[L];
    };

    if (s.Main.width[L] > 0 && s.Main.height[L] > 0)
        setFixedSize(s.Main.width[L], s.Main.height[L]);
    if (skinLoaded) {
        m_picturePath = picture(s.Main.picture);
        m_picture = loadPicture(m_picturePath, devicePixelRatioF());
    }
    assignPos(ImmIcon, s.Icon, L);
    assignValues(LblTitle, s.Title, L);
    assignValues(LblClose, s.Close, L);
    assignValues(LblHelp, s.Help, L);
    if (skinLoaded) {
        m_infoPicturePath = picture(s.Info.picture);
        PctInfo->setPixmap(loadPicture(m_infoPicturePath, devicePixelRatioF()));
    }
    const bool wasBusy = busy();
    assignValues(PctInfo, s.ZoneInfo, L);
    PctInfo->setVisible(wasBusy);
    assignValues(LblInfo, s.LabelInfo, L);
    assignValues(LstFile, s.List, L);
    assignValues(LblFirst, s.BtnFirst, L);
    assignValues(LblPrevious, s.BtnPrevious, L);
    assignValues(LblNext, s.BtnNext, L);
    assignValues(LblLast, s.BtnLast, L);
    assignValues(BarProgress, s.ProgressBar, L);
    assignValues(OptMail, s.ChkMail, L);
    assignValues(LblMail, s.OptMail, L);
    assignValues(OptShow, s.ChkShow, L);
    assignValues(LblShow, s.OptShow, L);
    assignValues(OptLink, s.ChkLink, L);
    assignValues(LblLink, s.OptLink, L);
    assignValues(cmbCompression, s.CmbCompress, L);
    assignValues(LblCompress, s.LibCompress, L);
    assignValues(LblConvert, s.BtnConvert, L);
    assignValues(LblLibConvert, s.LibConvert, L);
    // The caption sits in the button; the zone above it takes the clicks.
    LblConvert->raise();
    PctInfo->raise();
    if (m_about)
        m_about->applyLayout(s, L, skinLoaded);
    update();
}

// ---- The list ----

QByteArray frmMain::entry(int index) const
{
    const QListWidgetItem* item = LstFile->item(index);
    return item ? item->data(Qt::UserRole).toByteArray() : QByteArray();
}

void frmMain::addEntry(const QByteArray& path)
{
    auto* item = new QListWidgetItem(QFile::decodeName(path));
    item->setData(Qt::UserRole, path);
    item->setToolTip(QFile::decodeName(path));
    LstFile->addItem(item);
}

QStringList frmMain::openFilters()
{
    const struct {
        Text label;
        QStringList (Converter::*extensions)();
    } categories[] = {
        {Text::DialogAllExtension, &Converter::ExtensionValidList},
        {Text::DialogWordExtension, &Converter::ExtensionValidWord},
        {Text::DialogExcelExtension, &Converter::ExtensionValidExcel},
        {Text::DialogPowerpointExtension, &Converter::ExtensionValidPowerpoint},
    };
    QStringList filters;
    for (const auto& c : categories) {
        const QStringList extensions = (m_converter.get()->*c.extensions)();
        if (extensions.isEmpty())
            continue;
        QStringList patterns;
        for (const QString& e : extensions)
            patterns << "*." + e;
        filters << m_texts[c.label] + " (" + patterns.join(' ') + ")";
    }
    return filters;
}

void frmMain::addFromDialog()
{
    if (busy() || !m_converter)
        return;
    const QString chosen = m_services.dialogs.openFile({m_texts[Text::DialogOpenTitle], openFilters(), {}});
    if (chosen.isEmpty() || !m_converter->IsValidFile(chosen))
        return;
    const QByteArray path = QFile::encodeName(chosen);
    const int row = LstFile->currentRow();
    if (LstFile->currentItem() == nullptr || row < 0) {
        addEntry(path);
    } else {
        addEntry(path);
        LstFile->insertItem(row, LstFile->takeItem(LstFile->count() - 1));
    }
    Converted = false;
    updateMailOption();
}

void frmMain::warmUp()
{
    // Again when a document arrives long after the last time: an engine left idle has ended.
    if (m_converter && (!m_warmed.isValid() || m_warmed.elapsed() > 45000)) {
        m_converter->warmUp();
        m_warmed.start();
    }
}

void frmMain::dropFiles(const QList<QByteArray>& files)
{
    if (busy() || files.isEmpty() || !m_converter)
        return;
    warmUp();
    // Only as many as the list has room for are considered; a refused one is not replaced by a
    // later one, and those beyond the room are refused aloud.
    const Admission admission = admit(LstFile->count(), files);
    for (const QByteArray& file : admission.taken) {
        if (m_converter->IsValidFile(serverName(file))) {
            addEntry(file);
            Converted = false;
        }
    }
    updateMailOption();
    // Said once the drop has ended: a box inside the drop would hold the file manager that
    // dragged until it is closed.
    if (!admission.refused.isEmpty())
        QTimer::singleShot(0, this, [this, refused = admission.refused] { refuse(refused); });
}

void frmMain::takeDocuments(const QList<QByteArray>& documents)
{
    QList<QByteArray> named;
    for (const QByteArray& d : documents)
        if (!d.isEmpty())
            named << d;
    const Admission admission = admit(LstFile->count(), named);
    for (const QByteArray& d : admission.taken)
        addEntry(d);
    updateMailOption();
    refuse(admission.refused);
}

void frmMain::refuse(const QList<QByteArray>& documents)
{
    if (documents.isEmpty())
        return;
    QString text = m_texts[Text::ErrorTooManyDocuments];
    for (const QByteArray& d : documents)
        text += "\n" + QFile::decodeName(d);
    message(text, m_texts[Text::ErrorWindowTitle], Icon::Information);
}

void frmMain::updateMailOption()
{
    if (LstFile->count() > 1) {
        OptMail->setEnabled(false);
        LblMail->setEnabled(false);
    }
}

void frmMain::removeSelected()
{
    QListWidgetItem* item = LstFile->currentItem();
    if (!item || !item->isSelected())
        return;
    delete LstFile->takeItem(LstFile->row(item));
    if (LstFile->count() == 0)
        Converted = true;
    if (LstFile->count() < 2) {
        OptMail->setEnabled(true);
        LblMail->setEnabled(true);
    }
}

void frmMain::clearList()
{
    if (busy())
        return;
    LstFile->clear();
    OptMail->setEnabled(true);
    LblMail->setEnabled(true);
}

void frmMain::moveSelected(Move move)
{
    QListWidgetItem* item = LstFile->currentItem();
    if (busy() || LstFile->count() == 0 || !item || !item->isSelected())
        return;
    const int row = LstFile->row(item);
    const int last = LstFile->count() - 1;
    if ((move == Move::First || move == Move::Previous) && row == 0)
        return;
    if ((move == Move::Next || move == Move::Last) && row == last)
        return;
    int target = 0;
    switch (move) {
    case Move::First:
        target = 0;
        break;
    case Move::Previous:
        target = row - 1;
        break;
    case Move::Next:
        target = row + 1;
        break;
    case Move::Last:
        target = last;
        break;
    }
    LstFile->takeItem(row);
    LstFile->insertItem(target, item);
    LstFile->setCurrentItem(item);
}

// ---- Menus ----

QMenu* frmMain::prepareListMenu()
{
    const int count = LstFile->count();
    ss_lst_add->setEnabled(count < 2);
    const bool selected = LstFile->currentItem() && LstFile->currentItem()->isSelected();
    const bool some = count > 0;
    ss_lst_open->setEnabled(some && selected);
    ss_lst_remove->setEnabled(some && selected);
    ss_lst_move->menuAction()->setEnabled(some && selected);
    ss_lst_clear->setEnabled(some);
    return menu_lst;
}

QMenu* frmMain::prepareAppMenu()
{
    ss_app_classic->setEnabled(mode == 1);
    ss_app_advanced->setEnabled(mode == 0);
    return menu_app;
}

void frmMain::fillMenus()
{
    auto fill = [this](QMenu* menu, const QStringList& names, auto choose) {
        menu->clear();
        menu->menuAction()->setEnabled(!names.isEmpty());
        for (const QString& name : names) {
            QAction* a = menu->addAction(menuText(name));
            connect(a, &QAction::triggered, this, [this, name, choose] { (this->*choose)(name); });
        }
    };
    fill(ss_app_language, listPacks(languageFolder()), &frmMain::setLanguage);
    fill(ss_app_skin, listSkins(skinsFolder()), &frmMain::loadSkin);
}

void frmMain::showAbout()
{
    if (m_about)
        m_about->show();
}

// ---- Conversion ----

void frmMain::setProgress(double percent)
{
    BarProgress->setValue(qBound(0, qRound(percent * 10), 1000));
}

void frmMain::convert()
{
    if (busy() || !m_converter)
        return;
    const int count = LstFile->count();
    if (Converted) {
        if (count == 0)
            return;
        message(m_texts[count == 1 ? Text::InfoFileAlreadyConverted : Text::InfoFilesAlreadyConverted],
            m_texts[Text::InfoWindowTitle], Icon::None);
        return;
    }
    if (count == 0)
        return;
    Converted = true;
    m_mergedPath.clear();
    PctInfo->show();
    setProgress(0.1);
    m_converter->setQuality(static_cast<short>(cmbCompression->currentIndex() + 1));
    m_converter->setAutolaunch(OptShow->isChecked());
    m_converter->setEMail(OptMail->isEnabled() && OptMail->isChecked());
    if (OptLink->isChecked()) {
        QStringList all;
        for (int i = 0; i < count; ++i)
            all << serverName(entry(i));
        m_converter->ConvertListOfFile(all, QString(), false);
    } else {
        m_converter->ClearListOfFile();
        for (int i = 0; i < count; ++i)
            m_converter->AddFile(serverName(entry(i)), QString());
        m_converter->StartBatch();
    }
}

void frmMain::onEndConvertion(const QString& src, const QString& dst, bool convertOk)
{
    if (!convertOk) {
        message(m_texts[Text::ErrorPrinzoConvert] + " :\n" + m_converter->ErrLibelle(),
            m_texts[Text::ErrorWindowTitle], Icon::Critical);
    } else {
        // Every entry equal to the source goes, however many there are: the count is re-read
        // after each removal.
        for (int i = 0; i < LstFile->count();) {
            if (serverName(entry(i)) == src) {
                if (OptLink->isChecked() && i == 0)
                    m_mergedPath = dst;
                delete LstFile->takeItem(i);
            } else {
                ++i;
            }
        }
    }
    updateMailOption();
}

void frmMain::onBatchTerminated()
{
    if (OptLink->isChecked() && !m_mergedPath.isEmpty()) {
        const QString chosen = m_services.dialogs.saveFile(
            {m_texts[Text::DialogSaveTitle], {QStringLiteral("Document PDF (*.pdf)")}, m_mergedPath});
        if (!chosen.isEmpty() && chosen != m_mergedPath)
            moveMergedDocument(chosen);
    }
    setProgress(100);
    PctInfo->hide();
    Converted = m_converter && m_converter->ErrType() == 0;
}

void frmMain::moveMergedDocument(const QString& target)
{
    // The same file under another name (a link, another spelling of the folder): nothing to do,
    // and deleting "the original" would delete the only copy.
    if (sameFile(m_mergedPath, target))
        return;
    if (!copyFile(m_mergedPath, target) || !sameContent(m_mergedPath, target)) {
        message(m_texts[Text::ErrorSaveFailed] + "\n" + m_mergedPath, m_texts[Text::ErrorWindowTitle],
            Icon::Critical);
        return;
    }
    QFile::remove(m_mergedPath);
}

void frmMain::onServerLost()
{
    // No BatchTerminated will come: leave the busy state so the list can be converted again
    // once the bus has started a new server.
    const bool wasBusy = busy();
    PctInfo->hide();
    setProgress(0);
    // The old converter is inside its own signal: it goes once that has returned.
    if (m_converter)
        m_converter.release()->deleteLater();
    m_converter = m_services.createConverter ? m_services.createConverter() : nullptr;
    if (m_converter) {
        connect(m_converter.get(), &Converter::EndConvertion, this, &frmMain::onEndConvertion);
        connect(m_converter.get(), &Converter::BatchTerminated, this, &frmMain::onBatchTerminated);
        connect(
            m_converter.get(), &Converter::OnProgress, this, [this](short percent) { setProgress(percent); });
        connect(m_converter.get(), &Converter::ServerLost, this, &frmMain::onServerLost);
        m_converter->setLanguage(m_language);
        m_converter->setErrGestion(1);
    }
    if (wasBusy) {
        Converted = false;
        message(m_texts[Text::ErrorPrinzoConvert], m_texts[Text::ErrorWindowTitle], Icon::Critical);
    }
}

// ---- Hand-off, help, closing ----

void frmMain::handOff()
{
    // The refusal box of an earlier tick is still open: its event loop runs this timer too.
    if (m_handingOff)
        return;
    Registry& registry = m_services.registry;
    // A cheap look first; the read-and-empty is one step, so nothing written meanwhile is lost.
    if (registry.GetAppData("File").empty())
        return;
    const std::string text
        = registry.ExchangeAppData("File", [](const std::string&) { return std::string(); });
    if (text.empty())
        return;
    m_handingOff = true;
    Converted = false;
    takeDocuments(splitHandOff(text));
    m_handingOff = false;
}

QString frmMain::manualPath() const
{
    // A file of the program's folder, whatever a pack names.
    QString name = QFileInfo(m_texts[Text::AppManual]).fileName();
    if (name.isEmpty() || name == "." || name == "..")
        name = LanguageTexts()[Text::AppManual];
    return m_services.programFolder + name;
}

void frmMain::openHelp()
{
    QString manual = manualPath();
    // A pack whose manual is not installed: the one shipped with the built-in texts.
    if (!QFileInfo(manual).isFile())
        manual = m_services.programFolder + LanguageTexts()[Text::AppManual];
    if (!QFileInfo(manual).isFile()) {
        message(m_texts[Text::ErrorManualMissing] + "\n" + manualPath(), m_texts[Text::ErrorWindowTitle],
            Icon::Critical);
        return;
    }
    if (!m_services.dialogs.canOpen(QStringLiteral("application/pdf"))) {
        message(m_texts[Text::ErrorNoPdfViewer], m_texts[Text::ErrorWindowTitle], Icon::Critical);
        return;
    }
    m_services.dialogs.openWithDesktop(manual);
}

void frmMain::forceClose()
{
    m_forceClose = true;
    close();
}

void frmMain::closeHandling(Save save)
{
    if (m_closed)
        return;
    m_closed = true;
    Timer1->stop();
    Registry& registry = m_services.registry;
    if (CallMode == 1) {
        registry.SetAppData("File", "");
        releaseRun(registry);
    }
    if (save == Save::Choices) {
        registry.SetAppData("Mode", mode == 1 ? "Advanced" : "Classic");
        registry.SetAppData("Language", toStd(m_language));
        registry.SetAppData("Skin", toStd(m_skinName));
    }
    if (m_about)
        m_about->hide();
}

void frmMain::closeEvent(QCloseEvent* event)
{
    if (!m_closed && busy() && !m_forceClose) {
        event->ignore();
        return;
    }
    closeHandling(m_loaded ? Save::Choices : Save::Nothing);
    event->accept();
}

void frmMain::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_picture.isNull())
        p.fillRect(rect(), palette().window());
    else
        p.drawPixmap(0, 0, m_picture);
}

void frmMain::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1 && !event->isAutoRepeat() && !busy()) {
        openHelp();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void frmMain::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        if (!busy())
            prepareAppMenu()->popup(event->globalPosition().toPoint());
        return;
    }
    if (event->button() == Qt::LeftButton)
        m_drag.press(this, event->globalPosition().toPoint());
}

void frmMain::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        m_drag.move(this, event->globalPosition().toPoint());
}

void frmMain::mouseReleaseEvent(QMouseEvent*)
{
    m_drag.release();
}

} // namespace vh::dropwell
