// The Ferrox server on the session bus: the bus name "org.varnholt.Ferrox", the class factory
// at "/org/varnholt/Ferrox", and one object per converter. A converter belongs to the
// connection that created it and lives until that connection releases it or leaves the bus;
// the server asks to quit a few seconds after its last converter is gone.
#pragma once

#include "server/converter/batch_scheduler.h"
#include "server/converter/converter.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <map>

class QDBusServiceWatcher;

namespace vh::ferrox {

class ConverterObject;

inline constexpr const char* kServiceName = "org.varnholt.Ferrox";
inline constexpr const char* kFactoryPath = "/org/varnholt/Ferrox";
inline constexpr const char* kFactoryInterface = "org.varnholt.Ferrox.Factory";
inline constexpr const char* kConverterInterface = "org.varnholt.Ferrox.cPrinzoConverter";

struct ServerOptions {
    // The converters' surroundings; `scheduler` is filled in by the server.
    ConverterServices converter;
    // How long the server stays up with no converter before it quits.
    std::chrono::milliseconds linger {std::chrono::seconds(5)};
};

class FerroxServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varnholt.Ferrox.Factory")
public:
    FerroxServer(QDBusConnection bus, ServerOptions options, QObject* parent = nullptr);
    ~FerroxServer() override;

    // Registers the factory and claims the bus name; fails when the name is taken.
    Result<void> publish();
    std::size_t converterCount() const { return m_converters.size(); }
    BatchScheduler& scheduler() { return m_scheduler; }

public slots:
    QDBusObjectPath CreateConverter();
    void ReleaseConverter(const QDBusObjectPath& path);

signals:
    // No converter for `linger`: time to end the program.
    void idle();

private:
    struct Entry {
        ConverterObject* object = nullptr;
        QString owner; // unique bus name of the creating connection
    };
    void release(const QString& path);
    void ownerLeft(const QString& owner);
    void updateIdleTimer();

    QDBusConnection m_bus;
    ServerOptions m_options;
    BatchScheduler m_scheduler;
    QDBusServiceWatcher* m_watcher = nullptr;
    std::map<QString, Entry> m_converters;
    QTimer m_idleTimer;
    quint64 m_nextId = 1;
};

} // namespace vh::ferrox
