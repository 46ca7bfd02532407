// The converter over the session bus, and the scripted twin.
#include "frontend/converter.h"

#include "office/client/wire.h"
#include "server/client/ferrox_client.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace vh::dropwell {

namespace {

class BusConverter : public Converter {
public:
    explicit BusConverter(std::unique_ptr<ferrox::FerroxClient> client)
        : m_client(std::move(client))
    {
        using ferrox::FerroxClient;
        connect(m_client.get(), &FerroxClient::EndConvertion, this, &Converter::EndConvertion);
        connect(m_client.get(), &FerroxClient::BatchTerminated, this, &Converter::BatchTerminated);
        connect(m_client.get(), &FerroxClient::OnProgress, this, &Converter::OnProgress);
        connect(m_client.get(), &FerroxClient::ServerLost, this, &Converter::ServerLost);
    }

    bool FullInstalled() override { return m_client->FullInstalled(); }
    void setErrGestion(int mode) override { m_client->setErrGestion(mode); }
    void setLanguage(const QString& name) override { m_client->setLanguage(name); }
    QStringList ExtensionValidList() override { return m_client->ExtensionValidList(); }
    QStringList ExtensionValidWord() override { return m_client->ExtensionValidWord(); }
    QStringList ExtensionValidExcel() override { return m_client->ExtensionValidExcel(); }
    QStringList ExtensionValidPowerpoint() override { return m_client->ExtensionValidPowerpoint(); }
    QStringList QualityList() override { return m_client->QualityList(); }
    bool IsValidFile(const QString& src) override { return m_client->IsValidFile(src); }
    void setQuality(short value) override { m_client->setQuality(value); }
    void setAutolaunch(bool value) override { m_client->setAutolaunch(value); }
    void setEMail(bool value) override { m_client->setEMail(value); }
    // A call the server does not answer shows up as a batch that never starts; the window's
    // ServerLost handling covers a server that went away. While the engine is being warmed the
    // batch waits for it: the server would otherwise start a second engine beside it.
    void ClearListOfFile() override
    {
        whenWarm([this] { (void)m_client->ClearListOfFile(); });
    }
    void AddFile(const QString& src, const QString& dst) override
    {
        whenWarm([this, src, dst] { (void)m_client->AddFile(src, dst); });
    }
    void StartBatch() override
    {
        whenWarm([this] { (void)m_client->StartBatch(); });
    }
    void ConvertListOfFile(const QStringList& src, const QString& dst, bool saveBox) override
    {
        whenWarm([this, src, dst, saveBox] { (void)m_client->ConvertListOfFile(src, dst, saveBox); });
    }
    QString ErrLibelle() override { return m_client->ErrLibelle(); }
    int ErrType() override { return m_client->ErrType(); }

    // The server prints through the office service, which keeps an engine that a client has
    // released running for a while and hands it to the next client. Asking for an application
    // object and releasing it at once leaves a started engine waiting for the server.
    void warmUp() override
    {
        if (m_warming)
            return;
        m_warming = true;
        QDBusMessage create = QDBusMessage::createMethodCall(kOffice, kOfficePath, kOffice, "CreateObject");
        create << QStringLiteral("Word.Application");
        // The service gives up on an engine that does not start within a minute.
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(create, 70000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<QString> reply = *w;
            w->deleteLater();
            // The answer is the application object in the service's wire form: take its handle.
            QString handle;
            // An answer without a handle leaves `handle` empty, which is handled below.
            if (!reply.isError())
                (void)automation::wire::decodeValue(
                    reply.value(), [&](const QString& h, const QString&) -> Result<automation::ObjectPtr> {
                        handle = h;
                        return automation::ObjectPtr();
                    });
            if (handle.isEmpty()) {
                warmed();
                return;
            }
            QDBusMessage release = QDBusMessage::createMethodCall(kOffice, kOfficePath, kOffice, "Release");
            release << handle;
            // Once the service has freed the engine, the server's first request gets it.
            auto* released = new QDBusPendingCallWatcher(m_bus.asyncCall(release, 10000), this);
            connect(released, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* r) {
                r->deleteLater();
                warmed();
            });
        });
    }

private:
    void whenWarm(std::function<void()> call)
    {
        if (m_warming)
            m_deferred.push_back(std::move(call));
        else
            call();
    }
    void warmed()
    {
        m_warming = false;
        auto deferred = std::move(m_deferred);
        m_deferred.clear();
        for (auto& call : deferred)
            call();
    }

    static constexpr const char* kOffice = "org.varnholt.Office";
    static constexpr const char* kOfficePath = "/org/varnholt/Office";
    std::unique_ptr<ferrox::FerroxClient> m_client;
    QDBusConnection m_bus = QDBusConnection::sessionBus();
    bool m_warming = false;
    std::vector<std::function<void()>> m_deferred;
};

} // namespace

std::unique_ptr<Converter> createBusConverter()
{
    auto client = ferrox::FerroxClient::create();
    if (!client)
        return nullptr;
    return std::make_unique<BusConverter>(std::move(*client));
}

void FakeConverter::setErrGestion(int mode)
{
    errGestion = mode;
    calls << QString("ErrGestion=%1").arg(mode);
}

void FakeConverter::setLanguage(const QString& name)
{
    language = name.toLower();
    calls << "Language=" + name;
}

QStringList FakeConverter::QualityList()
{
    if (qualities)
        return qualities(language);
    return {"Default", "Screen", "Printer", "Prepress"};
}

bool FakeConverter::IsValidFile(const QString& src)
{
    return valid ? valid(src) : true;
}

void FakeConverter::setQuality(short value)
{
    quality = value;
    calls << QString("Quality=%1").arg(value);
}

void FakeConverter::setAutolaunch(bool value)
{
    autolaunch = value;
    calls << QString("Autolaunch=%1").arg(value);
}

void FakeConverter::setEMail(bool value)
{
    email = value;
    calls << QString("EMail=%1").arg(value);
}

void FakeConverter::ClearListOfFile()
{
    queue.clear();
    calls << "ClearListOfFile";
}

void FakeConverter::AddFile(const QString& src, const QString& dst)
{
    queue << src;
    calls << QString("AddFile(%1,%2)").arg(src, dst);
}

void FakeConverter::StartBatch()
{
    calls << "StartBatch";
}

void FakeConverter::ConvertListOfFile(const QStringList& src, const QString& dst, bool saveBox)
{
    queue = src;
    calls << QString("ConvertListOfFile(%1,%2,%3)").arg(src.join('|'), dst).arg(saveBox);
}

} // namespace vh::dropwell
