// Start-up in its fixed order, and the hand-off of later launches.
#include "frontend/startup.h"

#include "frontend/documents.h"
#include "frontend/run_lock.h"
#include "platform/core/termination_signals.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

namespace vh::dropwell {

ModMain::ModMain(StartupServices services)
    : m_services(std::move(services))
{ }

ModMain::~ModMain() = default;

bool ModMain::fatal(const char* text)
{
    m_services.dialogs.message({QString::fromUtf8(text), QStringLiteral("Error"), Icon::Critical});
    return false;
}

ModMain::Outcome ModMain::Main(const std::vector<std::string>& arguments)
{
    // The INI component is part of the program and cannot be missing. The registry is: a store
    // that cannot keep the program's key is fatal.
    m_registry = std::make_unique<Registry>(m_services.store);
    if (!m_services.store.createKey(reg::Hive::CurrentUser, kAppKey)) {
        fatal("Can't found the voZorododo component");
        return Outcome::Ended;
    }

    {
        std::unique_ptr<Converter> probe
            = m_services.createConverter ? m_services.createConverter() : nullptr;
        if (!probe) {
            fatal("Can't find the Ferrox component");
            return Outcome::Ended;
        }
        if (!probe->FullInstalled()) {
            fatal("Can't find Prinzo");
            return Outcome::Ended;
        }
    }

    m_registry->SetAppParam(HKEY_CURRENT_USER, kAppKey, 1);
    const std::vector<std::string> documents = commandLineDocuments(arguments, m_services.workingDirectory);

    if (documents.empty()) {
        if (!loadWindow())
            return Outcome::Ended;
        DropwellSession& session = m_window->session();
        session.setCallMode(CallMode::Plain);
        m_window->show();
        session.clear();
        session.handOffPoll().stop();
        return Outcome::WindowShown;
    }

    // The look for a running window and the claim are one step: of launches at the same moment,
    // one opens the window and the others hand their documents to it.
    bool handedOver = false;
    if (!claimRun(*m_registry)) {
        // The token first: the window reads it once it has found the documents.
        if (!m_services.activationToken.empty())
            m_registry->SetAppData(kActivationValue, m_services.activationToken);
        m_registry->ExchangeAppData(
            "File", [&](const std::string& pending) { return appendHandOff(pending, documents); });
        // The window may have closed in between: then this launch opens one and takes "File".
        if (!claimRun(*m_registry))
            return Outcome::HandedOff;
        handedOver = true;
    }
    if (!loadWindow()) {
        releaseRun(*m_registry);
        return Outcome::Ended;
    }
    DropwellSession& session = m_window->session();
    session.setCallMode(CallMode::Primary);
    m_window->show();
    session.clear();
    if (handedOver) {
        session.handOff();
    } else {
        QList<QByteArray> entries;
        for (const std::string& d : documents)
            entries << QByteArray::fromStdString(d);
        session.take(entries);
    }
    session.setConverted(false);
    session.startHandOffPoll();
    return Outcome::WindowShown;
}

bool ModMain::loadWindow()
{
    m_window
        = std::make_unique<frmMain>(MainServices {*m_registry, m_services.dialogs, m_services.createConverter,
            QString::fromStdString(m_services.programFolder), m_services.windowSystem});
    if (!m_window->load()) {
        m_window.reset();
        return false;
    }
    // Centred on the screen when first shown, where the program places its windows (a Wayland
    // compositor places them itself).
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen && m_window->windowSystem().placesWindows())
        m_window->windowSystem().moveTo(
            m_window.get(), screen->availableGeometry().center() - m_window->rect().center());
    return true;
}

void onTerminationSignal(QObject* context, std::function<void()> handler)
{
    const int fd = watchTerminationSignals();
    if (fd < 0)
        return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [handler = std::move(handler)] {
        drainTerminationSignals();
        handler();
    });
}

namespace {

class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* window, std::function<void()> handler)
        : QObject(window)
        , m_handler(std::move(handler))
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // After the paint has been handed to the window system.
            QTimer::singleShot(0, watched, m_handler);
        }
        return false;
    }

private:
    std::function<void()> m_handler;
};

} // namespace

void onFirstPaint(QWidget* window, std::function<void()> handler)
{
    new FirstPaint(window, std::move(handler));
}

std::string programFolderFor(const std::string& executableFolder)
{
    const QString folder = QString::fromStdString(executableFolder);
    const QFileInfo data(folder + "/../share/dropwell");
    if (data.isDir())
        return data.canonicalFilePath().toStdString() + "/";
    return QDir(folder).absolutePath().toStdString() + "/";
}

} // namespace vh::dropwell
