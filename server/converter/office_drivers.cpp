// The Word, Excel and PowerPoint drivers, with the calls, order and named arguments the Office
// object models expect.
#include "server/converter/office_drivers.h"

#include "server/converter/converter.h"
#include "server/rules/document_types.h"

namespace vh::ferrox {

using automation::NamedArgument;
using automation::ObjectPtr;
using automation::Variant;
namespace errors = automation::errors;

namespace {

// Automation numbers are kept as unsigned 32-bit values; the converter shows them signed.
std::int32_t signedNumber(long number)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
}

bool is(const Error& error, long number)
{
    return static_cast<std::uint32_t>(error.number) == static_cast<std::uint32_t>(number);
}
bool is(const std::optional<Error>& error, long number)
{
    return error && is(*error, number);
}

const Variant kFalse = Variant(false);
const Variant kTrue = Variant(true);

} // namespace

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
    if (!countValue.ok() || *countValue != 1)
        return false;
    auto cell = automation::get(*usedRange, "cells", {Variant::int16(1), Variant::int16(1)});
    if (!cell.ok())
        return false;
    auto cellText = cell->toString();
    if (!cellText.ok() || !cellText->empty())
        return false;
    auto charts = automation::get(sheet, "chartobjects");
    if (!charts.ok())
        return false;
    if (charts->isEmpty() || charts->isMissing())
        return true;
    auto chartsObject = charts->toObject();
    if (!chartsObject.ok() || !*chartsObject)
        return chartsObject.ok(); // an object slot holding nothing: no chart objects
    auto chartCount = automation::get(*chartsObject, "Count");
    if (!chartCount.ok())
        return false;
    auto chartCountValue = chartCount->toLong();
    return chartCountValue.ok() && *chartCountValue == 0;
}

OfficeDrivers::OfficeDrivers(cPrinzoConverter& converter, automation::ObjectFactory& factory)
    : m_converter(converter)
    , m_factory(factory)
{ }

OfficeDrivers::~OfficeDrivers() = default;

void OfficeDrivers::Pending::note(const Error& e)
{
    error = e;
    if (is(e, errors::ServerGone) && !engineGone)
        engineGone = e;
}

void OfficeDrivers::Pending::blameFirstCause(const std::optional<Error>& openError)
{
    if (openError)
        error = openError;
    else if (engineGone)
        error = engineGone;
}

ObjectPtr OfficeDrivers::create(const char* progId, Pending& pending)
{
    Result<ObjectPtr> created = m_factory.createObject(progId);
    // An engine that died a moment ago can still be the one a request lands on; the service
    // gives the next request a new engine.
    if (!created.ok() && is(created.error(), errors::ServerGone))
        created = m_factory.createObject(progId);
    return pending.take(std::move(created));
}

void OfficeDrivers::releaseIfGone(ObjectPtr& application)
{
    if (!application)
        return;
    auto visible = automation::get(application, "Visible");
    if (!visible.ok() && is(visible.error(), errors::ServerGone))
        application.reset();
}

std::string OfficeDrivers::errorNumberText(const Error& error) const
{
    return m_converter.text().UnknownErrorText(signedNumber(error.number), error.description);
}

bool OfficeDrivers::finishWord(const Pending& pending, const std::string& source)
{
    if (!pending.error)
        return true;
    if (m_converter.ErrGestion() == PrinzoConverterErrorGestion::None)
        return false;
    const Error& e = *pending.error;
    const DllText& text = m_converter.text();
    if (is(pending.error, errors::PasswordProtected))
        m_converter.recordError(
            PrinzoConverterError::FileNotFound, signedNumber(e.number), text.PasswordText(source));
    else if (is(pending.error, errors::DocumentUnusable))
        m_converter.recordError(
            PrinzoConverterError::FileNotFound, signedNumber(e.number), text.FileInUseText(source));
    else if (is(pending.error, errors::ServerGone))
        m_converter.recordError(
            PrinzoConverterError::AppClosed, signedNumber(e.number), text.AppClosedText());
    else if (is(pending.error, errors::FileNotFound))
        m_converter.recordError(
            PrinzoConverterError::FileNotFound, signedNumber(e.number), text.FileNotFoundText(source));
    else
        m_converter.recordError(PrinzoConverterError::Unknown, signedNumber(e.number), errorNumberText(e));
    return false;
}

bool OfficeDrivers::finishOther(const Pending& pending, const std::string& source)
{
    if (!pending.error)
        return true;
    if (m_converter.ErrGestion() == PrinzoConverterErrorGestion::None)
        return false;
    const Error& e = *pending.error;
    if (is(pending.error, errors::PasswordProtected))
        m_converter.recordError(PrinzoConverterError::FileNotFound, signedNumber(e.number),
            m_converter.text().PasswordText(source));
    else if (is(pending.error, errors::FileNotFound))
        m_converter.recordError(PrinzoConverterError::FileNotFound, signedNumber(e.number),
            m_converter.text().FileNotFoundText(source));
    else
        m_converter.recordError(PrinzoConverterError::Unknown, signedNumber(e.number), errorNumberText(e));
    return false;
}

bool OfficeDrivers::PrintWithWord(const std::string& source)
{
    m_converter.setEndConvert(false);
    Pending pending;
    releaseIfGone(m_word);
    if (!m_word) {
        m_word = create("Word.Application", pending);
        if (pending.error) {
            if (is(pending.error, errors::CantCreateObject))
                m_converter.showBox(m_converter.text().MsgCantLaunchWord());
            else
                m_converter.showBox(errorNumberText(*pending.error));
        }
    }
    auto invisible = [&] { pending.take(automation::put(m_word, "Visible", kFalse)); };
    auto documents = [&] { return pending.take(automation::getObject(m_word, "Documents")); };
    auto documentsApplication
        = [&] { return pending.take(automation::getObject(documents(), "Application")); };

    invisible();
    Result<Variant> opened = automation::call(documents(), "Open", {},
        {{"fileName", source}, {"ConfirmConversions", kFalse}, {"ReadOnly", kTrue},
            {"AddToRecentFiles", kFalse}, {"PasswordDocument", ""}, {"PasswordTemplate", ""},
            {"Revert", kFalse}, {"WritePasswordDocument", ""}, {"WritePasswordTemplate", ""},
            {"Format", Variant::int16(0)}});
    // A document that cannot be opened is reported with that failure, not with the "no document
    // is open" of the print request that follows.
    std::optional<Error> openError;
    if (!opened.ok())
        openError = opened.error();
    pending.take(std::move(opened));
    invisible();
    const Variant previousPrinter = pending.take(automation::get(documentsApplication(), "ActivePrinter"));
    pending.take(automation::put(documentsApplication(), "ActivePrinter", kPrinterDevice));
    invisible();
    pending.take(automation::call(m_word, "PrintOut", {},
        {{"fileName", source}, {"Range", Variant::int16(0)}, {"Item", Variant::int16(0)},
            {"Copies", Variant::int16(1)}, {"Pages", ""}, {"PageType", Variant::int16(0)},
            {"collate", kFalse}, {"Background", kFalse}, {"printtofile", kFalse}}));
    // Whether the job reached the printer is decided here: a step failing after it (Word dying
    // right after the request) does not call the job back, and its completion flag, were it not
    // awaited, would end the next document's wait before that document's PDF exists.
    const bool jobSent = !pending.error;
    invisible();
    if (jobSent)
        m_converter.WaitForEndConvert();
    invisible();
    pending.take(automation::call(documents(), "Close", {Variant::int16(0)}));
    invisible();
    pending.take(automation::put(documentsApplication(), "ActivePrinter", previousPrinter));
    invisible();
    pending.blameFirstCause(openError);
    // Word died with this document: the next one gets a new Word.
    if (pending.engineGone)
        m_word.reset();
    return finishWord(pending, source);
}

WorkbookScan OfficeDrivers::IsWorkbookEmpty(const std::string& source, ObjectPtr& application)
{
    WorkbookScan scan;
    if (!application) {
        auto created = m_factory.createObject("Excel.Application");
        if (!created.ok()) {
            if (is(created.error(), errors::CantCreateObject))
                m_converter.showBox(m_converter.text().MsgCantLaunchExcel());
            return scan;
        }
        application = *created;
    }
    // Errors here stay here: they decide emptiness, not the driver's result.
    Pending pending;
    auto workbooks = pending.take(automation::getObject(application, "Workbooks"));
    auto opened = automation::call(workbooks, "Open", {},
        {{"fileName", source}, {"ReadOnly", kTrue}, {"UpdateLinks", kFalse}, {"addtomru", kFalse}});
    if (!opened.ok())
        pending.note(opened.error());
    scan.opened = opened.ok();
    auto activeWorkbook = [&] { return pending.take(automation::getObject(application, "ActiveWorkbook")); };
    if (scan.opened) {
        auto sheets = pending.take(automation::getObject(activeWorkbook(), "Sheets"));
        const Result<long> counted = pending.take(automation::get(sheets, "Count")).toLong();
        const long count = counted.ok() ? *counted : 0;
        for (long i = 1; i <= count; ++i) {
            auto sheet = pending.take(automation::getObject(sheets, "Item", {Variant::int32(i)}));
            scan.sheetIsEmpty.push_back(IsSheetEmpty(sheet));
        }
        pending.take(automation::call(activeWorkbook(), "Close", {}, {{"savechanges", kFalse}}));
    }
    scan.engineGone = pending.engineGone;
    return scan;
}

bool OfficeDrivers::PrintWithExcel(const std::string& source)
{
    Pending pending;
    releaseIfGone(m_excel);
    if (!m_excel) {
        m_excel = create("Excel.Application", pending);
        if (is(pending.error, errors::CantCreateObject))
            m_converter.showBox(m_converter.text().MsgCantLaunchExcel());
    }
    const WorkbookScan scan = IsWorkbookEmpty(source, m_excel);
    if (scan.engineGone) {
        // The workbook took Excel down while it was being looked at: it fails with that error
        // rather than opening it again on an application that is gone.
        pending.note(*scan.engineGone);
        m_excel.reset();
        return finishOther(pending, source);
    }
    if (scan.empty()) {
        m_converter.recordError(PrinzoConverterError::ExcelFileEmpty, kErrExcelEmpty,
            m_converter.text().ExcelEmptyText(source), MsgIcon::Critical, cPrinzoConverter::Box::Never);
        return false;
    }
    // Only the last printed sheet's job may open or mail the workbook's PDF.
    long lastPrintable = 0;
    for (std::size_t i = 0; i < scan.sheetIsEmpty.size(); ++i)
        if (!scan.sheetIsEmpty[i])
            lastPrintable = static_cast<long>(i) + 1;

    pending.take(automation::call(pending.take(automation::getObject(m_excel, "Workbooks")), "Open", {},
        {{"fileName", source}, {"ReadOnly", kTrue}, {"UpdateLinks", kFalse}, {"addtomru", kFalse}}));
    // A workbook that cannot be opened is reported with that failure, not with the "object not
    // set" of the later steps that needed the workbook.
    const std::optional<Error> openError = pending.error;
    PrinterSettings& settings = m_converter.settings();
    const bool rememberedCombine = settings.CombineDocuments;
    const bool wantedEMail = settings.EMail;
    const bool wantedAutolaunch = settings.Autolaunch;
    auto activeWorkbook = [&] { return pending.take(automation::getObject(m_excel, "ActiveWorkbook")); };
    auto sheets = [&] { return pending.take(automation::getObject(activeWorkbook(), "Sheets")); };

    const Result<long> counted = pending.take(automation::get(sheets(), "Count")).toLong();
    const long count = counted.ok() ? *counted : 0;
    for (long i = 1; i <= count; ++i) {
        ObjectPtr sheet = pending.take(automation::getObject(sheets(), "Item", {Variant::int32(i)}));
        m_converter.setEndConvert(false);
        m_converter.writeEndProcessFile();
        if (IsSheetEmpty(sheet))
            continue;
        // Sheets before the last printed one go to the printer without opening or mailing.
        const bool last = i >= lastPrintable;
        if (settings.EMail != (wantedEMail && last) || settings.Autolaunch != (wantedAutolaunch && last)) {
            settings.EMail = wantedEMail && last;
            settings.Autolaunch = wantedAutolaunch && last;
            (void)settings.WritePrinterSettings();
        }
        pending.take(automation::call(sheet, "PrintOut", {},
            {{"ActivePrinter", kPrinterDevice}, {"printtofile", kFalse}, {"collate", kFalse}}));
        if (pending.error)
            break;
        // A sheet whose PDF never came fails the workbook: the other sheets are not printed
        // (each would wait as long again).
        if (!m_converter.WaitForEndConvert([&] { return pending.error.has_value(); }))
            break;
        settings.CombineDocuments = true;
        if (!settings.WritePrinterSettings().ok())
            break;
    }
    settings.CombineDocuments = rememberedCombine;
    settings.EMail = wantedEMail;
    settings.Autolaunch = wantedAutolaunch;
    pending.take(automation::call(activeWorkbook(), "Close", {}, {{"savechanges", kFalse}}));
    pending.blameFirstCause(openError);
    if (pending.engineGone)
        m_excel.reset();
    return finishOther(pending, source);
}

bool OfficeDrivers::PrintWithPowerpoint(const std::string& source)
{
    m_converter.setEndConvert(false);
    Pending pending;
    releaseIfGone(m_powerpoint);
    if (!m_powerpoint) {
        m_powerpoint = create("Powerpoint.Application", pending);
        if (is(pending.error, errors::CantCreateObject))
            m_converter.showBox(m_converter.text().MsgCantLaunchPowerpoint());
    }
    if (!m_powerpoint) {
        m_converter.recordError(PrinzoConverterError::CantCreatePowerpoint, kErrCantCreatePowerpoint,
            m_converter.text().MsgCantLaunchPowerpoint());
        return false;
    }
    auto presentations = pending.take(automation::getObject(m_powerpoint, "Presentations"));
    Variant opened = pending.take(automation::call(presentations, "Open", {},
        {{"fileName", source}, {"ReadOnly", kTrue}, {"WithWindow", Variant::int16(0)}}));
    ObjectPtr presentation;
    if (opened.isObject())
        presentation = *opened.get<ObjectPtr>();
    if (presentation) {
        auto printOptions = [&] { return pending.take(automation::getObject(presentation, "PrintOptions")); };
        const Variant previousPrinter = pending.take(automation::get(printOptions(), "ActivePrinter"));
        pending.take(automation::put(printOptions(), "ActivePrinter", kPrinterDevice));
        pending.take(automation::put(printOptions(), "PrintInBackground", kFalse));
        pending.take(automation::call(presentation, "PrintOut"));
        if (!pending.error)
            m_converter.WaitForEndConvert([&] { return pending.error.has_value(); });
        pending.take(automation::put(printOptions(), "ActivePrinter", previousPrinter));
    }
    pending.blameFirstCause(std::nullopt);
    const bool ok = finishOther(pending, source);
    if (presentation) {
        (void)automation::call(presentation, "Close");
        presentation.reset();
    }
    if (pending.engineGone)
        m_powerpoint.reset();
    return ok;
}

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

void OfficeDrivers::QuitApplications()
{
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
