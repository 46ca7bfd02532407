// The batch of a cPrinzoConverter as stages (server/converter/batch_stage.h). Each stage runs to
// its end; one that waits books a tick on the batch clock or leaves the drivers to answer, and the
// batch goes on from the event loop when that comes.
#include "common/inifile.h"
#include "common/registry.h"
#include "platform/core/files.h"
#include "server/converter/batch_scheduler.h"
#include "server/converter/converter.h"
#include "server/rules/document_types.h"

#include <algorithm>

namespace vh::ferrox {

namespace {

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

const char* stageName(BatchStage stage)
{
    switch (stage) {
    case BatchStage::Idle:
        return "Idle";
    case BatchStage::NextDocument:
        return "NextDocument";
    case BatchStage::PrinterBusy:
        return "PrinterBusy";
    case BatchStage::Print:
        return "Print";
    case BatchStage::Printing:
        return "Printing";
    case BatchStage::Report:
        return "Report";
    case BatchStage::Pause:
        return "Pause";
    case BatchStage::Finish:
        return "Finish";
    }
    return "?";
}

void cPrinzoConverter::Start()
{
    if (m_services.scheduler && !m_services.scheduler->begin()) {
        // Another batch of this server is running: this one waits its turn.
        m_services.scheduler->ScheduleStart(this);
        return;
    }
    if (m_stage != BatchStage::Idle)
        return; // no scheduler to queue it on, and this converter's batch runs
    m_running = true;
    ++m_batchesBegun;
    m_stage = openBatch() ? BatchStage::NextDocument : BatchStage::Finish;
    advance();
}

void cPrinzoConverter::advance()
{
    if (m_advancing)
        return;
    m_advancing = true;
    while (m_stage != BatchStage::Idle && step()) { }
    m_advancing = false;
    if (m_stage == BatchStage::Idle && m_running)
        terminateBatch();
}

bool cPrinzoConverter::step()
{
    switch (m_stage) {
    case BatchStage::NextDocument:
        return nextDocument();
    case BatchStage::Print:
        return printCurrent();
    case BatchStage::Report:
        return reportCurrent();
    case BatchStage::Finish:
        closeBatch();
        m_stage = BatchStage::Idle;
        return false;
    case BatchStage::Idle:
    case BatchStage::PrinterBusy:
    case BatchStage::Printing:
    case BatchStage::Pause:
        break; // waits: a tick or the drivers move the batch on
    }
    return false;
}

bool cPrinzoConverter::openBatch()
{
    emit BatchStarted();
    recoverFromCrashedBatch(true);
    const Result<void> backup = m_settings.BackupPrinterIni();
    clearError();

    m_batch = BatchRun {};
    m_batch.items = m_queue;
    m_batch.queueGeneration = m_queueGeneration;
    m_batch.combined = m_combineBatch;
    m_batch.backupTaken = backup.ok();
    std::vector<std::string> sources;
    for (const FileToConvert& item : m_batch.items)
        sources.push_back(item.Source);

    const bool reportChecks = m_errGestion != PrinzoConverterErrorGestion::None;
    if (m_batch.items.empty() || !AllFilesValid(sources)) {
        if (reportChecks)
            recordError(
                PrinzoConverterError::InvalidFormat, 0, m_text.MsgInvalidFormat(), MsgIcon::Exclamation);
        return false;
    }
    if (!m_settings.installed) {
        if (reportChecks)
            recordError(
                PrinzoConverterError::PrinzoNotFound, 0, m_text.MsgPrinterNotFound(), MsgIcon::Exclamation);
        return false;
    }
    if (!backup.ok()) {
        // Without a snapshot the printer's settings could not be put back afterwards, so none
        // are written.
        recordError(PrinzoConverterError::Unknown, static_cast<std::int32_t>(backup.error().number),
            m_text.UnknownErrorText(
                static_cast<std::int32_t>(backup.error().number), backup.error().description),
            MsgIcon::Exclamation);
        return false;
    }
    SetLock(true);
    m_settings.CombineDocuments = false;
    m_settings.SetProcessPdfForBatch(*m_registry);
    m_deferredEMail = m_settings.EMail && m_batch.combined;
    if (m_deferredEMail)
        m_settings.EMail = false;
    m_deferredAutolaunch = m_settings.Autolaunch && m_batch.combined;
    if (m_deferredAutolaunch)
        m_settings.Autolaunch = false;
    m_batch.documentsRun = true;
    return true;
}

bool cPrinzoConverter::nextDocument()
{
    const std::size_t n = m_batch.items.size();
    if (m_batch.begun == n) {
        m_stage = BatchStage::Finish;
        return true;
    }
    const std::size_t i = ++m_batch.begun; // counted from 1
    FileToConvert& item = current();
    if (i == n)
        releaseDeferredOptions();
    // The PDF is named, unless the document is appended to a merged one (which keeps that PDF's
    // naming).
    if (!m_settings.CombineDocuments) {
        m_settings.NameOutput(item.Source, item.Destination);
        // The derived destination stays in the client's queue, unless the client has changed the
        // queue since the batch started.
        if (m_batch.queueGeneration == m_queueGeneration)
            m_queue[i - 1].Destination = item.Destination;
        m_batch.mergeDestination = item.Destination;
    }
    m_batch.eventDestination = m_batch.combined ? m_batch.mergeDestination : item.Destination;
    // The two documents after this one are named to their applications, which get them ready
    // while this one prints (the one right after was named with the one before).
    for (std::size_t next = i == 1 ? 2 : i + 2; next <= std::min(n, i + 2) && drivers(); ++next)
        m_drivers->PrepareDocument(m_batch.items[next - 1].Source);

    emit BeginConvertion(item.Source, m_batch.eventDestination);
    // A job handed to the printer for an earlier document whose print request then failed (the
    // office service died with its answer on the way) may still be printing. This document's
    // settings wait until it is done: the spooler reads the settings when it takes a job, so
    // that job would otherwise be made with them, into this document's PDF.
    m_batch.spool = spoolFolder();
    if (printerBusy(m_batch.spool)) {
        m_batch.giveUpAt = m_clock->now() + m_services.endConvertTimeout;
        m_stage = BatchStage::PrinterBusy;
        m_clock->after(m_services.endConvertPoll, [this] { waitWhilePrinterBusy(); });
        return false;
    }
    m_stage = BatchStage::Print;
    return true;
}

bool cPrinzoConverter::waitWhilePrinterBusy()
{
    if (printerBusy(m_batch.spool) && m_clock->now() < m_batch.giveUpAt) {
        m_clock->after(m_services.endConvertPoll, [this] { waitWhilePrinterBusy(); });
        return false;
    }
    m_stage = BatchStage::Print;
    advance();
    return true;
}

bool cPrinzoConverter::printCurrent()
{
    const FileToConvert& item = current();
    writeEndProcessFile();
    // A document goes to the printer only with its own settings in place: with the previous
    // document's it would overwrite (or be appended to) that document's PDF.
    const bool settingsWritten = m_settings.WritePrinterSettings().ok();
    m_batch.before = FileStamp::of(m_batch.eventDestination);
    m_batch.printed = false;
    m_waitTimedOut = false;
    if (!settingsWritten) {
        recordError(PrinzoConverterError::PDFFileNotFound, kErrPdfNotFound,
            m_text.PdfNotFoundText(item.Source), MsgIcon::Critical, Box::Never);
        m_stage = BatchStage::Report;
        return true;
    }
    m_stage = BatchStage::Printing;
    print(item.Source, [this](bool ok) { printed(ok); });
    return m_stage != BatchStage::Printing; // the drivers answered already
}

void cPrinzoConverter::print(const std::string& source, DocumentPrinter::Done done)
{
    if (!drivers())
        return done(false);
    switch (PrintingApplicationFor(source)) {
    case PrintingApplication::Word:
        return m_drivers->PrintWithWord(source, std::move(done));
    case PrintingApplication::Excel:
        return m_drivers->PrintWithExcel(source, std::move(done));
    case PrintingApplication::Powerpoint:
        return m_drivers->PrintWithPowerpoint(source, std::move(done));
    case PrintingApplication::None:
        break;
    }
    done(false);
}

void cPrinzoConverter::printed(bool ok)
{
    if (m_stage != BatchStage::Printing)
        return; // an answer for no document (a driver that answered twice)
    m_batch.printed = ok;
    m_stage = BatchStage::Report;
    advance();
}

bool cPrinzoConverter::reportCurrent()
{
    const FileToConvert& item = current();
    // Whatever the driver did, nothing waits for a PDF any more.
    setEndConvert(true);
    // A document is made only when its driver succeeded, the printer reported the PDF in time,
    // and the PDF is new or changed.
    const bool made
        = m_batch.printed && !m_waitTimedOut && pdfMadeSince(m_batch.eventDestination, m_batch.before);
    if (m_batch.printed && !made)
        recordError(PrinzoConverterError::PDFFileNotFound, kErrPdfNotFound,
            m_text.PdfNotFoundText(item.Source), MsgIcon::Critical, Box::Never);

    emit OnProgress(ProgressPercent(
        static_cast<std::int32_t>(m_batch.begun), static_cast<std::int32_t>(m_batch.items.size())));
    // Each document ends once: a client shows one error per EndConvertion(False), so a failed
    // driver is reported by the completion below, or here when the batch halts on it.
    if (!m_batch.printed && m_haltOnError) {
        emit EndConvertion(item.Source, m_batch.eventDestination, false);
        m_stage = BatchStage::Finish;
        return true;
    }
    const std::string& destination = m_batch.combined ? m_batch.mergeDestination : item.Destination;
    emit EndConvertion(item.Source, destination, made);
    emit FileConverted(item.Source, destination);
    if (m_batch.combined) {
        if (m_errType == PrinzoConverterError::ExcelFileEmpty)
            clearError();
        // Only a document that printed starts (or continues) the merged PDF.
        if (made)
            m_settings.CombineDocuments = true;
    }
    if (m_cancel) {
        m_stage = BatchStage::Finish;
        return true;
    }
    pauseAfterDocument();
    return m_stage != BatchStage::Pause;
}

void cPrinzoConverter::pauseAfterDocument()
{
    // A Cancel that comes during the pause stops the batch before the next document.
    if (m_services.pauseBetweenDocuments.count() <= 0) {
        m_stage = m_cancel ? BatchStage::Finish : BatchStage::NextDocument;
        return;
    }
    m_stage = BatchStage::Pause;
    m_clock->after(m_services.pauseBetweenDocuments, [this] {
        m_stage = m_cancel ? BatchStage::Finish : BatchStage::NextDocument;
        advance();
    });
}

void cPrinzoConverter::closeBatch()
{
    if (m_batch.documentsRun) {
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
    if (m_batch.backupTaken)
        restorePrinterSettings();
    m_batch = BatchRun {};
}

void cPrinzoConverter::terminateBatch()
{
    m_running = false;
    m_cancel = false; // a cancel ends the batch it was meant for, not every later one
    emit BatchTerminated();
    if (m_services.scheduler)
        m_services.scheduler->end();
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

DocumentPrinter* cPrinzoConverter::drivers()
{
    if (!m_drivers && m_services.makeDrivers)
        m_drivers = m_services.makeDrivers(*this);
    return m_drivers.get();
}

} // namespace vh::ferrox
