// The conversion server as the front end sees it: the members of the converter it uses, with the
// real one over the session bus and a scripted twin for tests.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace vh::ferrox {
class FerroxClient;
}

namespace vh::dropwell {

class Converter : public QObject {
    Q_OBJECT
public:
    ~Converter() override = default;

    virtual bool FullInstalled() = 0;
    virtual void setErrGestion(int mode) = 0;
    virtual void setLanguage(const QString& name) = 0;
    virtual QStringList ExtensionValidList() = 0;
    virtual QStringList ExtensionValidWord() = 0;
    virtual QStringList ExtensionValidExcel() = 0;
    virtual QStringList ExtensionValidPowerpoint() = 0;
    virtual QStringList QualityList() = 0;
    virtual bool IsValidFile(const QString& src) = 0;
    virtual void setQuality(short quality) = 0;
    virtual void setAutolaunch(bool value) = 0;
    virtual void setEMail(bool value) = 0;
    virtual void ClearListOfFile() = 0;
    virtual void AddFile(const QString& src, const QString& dst) = 0;
    virtual void StartBatch() = 0;
    virtual void ConvertListOfFile(const QStringList& src, const QString& dst, bool saveBox) = 0;
    virtual QString ErrLibelle() = 0;
    virtual int ErrType() = 0;
    // Starts the office engine that prints the documents, so that the first conversion does not
    // wait for it; returns at once and is never reported.
    virtual void warmUp() { }

signals:
    void EndConvertion(const QString& src, const QString& dst, bool convertOk);
    void BatchTerminated();
    void OnProgress(short percent);
    // The server left the bus (crashed or was ended) while this converter was alive.
    void ServerLost();
};

// Creates a converter, or nullptr when the server cannot be reached or started.
using ConverterFactory = std::function<std::unique_ptr<Converter>()>;

// The converter of the Ferrox server on the session bus.
std::unique_ptr<Converter> createBusConverter();

// A twin that answers from its fields and records every call; tests send its events.
class FakeConverter : public Converter {
    Q_OBJECT
public:
    bool fullInstalled = true;
    QStringList extensionsWord {"doc"};
    QStringList extensionsExcel {"xls", "csv"};
    QStringList extensionsPowerpoint {"ppt", "pps"};
    QStringList extensionsList {"doc", "rtf", "txt", "htm", "html", "xhtm", "xls", "csv", "ppt", "pps"};
    // Quality names per language name; other languages get the "english" list.
    std::function<QStringList(const QString& language)> qualities;
    std::function<bool(const QString& src)> valid; // all valid when unset
    QString errLibelle;
    int errType = 0;

    // What the window did, in order: "Language=deutsch", "Quality=1", "AddFile(a,)", "StartBatch" ...
    QStringList calls;
    int errGestion = 0;
    QString language = "english";
    short quality = 0;
    bool autolaunch = false;
    bool email = false;
    QStringList queue;

    bool FullInstalled() override { return fullInstalled; }
    void setErrGestion(int mode) override;
    void setLanguage(const QString& name) override;
    QStringList ExtensionValidList() override { return extensionsList; }
    QStringList ExtensionValidWord() override { return extensionsWord; }
    QStringList ExtensionValidExcel() override { return extensionsExcel; }
    QStringList ExtensionValidPowerpoint() override { return extensionsPowerpoint; }
    QStringList QualityList() override;
    bool IsValidFile(const QString& src) override;
    void setQuality(short value) override;
    void setAutolaunch(bool value) override;
    void setEMail(bool value) override;
    void ClearListOfFile() override;
    void AddFile(const QString& src, const QString& dst) override;
    void StartBatch() override;
    void ConvertListOfFile(const QStringList& src, const QString& dst, bool saveBox) override;
    QString ErrLibelle() override { return errLibelle; }
    int ErrType() override { return errType; }
    void warmUp() override { calls << "warmUp"; }
};

} // namespace vh::dropwell
