// Client of the office automation service: remote objects are handles on the service.
#include "office/client/office_client.h"

#include "office/client/wire.h"
#include "office_proxy.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace vh::automation {

namespace {

constexpr const char* Service = "org.varnholt.Office";
constexpr const char* Path = "/org/varnholt/Office";
constexpr const char* Interface = "org.varnholt.Office";
// The service enforces its own time-out per call; this only guards against a hung bus.
constexpr int BusTimeoutMs = 30 * 60 * 1000;

// Calls on objects go out as plain messages rather than through the generated proxy: they must not
// start the service (objects live in the service that made them), which the proxy cannot say.
class RemoteObject : public Object {
public:
    RemoteObject(QString handle, std::string type)
        : m_handle(std::move(handle))
        , m_type(std::move(type))
    { }
    ~RemoteObject() override
    {
        // No reply wanted, and a service that has gone must not be started again for it.
        QDBusMessage release = QDBusMessage::createMethodCall(Service, Path, Interface, "Release");
        release << m_handle;
        release.setAutoStartService(false);
        release.setDelayedReply(false);
        QDBusConnection::sessionBus().send(release);
    }

    Result<Variant> invoke(const Call& call) override
    {
        QDBusMessage message = QDBusMessage::createMethodCall(Service, Path, Interface, "Invoke");
        message << m_handle << int(call.kind) << QString::fromStdString(call.member) << int(call.dispatchId)
                << wire::encodeCall(call.arguments, call.named, toHandle);
        // The objects live in the service that made them; a new service would not know them.
        message.setAutoStartService(false);
        QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, BusTimeoutMs);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            if (reply.errorName() == wire::ErrorName)
                return wire::decodeError(reply.errorMessage());
            return automationError(errors::ServerGone,
                "The remote procedure call failed: the office service has gone away ("
                    + reply.errorMessage().toStdString() + ").",
                "Office");
        }
        if (reply.arguments().isEmpty())
            return automationError(errors::ServerGone, "The office service gave no answer.", "Office");
        return wire::decodeValue(reply.arguments().at(0).toString(), fromHandle);
    }
    std::string typeName() const override { return m_type; }
    const QString& handle() const { return m_handle; }

    static QString toHandle(const ObjectPtr& object)
    {
        auto remote = std::dynamic_pointer_cast<RemoteObject>(object);
        return remote ? remote->m_handle : QString();
    }
    static Result<ObjectPtr> fromHandle(const QString& handle, const QString& type)
    {
        return ObjectPtr(std::make_shared<RemoteObject>(handle, type.toStdString()));
    }

private:
    QString m_handle;
    std::string m_type;
};

class OfficeServiceFactory : public ObjectFactory {
public:
    Result<ObjectPtr> createObject(const std::string& progId) override
    {
        // Creating an object may start the service (bus activation).
        OrgVarnholtOfficeInterface proxy(Service, Path, QDBusConnection::sessionBus());
        proxy.setTimeout(BusTimeoutMs);
        QDBusPendingReply<QString> reply = proxy.CreateObject(QString::fromStdString(progId));
        reply.waitForFinished();
        if (reply.isError()) {
            if (reply.error().name() == wire::ErrorName)
                return wire::decodeError(reply.error().message());
            return automationError(errors::CantCreateObject,
                "ActiveX component can't create object: the office service is not available ("
                    + reply.error().message().toStdString() + ").",
                "Office");
        }
        auto value = wire::decodeValue(reply.value(), RemoteObject::fromHandle);
        if (!value)
            return value.error();
        return value->toObject();
    }
    void prepare(const std::string& progId, const std::string& path) override
    {
        // No reply wanted: the hint must not hold up the caller. The path goes as arguments do,
        // so that one that is not UTF-8 arrives byte for byte.
        QDBusMessage message = QDBusMessage::createMethodCall(Service, Path, Interface, "Prepare");
        message << QString::fromStdString(progId) << wire::encodeValue(Variant(path), RemoteObject::toHandle);
        QDBusConnection::sessionBus().send(message);
    }
};

} // namespace

std::unique_ptr<ObjectFactory> makeOfficeServiceFactory()
{
    return std::make_unique<OfficeServiceFactory>();
}

} // namespace vh::automation
