// cPrinzoConverter: creation, properties, the error model, the queue and the batch engine.
#include "server/converter/converter.h"

#include "common/inifile.h"
#include "common/prinzo_install.h"
#include "common/registry.h"
#include "platform/core/files.h"
#include "platform/printer/printer_layer.h"
#include "platform/printer/spool_folder.h"
#include "platform/registry/registry_store.h"
#include "server/converter/batch_scheduler.h"
#include "server/rules/document_types.h"

#include <QSignalBlocker>

#include <cstdio>

namespace vh::ferrox {

namespace {

// Written "TRUE" or "FALSE" by SetLock; recoverFromCrashedBatch treats "TRUE" while no batch of
// ours runs as a batch that never ended.
constexpr const char* kLock = "Lock";
// The value under the Ferrox key in HKEY_CURRENT_USER that receives the Output File path.
constexpr const char* kEndProcessFile = "EndProcessFile";

} // namespace

// Rounds half to even with integer arithmetic only. For example, 1 of 8 gives scaled 100, q 12 and
// twiceRest 8, which equals total; q is even, so the result stays 12. For 3 of 8, q is 37 and odd,
// so the result becomes 38.
std::int16_t ProgressPercent(std::int32_t done, std::int32_t total)
{
    // Guards the division: a total of zero or below reports 0 percent, whatever `done` is.
    if (total <= 0)
        return 0;
    // Widened to 64 bits so that done * 100 cannot overflow for large counts.
    const std::int64_t scaled = std::int64_t(done) * 100;
    std::int64_t q = scaled / total;
    const std::int64_t twiceRest = (scaled % total) * 2;
    // Twice the remainder compared with total tells below, above or exactly half without a
    // fraction.
    if (twiceRest > total || (twiceRest == total && (q % 2) != 0))
        ++q;
    return static_cast<std::int16_t>(q);
}

cPrinzoConverter::cPrinzoConverter(const ConverterServices& services, QObject* parent)
    : QObject(parent)
    , m_services(services)
{
    // 1-2: no error, English texts (DllText starts in English).
    clearError();
    // 3: the registry accessor with Ferrox's key as its application key.
    m_registry = std::make_unique<Registry>(*m_services.store);
    m_registry->SetAppParam(HKEY_CURRENT_USER, std::string(prinzo::kFerroxKey), 1);
    // 4: installed only when the notifier is registered and the printer is there. A user of a
    // machine-wide printer who never printed gets an installation first.
    if (m_services.prepareInstallation)
        m_services.prepareInstallation();
    // An empty notifier value in HKEY_LOCAL_MACHINE counts as not installed, and the printer is
    // then not looked up at all.
    const std::string notifier = m_registry->GetKey(
        HKEY_LOCAL_MACHINE, std::string(prinzo::kFerroxKey), 1, std::string(prinzo::kEndProcessExe));
    if (!notifier.empty())
        m_settings.installed = m_settings.IsPrinterInstalled(*m_registry, *m_services.printers);
    else
        m_settings.installed = false;
    // A server that died in a batch left the printer set up for that batch: put the printer's
    // own settings back before reading them.
    recoverFromCrashedBatch(false);
    // 5: the printer's settings become the converter's initial options.
    (void)m_settings.LoadPrinterSettings();
    // 6
    m_lock = false;
    m_cancel = false;
    // A clock from the services (tests) is borrowed; otherwise the converter owns an event-loop
    // clock. Either way m_clock is non-null from here on, which the destructor relies on.
    if (m_services.clock) {
        m_clock = m_services.clock;
    } else {
        m_ownClock = std::make_unique<EventLoopClock>();
        m_clock = m_ownClock.get();
    }
}

cPrinzoConverter::~cPrinzoConverter()
{
    // Cancelling the clock first drops pending ticks and polls, so none of them calls into the
    // converter while it is destroyed.
    m_clock->cancel();
    m_endConvertWait.reset();
    if (m_stage == BatchStage::Idle)
        return;
    // Deleted in the middle of its batch (the server is going away): the batch ends here, quietly.
    const QSignalBlocker quiet(this);
    // Set before closeBatch so the batch closes as cancelled; the signal blocker keeps
    // BatchTerminated and the other events from being emitted.
    m_cancel = true;
    closeBatch();
    m_stage = BatchStage::Idle;
    // Releasing the scheduler's turn lets the server's next queued batch start even though this
    // one never reached Finish.
    m_running = false;
    if (m_services.scheduler)
        m_services.scheduler->end();
}

// --- Properties --------------------------------------------------------------------------------

std::int16_t cPrinzoConverter::Quality() const
{
    return QualityNumber(m_settings.convParam.Quality());
}

void cPrinzoConverter::setQuality(std::int16_t value)
{
    m_settings.convParam.SetQuality(QualitySetting(value));
}

std::int16_t cPrinzoConverter::Compression() const
{
    // Any other text, including the empty string the converter starts with, reads as 3.
    if (m_compression == "Low")
        return 1;
    if (m_compression == "Medium")
        return 2;
    return 3;
}

void cPrinzoConverter::setCompression(std::int16_t value)
{
    // Only 1 and 3 are mapped explicitly; any other number, such as 0 or 7, stores "Medium", which
    // then reads back as 2.
    m_compression = value == 1 ? "Low" : value == 3 ? "High" : "Medium";
}

void cPrinzoConverter::setLanguage(const std::string& value)
{
    m_text.LoadLanguage(LowerText(value));
}

std::vector<std::string> cPrinzoConverter::ExtensionValidWordList() const
{
    return ExtensionValidWord();
}
std::vector<std::string> cPrinzoConverter::ExtensionValidExcelList() const
{
    return ExtensionValidExcel();
}
std::vector<std::string> cPrinzoConverter::ExtensionValidPowerpointList() const
{
    return ExtensionValidPowerpoint();
}
std::vector<std::string> cPrinzoConverter::ExtensionValidAll() const
{
    return ExtensionValidList();
}
std::vector<std::string> cPrinzoConverter::RegRClickRefList() const
{
    return RegRClickRef();
}

// --- Error model -------------------------------------------------------------------------------

void cPrinzoConverter::clearError()
{
    m_errNumber = 0;
    m_errType = PrinzoConverterError::NoError;
    m_errText.clear();
}

void cPrinzoConverter::recordError(
    PrinzoConverterError type, std::int32_t number, const std::string& text, MsgIcon icon, Box box)
{
    // The error is always stored; the box appears only when the caller asks for it and the client
    // chose DllMsgBox mode.
    m_errNumber = number;
    m_errType = type;
    m_errText = text;
    if (box == Box::InDllMsgBoxMode && m_errGestion == PrinzoConverterErrorGestion::DllMsgBox)
        showBox(m_errText, icon);
}

void cPrinzoConverter::showBox(const std::string& text, MsgIcon icon)
{
    // Without a message seam the text is kept but never shown.
    if (m_services.messages)
        m_services.messages->show({.text = text, .caption = m_text.ErrorTitle(), .icon = icon});
}

// --- Registry flags ----------------------------------------------------------------------------

void cPrinzoConverter::SetLock(bool value)
{
    m_lock = value;
    m_registry->SetAppData(kLock, value ? "TRUE" : "FALSE");
}

void cPrinzoConverter::setEndConvert(bool value)
{
    m_registry->SetAppData(std::string(prinzo::kEndConvert), value ? "TRUE" : "FALSE");
}

std::string cPrinzoConverter::endConvert()
{
    return m_registry->GetAppData(std::string(prinzo::kEndConvert));
}

void cPrinzoConverter::writeEndProcessFile()
{
    m_registry->SetKey(
        HKEY_CURRENT_USER, std::string(prinzo::kFerroxKey), 1, kEndProcessFile, m_settings.OutputFile);
}

void cPrinzoConverter::recoverFromCrashedBatch(bool ownBatch)
{
    // Only this server runs batches for this user; while another of its batches runs, "Lock"
    // is that batch's.
    if (!ownBatch && m_services.scheduler && m_services.scheduler->busy())
        return;
    // The order matters: the snapshot goes back first, then Lock is cleared and EndConvert is set
    // to "TRUE". The last two happen even when no snapshot file exists.
    if (!m_settings.installed || m_registry->GetAppData(kLock) != "TRUE")
        return;
    if (FileExists(SnapshotPath(m_settings.printerIni)))
        restorePrinterSettings();
    SetLock(false);
    setEndConvert(true);
}

void cPrinzoConverter::restorePrinterSettings()
{
    // A failed restore is only logged, so the batch can still end and release its turn.
    if (auto restored = m_settings.RestorePrinterIni(); !restored.ok())
        std::fprintf(stderr, "ferrox: the printer's settings could not be put back: %s\n",
            restored.error().description.c_str());
}

std::string cPrinzoConverter::spoolFolder() const
{
    // No store or no registered printer yields "", which printerBusy treats as not busy.
    if (!m_services.store)
        return {};
    auto printer = printer::findPrinter(*m_services.store, std::string(prinzo::kPrinterName));
    return printer ? printer->spoolFolder : std::string();
}

bool cPrinzoConverter::printerBusy(const std::string& spoolFolder) const
{
    return !spoolFolder.empty() && printer::spoolerBusy(spoolFolder);
}

void cPrinzoConverter::awaitEndConvert(std::function<bool()> stop, std::function<void(bool)> done)
{
    // The spool folder and the deadline are fixed once, when the wait begins. The first check runs
    // at once, so `done` may be called before this method returns.
    m_endConvertWait = EndConvertWait {.stop = std::move(stop),
        .done = std::move(done),
        .spool = spoolFolder(),
        .giveUpAt = m_clock->now() + m_services.endConvertTimeout};
    checkEndConvert();
}

void cPrinzoConverter::checkEndConvert()
{
    EndConvertWait& wait = *m_endConvertWait;
    const bool expired = m_clock->now() >= wait.giveUpAt;
    bool ended = false;
    bool timedOut = false;
    IniFile ini;
    // The order decides how the wait ends: an unloadable settings file, a report, or the caller's
    // stop all end it normally. Only running out of time sets timedOut.
    if (ini.Load(m_settings.printerIni) != 0)
        ended = true;
    // A report while the printer still has work is an earlier job's (one handed over for a
    // document whose print request then failed): this document's job is still behind it.
    else if (endConvert() == "TRUE" && (!printerBusy(wait.spool) || expired))
        ended = true;
    else if (wait.stop && wait.stop())
        ended = true;
    else if (expired)
        ended = timedOut = true;
    if (!ended) {
        // Not ended: the same check runs again one endConvertPoll later on the batch clock.
        m_clock->after(m_services.endConvertPoll, [this] { checkEndConvert(); });
        return;
    }
    // `done` is moved out before the wait is reset, because reset destroys it and `done` may begin
    // a new wait.
    std::function<void(bool)> done = std::move(wait.done);
    m_endConvertWait.reset();
    setEndConvert(true);
    if (timedOut)
        m_waitTimedOut = true;
    // `done` receives false only on a timeout.
    if (done)
        done(!timedOut);
}

// --- Queue -------------------------------------------------------------------------------------

bool cPrinzoConverter::IsValidFile(const std::string& src) const
{
    return ferrox::IsValidFile(src);
}

void cPrinzoConverter::ClearListOfFile()
{
    m_queue.clear();
    // Every change bumps the generation, even clearing an already empty queue.
    ++m_queueGeneration;
}

void cPrinzoConverter::AddFile(const std::string& src, const std::string& dst)
{
    m_queue.push_back({.Source = src, .Destination = dst});
    ++m_queueGeneration;
}

void cPrinzoConverter::AddListOfFile(
    const std::vector<std::string>& src, const std::optional<std::vector<std::string>>& dst)
{
    // A destination list of a different length adds nothing. Without one, each destination is ""
    // and is derived later from its source.
    if (dst && dst->size() != src.size())
        return;
    for (std::size_t i = 0; i < src.size(); ++i)
        AddFile(src[i], dst ? (*dst)[i] : std::string());
}

void cPrinzoConverter::Cancel()
{
    // The flag is set only while this converter runs or waits in the scheduler, so it cannot reach
    // a later batch.
    if (m_running || (m_services.scheduler && m_services.scheduler->isPending(this)))
        m_cancel = true;
}

void cPrinzoConverter::StartBatch()
{
    m_combineBatch = false;
    // The scheduler is dereferenced without a check: these start requests need one in the
    // services.
    m_services.scheduler->ScheduleStart(this);
}

bool cPrinzoConverter::ConvertFile(const std::string& src, const std::string& dst, bool /*saveBox*/)
{
    // The queue is replaced, not extended. The call returns false at once, and the work runs when
    // the scheduler starts it.
    ClearListOfFile();
    AddFile(src, dst);
    m_combineBatch = false;
    m_services.scheduler->ScheduleStart(this);
    return false;
}

bool cPrinzoConverter::ConvertListOfFile(
    const std::vector<std::string>& src, const std::string& dst, bool /*saveBox*/)
{
    ClearListOfFile();
    for (std::size_t i = 0; i < src.size(); ++i)
        AddFile(src[i], i == 0 ? dst : std::string());
    m_combineBatch = true;
    m_services.scheduler->ScheduleStart(this);
    return false;
}

} // namespace vh::ferrox
