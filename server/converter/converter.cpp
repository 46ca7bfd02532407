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
#include "server/wire/bus_path.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace vh::ferrox {

namespace {

constexpr const char* kLock = "Lock";
constexpr const char* kEndProcessFile = "EndProcessFile";

// A path as the events carry it.
QString qs(const std::string& path)
{
    return QString::fromStdString(encodeBusPath(path));
}

// Sleeps in the event loop, so client calls and timers are served meanwhile.
void pauseInEventLoop(std::chrono::milliseconds duration)
{
    if (duration.count() <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// A PDF counts as made when it exists now and is new or changed since `before`: a PDF left over
// from an earlier run is no success.
bool pdfMadeSince(const std::string& path, const FileStamp& before)
{
    if (path.empty() || !FileExists(path))
        return false;
    const FileStamp now = FileStamp::of(path);
    return now.exists && now != before;
}

} // namespace

std::int16_t ProgressPercent(std::int32_t done, std::int32_t total)
{
    if (total <= 0)
        return 0;
    const std::int64_t scaled = std::int64_t(done) * 100;
    std::int64_t q = scaled / total;
    const std::int64_t twiceRest = (scaled % total) * 2;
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
}

cPrinzoConverter::~cPrinzoConverter() = default;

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
    if (m_compression == "Low")
        return 1;
    if (m_compression == "Medium")
        return 2;
    return 3;
}

void cPrinzoConverter::setCompression(std::int16_t value)
{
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
    m_errNumber = number;
    m_errType = type;
    m_errText = text;
    if (box == Box::InDllMsgBoxMode && m_errGestion == PrinzoConverterErrorGestion::DllMsgBox)
        showBox(m_errText, icon);
}

void cPrinzoConverter::showBox(const std::string& text, MsgIcon icon)
{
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
    if (!m_settings.installed || m_registry->GetAppData(kLock) != "TRUE")
        return;
    if (FileExists(SnapshotPath(m_settings.printerIni)))
        (void)m_settings.RestorePrinterIni();
    SetLock(false);
    setEndConvert(true);
}

std::string cPrinzoConverter::spoolFolder() const
{
    if (!m_services.store)
        return {};
    auto printer = printer::findPrinter(*m_services.store, std::string(prinzo::kPrinterName));
    return printer ? printer->spoolFolder : std::string();
}

bool cPrinzoConverter::printerBusy(const std::string& spoolFolder) const
{
    return !spoolFolder.empty() && printer::spoolerBusy(spoolFolder);
}

bool cPrinzoConverter::WaitForEndConvert(const std::function<bool()>& stop)
{
    const QDeadlineTimer deadline(std::chrono::milliseconds(m_services.endConvertTimeout));
    const std::string spool = spoolFolder();
    bool timedOut = false;
    auto finished = [&] {
        IniFile ini;
        if (ini.Load(m_settings.printerIni) != 0)
            return true;
        // A report while the printer still has work is an earlier job's (one handed over for a
        // document whose print request then failed): this document's job is still behind it.
        if (endConvert() == "TRUE" && (!printerBusy(spool) || deadline.hasExpired()))
            return true;
        if (stop && stop())
            return true;
        if (deadline.hasExpired()) {
            timedOut = true;
            return true;
        }
        return false;
    };
    if (!finished()) {
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(m_services.endConvertPoll);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (finished())
                loop.quit();
        });
        poll.start();
        loop.exec();
    }
    setEndConvert(true);
    if (timedOut)
        m_waitTimedOut = true;
    return !timedOut;
}

// --- Queue -------------------------------------------------------------------------------------

bool cPrinzoConverter::IsValidFile(const std::string& src) const
{
    return ferrox::IsValidFile(src);
}

void cPrinzoConverter::ClearListOfFile()
{
    m_queue.clear();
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
    if (dst && dst->size() != src.size())
        return;
    for (std::size_t i = 0; i < src.size(); ++i)
        AddFile(src[i], dst ? (*dst)[i] : std::string());
}

void cPrinzoConverter::Cancel()
{
    if (m_running || (m_services.scheduler && m_services.scheduler->isPending(this)))
        m_cancel = true;
}

void cPrinzoConverter::StartBatch()
{
    m_combineBatch = false;
    m_services.scheduler->ScheduleStart(this);
}

bool cPrinzoConverter::ConvertFile(const std::string& src, const std::string& dst, bool /*saveBox*/)
{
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

// --- Batch -------------------------------------------------------------------------------------

void cPrinzoConverter::Start()
{
    if (m_services.scheduler && !m_services.scheduler->begin()) {
        // Another batch of this server is running further down the stack: this one waits its
        // turn instead of running inside it.
        m_services.scheduler->ScheduleStart(this);
        return;
    }
    m_running = true;
    runBatch();
    m_running = false;
    m_cancel = false; // a cancel ends the batch it was meant for, not every later one
    emit BatchTerminated();
    if (m_services.scheduler)
        m_services.scheduler->end();
}

void cPrinzoConverter::runBatch()
{
    emit BatchStarted();
    recoverFromCrashedBatch(true);
    const Result<void> backup = m_settings.BackupPrinterIni();
    clearError();

    // The batch works on the queue and the kind of batch as they are now; later changes by the
    // client (a new ConvertFile while this batch waits for a PDF) are for the next batch.
    std::vector<FileToConvert> items = m_queue;
    const std::uint64_t generation = m_queueGeneration;
    const bool combined = m_combineBatch;
    std::vector<std::string> sources;
    for (const FileToConvert& item : items)
        sources.push_back(item.Source);

    const bool reportChecks = m_errGestion != PrinzoConverterErrorGestion::None;
    if (items.empty() || !AllFilesValid(sources)) {
        if (reportChecks)
            recordError(
                PrinzoConverterError::InvalidFormat, 0, m_text.MsgInvalidFormat(), MsgIcon::Exclamation);
    } else if (!m_settings.installed) {
        if (reportChecks)
            recordError(
                PrinzoConverterError::PrinzoNotFound, 0, m_text.MsgPrinterNotFound(), MsgIcon::Exclamation);
    } else if (!backup.ok()) {
        // Without a snapshot the printer's settings could not be put back afterwards, so none
        // are written.
        recordError(PrinzoConverterError::Unknown, static_cast<std::int32_t>(backup.error().number),
            m_text.UnknownErrorText(
                static_cast<std::int32_t>(backup.error().number), backup.error().description),
            MsgIcon::Exclamation);
    } else {
        SetLock(true);
        m_settings.CombineDocuments = false;
        m_settings.SetProcessPdfForBatch(*m_registry);
        m_deferredEMail = m_settings.EMail && combined;
        if (m_deferredEMail)
            m_settings.EMail = false;
        m_deferredAutolaunch = m_settings.Autolaunch && combined;
        if (m_deferredAutolaunch)
            m_settings.Autolaunch = false;

        runDocuments(items, generation, combined);

        if (m_drivers)
            m_drivers->QuitApplications();
        // A combined batch that ended early gives the client its options back.
        if (m_deferredEMail)
            m_settings.EMail = true;
        if (m_deferredAutolaunch)
            m_settings.Autolaunch = true;
        m_deferredEMail = m_deferredAutolaunch = false;
        SetLock(false);
    }
    // Only a snapshot this batch took is put back.
    if (backup.ok())
        (void)m_settings.RestorePrinterIni();
}

DocumentPrinter* cPrinzoConverter::drivers()
{
    if (!m_drivers && m_services.makeDrivers)
        m_drivers = m_services.makeDrivers(*this);
    return m_drivers.get();
}

bool cPrinzoConverter::printDocument(const std::string& source)
{
    if (!drivers())
        return false;
    switch (PrintingApplicationFor(source)) {
    case PrintingApplication::Word:
        return m_drivers->PrintWithWord(source);
    case PrintingApplication::Excel:
        return m_drivers->PrintWithExcel(source);
    case PrintingApplication::Powerpoint:
        return m_drivers->PrintWithPowerpoint(source);
    case PrintingApplication::None:
        break;
    }
    return false;
}

void cPrinzoConverter::runDocuments(
    std::vector<FileToConvert>& items, std::uint64_t generation, bool combined)
{
    const auto n = static_cast<std::int32_t>(items.size());
    // The destination of the document that started the current merged PDF (combined batches).
    std::string mergeDestination;
    for (std::int32_t i = 1; i <= n; ++i) {
        FileToConvert& item = items[static_cast<std::size_t>(i - 1)];
        if (i == n)
            releaseDeferredOptions();
        nameDocument(item, static_cast<std::size_t>(i - 1), generation, mergeDestination);
        const std::string eventDestination = combined ? mergeDestination : item.Destination;
        // The two documents after this one are named to their applications, which get them
        // ready while this one prints (the one right after was named with the one before).
        for (std::int32_t next = i == 1 ? 2 : i + 2; next <= std::min(n, i + 2) && drivers(); ++next)
            m_drivers->PrepareDocument(items[static_cast<std::size_t>(next - 1)].Source);
        const DocumentOutcome outcome = convertDocument(item, eventDestination);

        emit OnProgress(ProgressPercent(i, n));
        // Each document ends once: a client shows one error per EndConvertion(False), so a failed
        // driver is reported by the completion below, or here when the batch halts on it.
        if (!outcome.printed && m_haltOnError) {
            emit EndConvertion(qs(item.Source), qs(eventDestination), false);
            break;
        }
        reportDocument(item, outcome, combined, mergeDestination);

        if (m_cancel)
            break;
        pauseInEventLoop(m_services.pauseBetweenDocuments);
        // A Cancel that came during the pause stops the batch before the next document.
        if (m_cancel)
            break;
    }
}

void cPrinzoConverter::releaseDeferredOptions()
{
    // In a combined batch only the last document opens or mails the merged PDF.
    if (m_deferredEMail) {
        m_settings.EMail = true;
        m_deferredEMail = false;
    }
    if (m_deferredAutolaunch) {
        m_settings.Autolaunch = true;
        m_deferredAutolaunch = false;
    }
}

void cPrinzoConverter::nameDocument(
    FileToConvert& item, std::size_t index, std::uint64_t generation, std::string& mergeDestination)
{
    // A document appended to a merged PDF keeps that PDF's naming.
    if (m_settings.CombineDocuments)
        return;
    m_settings.NameOutput(item.Source, item.Destination);
    // The derived destination stays in the client's queue, unless the client has changed the
    // queue since the batch started.
    if (generation == m_queueGeneration)
        m_queue[index].Destination = item.Destination;
    mergeDestination = item.Destination;
}

cPrinzoConverter::DocumentOutcome cPrinzoConverter::convertDocument(
    const FileToConvert& item, const std::string& eventDestination)
{
    emit BeginConvertion(qs(item.Source), qs(eventDestination));
    // A job handed to the printer for an earlier document whose print request then failed (the
    // office service died with its answer on the way) may still be printing. This document's
    // settings wait until it is done: the spooler reads the settings when it takes a job, so
    // that job would otherwise be made with them, into this document's PDF.
    if (const std::string spool = spoolFolder(); printerBusy(spool)) {
        const QDeadlineTimer deadline(std::chrono::milliseconds(m_services.endConvertTimeout));
        while (printerBusy(spool) && !deadline.hasExpired())
            pauseInEventLoop(m_services.endConvertPoll);
    }
    writeEndProcessFile();
    // A document goes to the printer only with its own settings in place: with the previous
    // document's it would overwrite (or be appended to) that document's PDF.
    const bool settingsWritten = m_settings.WritePrinterSettings().ok();

    const FileStamp before = FileStamp::of(eventDestination);
    m_waitTimedOut = false;
    DocumentOutcome outcome;
    if (settingsWritten)
        outcome.printed = printDocument(item.Source);
    else
        recordError(PrinzoConverterError::PDFFileNotFound, kErrPdfNotFound,
            m_text.PdfNotFoundText(item.Source), MsgIcon::Critical, Box::Never);
    // Whatever the driver did, nothing waits for a PDF any more.
    setEndConvert(true);

    // A document is made only when its driver succeeded, the printer reported the PDF in time,
    // and the PDF is new or changed.
    outcome.made = outcome.printed && !m_waitTimedOut && pdfMadeSince(eventDestination, before);
    if (outcome.printed && !outcome.made)
        recordError(PrinzoConverterError::PDFFileNotFound, kErrPdfNotFound,
            m_text.PdfNotFoundText(item.Source), MsgIcon::Critical, Box::Never);
    return outcome;
}

void cPrinzoConverter::reportDocument(const FileToConvert& item, const DocumentOutcome& outcome,
    bool combined, const std::string& mergeDestination)
{
    const QString src = qs(item.Source);
    if (!combined) {
        emit EndConvertion(src, qs(item.Destination), outcome.made);
        emit FileConverted(src, qs(item.Destination));
        return;
    }
    emit EndConvertion(src, qs(mergeDestination), outcome.made);
    emit FileConverted(src, qs(mergeDestination));
    if (m_errType == PrinzoConverterError::ExcelFileEmpty)
        clearError();
    // Only a document that printed starts (or continues) the merged PDF.
    if (outcome.made)
        m_settings.CombineDocuments = true;
}

} // namespace vh::ferrox
