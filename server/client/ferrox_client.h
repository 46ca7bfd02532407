// The client side of Ferrox: one converter on the session bus, created through the factory
// (the bus starts the server when needed) and released when this object goes. Dropwell and
// ferrox-convert use it. Every collection it returns is a new list that belongs to the caller.
//
// Paths (arguments, FixedDir, and those the events carry) are in their bus form
// (server/wire/bus_path.h): a UTF-8 path as it is, any other as a file URL. busPath() and
// localPath() convert a file's path to that form and back.
#pragma once

#include "platform/core/result.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <memory>
#include <string>
#include <string_view>

class OrgVarnholtFerroxCPrinzoConverterInterface;
class OrgVarnholtFerroxFactoryInterface;

namespace vh::ferrox {

// The bus form of a path (bytes as the file system has them), and back.
QString busPath(std::string_view path);
std::string localPath(const QString& busPath);

class FerroxClient : public QObject {
    Q_OBJECT
public:
    // Asks the factory for a new converter. Fails when the server cannot be reached or started.
    static Result<std::unique_ptr<FerroxClient>> create(QDBusConnection bus = QDBusConnection::sessionBus());
    ~FerroxClient() override;

    // Properties. A read that fails (server gone) gives false, 0, "" or an empty list.
    bool Autolaunch() const;
    void setAutolaunch(bool value);
    bool EMail() const;
    void setEMail(bool value);
    QString FixedDir() const;
    void setFixedDir(const QString& value);
    short Quality() const;
    void setQuality(short value);
    short Compression() const;
    void setCompression(short value);
    bool HaltOnError() const;
    void setHaltOnError(bool value);
    QString Language() const;
    void setLanguage(const QString& value);
    bool FullInstalled() const;
    QStringList ExtensionValidWord() const;
    QStringList ExtensionValidExcel() const;
    QStringList ExtensionValidPowerpoint() const;
    QStringList ExtensionValidList() const;
    QStringList RegRClickRef() const;
    QStringList QualityList() const;
    QStringList CompressionList() const;
    bool DllLock() const;
    int ErrGestion() const;
    void setErrGestion(int mode);
    int ErrType() const;
    int ErrNumber() const;
    QString ErrLibelle() const;
    QString ErrDesc() const;

    // Methods. Those that start a batch return at once; the events follow.
    bool IsValidFile(const QString& src);
    Result<void> ClearListOfFile();
    Result<void> AddFile(const QString& src, const QString& dst = {});
    Result<void> AddListOfFile(const QStringList& src);
    Result<void> AddListOfFile(const QStringList& src, const QStringList& dst);
    Result<void> StartBatch();
    Result<void> ConvertFile(const QString& src, const QString& dst = {}, bool saveBox = false);
    Result<void> ConvertListOfFile(const QStringList& src, const QString& dst = {}, bool saveBox = false);
    Result<void> Cancel();
    // Runs a batch within the call (no time-out on the reply).
    Result<void> Start();

    QString objectPath() const;
    // The generated proxy, for callers that want asynchronous calls.
    OrgVarnholtFerroxCPrinzoConverterInterface& proxy() { return *m_converter; }

signals:
    void BatchStarted();
    void BatchTerminated();
    void BeginConvertion(const QString& src, const QString& dst);
    void FileConverted(const QString& src, const QString& dst);
    void EndConvertion(const QString& src, const QString& dst, bool convertOk);
    void OnProgress(short percent);
    // The server left the bus while this converter was alive.
    void ServerLost();

private:
    FerroxClient(QDBusConnection bus, std::unique_ptr<OrgVarnholtFerroxFactoryInterface> factory,
        std::unique_ptr<OrgVarnholtFerroxCPrinzoConverterInterface> converter);

    QDBusConnection m_bus;
    std::unique_ptr<OrgVarnholtFerroxFactoryInterface> m_factory;
    std::unique_ptr<OrgVarnholtFerroxCPrinzoConverterInterface> m_converter;
};

// One batch that makes a PDF of each of `files` (in their form on the bus): the list cleared,
// each added, the batch started.
Result<void> startBatchOf(FerroxClient& client, const QStringList& files);

} // namespace vh::ferrox
