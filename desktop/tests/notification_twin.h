// A notification server for tests: owns org.freedesktop.Notifications on a test's bus through a
// connection of its own, records every notification, and answers them as the test says. It
// answers from a thread of its own, so that a notifier in the test's thread, whose calls block,
// reaches it too.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vh::desktop::testing {

struct ShownNotification {
    QString appName;
    uint id = 0;
    uint replaces = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
};

class NotificationTwin;

// The object on the bus; lives in the twin's thread.
class NotificationServerObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit NotificationServerObject(NotificationTwin& twin)
        : m_twin(twin)
    { }

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

private:
    NotificationTwin& m_twin;
};

class NotificationTwin {
public:
    // Connects to the bus at `address` and takes the name. ok() says whether it did.
    explicit NotificationTwin(
        const std::string& address, QStringList capabilities = {"actions", "body", "body-markup"});
    ~NotificationTwin();
    bool ok() const { return m_ok; }

    // Called in the twin's thread after each notification is recorded and answered; may answer
    // it as a user would (invoke, closeNotification). Set before anything is shown.
    std::function<void(NotificationTwin&, const ShownNotification&)> onNotify;

    // The signals a server sends when the user clicks a button or the notification goes.
    void invoke(uint id, const QString& action);
    void closeNotification(uint id, uint reason);

    // Every notification so far, in order.
    std::vector<ShownNotification> shown() const;

private:
    friend class NotificationServerObject;
    QDBusConnection m_connection;
    QStringList m_capabilities;
    QThread m_thread;
    NotificationServerObject* m_object = nullptr;
    mutable std::mutex m_mutex;
    std::vector<ShownNotification> m_shown;
    uint m_next = 1;
    bool m_ok = false;
};

} // namespace vh::desktop::testing
