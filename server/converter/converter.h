// cPrinzoConverter, the conversion server's one public class: options, a queue of documents,
// batches that print each document on the PRINZO printer through Office and wait for its PDF,
// the error model with its three display modes, and the events a client follows.
//
// Threading: everything runs on the thread that owns the converter (the server's only thread).
// While a batch waits for a PDF it runs a nested event loop, so client calls (Cancel, property
// reads) are served between the steps of the batch.
#pragma once

#include "server/converter/document_printer.h"
#include "server/converter/message_seam.h"
#include "server/rules/dll_text.h"
#include "server/rules/printer_settings.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vh {
class Registry;
namespace reg {
class RegistryStore;
}
namespace printer {
class PrinterLayer;
}
} // namespace vh

namespace vh::ferrox {

enum class PrinzoConverterError : std::int32_t {
    NoError = 0,
    DllLocked = 1,
    AppClosed = 2,
    FileNotFound = 3,
    PrinzoNotFound = 4,
    InvalidFormat = 5,
    Unknown = 6,
    PDFFileNotFound = 7,
    ExcelFileEmpty = 9,
    CantCreateWord = 10,
    CantCreateExcel = 11,
    CantCreatePowerpoint = 12,
};

enum class PrinzoConverterErrorGestion : std::int32_t { None = 0, AppMsgBox = 1, DllMsgBox = 2 };

// Error numbers the converter records for its own errors.
inline constexpr std::int32_t kErrPdfNotFound = static_cast<std::int32_t>(0x80040007u);
inline constexpr std::int32_t kErrExcelEmpty = static_cast<std::int32_t>(0x80040009u);
inline constexpr std::int32_t kErrCantCreatePowerpoint = static_cast<std::int32_t>(0x8004000Cu);

struct FileToConvert {
    std::string Source;
    std::string Destination; // "" until the batch derives it from Source
};

class cPrinzoConverter;
class BatchScheduler;

// What a converter needs from its surroundings. Every reference must outlive the converter.
struct ConverterServices {
    reg::RegistryStore* store = nullptr; // the registry (HKCU flags, HKLM install values)
    printer::PrinterLayer* printers = nullptr; // to find the PRINZO printer
    MessageSeam* messages = nullptr; // message boxes
    BatchScheduler* scheduler = nullptr; // the server-wide start queue
    // Makes the drivers for one converter (the Office drivers in the server).
    std::function<std::unique_ptr<DocumentPrinter>(cPrinzoConverter&)> makeDrivers;
    // Called by each new converter before it looks for the printer: makes the user's printer
    // installation where the machine provides one for every user and the user has none yet.
    std::function<void()> prepareInstallation;

    std::chrono::milliseconds pauseBetweenDocuments {1000};
    // The completion wait re-checks the flag on this period: a check costs about half a
    // millisecond (the settings file and the registry are read), so 40 ms keeps a long wait near
    // 1 % of a core while the next step follows the notifier within 40 ms.
    std::chrono::milliseconds endConvertPoll {40};
    // A PDF not reported within this time counts as not made. Set by the server program from
    // FERROX_END_CONVERT_TIMEOUT (seconds) when given.
    std::chrono::milliseconds endConvertTimeout {std::chrono::seconds(300)};
};

class cPrinzoConverter : public QObject {
    Q_OBJECT
public:
    explicit cPrinzoConverter(const ConverterServices& services, QObject* parent = nullptr);
    ~cPrinzoConverter() override;

    // Properties, in interface order.
    bool Autolaunch() const { return m_settings.Autolaunch; }
    void setAutolaunch(bool value) { m_settings.Autolaunch = value; }
    bool EMail() const { return m_settings.EMail; }
    void setEMail(bool value) { m_settings.EMail = value; }
    std::string FixedDir() const { return m_settings.FixedDir; }
    void setFixedDir(const std::string& value) { m_settings.FixedDir = value; }
    std::int16_t Quality() const;
    void setQuality(std::int16_t value);
    std::int16_t Compression() const;
    void setCompression(std::int16_t value);
    bool HaltOnError() const { return m_haltOnError; }
    void setHaltOnError(bool value) { m_haltOnError = value; }
    std::string Language() const { return m_text.Language(); }
    void setLanguage(const std::string& value);
    bool FullInstalled() const { return m_settings.installed; }
    std::vector<std::string> ExtensionValidWordList() const;
    std::vector<std::string> ExtensionValidExcelList() const;
    std::vector<std::string> ExtensionValidPowerpointList() const;
    std::vector<std::string> ExtensionValidAll() const;
    std::vector<std::string> RegRClickRefList() const;
    std::vector<std::string> QualityList() const { return m_text.QualityList(); }
    std::vector<std::string> CompressionList() const { return m_text.CompressionList(); }
    bool DllLock() const { return false; }
    PrinzoConverterErrorGestion ErrGestion() const { return m_errGestion; }
    void setErrGestion(PrinzoConverterErrorGestion mode) { m_errGestion = mode; }
    PrinzoConverterError ErrType() const { return m_errType; }
    std::int32_t ErrNumber() const { return m_errNumber; }
    std::string ErrLibelle() const { return m_errText; }
    std::string ErrDesc() const { return m_errText; }

    // Methods, in interface order.
    bool IsValidFile(const std::string& src) const;
    void ClearListOfFile();
    void AddFile(const std::string& src, const std::string& dst = "");
    // With `dst`, both lists must have the same count or nothing is added.
    void AddListOfFile(const std::vector<std::string>& src,
        const std::optional<std::vector<std::string>>& dst = std::nullopt);
    void StartBatch();
    bool ConvertFile(const std::string& src, const std::string& dst = "", bool saveBox = false);
    bool ConvertListOfFile(
        const std::vector<std::string>& src, const std::string& dst = "", bool saveBox = false);
    // Stops this converter's batch after its current document (a batch still waiting its turn
    // stops after its first). With no batch running or waiting it does nothing, so a stray
    // Cancel never cuts a later batch short.
    void Cancel();
    // Runs a batch within the call. While another batch of this server runs, the request is
    // queued instead (it runs in its turn) and the call returns at once.
    Q_INVOKABLE void Start();

    // Whether this converter's batch is running (between BatchStarted and BatchTerminated).
    bool running() const { return m_running; }
    const std::vector<FileToConvert>& queue() const { return m_queue; }

    // --- For the drivers -------------------------------------------------------------------
    const DllText& text() const { return m_text; }
    PrinterSettings& settings() { return m_settings; }
    Registry& registry() { return *m_registry; }
    MessageSeam& messages() { return *m_services.messages; }
    const ConverterServices& services() const { return m_services; }
    // Records an error; in mode DllMsgBox also shows ErrLibelle as a box with this icon, unless
    // the error is one that is never shown as a box.
    enum class Box { InDllMsgBoxMode, Never };
    void recordError(PrinzoConverterError type, std::int32_t number, const std::string& text,
        MsgIcon icon = MsgIcon::Critical, Box box = Box::InDllMsgBoxMode);
    void clearError();
    // A box with the caption ErrorTitle, shown in every display mode.
    void showBox(const std::string& text, MsgIcon icon = MsgIcon::Critical);
    // "EndConvert" in HKEY_CURRENT_USER "Software\Varnholt\DLLs\Ferrox".
    void setEndConvert(bool value);
    std::string endConvert();
    // The Output File value into "EndProcessFile".
    void writeEndProcessFile();
    // Waits until the printer reports the PDF ("EndConvert" = "TRUE", counted once PRINZO has no
    // job left: a report while it still has work is an earlier job's), the settings file can no
    // longer be read, `stop` returns true (a pending automation error), or the time-out passes;
    // then writes "TRUE". Sleeps in the event loop between checks. Returns false on time-out.
    bool WaitForEndConvert(const std::function<bool()>& stop = {});

signals:
    // Paths in events are in their bus form (server/wire/bus_path.h): a UTF-8 path as it is.
    void BatchStarted();
    void BatchTerminated();
    void BeginConvertion(const QString& src, const QString& dst);
    void FileConverted(const QString& src, const QString& dst);
    void EndConvertion(const QString& src, const QString& dst, bool convertOk);
    void OnProgress(short percent);

private:
    void runBatch();
    // The documents of a batch, one after the other, in stages.
    void runDocuments(std::vector<FileToConvert>& items, std::uint64_t queueGeneration, bool combined);
    struct DocumentOutcome {
        bool printed = false; // the driver succeeded
        bool made = false; // and the printer made the PDF
    };
    void releaseDeferredOptions();
    // Names the PDF (unless the document is appended to a merged one).
    void nameDocument(
        FileToConvert& item, std::size_t index, std::uint64_t queueGeneration, std::string& mergeDestination);
    // BeginConvertion, the printer's settings, the driver, and the check of the PDF.
    DocumentOutcome convertDocument(const FileToConvert& item, const std::string& eventDestination);
    // The completion events; in a combined batch, whether the next document joins the PDF.
    void reportDocument(const FileToConvert& item, const DocumentOutcome& outcome, bool combined,
        const std::string& mergeDestination);
    bool printDocument(const std::string& source);
    // PRINZO's spool folder, "" when the printer is not registered; whether it still has a job
    // waiting or printing.
    std::string spoolFolder() const;
    bool printerBusy(const std::string& spoolFolder) const;
    // The drivers, made on first use; null when the server has none.
    DocumentPrinter* drivers();
    void SetLock(bool value);
    // `Lock` = "TRUE" while no batch of ours runs means a server died in a batch: its snapshot
    // goes back over the printer's settings. `ownBatch` is true when called from the batch that
    // now holds the server's turn.
    void recoverFromCrashedBatch(bool ownBatch);

    ConverterServices m_services;
    std::unique_ptr<Registry> m_registry;
    DllText m_text;
    PrinterSettings m_settings;
    std::unique_ptr<DocumentPrinter> m_drivers;

    PrinzoConverterErrorGestion m_errGestion = PrinzoConverterErrorGestion::None;
    PrinzoConverterError m_errType = PrinzoConverterError::NoError;
    std::int32_t m_errNumber = 0;
    std::string m_errText;

    std::string m_compression;
    bool m_haltOnError = false;
    bool m_lock = false;
    bool m_cancel = false;
    bool m_combineBatch = false;
    bool m_deferredEMail = false;
    bool m_deferredAutolaunch = false;
    bool m_running = false;
    bool m_waitTimedOut = false; // the current document's completion wait ran out of time

    std::vector<FileToConvert> m_queue;
    std::uint64_t m_queueGeneration = 0; // changes whenever the queue is changed by a client
};

// Percent of `done` out of `total`, rounded to the nearest integer with halves to even.
std::int16_t ProgressPercent(std::int32_t done, std::int32_t total);

} // namespace vh::ferrox
