// cPrinzoConverter, the conversion server's one public class: options, a queue of documents,
// batches that print each document on the PRINZO printer through Office and wait for its PDF,
// the error model with its three display modes, and the events a client follows.
//
// Threading: everything runs on the thread that owns the converter (the server's only thread).
// A batch is a sequence of stages driven by events (server/converter/batch_stage.h): each stage
// runs to its end and either goes on or waits for a tick of the batch clock or for the drivers'
// answer, back in the server's event loop. Client calls (Cancel, property reads, new requests)
// are served between stages, never inside one.
#pragma once

#include "server/converter/batch_clock.h"
#include "server/converter/batch_stage.h"
#include "server/converter/document_printer.h"
#include "server/converter/message_seam.h"
#include "server/converter/print_session.h"
#include "server/rules/dll_text.h"
#include "server/rules/printer_settings.h"

#include <QObject>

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

class cPrinzoConverter;
class BatchScheduler;

// What a converter needs from its surroundings. Every reference must outlive the converter.
struct ConverterServices {
    reg::RegistryStore* store = nullptr; // the registry (HKCU flags, HKLM install values)
    printer::PrinterLayer* printers = nullptr; // to find the PRINZO printer
    MessageSeam* messages = nullptr; // message boxes
    BatchScheduler* scheduler = nullptr; // the server-wide start queue
    // Makes the drivers for one converter (the Office drivers in the server).
    std::function<std::unique_ptr<DocumentPrinter>(PrintSession&)> makeDrivers;
    // The batch's time source; null for the event loop's own (tests wind a twin by hand).
    BatchClock* clock = nullptr;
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

class cPrinzoConverter : public QObject, public PrintSession {
    Q_OBJECT
public:
    explicit cPrinzoConverter(const ConverterServices& services, QObject* parent = nullptr);
    // A converter deleted during its batch ends that batch first (the printer's settings go back
    // and the server's next batch may start), without further events.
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
    PrinzoConverterErrorGestion ErrGestion() const override { return m_errGestion; }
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
    // Begins a batch: it runs until its first wait within the call and on from the event loop,
    // until BatchTerminated. While another batch of this server runs, the request is queued
    // instead (it runs in its turn).
    Q_INVOKABLE void Start();

    // Whether this converter's batch is running (between BatchStarted and BatchTerminated).
    bool running() const { return m_running; }
    // Batches begun so far: tells a caller of Start whether its call began one.
    std::uint64_t batchesBegun() const { return m_batchesBegun; }
    BatchStage stage() const { return m_stage; }
    const std::vector<FileToConvert>& queue() const { return m_queue; }

    // --- The print session of the drivers ---------------------------------------------------
    const DllText& text() const override { return m_text; }
    PrinterSettings& settings() override { return m_settings; }
    Registry& registry() { return *m_registry; }
    const ConverterServices& services() const { return m_services; }
    using Box = ErrorBox;
    void recordError(PrinzoConverterError type, std::int32_t number, const std::string& text,
        MsgIcon icon = MsgIcon::Critical, Box box = Box::InDllMsgBoxMode) override;
    void clearError();
    void showBox(const std::string& text, MsgIcon icon = MsgIcon::Critical) override;
    // "EndConvert" in HKEY_CURRENT_USER "Software\Varnholt\DLLs\Ferrox".
    void setEndConvert(bool value) override;
    std::string endConvert();
    // The Output File value into "EndProcessFile".
    void writeEndProcessFile() override;
    // The printer's report counts once PRINZO has no job left: a report while it still has work
    // is an earlier job's. The flag is checked every endConvertPoll on the batch clock.
    void awaitEndConvert(std::function<bool()> stop, std::function<void(bool reported)> done) override;

signals:
    // Paths in events are the converter's own (bytes); the bus face gives them their bus form.
    void BatchStarted();
    void BatchTerminated();
    void BeginConvertion(const std::string& src, const std::string& dst);
    void FileConverted(const std::string& src, const std::string& dst);
    void EndConvertion(const std::string& src, const std::string& dst, bool convertOk);
    void OnProgress(short percent);

private:
    // --- The batch as stages (batch_run.cpp) ---
    // Runs stages until one waits. Re-entered from a stage (a driver that answers at once), it
    // leaves the running loop to carry on.
    void advance();
    // One stage; true when the next stage follows at once, false when this one waits.
    bool step();
    // BatchStarted and the checks; whether documents are printed.
    bool openBatch();
    bool nextDocument();
    bool waitWhilePrinterBusy();
    bool printCurrent();
    void printed(bool ok);
    bool reportCurrent();
    void pauseAfterDocument();
    // Quit Office, options and printer settings back, Lock off.
    void closeBatch();
    void terminateBatch();
    void releaseDeferredOptions();
    FileToConvert& current() { return m_batch.items[m_batch.begun - 1]; }
    void print(const std::string& source, DocumentPrinter::Done done);

    // --- The PDF wait ---
    struct EndConvertWait {
        std::function<bool()> stop;
        std::function<void(bool)> done;
        std::string spool;
        BatchClock::TimePoint giveUpAt {};
    };
    void checkEndConvert();

    // PRINZO's spool folder, "" when the printer is not registered; whether it still has a job
    // waiting or printing.
    std::string spoolFolder() const;
    bool printerBusy(const std::string& spoolFolder) const;
    // The drivers, made on first use; null when the server has none.
    DocumentPrinter* drivers();
    void SetLock(bool value);
    // Puts back the printer settings a batch changed; a failure is logged, the batch ends anyway.
    void restorePrinterSettings();
    // `Lock` = "TRUE" while no batch of ours runs means a server died in a batch: its snapshot
    // goes back over the printer's settings. `ownBatch` is true when called from the batch that
    // now holds the server's turn.
    void recoverFromCrashedBatch(bool ownBatch);

    ConverterServices m_services;
    std::unique_ptr<EventLoopClock> m_ownClock;
    BatchClock* m_clock = nullptr;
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

    BatchStage m_stage = BatchStage::Idle;
    BatchRun m_batch;
    bool m_advancing = false;
    std::uint64_t m_batchesBegun = 0;
    std::optional<EndConvertWait> m_endConvertWait;

    std::vector<FileToConvert> m_queue;
    std::uint64_t m_queueGeneration = 0; // changes whenever the queue is changed by a client
};

// Percent of `done` out of `total`, rounded to the nearest integer with halves to even.
std::int16_t ProgressPercent(std::int32_t done, std::int32_t total);

} // namespace vh::ferrox
