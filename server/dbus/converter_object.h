// One converter on the bus: the QObject behind the generated cPrinzoConverter adaptor. It only
// translates between D-Bus types and the converter's own API; the converter does the work.
// Paths (sources, destinations, FixedDir, and those the events carry) cross in their bus form,
// so that a file name that is not UTF-8 survives the trip; error texts cross as display text.
#pragma once

#include "server/converter/converter.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vh::ferrox {

// Start answers its caller once the batch it began has ended, as a call that runs the batch; a
// Start that only queued its batch answers at once.
class ConverterObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_PROPERTY(bool Autolaunch READ autolaunch WRITE setAutolaunch)
    Q_PROPERTY(bool EMail READ email WRITE setEmail)
    Q_PROPERTY(QString FixedDir READ fixedDir WRITE setFixedDir)
    Q_PROPERTY(short Quality READ quality WRITE setQuality)
    Q_PROPERTY(short Compression READ compression WRITE setCompression)
    Q_PROPERTY(bool HaltOnError READ haltOnError WRITE setHaltOnError)
    Q_PROPERTY(QString Language READ language WRITE setLanguage)
    Q_PROPERTY(bool FullInstalled READ fullInstalled)
    Q_PROPERTY(QStringList ExtensionValidWord READ extensionValidWord)
    Q_PROPERTY(QStringList ExtensionValidExcel READ extensionValidExcel)
    Q_PROPERTY(QStringList ExtensionValidPowerpoint READ extensionValidPowerpoint)
    Q_PROPERTY(QStringList ExtensionValidList READ extensionValidList)
    Q_PROPERTY(QStringList RegRClickRef READ regRClickRef)
    Q_PROPERTY(QStringList QualityList READ qualityList)
    Q_PROPERTY(QStringList CompressionList READ compressionList)
    Q_PROPERTY(bool DllLock READ dllLock)
    Q_PROPERTY(int ErrGestion READ errGestion WRITE setErrGestion)
    Q_PROPERTY(int ErrType READ errType)
    Q_PROPERTY(int ErrNumber READ errNumber)
    Q_PROPERTY(QString ErrLibelle READ errLibelle)
    Q_PROPERTY(QString ErrDesc READ errDesc)

public:
    // Takes ownership of `converter` and relays its events.
    explicit ConverterObject(std::unique_ptr<cPrinzoConverter> converter, QObject* parent = nullptr);
    ~ConverterObject() override;

    cPrinzoConverter& converter() { return *m_converter; }

    bool autolaunch() const { return m_converter->Autolaunch(); }
    void setAutolaunch(bool v) { m_converter->setAutolaunch(v); }
    bool email() const { return m_converter->EMail(); }
    void setEmail(bool v) { m_converter->setEMail(v); }
    QString fixedDir() const;
    void setFixedDir(const QString& v);
    short quality() const { return m_converter->Quality(); }
    void setQuality(short v) { m_converter->setQuality(v); }
    short compression() const { return m_converter->Compression(); }
    void setCompression(short v) { m_converter->setCompression(v); }
    bool haltOnError() const { return m_converter->HaltOnError(); }
    void setHaltOnError(bool v) { m_converter->setHaltOnError(v); }
    QString language() const;
    void setLanguage(const QString& v);
    bool fullInstalled() const { return m_converter->FullInstalled(); }
    QStringList extensionValidWord() const;
    QStringList extensionValidExcel() const;
    QStringList extensionValidPowerpoint() const;
    QStringList extensionValidList() const;
    QStringList regRClickRef() const;
    QStringList qualityList() const;
    QStringList compressionList() const;
    bool dllLock() const { return m_converter->DllLock(); }
    int errGestion() const { return static_cast<int>(m_converter->ErrGestion()); }
    void setErrGestion(int v);
    int errType() const { return static_cast<int>(m_converter->ErrType()); }
    int errNumber() const { return m_converter->ErrNumber(); }
    QString errLibelle() const;
    QString errDesc() const;

public slots:
    bool IsValidFile(const QString& src);
    void ClearListOfFile();
    void AddFile(const QString& src);
    void AddFile(const QString& src, const QString& dst);
    void AddListOfFile(const QStringList& src);
    void AddListOfFile(const QStringList& src, const QStringList& dst);
    void StartBatch();
    bool ConvertFile(const QString& src);
    bool ConvertFile(const QString& src, const QString& dst);
    bool ConvertFile(const QString& src, const QString& dst, bool saveBox);
    bool ConvertListOfFile(const QStringList& src);
    bool ConvertListOfFile(const QStringList& src, const QString& dst);
    bool ConvertListOfFile(const QStringList& src, const QString& dst, bool saveBox);
    void Cancel();
    void Start();

signals:
    void BatchStarted();
    void BatchTerminated();
    void BeginConvertion(const QString& src, const QString& dst);
    void FileConverted(const QString& src, const QString& dst);
    void EndConvertion(const QString& src, const QString& dst, bool convertOk);
    void OnProgress(short percent);

private:
    std::unique_ptr<cPrinzoConverter> m_converter;
    // The Start call waiting for the end of the batch it began.
    std::optional<QDBusConnection> m_startConnection;
    QDBusMessage m_startCall;
};

// Text as the converter keeps it (UTF-8 bytes) and back.
std::string toText(const QString& text);
QString fromText(const std::string& text);
QStringList fromTexts(const std::vector<std::string>& texts);
std::vector<std::string> toTexts(const QStringList& texts);
// Paths as the converter keeps them (bytes) and their bus form (server/wire/bus_path.h).
std::string toPath(const QString& busPath);
QString fromPath(const std::string& path);
std::vector<std::string> toPaths(const QStringList& busPaths);

} // namespace vh::ferrox
