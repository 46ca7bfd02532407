// The client of one converter, over the proxies generated from the committed interface files.
#include "server/client/ferrox_client.h"

#include "cprinzoconverter_proxy.h"
#include "factory_proxy.h"
#include "server/wire/bus_path.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

#include <climits>

namespace vh::ferrox {

namespace {

constexpr const char* kService = "org.varnholt.Ferrox";
constexpr const char* kFactory = "/org/varnholt/Ferrox";

// Blocks on the reply and turns a bus error into a failed Result carrying the error's message and
// name; success gives an empty Result.
template<class Reply> Result<void> checked(Reply reply)
{
    reply.waitForFinished();
    if (reply.isError())
        return makeError(reply.error().message().toStdString(), 0, reply.error().name().toStdString());
    return {};
}

} // namespace

// Converts only between QString and std::string; the encoding and decoding rules live in
// encodeBusPath and decodeBusPath.
QString busPath(std::string_view path)
{
    return QString::fromStdString(encodeBusPath(path));
}

std::string localPath(const QString& busPath)
{
    return decodeBusPath(busPath.toStdString());
}

Result<std::unique_ptr<FerroxClient>> FerroxClient::create(QDBusConnection bus)
{
    // Checked first so an unconnected bus yields the bus's own error message instead of a failed
    // converter call.
    if (!bus.isConnected())
        return makeError("no session bus: " + bus.lastError().message().toStdString(), 0, "ferrox");
    auto factory = std::make_unique<OrgVarnholtFerroxFactoryInterface>(kService, kFactory, bus);
    // Starting the server and its first converter can take a moment on a cold machine.
    factory->setTimeout(60000);
    // Waited on synchronously under the 60-second time-out set just before.
    QDBusPendingReply<QDBusObjectPath> created = factory->CreateConverter();
    created.waitForFinished();
    if (created.isError())
        return makeError(
            "cannot create a converter: " + created.error().message().toStdString(), 0, "ferrox");
    // The converter lives in the server that made it: its proxy names that process by its unique
    // name. Its signals are then matched on that name alone, and the bus library keeps no owner of
    // the well-known name, whose activation (noted by the bus before the answer to the request
    // that caused it) it would otherwise see late and report as a mismatch at every cold start.
    // A server that is gone is gone with its converters, so nothing is lost by not following a
    // newer owner of the name.
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(kService);
    // Falls back to the well-known name when the owner lookup fails or returns nothing.
    const QString server = owner.isValid() && !owner.value().isEmpty() ? owner.value() : QString(kService);
    auto converter
        = std::make_unique<OrgVarnholtFerroxCPrinzoConverterInterface>(server, created.value().path(), bus);
    // The constructor is private, so make_unique cannot reach it and plain new is used.
    return std::unique_ptr<FerroxClient>(new FerroxClient(bus, std::move(factory), std::move(converter)));
}

FerroxClient::FerroxClient(QDBusConnection bus, std::unique_ptr<OrgVarnholtFerroxFactoryInterface> factory,
    std::unique_ptr<OrgVarnholtFerroxCPrinzoConverterInterface> converter)
    : m_bus(std::move(bus))
    , m_factory(std::move(factory))
    , m_converter(std::move(converter))
{
    using Proxy = OrgVarnholtFerroxCPrinzoConverterInterface;
    // Each proxy signal is re-emitted as this object's signal with the same arguments, so callers
    // connect to FerroxClient and need not include the generated proxy.
    connect(m_converter.get(), &Proxy::BatchStarted, this, &FerroxClient::BatchStarted);
    connect(m_converter.get(), &Proxy::BatchTerminated, this, &FerroxClient::BatchTerminated);
    connect(m_converter.get(), &Proxy::BeginConvertion, this, &FerroxClient::BeginConvertion);
    connect(m_converter.get(), &Proxy::FileConverted, this, &FerroxClient::FileConverted);
    connect(m_converter.get(), &Proxy::EndConvertion, this, &FerroxClient::EndConvertion);
    connect(m_converter.get(), &Proxy::OnProgress, this, &FerroxClient::OnProgress);
    // Watches the name the converter proxy uses, usually the server's unique name, so its
    // departure raises ServerLost. Parented to this, it is deleted with the client.
    auto* watcher = new QDBusServiceWatcher(
        m_converter->service(), m_bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, &FerroxClient::ServerLost);
}

FerroxClient::~FerroxClient()
{
    // A server that is gone has released it already; leaving the bus would release it too.
    m_factory->setTimeout(5000);
    // Waits for the reply, so destruction can block up to the 5-second time-out set above.
    m_factory->ReleaseConverter(QDBusObjectPath(m_converter->path())).waitForFinished();
}

QString FerroxClient::objectPath() const
{
    return m_converter->path();
}

// Each property accessor goes through the generated proxy's property, which is a blocking round
// trip to the converter.
bool FerroxClient::Autolaunch() const
{
    return m_converter->autolaunch();
}
void FerroxClient::setAutolaunch(bool value)
{
    m_converter->setAutolaunch(value);
}
bool FerroxClient::EMail() const
{
    return m_converter->eMail();
}
void FerroxClient::setEMail(bool value)
{
    m_converter->setEMail(value);
}
QString FerroxClient::FixedDir() const
{
    return m_converter->fixedDir();
}
void FerroxClient::setFixedDir(const QString& value)
{
    m_converter->setFixedDir(value);
}
short FerroxClient::Quality() const
{
    return m_converter->quality();
}
void FerroxClient::setQuality(short value)
{
    m_converter->setQuality(value);
}
short FerroxClient::Compression() const
{
    return m_converter->compression();
}
void FerroxClient::setCompression(short value)
{
    m_converter->setCompression(value);
}
bool FerroxClient::HaltOnError() const
{
    return m_converter->haltOnError();
}
void FerroxClient::setHaltOnError(bool value)
{
    m_converter->setHaltOnError(value);
}
QString FerroxClient::Language() const
{
    return m_converter->language();
}
void FerroxClient::setLanguage(const QString& value)
{
    m_converter->setLanguage(value);
}
bool FerroxClient::FullInstalled() const
{
    return m_converter->fullInstalled();
}
QStringList FerroxClient::ExtensionValidWord() const
{
    return m_converter->extensionValidWord();
}
QStringList FerroxClient::ExtensionValidExcel() const
{
    return m_converter->extensionValidExcel();
}
QStringList FerroxClient::ExtensionValidPowerpoint() const
{
    return m_converter->extensionValidPowerpoint();
}
QStringList FerroxClient::ExtensionValidList() const
{
    return m_converter->extensionValidList();
}
QStringList FerroxClient::RegRClickRef() const
{
    return m_converter->regRClickRef();
}
QStringList FerroxClient::QualityList() const
{
    return m_converter->qualityList();
}
QStringList FerroxClient::CompressionList() const
{
    return m_converter->compressionList();
}
bool FerroxClient::DllLock() const
{
    return m_converter->dllLock();
}
int FerroxClient::ErrGestion() const
{
    return m_converter->errGestion();
}
void FerroxClient::setErrGestion(int mode)
{
    m_converter->setErrGestion(mode);
}
int FerroxClient::ErrType() const
{
    return m_converter->errType();
}
int FerroxClient::ErrNumber() const
{
    return m_converter->errNumber();
}
QString FerroxClient::ErrLibelle() const
{
    return m_converter->errLibelle();
}
QString FerroxClient::ErrDesc() const
{
    return m_converter->errDesc();
}

bool FerroxClient::IsValidFile(const QString& src)
{
    QDBusPendingReply<bool> reply = m_converter->IsValidFile(src);
    reply.waitForFinished();
    // A bus error counts as not valid, so with the server gone every file reads as invalid.
    return !reply.isError() && reply.value();
}
Result<void> FerroxClient::ClearListOfFile()
{
    return checked(m_converter->ClearListOfFile());
}
Result<void> FerroxClient::AddFile(const QString& src, const QString& dst)
{
    return checked(m_converter->AddFile(src, dst));
}
Result<void> FerroxClient::AddListOfFile(const QStringList& src)
{
    return checked(m_converter->AddListOfFile(src));
}
Result<void> FerroxClient::AddListOfFile(const QStringList& src, const QStringList& dst)
{
    return checked(m_converter->AddListOfFile(src, dst));
}
Result<void> FerroxClient::StartBatch()
{
    return checked(m_converter->StartBatch());
}
Result<void> startBatchOf(FerroxClient& client, const QStringList& files)
{
    // Clearing first keeps files from an earlier batch on this converter out of this one. The
    // first step that fails returns its error and later steps are not tried.
    if (auto r = client.ClearListOfFile(); !r.ok())
        return r;
    for (const QString& file : files)
        if (auto r = client.AddFile(file); !r.ok())
            return r;
    return client.StartBatch();
}

Result<void> FerroxClient::ConvertFile(const QString& src, const QString& dst, bool saveBox)
{
    return checked(m_converter->ConvertFile(src, dst, saveBox));
}
Result<void> FerroxClient::ConvertListOfFile(const QStringList& src, const QString& dst, bool saveBox)
{
    return checked(m_converter->ConvertListOfFile(src, dst, saveBox));
}
Result<void> FerroxClient::Cancel()
{
    return checked(m_converter->Cancel());
}
Result<void> FerroxClient::Start()
{
    // The converter runs the whole batch inside this call, so the reply time-out is lifted for it.
    // The previous value is restored whether the call succeeded or failed.
    const int timeout = m_converter->timeout();
    m_converter->setTimeout(INT_MAX);
    Result<void> result = checked(m_converter->Start());
    m_converter->setTimeout(timeout);
    return result;
}

} // namespace vh::ferrox
