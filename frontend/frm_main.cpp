// The main window: list, options, conversion and the server's events.
#include "frontend/frm_main.h"

#include "desktop/notify/desktop_notifier.h"

#include "platform/core/files.h"
#include "platform/core/paths.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>

#include <utility>

// The built-in pictures live in this static library: their registration must be pulled in.
static void initResources()
{
    // Q_INIT_RESOURCE has to be called outside any namespace, which is why this wrapper sits at
    // file scope. The constructor calls it before the first ":/dropwell/" path is read.
    Q_INIT_RESOURCE(dropwell);
}

namespace vh::dropwell {

namespace {

// Converts to a UTF-8 std::string. closeHandling uses it to write the chosen language and skin to
// the registry.
std::string toStd(const QString& s)
{
    return s.toStdString();
}

QString fromStd(const std::string& s)
{
    // The size is passed explicitly, so the bytes are taken as UTF-8 without a terminator search.
    // An empty registry value gives an empty QString, which load() reads as "not set".
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Menus take a single '&' as a mnemonic marker, so each one is doubled to show it literally. For
// example, "Save & Quit" becomes "Save && Quit".
QString menuText(const QString& caption)
{
    QString text = caption;
    return text.replace('&', "&&");
}

// Byte-for-byte check used after copying the merged PDF. It returns false if either file cannot be
// opened or the sizes differ.
bool sameContent(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    // Reads in chunks of 1 << 20 = 1048576 bytes. An empty chunk before the end counts as a
    // mismatch. Two empty files never enter the loop and compare equal.
    while (!fa.atEnd()) {
        const QByteArray ca = fa.read(1 << 20);
        if (ca.isEmpty() || ca != fb.read(ca.size()))
            return false;
    }
    return true;
}

const QColor kCaptionColour(30, 42, 54);

// Changes only the WindowText role of a copy of the widget's palette; every other role is kept.
void setTextColour(QWidget* w, const QColor& colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    w->setPalette(p);
}

// Works on a copy of the widget's current font, so its family and size are kept and only the
// weight changes.
void setBold(QWidget* w)
{
    QFont f = w->font();
    f.setBold(true);
    w->setFont(f);
}

// Every control starts hidden and unplaced: a layout puts it where it belongs.
template<class Control> Control* make(Control* control, const char* name)
{
    control->setObjectName(name);
    control->hide();
    return control;
}

} // namespace

// Frameless top-level window. When the services give no window system, the desktop one is used.
// m_drag is built from the resolved pointer, so it relies on m_windowSystem being initialised
// before it.
frmMain::frmMain(MainServices services)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , m_services(std::move(services))
    , m_windowSystem(m_services.windowSystem ? m_services.windowSystem : &WindowSystem::desktop())
    , m_session(m_services.registry)
    , m_drag(*m_windowSystem)
{
    // Must come before loadPicture below, or the resource paths would not resolve.
    initResources();
    setObjectName("frmMain");
    QFont base = font();
    // The 8.25 pt base font is inherited by every child control created afterwards.
    base.setPointSizeF(8.25);
    setFont(base);
    m_picturePath = ":/dropwell/main.png";
    // The built-in picture stays until applyLayout loads a skin's picture. Only a loaded skin
    // replaces it.
    m_picture = loadPicture(m_picturePath, devicePixelRatioF());
    // Built-in window size. applyLayout overrides it only when the records give both a positive
    // width and a positive height.
    setFixedSize(421, 311);
    setWindowIcon(QIcon(":/dropwell/dropwell.png"));
    // In the order they are stacked.
    makeListAndPanel();
    makeOptions();
    makeLabels();
    makeMenus();
    // Has to follow the control creation: its connections target LstFile and PctInfo, which must
    // already exist.
    bindSession();
    // Lets the window take keyboard focus, so keyReleaseEvent can see F1.
    setFocusPolicy(Qt::StrongFocus);
}

void frmMain::makeListAndPanel()
{
    m_infoPicturePath = ":/dropwell/info.png";
    PctInfo = make(new QLabel(this), "PctInfo");
    PctInfo->setPixmap(loadPicture(m_infoPicturePath, devicePixelRatioF()));
    // LblInfo is a child of PctInfo, so it moves, hides and shows together with the panel.
    LblInfo = make(new FitLabel(PctInfo), "LblInfo");
    LblInfo->setAlignment(Qt::AlignCenter);
    setBold(LblInfo);
    setTextColour(LblInfo, kCaptionColour);

    LstFile = make(new DropList(this), "LstFile");
    LstFile->setFrameShape(QFrame::NoFrame);
    LstFile->setStyleSheet("QListWidget { background: transparent; border: none; color: #1e2a36; }"
                           "QListWidget::item { padding: 3px 4px; }"
                           "QListWidget::item:selected { background: rgba(46, 110, 160, 60); color: #10202e;"
                           " border-radius: 3px; }");
    // With the viewport not filling its background and the transparent style sheet, the window's
    // picture shows through the list.
    LstFile->viewport()->setAutoFillBackground(false);
    LstFile->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Long paths keep their beginning and their end, with the middle elided.
    LstFile->setTextElideMode(Qt::ElideMiddle);
    // Dropped files arrive as encoded file-name bytes and go straight to dropFiles, which applies
    // the busy and converter checks.
    LstFile->onDrop = [this](const QList<QByteArray>& files) { dropFiles(files); };
    connect(LstFile, &DropList::deleteReleased, this, &frmMain::removeSelected);
    // The list's own menu opens at the point the list reports, and only while no conversion runs.
    connect(LstFile, &DropList::rightPressed, this, [this](const QPoint& pos) {
        if (!busy())
            prepareListMenu()->popup(pos);
    });

    cmbCompression = make(new QComboBox(this), "cmbCompression");
    // Not editable. fillQualityList fills the entries from the converter.
    cmbCompression->setEditable(false);
}

void frmMain::makeOptions()
{
    // The options: a box the skin draws the frame of, and its caption, which toggles it too.
    const struct {
        OptionBox* frmMain::*box;
        CaptionLabel* frmMain::*caption;
        const char* boxName;
        const char* captionName;
    } options[] = {
        {&frmMain::OptMail, &frmMain::LblMail, "OptMail", "LblMail"},
        {&frmMain::OptShow, &frmMain::LblShow, "OptShow", "LblShow"},
        {&frmMain::OptLink, &frmMain::LblLink, "OptLink", "LblLink"},
    };
    // All boxes are created before any caption. Later siblings stack above earlier ones, so the
    // captions lie over the boxes.
    for (const auto& o : options) {
        OptionBox* box = this->*o.box = make(new OptionBox(this), o.boxName);
        // Gives each box the busy test as its lock, so it can refuse changes while a conversion
        // runs.
        box->locked = [this] { return busy(); };
    }
    for (const auto& o : options) {
        // The box pointer is captured by value, so each caption toggles only its own box.
        OptionBox* box = this->*o.box;
        CaptionLabel* l = this->*o.caption = make(new CaptionLabel(this), o.captionName);
        l->setCursor(Qt::PointingHandCursor);
        setTextColour(l, kCaptionColour);
        connect(l, &ClickLabel::clicked, this, [this, box] {
            // A box disabled by setMailUsable cannot be toggled through its caption either.
            if (!busy() && box->isEnabled())
                box->toggle();
        });
    }
}

void frmMain::makeLabels()
{
    BarProgress = make(new QProgressBar(this), "BarProgress");
    BarProgress->setRange(0, 1000); // tenths of a percent
    BarProgress->setTextVisible(false);
    BarProgress->setStyleSheet("QProgressBar { background: transparent; border: none; }"
                               "QProgressBar::chunk { border-radius: 3px; background: qlineargradient("
                               "x1:0, y1:0, x2:0, y2:1, stop:0 #7fd1a8, stop:1 #2f9e6e); }");

    ImmIcon = make(new QLabel(this), "ImmIcon");
    // A 16×16 icon drawn at the screen's pixel ratio. applyLayout moves it with assignPos, which
    // keeps this size.
    ImmIcon->setPixmap(QIcon(":/dropwell/dropwell.png").pixmap(QSize(16, 16), devicePixelRatioF()));
    ImmIcon->resize(16, 16);

    // Click zones (transparent places of the picture that run one command) and captions (texts
    // on it that take no clicks), in the order they are stacked.
    const struct Label {
        // Each entry is either a click zone with a command, or a caption with alignment, weight
        // and colour. The defaults cover whatever an entry leaves out.
        const char* name;
        ClickLabel* frmMain::*zone = nullptr;
        void (*command)(frmMain&) = nullptr;
        QLabel* frmMain::*caption = nullptr;
        Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
        bool bold = false;
        QColor colour = kCaptionColour;
    } labels[] = {
        {.name = "LblConvert", .zone = &frmMain::LblConvert, .command = [](frmMain& w) { w.convert(); }},
        // On the button the skin draws.
        {.name = "LblLibConvert",
            .caption = &frmMain::LblLibConvert,
            .align = Qt::AlignCenter,
            .bold = true,
            .colour = Qt::white},
        {.name = "LblCompress", .caption = &frmMain::LblCompress},
        {.name = "LblFirst",
            .zone = &frmMain::LblFirst,
            .command = [](frmMain& w) { w.moveSelected(Move::First); }},
        {.name = "LblPrevious",
            .zone = &frmMain::LblPrevious,
            .command = [](frmMain& w) { w.moveSelected(Move::Previous); }},
        {.name = "LblNext",
            .zone = &frmMain::LblNext,
            .command = [](frmMain& w) { w.moveSelected(Move::Next); }},
        {.name = "LblLast",
            .zone = &frmMain::LblLast,
            .command = [](frmMain& w) { w.moveSelected(Move::Last); }},
        {.name = "LblHelp",
            .zone = &frmMain::LblHelp,
            .command =
                [](frmMain& w) {
                    // Help is refused during a conversion, like F1 in keyReleaseEvent.
                    if (!w.busy())
                        w.openHelp();
                }},
        {.name = "LblClose", .zone = &frmMain::LblClose, .command = [](frmMain& w) { w.close(); }},
        // The title is part of the background: dragging it moves the window.
        {.name = "LblTitle", .caption = &frmMain::LblTitle, .bold = true, .colour = QColor(224, 224, 224)},
    };
    // Created in table order, so later entries stack above earlier ones. Zone entries skip all
    // caption setup through continue.
    for (const Label& c : labels) {
        if (c.zone) {
            ClickLabel* l = this->*c.zone = make(new ClickLabel(this), c.name);
            l->setCursor(Qt::PointingHandCursor);
            // The command is a plain function pointer copied into the lambda. It is called with
            // the window itself.
            connect(l, &ClickLabel::clicked, this, [this, command = c.command] { command(*this); });
            continue;
        }
        QLabel* l = this->*c.caption = make(new FitLabel(this), c.name);
        // Presses go to whatever lies beneath. On LblTitle that is the window, whose
        // mousePressEvent starts a drag.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->setAlignment(c.align);
        if (c.bold)
            setBold(l);
        setTextColour(l, c.colour);
    }
    LblMin = make(new ClickLabel(this), "LblMin"); // present, without an action
}

// Each action is stored through a member pointer and named. It is connected only when a command is
// given. All texts stay empty until setCaptions runs.
void frmMain::makeMenus()
{
    auto action
        = [this](QMenu* menu, QAction* frmMain::*member, const char* name, void (*command)(frmMain&)) {
              QAction* a = this->*member = menu->addAction(QString());
              a->setObjectName(name);
              if (command)
                  connect(a, &QAction::triggered, this, [this, command] { command(*this); });
          };
    auto submenu = [](QMenu* menu, const char* name) {
        QMenu* m = menu->addMenu(QString());
        m->setObjectName(name);
        return m;
    };

    // The list's menu.
    menu_lst = new QMenu(this);
    menu_lst->setObjectName("menu_lst");
    // ss_lst_open has no command and stays hidden, together with the separator after it.
    // prepareListMenu still sets whether it is enabled.
    action(menu_lst, &frmMain::ss_lst_open, "ss_lst_open", nullptr);
    ss_lst_open->setVisible(false);
    menu_lst->addSeparator()->setVisible(false);
    action(menu_lst, &frmMain::ss_lst_add, "ss_lst_add", [](frmMain& w) { w.addFromDialog(); });
    action(menu_lst, &frmMain::ss_lst_remove, "ss_lst_remove", [](frmMain& w) { w.removeSelected(); });
    menu_lst->addSeparator();
    action(menu_lst, &frmMain::ss_lst_clear, "ss_lst_clear", [](frmMain& w) { w.clearList(); });
    menu_lst->addSeparator();
    // The move submenu mirrors the four move zones and calls the same moveSelected commands.
    ss_lst_move = submenu(menu_lst, "ss_lst_move");
    action(
        ss_lst_move, &frmMain::ss_lst_first, "ss_lst_first", [](frmMain& w) { w.moveSelected(Move::First); });
    action(ss_lst_move, &frmMain::ss_lst_previous, "ss_lst_previous",
        [](frmMain& w) { w.moveSelected(Move::Previous); });
    action(ss_lst_move, &frmMain::ss_lst_next, "ss_lst_next", [](frmMain& w) { w.moveSelected(Move::Next); });
    action(ss_lst_move, &frmMain::ss_lst_last, "ss_lst_last", [](frmMain& w) { w.moveSelected(Move::Last); });

    // The window's menu.
    menu_app = new QMenu(this);
    menu_app->setObjectName("menu_app");
    // The skin and language submenus stay empty here. fillMenus fills them during load.
    ss_app_skin = submenu(menu_app, "ss_app_skin");
    menu_app->addSeparator();
    ss_app_language = submenu(menu_app, "ss_app_language");
    menu_app->addSeparator()->setVisible(false);
    // The classic and advanced entries have no command and stay hidden. prepareAppMenu still
    // enables them by mode.
    action(menu_app, &frmMain::ss_app_classic, "ss_app_classic", nullptr);
    ss_app_classic->setVisible(false);
    action(menu_app, &frmMain::ss_app_advanced, "ss_app_advanced", nullptr);
    ss_app_advanced->setVisible(false);
    menu_app->addSeparator();
    action(menu_app, &frmMain::ss_app_about, "ss_app_about", [](frmMain& w) { w.showAbout(); });
}

// The list widget mirrors the session's list; the panel, the bar and the mail option follow its
// states; what it reports is said in boxes.
void frmMain::bindSession()
{
    DropwellSession* s = &m_session;
    // The widget's row is the session's row. removeSelected and moveSelected rely on that when
    // they pass LstFile rows back to the session. The raw bytes go in UserRole so the original
    // encoding survives decoding for display.
    connect(s, &DropwellSession::entryInserted, this, [this](int row) {
        const QByteArray path = m_session.entry(row);
        auto* item = new QListWidgetItem(QFile::decodeName(path));
        item->setData(Qt::UserRole, path);
        item->setToolTip(QFile::decodeName(path));
        LstFile->insertItem(row, item);
    });
    // takeItem hands the item over, so it is deleted here.
    connect(s, &DropwellSession::entryRemoved, this, [this](int row) { delete LstFile->takeItem(row); });
    // The moved item becomes current again. Repeated moves keep working, since moveSelected needs
    // a selected current item.
    connect(s, &DropwellSession::entryMoved, this, [this](int from, int to) {
        QListWidgetItem* item = LstFile->takeItem(from);
        LstFile->insertItem(to, item);
        LstFile->setCurrentItem(item);
    });
    connect(s, &DropwellSession::entriesCleared, LstFile, &QListWidget::clear);
    connect(s, &DropwellSession::mailUsable, this, &frmMain::setMailUsable);
    // The panel, with LblInfo inside it, follows the busy state directly.
    connect(s, &DropwellSession::busyChanged, PctInfo, &QWidget::setVisible);
    connect(s, &DropwellSession::progressChanged, this, &frmMain::setProgress);
    connect(s, &DropwellSession::documentsRefused, this, &frmMain::refuse);
    connect(s, &DropwellSession::raiseRequested, this,
        [this](const QByteArray& token) { m_windowSystem->raise(this, token); });
    // This is a second busy connection: when a run starts, the PDFs and errors collected for the
    // last notification are cleared.
    connect(s, &DropwellSession::busyChanged, this, [this](bool busy) {
        if (busy) {
            m_runPdfs.clear();
            m_runErrors.clear();
        }
    });
    connect(s, &DropwellSession::documentConverted, this, [this](const QString& pdf) { m_runPdfs << pdf; });
    connect(s, &DropwellSession::conversionEnded, this, &frmMain::notifyConversionEnded);
    // Each failure is recorded for the notification and also shown in a box at once.
    connect(s, &DropwellSession::documentFailed, this, [this](const QString& reason) {
        m_runErrors << reason;
        message(m_texts[Text::ErrorPrinzoConvert] + " :\n" + reason, m_texts[Text::ErrorWindowTitle],
            Icon::Critical);
    });
    connect(s, &DropwellSession::mergedDocumentReady, this, &frmMain::saveMergedDocument);
    connect(s, &DropwellSession::serverLost, this, &frmMain::onServerLost);
}

frmMain::~frmMain() = default;

// Created on first use. An injected notifier is preferred; otherwise the window makes and owns
// one. The two connections are made only once, because m_notifier is non-null from then on.
desktop::DesktopNotifier& frmMain::notifier()
{
    if (!m_notifier) {
        m_notifier = m_services.notifier;
        if (!m_notifier) {
            m_ownNotifier = std::make_unique<desktop::DesktopNotifier>("Dropwell", "org.varnholt.Dropwell");
            m_notifier = m_ownNotifier.get();
        }
        connect(m_notifier, &desktop::DesktopNotifier::actionInvoked, this,
            [this](std::uint32_t id, const QString& action) {
                // value() gives an empty string for an id this window did not record, and such ids
                // are ignored.
                const QString pdf = m_noticePdfs.value(id);
                if (pdf.isEmpty())
                    return;
                if (action == "open")
                    m_services.dialogs.openWithDesktop(pdf);
                else if (action == "open-folder")
                    m_services.dialogs.openWithDesktop(QFileInfo(pdf).absolutePath());
            });
        // Dropping the mapping when a notice closes keeps m_noticePdfs from growing with every
        // run.
        connect(m_notifier, &desktop::DesktopNotifier::closed, this,
            [this](std::uint32_t id, std::uint32_t) { m_noticePdfs.remove(id); });
    }
    return *m_notifier;
}

void frmMain::notifyConversionEnded(DropwellSession::Outcome outcome)
{
    // The user watches an open window; a minimised one has to call out.
    if (!isMinimized())
        return;
    desktop::Notification n;
    n.icon = "dropwell";
    QString pdf;
    // Success with at least one PDF. The summary names the last PDF, and the folder comes from
    // that PDF alone. For example, three PDFs use NoticePdfsReady with 3 and that folder.
    if (outcome == DropwellSession::Outcome::Converted && !m_runPdfs.isEmpty()) {
        pdf = m_runPdfs.last();
        const QFileInfo info(pdf);
        n.summary = info.fileName();
        n.body = m_runPdfs.size() == 1
            ? m_texts[Text::NoticePdfReady].arg(info.absolutePath())
            : m_texts[Text::NoticePdfsReady].arg(m_runPdfs.size()).arg(info.absolutePath());
        n.actions
            = QStringList {"open", m_texts[Text::NoticeOpen], "open-folder", m_texts[Text::NoticeOpenFolder]};
    } else {
        n.summary = m_texts[Text::ErrorWindowTitle];
        // Failure, or success without a PDF: the recorded errors one per line, or else the generic
        // text. Critical urgency and no actions. pdf stays empty, so no id is kept.
        n.body = m_runErrors.isEmpty() ? m_texts[Text::ErrorPrinzoConvert] : m_runErrors.join('\n');
        n.urgency = desktop::Notification::Urgency::Critical;
    }
    // Without a notification server this fails quietly: the window is still there to look at.
    if (Result<std::uint32_t> id = notifier().notify(n); id && !pdf.isEmpty())
        m_noticePdfs.insert(*id, pdf);
}

bool frmMain::load()
{
    Registry& registry = m_services.registry;
    // The about window is created before any texts or skin are loaded, so setCaptions and
    // applyLayout can reach it.
    m_about = new frmAbout(m_services.dialogs, this);
    m_session.begin();

    // Search order: the user's app data, then the machine key, then "deutsch".
    QString language = fromStd(registry.GetAppData("Language"));
    if (language.isEmpty())
        language = fromStd(registry.GetKey(HKEY_LOCAL_MACHINE, kAppKey, reg::REG_SZ, "Language"));
    if (language.isEmpty())
        language = "deutsch";

    // Attached before setLanguage, so the converter gets the language and the quality list can be
    // filled.
    attachConverter();
    if (!m_converter) {
        // Shown in whatever m_texts holds before any pack is loaded. closeHandling with
        // Save::Nothing leaves the registry untouched.
        message(m_texts[Text::ErrorPrinzoNotFound], m_texts[Text::ErrorWindowTitle], Icon::Critical);
        closeHandling(Save::Nothing);
        return false;
    }

    setLanguage(language);
    // The taskbar entry: its title is set once, here.
    setWindowTitle(m_texts[Text::AppWindowTitle]);

    if (!m_converter->FullInstalled()) {
        message(m_texts[Text::ErrorPrinzoNotFound], m_texts[Text::ErrorWindowTitle], Icon::Critical);
        closeHandling(Save::Nothing);
        return false;
    }
    m_converter->setErrGestion(1); // the window shows the conversion errors itself

    // The user's skin counts only if its folder exists. The machine key and kDefaultSkin are not
    // checked here; loadSkin handles their failures.
    QString skin = fromStd(registry.GetAppData("Skin"));
    if (skin.isEmpty() || !QFileInfo(skinsFolder() + skin).isDir())
        skin = fromStd(registry.GetKey(HKEY_LOCAL_MACHINE, kAppKey, reg::REG_SZ, "Skin"));
    if (skin.isEmpty())
        skin = kDefaultSkin;
    loadSkin(skin);
    fillMenus();
    // Set only after a full load, so closeEvent saves the choices only then.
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
    // loadPack fills m_texts and m_language. The messages use the texts as they stand after the
    // attempt. The converter, quality list and captions are refreshed in every case.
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
    // An empty combo reports currentIndex -1, and hadEntries tells a reload from the first fill.
    const bool hadEntries = cmbCompression->count() > 0;
    const int remembered = cmbCompression->currentIndex();
    cmbCompression->clear();
    if (m_converter)
        cmbCompression->addItems(m_converter->QualityList());
    const int count = cmbCompression->count();
    // A kept index is reused if still in range, otherwise 0. The first fill picks the last entry.
    // For example, five qualities give index 4; a reload with three entries then falls back to 0.
    if (hadEntries)
        cmbCompression->setCurrentIndex(remembered < count ? remembered : 0);
    else if (count > 0)
        cmbCompression->setCurrentIndex(count - 1);
}

void frmMain::setCaptions()
{
    const LanguageTexts& t = m_texts;
    const std::pair<QLabel*, Text> captions[] = {
        {LblInfo, Text::TextInfoInProgress},
        {LblTitle, Text::AppWindowTitle},
        {LblCompress, Text::TextLblCompress},
        {LblLibConvert, Text::TextBtnConvert},
        {LblMail, Text::TextOptMail},
        {LblShow, Text::TextOptShow},
        {LblLink, Text::TextOptLink},
    };
    for (const auto& [label, text] : captions)
        label->setText(t[text]);
    // The about window may not exist yet when texts are set.
    if (m_about)
        m_about->setTexts(t);
    // Submenus get their titles through menuAction. Every menu text passes through menuText.
    const std::pair<QAction*, Text> items[] = {
        {ss_lst_open, Text::MenuLstOpen},
        {ss_lst_add, Text::MenuLstAdd},
        {ss_lst_remove, Text::MenuLstRemove},
        {ss_lst_clear, Text::MenuLstClear},
        {ss_lst_move->menuAction(), Text::MenuLstMove},
        {ss_lst_first, Text::MenuLstFirst},
        {ss_lst_previous, Text::MenuLstPrevious},
        {ss_lst_next, Text::MenuLstNext},
        {ss_lst_last, Text::MenuLstLast},
        {ss_app_skin->menuAction(), Text::MenuAppSkin},
        {ss_app_language->menuAction(), Text::MenuAppLanguage},
        {ss_app_classic, Text::MenuAppClassic},
        {ss_app_advanced, Text::MenuAppAdvanced},
        {ss_app_about, Text::MenuAppAbout},
    };
    for (const auto& [item, text] : items)
        item->setText(menuText(t[text]));
}

// ---- Skins ----

void frmMain::loadSkin(const QString& name)
{
    // No skins installed, no name, or kNoSkin: the built-in layout, without a message.
    if (listSkins(skinsFolder()).isEmpty() || name.isEmpty() || name == kNoSkin) {
        useBuiltInLayout();
        return;
    }
    const QString folder = skinsFolder() + name + "/";
    IniFile doc;
    // A non-zero result means Info.ssk could not be loaded. A named skin falls back to
    // kDefaultSkin and stores that choice. The default itself does not recurse, so the retry
    // happens at most once.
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
    // Set before parsing. Every later failure goes through useBuiltInLayout, which overwrites it
    // with kNoSkin.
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
    // Parsing may succeed with out-of-range numbers. Those, or an unreadable Classic picture for
    // the main, about or info window, give the built-in layout.
    if (parsed.outcome != SkinParse::Ok || !readable(m_records.Main.picture[Classic])
        || !readable(m_records.About.picture[Classic]) || !readable(m_records.Info.picture[Classic])) {
        useBuiltInLayout();
        return;
    }
    applyLayout();
}

void frmMain::useBuiltInLayout()
{
    // Fills the records with built-in values. With kNoSkin, applyLayout picks Classic and keeps
    // the resource pictures.
    applyBuiltInLayout(m_records);
    m_skinName = kNoSkin;
    applyLayout();
}

void frmMain::applyLayout()
{
    // The built-in layout has Classic values only: it shows them in either layout.
    const Layout L = m_session.mode() == Mode::Advanced && m_skinName != kNoSkin ? Advanced : Classic;
    const SkinRecords& s = m_records;
    const bool skinLoaded = m_skinName != kNoSkin;
    // Layout indexes the two-entry picture arrays. An empty Advanced picture falls back to the
    // Classic one.
    auto picture = [L](const QString(&pictures)[2]) {
        return pictures[L].isEmpty() ? pictures[Classic] : pictures[L];
    };

    if (s.Main.width[L] > 0 && s.Main.height[L] > 0)
        setFixedSize(s.Main.width[L], s.Main.height[L]);
    // Only a skin replaces the pictures. The built-in layout keeps those loaded in the
    // constructor.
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
    const std::pair<QWidget*, const ControlSize&> placed[] = {
        {PctInfo, s.ZoneInfo},
        {LblInfo, s.LabelInfo},
        {LstFile, s.List},
        {LblFirst, s.BtnFirst},
        {LblPrevious, s.BtnPrevious},
        {LblNext, s.BtnNext},
        {LblLast, s.BtnLast},
        {BarProgress, s.ProgressBar},
        {OptMail, s.ChkMail},
        {LblMail, s.OptMail},
        {OptShow, s.ChkShow},
        {LblShow, s.OptShow},
        {OptLink, s.ChkLink},
        {LblLink, s.OptLink},
        {cmbCompression, s.CmbCompress},
        {LblCompress, s.LibCompress},
        {LblConvert, s.BtnConvert},
        {LblLibConvert, s.LibConvert},
    };
    // assignValues gives each control its visibility, size and position for the chosen layout.
    for (const auto& [control, size] : placed)
        assignValues(control, size, L);
    // The conversion panel shows while busy, whatever the skin says.
    PctInfo->setVisible(busy());
    // The caption sits in the button; the zone above it takes the clicks.
    LblConvert->raise();
    // Raised last, so the panel covers every other control while busy.
    PctInfo->raise();
    // The about window gets the same records and layout, so both windows switch skins together.
    if (m_about)
        m_about->applyLayout(s, L, skinLoaded);
    // Repaints so paintEvent draws the new picture.
    update();
}

// ---- The list ----

QStringList frmMain::openFilters()
{
    // Pointers to Converter members, called on m_converter, so this needs a converter. Categories
    // without extensions are left out. For example, a list of doc and docx gives "label (*.doc
    // *.docx)".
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
    // A cancelled dialog returns an empty name and adds nothing. So does a file the converter
    // rejects.
    if (busy() || !m_converter)
        return;
    const QString chosen = m_services.dialogs.openFile({m_texts[Text::DialogOpenTitle], openFilters(), {}});
    if (chosen.isEmpty() || !m_converter->IsValidFile(chosen))
        return;
    // The new entry goes at the current row, or -1 when no item is current.
    m_session.addChosen(QFile::encodeName(chosen), LstFile->currentItem() ? LstFile->currentRow() : -1);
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
    // The warm-up comes before the drop reaches the session.
    warmUp();
    m_session.drop(files);
}

void frmMain::refuse(const QList<QByteArray>& documents)
{
    if (documents.isEmpty())
        return;
    // Each refused document follows the heading on its own line. An empty list shows no box.
    QString text = m_texts[Text::ErrorTooManyDocuments];
    for (const QByteArray& d : documents)
        text += "\n" + QFile::decodeName(d);
    message(text, m_texts[Text::ErrorWindowTitle], Icon::Information);
}

void frmMain::setMailUsable(bool usable)
{
    // The box and its caption are enabled together. convert also reads mail only when the box is
    // enabled.
    OptMail->setEnabled(usable);
    LblMail->setEnabled(usable);
}

void frmMain::removeSelected()
{
    QListWidgetItem* item = LstFile->currentItem();
    // A current item that is not selected counts as no selection.
    if (!item || !item->isSelected())
        return;
    m_session.removeAt(LstFile->row(item));
}

void frmMain::clearList()
{
    if (busy())
        return;
    m_session.clear();
}

void frmMain::moveSelected(Move move)
{
    QListWidgetItem* item = LstFile->currentItem();
    if (busy() || !item || !item->isSelected())
        return;
    m_session.move(LstFile->row(item), move);
}

// ---- Menus ----

QMenu* frmMain::prepareListMenu()
{
    const int count = m_session.count();
    // Adding depends only on the session having room. Open, remove and move need a selected
    // current entry; clear needs any entry.
    ss_lst_add->setEnabled(m_session.hasRoom());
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
    // Exactly one of the two entries is enabled, by the current mode. Both stay hidden.
    ss_app_classic->setEnabled(m_session.mode() == Mode::Advanced);
    ss_app_advanced->setEnabled(m_session.mode() == Mode::Classic);
    return menu_app;
}

void frmMain::fillMenus()
{
    // The chooser is a member-function pointer. Each action captures its name by value. An empty
    // name list disables the whole submenu.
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
    // Percent times ten, rounded and clamped. For example, 42.37 gives 424, 150 gives 1000, and -3
    // gives 0.
    BarProgress->setValue(qBound(0, qRound(percent * 10), 1000));
}

void frmMain::convert()
{
    // The quality is the combo index plus one, so the first entry is quality 1; an empty combo
    // gives 0.
    const ConversionOptions options {
        .quality = static_cast<short>(cmbCompression->currentIndex() + 1),
        .show = OptShow->isChecked(),
        .mail = OptMail->isEnabled() && OptMail->isChecked(),
        .merge = OptLink->isChecked(),
    };
    // The singular or plural message depends on how many entries the list holds.
    if (m_session.convert(options) == DropwellSession::Start::AlreadyConverted)
        message(m_texts[m_session.count() == 1 ? Text::InfoFileAlreadyConverted
                                               : Text::InfoFilesAlreadyConverted],
            m_texts[Text::InfoWindowTitle], Icon::None);
}

// Offers to save the merged document elsewhere: copied, checked, then the original removed.
void frmMain::saveMergedDocument(const QString& merged)
{
    // The run's one PDF, wherever it ends up: a notification names the one the user has.
    m_runPdfs = QStringList {merged};
    const QString target = m_services.dialogs.saveFile(
        {m_texts[Text::DialogSaveTitle], {QStringLiteral("Document PDF (*.pdf)")}, merged});
    // Cancelled, or the same path spelled identically: the file stays where it is.
    if (target.isEmpty() || target == merged)
        return;
    // The same file under another name (a link, another spelling of the folder): nothing to do,
    // and deleting "the original" would delete the only copy.
    const std::string from = QFile::encodeName(merged).toStdString();
    const std::string to = QFile::encodeName(target).toStdString();
    if (sameFile(from, to))
        return;
    // The copy is checked byte for byte. On failure the merged file is kept and named in the
    // message.
    if (!copyFile(from, to) || !sameContent(merged, target)) {
        message(
            m_texts[Text::ErrorSaveFailed] + "\n" + merged, m_texts[Text::ErrorWindowTitle], Icon::Critical);
        return;
    }
    QFile::remove(merged);
    m_runPdfs = QStringList {target};
}

void frmMain::attachConverter()
{
    // Without a factory the converter is null. The session is attached to that null too.
    m_converter = m_services.createConverter ? m_services.createConverter() : nullptr;
    m_session.attach(m_converter.get());
}

void frmMain::onServerLost(bool wasBusy)
{
    // The old converter is inside its own signal: it goes once that has returned.
    if (m_converter)
        m_converter.release()->deleteLater();
    attachConverter();
    if (m_converter) {
        // The new converter gets the same settings load gave the first one.
        m_converter->setLanguage(m_language);
        m_converter->setErrGestion(1);
    }
    if (wasBusy)
        message(m_texts[Text::ErrorPrinzoConvert], m_texts[Text::ErrorWindowTitle], Icon::Critical);
}

// ---- Help, closing ----

QString frmMain::manualPath() const
{
    // A file of the program's folder, whatever a pack names.
    QString name
        = QString::fromStdString(std::string(path::fileName(m_texts[Text::AppManual].toStdString())));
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
    // The message names the pack's manual path, not the built-in fallback.
    if (!QFileInfo(manual).isFile()) {
        message(m_texts[Text::ErrorManualMissing] + "\n" + manualPath(), m_texts[Text::ErrorWindowTitle],
            Icon::Critical);
        return;
    }
    // Refused when the desktop has nothing that opens PDFs.
    if (!m_services.dialogs.canOpen(QStringLiteral("application/pdf"))) {
        message(m_texts[Text::ErrorNoPdfViewer], m_texts[Text::ErrorWindowTitle], Icon::Critical);
        return;
    }
    m_services.dialogs.openWithDesktop(manual);
}

void frmMain::forceClose()
{
    // The flag lets closeEvent accept the close even during a conversion.
    m_forceClose = true;
    close();
}

void frmMain::closeHandling(Save save)
{
    // Runs once: a failed load has already called it, and a later closeEvent returns here.
    if (m_closed)
        return;
    m_closed = true;
    m_session.end(save == Save::Choices);
    Registry& registry = m_services.registry;
    if (save == Save::Choices) {
        // When the built-in layout is in use, kNoSkin is stored as the skin.
        registry.SetAppData("Language", toStd(m_language));
        registry.SetAppData("Skin", toStd(m_skinName));
    }
    if (m_about)
        m_about->hide();
}

void frmMain::closeEvent(QCloseEvent* event)
{
    // Refused while busy, unless forced or already handled.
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
    // Without a picture, the window is filled with the palette's window colour.
    if (m_picture.isNull())
        p.fillRect(rect(), palette().window());
    else
        p.drawPixmap(0, 0, m_picture);
}

void frmMain::keyReleaseEvent(QKeyEvent* event)
{
    // Acts on release, not on repeats, and not while busy. Other keys go to the base class.
    if (event->key() == Qt::Key_F1 && !event->isAutoRepeat() && !busy()) {
        openHelp();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void frmMain::mousePressEvent(QMouseEvent* event)
{
    // Right press opens the window menu at the cursor, unless busy. Left press starts a drag.
    // Other buttons do nothing.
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
    // Moves only while the left button is held.
    if (event->buttons() & Qt::LeftButton)
        m_drag.move(this, event->globalPosition().toPoint());
}

void frmMain::mouseReleaseEvent(QMouseEvent*)
{
    // Every release ends the drag, whichever button it was.
    m_drag.release();
}

} // namespace vh::dropwell
