// The Word, Excel and PowerPoint drivers, with the calls, order and named arguments the Office
// object models expect.
#include "server/converter/office_drivers.h"

#include "server/converter/print_session.h"
#include "server/rules/dll_text.h"
#include "server/rules/document_types.h"
#include "server/rules/printer_settings.h"

namespace vh::ferrox {

using automation::NamedArgument;
using automation::ObjectPtr;
using automation::Variant;
namespace errors = automation::errors;

namespace {

// Automation numbers are kept as unsigned 32-bit values; the converter shows them signed.
std::int32_t signedNumber(long number)
{
    // The conversion wraps modulo 2^32, so 0x800706BE comes out as -2147023170.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
}

// Only the low 32 bits are compared, so a number held sign-extended and the same number held
// unsigned match each other.
bool is(const Error& error, long number)
{
    return static_cast<std::uint32_t>(error.number) == static_cast<std::uint32_t>(number);
}
// No error never matches, so callers can test the pending error without checking it first.
bool is(const std::optional<Error>& error, long number)
{
    return error && is(*error, number);
}

// Shared Variants for the boolean named arguments of the Open, PrintOut and Close calls.
const Variant kFalse = Variant(false);
const Variant kTrue = Variant(true);

} // namespace

// A workbook that opened but has no sheet entries counts as empty, since the loop finds no sheet
// that holds anything.
bool WorkbookScan::empty() const
{
    if (!opened)
        return false;
    for (bool sheetEmpty : sheetIsEmpty)
        if (!sheetEmpty)
            return false;
    return true;
}

bool IsSheetEmpty(const ObjectPtr& sheet)
{
    auto usedRange = automation::getObject(sheet, "UsedRange");
    if (!usedRange.ok())
        return false;
    auto count = automation::get(*usedRange, "Count");
    if (!count.ok())
        return false;
    auto countValue = count->toLong();
    // The used range of a blank sheet is a single cell; any other count, or a count that cannot be
    // read, makes the sheet printable.
    if (!countValue.ok() || *countValue != 1)
        return false;
    // The first cell of the used range must hold an empty string: a single filled cell is
    // printable.
    auto cell = automation::get(*usedRange, "cells", {Variant::int16(1), Variant::int16(1)});
    if (!cell.ok())
        return false;
    auto cellText = cell->toString();
    if (!cellText.ok() || !cellText->empty())
        return false;
    auto charts = automation::get(sheet, "chartobjects");
    if (!charts.ok())
        return false;
    // A chart collection that comes back empty or missing means there are no charts, so the sheet
    // is empty.
    if (charts->isEmpty() || charts->isMissing())
        return true;
    auto chartsObject = charts->toObject();
    if (!chartsObject.ok() || !*chartsObject)
        return chartsObject.ok(); // an object slot holding nothing: no chart objects
    auto chartCount = automation::get(*chartsObject, "Count");
    if (!chartCount.ok())
        return false;
    auto chartCountValue = chartCount->toLong();
    // Empty only when the count reads as exactly 0; a failed read counts as printable.
    return chartCountValue.ok() && *chartCountValue == 0;
}

// Both references are kept, so the session and the factory must outlive the drivers.
OfficeDrivers::OfficeDrivers(PrintSession& session, automation::ObjectFactory& factory)
    : m_session(session)
    , m_factory(factory)
{ }

OfficeDrivers::~OfficeDrivers() = default;

// The last failure always becomes the pending error, while engineGone keeps only the first
// ServerGone answer of the run.
void OfficeDrivers::Pending::note(const Error& e)
{
    error = e;
    if (is(e, errors::ServerGone) && !engineGone)
        engineGone = e;
}

// Priority: a failed opening first, then the engine's death, and otherwise the last failure stays
// as it is.
void OfficeDrivers::Pending::blameFirstCause(const std::optional<Error>& openError)
{
    if (openError)
        error = openError;
    else if (engineGone)
        error = engineGone;
}

// A single retry, and only for ServerGone; a second failure is noted on the pending state and take
// returns a default, null ObjectPtr.
ObjectPtr OfficeDrivers::create(const char* progId, Pending& pending)
{
    Result<ObjectPtr> created = m_factory.createObject(progId);
    // An engine that died a moment ago can still be the one a request lands on; the service
    // gives the next request a new engine.
    if (!created.ok() && is(created.error(), errors::ServerGone))
        created = m_factory.createObject(progId);
    return pending.take(std::move(created));
}

// Only a ServerGone answer releases the object; any other failure of the Visible read keeps it for
// the document.
void OfficeDrivers::releaseIfGone(ObjectPtr& application)
{
    if (!application)
        return;
    auto visible = automation::get(application, "Visible");
    if (!visible.ok() && is(visible.error(), errors::ServerGone))
        application.reset();
}

// Builds the generic text from the signed number and the automation description.
std::string OfficeDrivers::errorNumberText(const Error& error) const
{
    return m_session.text().UnknownErrorText(signedNumber(error.number), error.description);
}

// With display mode None, nothing is recorded but the result is still false. Word maps
// DocumentUnusable (file in use) and ServerGone (application closed) to texts of their own, which
// finishOther leaves to the generic text.
bool OfficeDrivers::finishWord(const Pending& pending, const std::string& source)
{
    if (!pending.error)
        return true;
    if (m_session.ErrGestion() == PrinzoConverterErrorGestion::None)
        return false;
    const Error& e = *pending.error;
    const DllText& text = m_session.text();
    if (is(pending.error, errors::PasswordProtected))
        m_session.recordError(
            PrinzoConverterError::FileNotFound, signedNumber(e.number), text.PasswordText(source));
    else if (is(pending.error, errors::DocumentUnusable))
        m_session.recordError(
            PrinzoConverterError::FileNotFound, signedNumber(e.number), text.FileInUseText(source));
    else if (is(pending.error, errors::ServerGone))
        m_session.recordError(PrinzoConverterError::AppClosed, signedNumber(e.number), text.AppClosedText());
    else if (is(pending.error, errors::FileNotFound))
        m_session.recordError(
            PrinzoConverterError::FileNotFound, signedNumber(e.number), text.FileNotFoundText(source));
    else
        m_session.recordError(PrinzoConverterError::Unknown, signedNumber(e.number), errorNumberText(e));
    return false;
}

bool OfficeDrivers::finishOther(const Pending& pending, const std::string& source)
{
    if (!pending.error)
        return true;
    if (m_session.ErrGestion() == PrinzoConverterErrorGestion::None)
        return false;
    const Error& e = *pending.error;
    if (is(pending.error, errors::PasswordProtected))
        m_session.recordError(PrinzoConverterError::FileNotFound, signedNumber(e.number),
            m_session.text().PasswordText(source));
    else if (is(pending.error, errors::FileNotFound))
        m_session.recordError(PrinzoConverterError::FileNotFound, signedNumber(e.number),
            m_session.text().FileNotFoundText(source));
    else
        m_session.recordError(PrinzoConverterError::Unknown, signedNumber(e.number), errorNumberText(e));
    return false;
}

// Kept alive by shared_ptr across the printer's wait; previousPrinter is the printer put back once
// the document is closed.
struct OfficeDrivers::WordRun {
    std::string source;
    Done done;
    Pending pending;
    std::optional<Error> openError;
    Variant previousPrinter;
};

// The completion flag is cleared before anything is sent, so a flag left by an earlier job cannot
// end this wait.
void OfficeDrivers::PrintWithWord(const std::string& source, Done done)
{
    m_session.setEndConvert(false);
    auto run = std::make_shared<WordRun>();
    run->source = source;
    run->done = std::move(done);
    Pending& pending = run->pending;
    releaseIfGone(m_word);
    if (!m_word) {
        // A failed creation leaves m_word null; the steps below still run and note their own
        // failures, so the document ends through finishWordRun's dispatch.
        m_word = create("Word.Application", pending);
        if (pending.error) {
            if (is(pending.error, errors::CantCreateObject))
                m_session.showBox(m_session.text().MsgCantLaunchWord());
            else
                m_session.showBox(errorNumberText(*pending.error));
        }
    }
    // These helpers capture the run's pending state by reference and read Documents afresh on each
    // use; Visible is put back to false between the steps below.
    auto invisible = [&] { pending.take(automation::put(m_word, "Visible", kFalse)); };
    auto documents = [&] { return pending.take(automation::getObject(m_word, "Documents")); };
    auto documentsApplication
        = [&] { return pending.take(automation::getObject(documents(), "Application")); };

    invisible();
    // Opened read-only, outside the recent-files list and without conversion prompts; every
    // password argument is an empty string.
    Result<Variant> opened = automation::call(documents(), "Open", {},
        {{"fileName", source}, {"ConfirmConversions", kFalse}, {"ReadOnly", kTrue},
            {"AddToRecentFiles", kFalse}, {"PasswordDocument", ""}, {"PasswordTemplate", ""},
            {"Revert", kFalse}, {"WritePasswordDocument", ""}, {"WritePasswordTemplate", ""},
            {"Format", Variant::int16(0)}});
    // A document that cannot be opened is reported with that failure, not with the "no document
    // is open" of the print request that follows.
    if (!opened.ok())
        run->openError = opened.error();
    // The opening error goes into the pending state as well, so the steps that follow cannot clear
    // the failure.
    pending.take(std::move(opened));
    invisible();
    // The printer in use before the switch; when this read fails, the empty Variant is what gets
    // put back in finishWordRun.
    run->previousPrinter = pending.take(automation::get(documentsApplication(), "ActivePrinter"));
    pending.take(automation::put(documentsApplication(), "ActivePrinter", kPrinterDevice));
    invisible();
    // Background is false, so PrintOut returns only after Word has handed the job on.
    pending.take(automation::call(m_word, "PrintOut", {},
        {{"fileName", source}, {"Range", Variant::int16(0)}, {"Item", Variant::int16(0)},
            {"Copies", Variant::int16(1)}, {"Pages", ""}, {"PageType", Variant::int16(0)},
            {"collate", kFalse}, {"Background", kFalse}, {"printtofile", kFalse}}));
    // Whether the job reached the printer is decided here: a step failing after it (Word dying
    // right after the request) does not call the job back, and its completion flag, were it not
    // awaited, would end the next document's wait before that document's PDF exists.
    const bool jobSent = !pending.error;
    invisible();
    if (!jobSent)
        return finishWordRun(run);
    // The wait is given no test; the callback ignores its flag and holds run alive, and it
    // captures this, so the drivers must outlive the wait.
    m_session.awaitEndConvert({}, [this, run](bool) { finishWordRun(run); });
}

// Runs either straight from PrintWithWord or from the session's callback; done is called exactly
// once, at the end.
void OfficeDrivers::finishWordRun(const std::shared_ptr<WordRun>& run)
{
    Pending& pending = run->pending;
    auto invisible = [&] { pending.take(automation::put(m_word, "Visible", kFalse)); };
    auto documents = [&] { return pending.take(automation::getObject(m_word, "Documents")); };
    auto documentsApplication
        = [&] { return pending.take(automation::getObject(documents(), "Application")); };
    invisible();
    // The argument 0 closes the documents without saving.
    pending.take(automation::call(documents(), "Close", {Variant::int16(0)}));
    invisible();
    // Put back even after a failed job, so the batch leaves Word's printer as it found it.
    pending.take(automation::put(documentsApplication(), "ActivePrinter", run->previousPrinter));
    invisible();
    pending.blameFirstCause(run->openError);
    // Word died with this document: the next one gets a new Word.
    if (pending.engineGone)
        m_word.reset();
    run->done(finishWord(pending, run->source));
}

// The application is passed by reference, so one created here is kept by the caller; creation
// failures show a box only for CantCreateObject and return a scan that is not opened.
WorkbookScan OfficeDrivers::IsWorkbookEmpty(const std::string& source, ObjectPtr& application)
{
    WorkbookScan scan;
    if (!application) {
        auto created = m_factory.createObject("Excel.Application");
        if (!created.ok()) {
            if (is(created.error(), errors::CantCreateObject))
                m_session.showBox(m_session.text().MsgCantLaunchExcel());
            return scan;
        }
        application = *created;
    }
    // Errors here stay here: they decide emptiness, not the driver's result.
    Pending pending;
    // A local pending state: these failures never reach the run's error, and only engineGone is
    // passed on.
    auto workbooks = pending.take(automation::getObject(application, "Workbooks"));
    // The result is kept to itself rather than given to take, so that whether the workbook opened
    // stays known separately.
    auto opened = automation::call(workbooks, "Open", {},
        {{"fileName", source}, {"ReadOnly", kTrue}, {"UpdateLinks", kFalse}, {"addtomru", kFalse}});
    if (!opened.ok())
        pending.note(opened.error());
    scan.opened = opened.ok();
    auto activeWorkbook = [&] { return pending.take(automation::getObject(application, "ActiveWorkbook")); };
    if (scan.opened) {
        auto sheets = pending.take(automation::getObject(activeWorkbook(), "Sheets"));
        const Result<long> counted = pending.take(automation::get(sheets, "Count")).toLong();
        // An unreadable count gives zero sheets, and the opened workbook then counts as empty.
        const long count = counted.ok() ? *counted : 0;
        for (long i = 1; i <= count; ++i) {
            // Sheets are numbered from 1.
            auto sheet = pending.take(automation::getObject(sheets, "Item", {Variant::int32(i)}));
            scan.sheetIsEmpty.push_back(IsSheetEmpty(sheet));
        }
        // Closed without saving, so the print run below opens the workbook again from the file.
        pending.take(automation::call(activeWorkbook(), "Close", {}, {{"savechanges", kFalse}}));
    }
    scan.engineGone = pending.engineGone;
    return scan;
}

// Kept across each sheet's wait; sheet starts at 0 so that the first pre-increment in printSheets
// reaches sheet 1.
struct OfficeDrivers::ExcelRun {
    std::string source;
    Done done;
    Pending pending;
    std::optional<Error> openError;
    long lastPrintable = 0; // only this sheet's job may open or mail the workbook's PDF
    long count = 0;
    long sheet = 0; // the sheet printed last, counted from 1
    // The options as the batch set them; put back once the workbook is done.
    bool rememberedCombine = false;
    bool wantedEMail = false;
    bool wantedAutolaunch = false;
};

// The completion flag is cleared in printSheets, once for each sheet, rather than here.
void OfficeDrivers::PrintWithExcel(const std::string& source, Done done)
{
    auto run = std::make_shared<ExcelRun>();
    run->source = source;
    run->done = std::move(done);
    Pending& pending = run->pending;
    releaseIfGone(m_excel);
    if (!m_excel) {
        m_excel = create("Excel.Application", pending);
        if (is(pending.error, errors::CantCreateObject))
            m_session.showBox(m_session.text().MsgCantLaunchExcel());
    }
    const WorkbookScan scan = IsWorkbookEmpty(source, m_excel);
    // finishOther has no ServerGone case, so this workbook is recorded with the generic numbered
    // text.
    if (scan.engineGone) {
        // The workbook took Excel down while it was being looked at: it fails with that error
        // rather than opening it again on an application that is gone.
        pending.note(*scan.engineGone);
        m_excel.reset();
        return run->done(finishOther(pending, source));
    }
    // The empty case is recorded directly with ErrorBox::Never and nothing is printed.
    if (scan.empty()) {
        m_session.recordError(PrinzoConverterError::ExcelFileEmpty, kErrExcelEmpty,
            m_session.text().ExcelEmptyText(source), MsgIcon::Critical, ErrorBox::Never);
        return run->done(false);
    }
    // The 1-based index of the last printable sheet: for sheets {printable, empty, printable,
    // empty} it ends at 3.
    for (std::size_t i = 0; i < scan.sheetIsEmpty.size(); ++i)
        if (!scan.sheetIsEmpty[i])
            run->lastPrintable = static_cast<long>(i) + 1;

    pending.take(automation::call(pending.take(automation::getObject(m_excel, "Workbooks")), "Open", {},
        {{"fileName", source}, {"ReadOnly", kTrue}, {"UpdateLinks", kFalse}, {"addtomru", kFalse}}));
    // A workbook that cannot be opened is reported with that failure, not with the "object not
    // set" of the later steps that needed the workbook.
    run->openError = pending.error;
    // The batch's own values, put back by finishExcelRun after the last sheet.
    const PrinterSettings& settings = m_session.settings();
    run->rememberedCombine = settings.CombineDocuments;
    run->wantedEMail = settings.EMail;
    run->wantedAutolaunch = settings.Autolaunch;
    auto sheets = [&] {
        return pending.take(
            automation::getObject(pending.take(automation::getObject(m_excel, "ActiveWorkbook")), "Sheets"));
    };
    const Result<long> counted = pending.take(automation::get(sheets(), "Count")).toLong();
    run->count = counted.ok() ? *counted : 0;
    printSheets(run);
}

// Called first from PrintWithExcel and then from sheetPrinted after each reported sheet;
// run->sheet persists, so each call resumes after the sheet printed last.
void OfficeDrivers::printSheets(const std::shared_ptr<ExcelRun>& run)
{
    Pending& pending = run->pending;
    PrinterSettings& settings = m_session.settings();
    auto sheets = [&] {
        return pending.take(
            automation::getObject(pending.take(automation::getObject(m_excel, "ActiveWorkbook")), "Sheets"));
    };
    while (++run->sheet <= run->count) {
        const long i = run->sheet;
        ObjectPtr sheet = pending.take(automation::getObject(sheets(), "Item", {Variant::int32(i)}));
        // The flag is cleared and the end-process file written for every sheet, empty ones
        // included, before the emptiness test.
        m_session.setEndConvert(false);
        m_session.writeEndProcessFile();
        if (IsSheetEmpty(sheet))
            continue;
        // Sheets before the last printed one go to the printer without opening or mailing.
        const bool last = i >= run->lastPrintable;
        // The settings are written only when a value changes, so a run of sheets before the last
        // writes them once.
        if (settings.EMail != (run->wantedEMail && last)
            || settings.Autolaunch != (run->wantedAutolaunch && last)) {
            settings.EMail = run->wantedEMail && last;
            settings.Autolaunch = run->wantedAutolaunch && last;
            // Unwritten, a sheet before the last is opened or mailed too: a nuisance, the PDFs
            // themselves are made all the same.
            (void)settings.WritePrinterSettings();
        }
        // The printer is named in the call itself, so the workbook's own printer is never switched
        // and needs no restoring.
        pending.take(automation::call(sheet, "PrintOut", {},
            {{"ActivePrinter", kPrinterDevice}, {"printtofile", kFalse}, {"collate", kFalse}}));
        if (pending.error)
            break;
        // The wait is given a test of whether the run has a pending error. The return hands
        // control to the event loop: the next sheet starts from sheetPrinted.
        m_session.awaitEndConvert([run] { return run->pending.error.has_value(); },
            [this, run](bool reported) { sheetPrinted(run, reported); });
        return;
    }
    finishExcelRun(run);
}

// Runs from the session's callback after each printed sheet.
void OfficeDrivers::sheetPrinted(const std::shared_ptr<ExcelRun>& run, bool reported)
{
    // A sheet whose PDF never came fails the workbook: the other sheets are not printed (each
    // would wait as long again).
    if (!reported)
        return finishExcelRun(run);
    PrinterSettings& settings = m_session.settings();
    // Every sheet after the first reported one is printed with CombineDocuments on; a failed write
    // ends the workbook without adding a pending error.
    settings.CombineDocuments = true;
    if (!settings.WritePrinterSettings().ok())
        return finishExcelRun(run);
    printSheets(run);
}

void OfficeDrivers::finishExcelRun(const std::shared_ptr<ExcelRun>& run)
{
    Pending& pending = run->pending;
    PrinterSettings& settings = m_session.settings();
    // The three options go back to the values the batch had set before the workbook.
    settings.CombineDocuments = run->rememberedCombine;
    settings.EMail = run->wantedEMail;
    settings.Autolaunch = run->wantedAutolaunch;
    // Closed without saving; a failure here is noted like any other step.
    pending.take(automation::call(pending.take(automation::getObject(m_excel, "ActiveWorkbook")), "Close", {},
        {{"savechanges", kFalse}}));
    pending.blameFirstCause(run->openError);
    // The released object makes the next document create a fresh Excel.
    if (pending.engineGone)
        m_excel.reset();
    run->done(finishOther(pending, run->source));
}

// The presentation is kept so that finishPowerpointRun can restore its printer and close it.
struct OfficeDrivers::PowerpointRun {
    std::string source;
    Done done;
    Pending pending;
    ObjectPtr presentation;
    Variant previousPrinter;
};

void OfficeDrivers::PrintWithPowerpoint(const std::string& source, Done done)
{
    m_session.setEndConvert(false);
    auto run = std::make_shared<PowerpointRun>();
    run->source = source;
    run->done = std::move(done);
    Pending& pending = run->pending;
    releaseIfGone(m_powerpoint);
    if (!m_powerpoint) {
        m_powerpoint = create("Powerpoint.Application", pending);
        if (is(pending.error, errors::CantCreateObject))
            m_session.showBox(m_session.text().MsgCantLaunchPowerpoint());
    }
    // Unlike Word, a missing application ends the document at once, with its own error number and
    // the launch text.
    if (!m_powerpoint) {
        m_session.recordError(PrinzoConverterError::CantCreatePowerpoint, kErrCantCreatePowerpoint,
            m_session.text().MsgCantLaunchPowerpoint());
        return run->done(false);
    }
    auto presentations = pending.take(automation::getObject(m_powerpoint, "Presentations"));
    // Opened read-only and without a window.
    Variant opened = pending.take(automation::call(presentations, "Open", {},
        {{"fileName", source}, {"ReadOnly", kTrue}, {"WithWindow", Variant::int16(0)}}));
    // Only an object result counts as an open presentation; anything else finishes with whatever
    // failure is pending.
    if (opened.isObject())
        run->presentation = *opened.get<ObjectPtr>();
    if (!run->presentation)
        return finishPowerpointRun(run);
    auto printOptions
        = [&] { return pending.take(automation::getObject(run->presentation, "PrintOptions")); };
    // The presentation's own printer, read before the switch and put back when the run finishes.
    run->previousPrinter = pending.take(automation::get(printOptions(), "ActivePrinter"));
    pending.take(automation::put(printOptions(), "ActivePrinter", kPrinterDevice));
    // Printing in the foreground, so PrintOut returns only after the job is handed on.
    pending.take(automation::put(printOptions(), "PrintInBackground", kFalse));
    pending.take(automation::call(run->presentation, "PrintOut"));
    if (pending.error)
        return finishPowerpointRun(run);
    m_session.awaitEndConvert(
        [run] { return run->pending.error.has_value(); }, [this, run](bool) { finishPowerpointRun(run); });
}

// Runs straight from PrintWithPowerpoint when nothing was sent, or later from the session's
// callback.
void OfficeDrivers::finishPowerpointRun(const std::shared_ptr<PowerpointRun>& run)
{
    Pending& pending = run->pending;
    if (run->presentation) {
        const ObjectPtr printOptions = pending.take(automation::getObject(run->presentation, "PrintOptions"));
        pending.take(automation::put(printOptions, "ActivePrinter", run->previousPrinter));
    }
    // There is no opening error to blame, so the engine's death, if any, takes precedence over the
    // last failure.
    pending.blameFirstCause(std::nullopt);
    // Decided before Close, whose result is discarded, so a presentation that will not close
    // cannot change the outcome.
    const bool ok = finishOther(pending, run->source);
    if (run->presentation) {
        // The outcome is decided; a presentation that will not close goes with its engine.
        (void)automation::call(run->presentation, "Close");
        run->presentation.reset();
    }
    if (pending.engineGone)
        m_powerpoint.reset();
    run->done(ok);
}

// Passes the application's program id and the file to the factory; files with no printing
// application are ignored.
void OfficeDrivers::PrepareDocument(const std::string& source)
{
    switch (PrintingApplicationFor(source)) {
    case PrintingApplication::Word:
        return m_factory.prepare("Word.Application", source);
    case PrintingApplication::Excel:
        return m_factory.prepare("Excel.Application", source);
    case PrintingApplication::Powerpoint:
        return m_factory.prepare("Powerpoint.Application", source);
    case PrintingApplication::None:
        return;
    }
}

// A Quit that fails leaves an engine the office service ends after its idle time: nothing to do.
void OfficeDrivers::QuitApplications()
{
    // Each object is released even when its Quit fails, so the next document always creates a
    // fresh application.
    if (m_word) {
        (void)automation::call(m_word, "Quit", {Variant::int16(0)});
        m_word.reset();
    }
    if (m_excel) {
        (void)automation::call(m_excel, "Quit");
        m_excel.reset();
    }
    if (m_powerpoint) {
        (void)automation::call(m_powerpoint, "Quit");
        m_powerpoint.reset();
    }
}

} // namespace vh::ferrox
