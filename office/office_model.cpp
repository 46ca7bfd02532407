// The Office object models over the engine.
#include "office/office_model.h"

#include "platform/automation/dispatch_ids.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <unistd.h>
#include <vector>

namespace vh::office {

using automation::Call;
using automation::CallKind;
using automation::ObjectPtr;
using automation::Variant;
namespace errors = automation::errors;

// The ProgId is compared after ASCII lower-casing, so "WORD.APPLICATION" matches; any suffix or
// other text gives nullopt.
std::optional<ApplicationKind> applicationFromProgId(const std::string& progId)
{
    std::string id = text::lowerAscii(progId);
    if (id == "word.application")
        return ApplicationKind::Word;
    if (id == "excel.application")
        return ApplicationKind::Excel;
    if (id == "powerpoint.application")
        return ApplicationKind::PowerPoint;
    return std::nullopt;
}

// Any kind that is neither Word nor Excel maps to Presentation.
DocumentKind documentKindOf(ApplicationKind application)
{
    return application == ApplicationKind::Word ? DocumentKind::Text
        : application == ApplicationKind::Excel ? DocumentKind::Spreadsheet
                                                : DocumentKind::Presentation;
}

Result<void> printDocument(EngineContext& context, DocumentId document, std::optional<long> sheet,
    const std::string& printerName, const std::string& title)
{
    // Without a scratch folder the engine is not called at all, and the print fails with
    // ApplicationError.
    if (context.scratchFolder.empty())
        return automation::automationError(errors::ApplicationError,
            "The document could not be printed: there is no folder for print files.", "Office");
    // The name joins the process id with a counter shared by all threads, so prints of this
    // process and of other processes on the same folder get distinct files; e.g. the third print
    // of pid 812 writes print-812-3.pdf.
    static std::atomic<int> counter {0};
    std::string pdf = context.scratchFolder + "/print-" + std::to_string(getpid()) + "-"
        + std::to_string(++counter) + ".pdf";
    // A failed export may leave a partial file behind, so it is removed before the engine's error
    // is passed on unchanged.
    if (auto rendered = context.engine->exportPdf(document, pdf, sheet); !rendered) {
        std::error_code ignored;
        std::filesystem::remove(pdf, ignored);
        return rendered;
    }
    // On success, submitPrint takes the file over and removes it.
    return submitPrint(context, pdf, printerName, title);
}

Result<void> submitPrint(
    EngineContext& context, const std::string& pdf, const std::string& printerName, const std::string& title)
{
    // The PDF is removed on every path: when there is no printer layer, and once submit has
    // returned, whether it succeeded or failed.
    auto cleanup = [&] {
        std::error_code ignored;
        std::filesystem::remove(pdf, ignored);
    };
    // The job goes to the printer as the PDF, as a print system takes a spooled job for its
    // printer. The document is then free, and the application goes on with the next one while
    // the printer works.
    if (!context.printers) {
        cleanup();
        return automation::automationError(
            errors::ApplicationError, "There is no printer layer to print to.", "Office");
    }
    auto submitted = context.printers->submit({.printer = printerName, .title = title, .document = pdf});
    cleanup();
    if (!submitted)
        return automation::automationError(errors::ApplicationError,
            "Printing to \"" + printerName + "\" failed: " + submitted.error().description, "Office");
    return {};
}

namespace {

std::string fileName(const std::string& path)
{
    return std::string(vh::path::fileName(path));
}

Error noMember(const std::string& member)
{
    return automation::automationError(
        errors::MemberNotFound, "Object doesn't support this property or method: " + member, "Office");
}

Error badArgument(const std::string& what)
{
    return automation::automationError(
        errors::BadArgument, "Invalid procedure call or argument: " + what, "Office");
}

// The answer every model object gives once its engine is missing or dead, or once its application
// has quit.
Error gone()
{
    return automation::automationError(errors::ServerGone,
        "The remote procedure call failed: the application has been closed. Start "
        "the conversion again.",
        "Office");
}

// The argument at `position` or the named one (named arguments win); Missing when neither.
Variant argument(const Call& call, std::size_t position, std::string_view name)
{
    // Named arguments are matched without regard to ASCII case and win over the position; e.g. a
    // call with "a" at position 0 and FileName:="b" gives "b". The first named match is taken.
    for (const auto& named : call.named)
        if (text::lowerAscii(named.name) == text::lowerAscii(name))
            return named.value;
    if (position < call.arguments.size())
        return call.arguments[position];
    return Variant::missing();
}

// Missing and Empty both count as not given, so an explicit Empty printer argument falls back to
// the active printer.
bool given(const Variant& value)
{
    return !value.isMissing() && !value.isEmpty();
}

// Base of every model object: member dispatch by lower-cased name, identifiers mapped to names,
// and the ServerGone answer once the engine has died.
class ModelObject : public automation::Object, public std::enable_shared_from_this<ModelObject> {
public:
    ModelObject(std::shared_ptr<EngineContext> context, std::string type)
        : m_context(std::move(context))
        , m_type(std::move(type))
    { }

    // Before any member is looked at, the engine is checked: no engine, a dead one, or a Quit on
    // the owning application makes every call answer ServerGone. A call without a member name is
    // resolved through ids(), and an unknown identifier answers MemberNotFound as "#<id>". The
    // name reaches answer() lower-cased, so subclasses compare against lower-case strings only.
    Result<Variant> invoke(const Call& call) override
    {
        if (!m_context->engine || !m_context->engine->alive() || m_quit())
            return gone();
        std::string member = call.member;
        if (member.empty()) {
            auto id = ids().find(call.dispatchId);
            if (id == ids().end())
                return noMember("#" + std::to_string(call.dispatchId));
            member = id->second;
        }
        return answer(text::lowerAscii(member), call);
    }
    std::string typeName() const override { return m_type; }

protected:
    virtual Result<Variant> answer(const std::string& member, const Call& call) = 0;
    // Objects that map no identifiers can be called by name only.
    virtual const std::map<automation::DispatchId, std::string>& ids() const
    {
        static const std::map<automation::DispatchId, std::string> none;
        return none;
    }

public:
    // Set by the application: after Quit its objects answer like objects of a closed program.
    std::function<bool()> m_quit = [] { return false; };

protected:
    std::shared_ptr<EngineContext> m_context;
    std::string m_type;

    friend class ApplicationObject;
};

// A read-only property holder for small objects (PrintOptions, ChartObjects).
class ValueObject : public ModelObject {
public:
    ValueObject(std::shared_ptr<EngineContext> context, std::string type,
        std::map<std::string, Variant> values, bool writable)
        : ModelObject(std::move(context), std::move(type))
        , m_values(std::move(values))
        , m_writable(writable)
    { }
    // Keys are stored lower-cased, so the name is lowered before the lookup; an unknown name gives
    // an Empty variant rather than an error.
    Variant value(const std::string& name) const
    {
        auto it = m_values.find(text::lowerAscii(name));
        return it == m_values.end() ? Variant() : it->second;
    }

protected:
    // member arrives lower-cased, matching the keys. A put stores the call's last argument, and it
    // is refused with BadArgument on a read-only holder or when there are no arguments. Errors
    // name the member as the caller spelled it.
    Result<Variant> answer(const std::string& member, const Call& call) override
    {
        auto it = m_values.find(member);
        if (it == m_values.end())
            return noMember(call.member);
        if (call.kind == CallKind::PropertyPut) {
            if (!m_writable || call.arguments.empty())
                return badArgument(call.member);
            it->second = call.arguments.back();
            return Variant();
        }
        return it->second;
    }

private:
    std::map<std::string, Variant> m_values;
    bool m_writable;
};

class ApplicationObject;

// One open document of any kind.
class DocumentObject : public ModelObject {
public:
    DocumentObject(std::shared_ptr<EngineContext> context, std::string type,
        std::shared_ptr<ApplicationObject> app, std::optional<DocumentId> id, std::string path,
        FileStamp stamp, DocumentKind kind)
        : ModelObject(std::move(context), std::move(type))
        , m_app(app)
        , m_id(id)
        , m_path(std::move(path))
        , m_stamp(stamp)
        , m_kind(kind)
    { }
    // The destructor closes the document too, so a document dropped without Close still closes in
    // the engine and lowers the open count.
    ~DocumentObject() override { closeDocument(); }

    // m_closed makes this run once, so openDocuments falls by exactly one per document, however
    // many of Close, closeAll and the destructor reach it. A document never loaded has no id and
    // only counts down.
    void closeDocument()
    {
        if (!m_closed) {
            m_closed = true;
            --m_context->openDocuments;
            // A document the engine cannot close goes with the engine: nothing of it is saved.
            if (m_context->engine && m_id)
                (void)m_context->engine->close(*m_id);
        }
    }
    bool closed() const { return m_closed; }
    const std::string& path() const { return m_path; }
    const FileStamp& stamp() const { return m_stamp; } // the file's when it was opened
    DocumentId id() const { return m_id.value_or(-1); } // a workbook's is always loaded
    // Loads a document that was opened on the strength of its rendering made ahead, for a print
    // that finds that rendering gone after all (the file has changed since).
    Result<void> load()
    {
        // A loaded document is left as it is, so repeated prints open the file only once.
        // openDocuments is not raised here because open() already counted this document.
        if (m_id)
            return {};
        auto id = m_context->engine->open(m_path, m_kind);
        if (!id)
            return id.error();
        m_id = *id;
        return {};
    }

protected:
    Result<Variant> answer(const std::string& member, const Call& call) override;
    const std::map<automation::DispatchId, std::string>& ids() const override;

    std::shared_ptr<ApplicationObject> m_app;
    std::optional<DocumentId> m_id; // none while not loaded in the engine
    std::string m_path;
    FileStamp m_stamp;
    DocumentKind m_kind;
    bool m_closed = false;
    // Made on the first PrintOptions request and then kept, so a printer set there applies to
    // every later PrintOut of this document.
    std::shared_ptr<ValueObject> m_printOptions;
};

class ApplicationObject : public ModelObject {
public:
    ApplicationObject(ApplicationKind kind, std::shared_ptr<EngineContext> context)
        : ModelObject(context, "Application")
        , m_kind(kind)
    {
        // Without a printer layer, the active printer starts empty.
        m_activePrinter = m_context->printers ? m_context->printers->defaultPrinter() : std::string();
        // The quit flag is a shared bool, so the closures made by quitFlag() can still read it
        // after the application itself is destroyed.
        m_self = std::make_shared<bool>(false);
    }
    ~ApplicationObject() override { closeAll(); }

    ApplicationKind kind() const { return m_kind; }
    const std::string& activePrinter() const { return m_activePrinter; }
    std::shared_ptr<ApplicationObject> self()
    {
        return std::static_pointer_cast<ApplicationObject>(shared_from_this());
    }
    // The quit flag shared with every object this application hands out.
    std::function<bool()> quitFlag() const
    {
        auto flag = m_self;
        return [flag] { return *flag; };
    }

    // Closes the documents and drops the references that point back at the application.
    void dispose()
    {
        // Resetting the collection breaks the reference cycle between the application and its
        // collection, which holds the application through m_app. Clearing the documents in
        // closeAll breaks the cycles through their m_app in the same way.
        closeAll();
        m_collection.reset();
    }
    void closeAll()
    {
        for (auto& document : m_documents)
            document->closeDocument();
        m_documents.clear();
    }
    // Removes the entry that points at this document; the other documents keep their order.
    void forget(DocumentObject* document)
    {
        std::erase_if(m_documents, [&](const auto& d) { return d.get() == document; });
    }
    std::vector<std::shared_ptr<DocumentObject>>& documents() { return m_documents; }

    Result<Variant> open(const Call& call);
    Result<Variant> print(DocumentObject& document, std::optional<long> sheet, const Variant& printer);
    std::shared_ptr<ModelObject> collection();
    // The active document is the last one opened that is still in the list.
    ObjectPtr activeDocument() { return m_documents.empty() ? ObjectPtr() : ObjectPtr(m_documents.back()); }
    // Every object an application hands out is built here. It therefore shares the engine context
    // and this application's quit flag, and answers ServerGone once Quit has run.
    template<class T, class... A> std::shared_ptr<T> make(A&&... args)
    {
        auto object = std::make_shared<T>(m_context, std::forward<A>(args)...);
        object->m_quit = quitFlag();
        return object;
    }

protected:
    Result<Variant> answer(const std::string& member, const Call& call) override;
    // Only Visible and the kind's document collection can be reached by identifier, and each
    // application kind has its own table.
    const std::map<automation::DispatchId, std::string>& ids() const override
    {
        static const std::map<automation::DispatchId, std::string> word = {{23, "Visible"}, {6, "Documents"}};
        static const std::map<automation::DispatchId, std::string> excel
            = {{558, "Visible"}, {572, "Workbooks"}};
        static const std::map<automation::DispatchId, std::string> powerpoint
            = {{2030, "Visible"}, {2001, "Presentations"}};
        return m_kind == ApplicationKind::Word ? word : m_kind == ApplicationKind::Excel ? excel : powerpoint;
    }

private:
    ApplicationKind m_kind;
    Variant m_visible = false;
    std::string m_activePrinter;
    std::vector<std::shared_ptr<DocumentObject>> m_documents;
    std::shared_ptr<ModelObject> m_collection;
    std::shared_ptr<bool> m_self; // the quit flag
};

// Documents, Workbooks or Presentations.
class CollectionObject : public ModelObject {
public:
    CollectionObject(
        std::shared_ptr<EngineContext> context, std::string type, std::shared_ptr<ApplicationObject> app)
        : ModelObject(std::move(context), std::move(type))
        , m_app(app)
    { }

protected:
    Result<Variant> answer(const std::string& member, const Call& call) override
    {
        // Open, Count and Item all work on the application's single document list, so every
        // collection object of an application sees the same documents.
        if (member == "open")
            return m_app->open(call);
        if (member == "count")
            return Variant::int32(long(m_app->documents().size()));
        if (member == "application" || member == "parent")
            return Variant(ObjectPtr(m_app->self()));
        // Item is 1-based: Item(1) is the first document opened. An index of 0, a negative one,
        // one past the count, or one that cannot be read as a number answers SubscriptOutOfRange.
        if (member == "item") {
            auto index = argument(call, 0, "Index").toLong();
            if (!index || *index < 1 || std::size_t(*index) > m_app->documents().size())
                return automation::automationError(
                    errors::SubscriptOutOfRange, "Subscript out of range", "Office");
            return Variant(ObjectPtr(m_app->documents()[std::size_t(*index - 1)]));
        }
        // Close closes every open document of the application and empties its list.
        if (member == "close") {
            m_app->closeAll();
            return Variant();
        }
        return noMember(call.member);
    }
    // Each kind's Open identifier maps to Open, so any collection answers all three.
    const std::map<automation::DispatchId, std::string>& ids() const override
    {
        static const std::map<automation::DispatchId, std::string> map
            = {{automation::dispid::kDocumentsOpen, "Open"}, {automation::dispid::kWorkbooksOpen, "Open"},
                {automation::dispid::kPresentationsOpen, "Open"}};
        return map;
    }

private:
    std::shared_ptr<ApplicationObject> m_app;
};

// A sheet's used range.
class RangeObject : public ModelObject {
public:
    RangeObject(std::shared_ptr<EngineContext> context, DocumentId document, long sheet, UsedArea area)
        : ModelObject(std::move(context), "Range")
        , m_document(document)
        , m_sheet(sheet)
        , m_area(area)
    { }

protected:
    Result<Variant> answer(const std::string& member, const Call& call) override
    {
        // Row and Column report the area's first cell 1-based. Count is the area's cell count.
        if (member == "count")
            return Variant::int32(m_area.cellCount());
        if (member == "row")
            return Variant::int32(m_area.firstRow + 1);
        if (member == "column")
            return Variant::int32(m_area.firstColumn + 1);
        // Cells(row, column) is relative to the area's first cell. E.g. an area whose first engine
        // column is 3 and first row is 2 turns Cells(1,1) into engine cell (3, 2), and Cells(2,3)
        // into (5, 3).
        if (member == "cells" || member == "item") {
            auto row = argument(call, 0, "RowIndex").toLong();
            auto column = argument(call, 1, "ColumnIndex").toLong();
            if (!row || !column || *row < 1 || *column < 1)
                return badArgument("Cells");
            return m_context->engine->cell(
                m_document, m_sheet, m_area.firstColumn + *column - 1, m_area.firstRow + *row - 1);
        }
        return noMember(call.member);
    }

private:
    DocumentId m_document;
    long m_sheet;
    UsedArea m_area;
};

class SheetObject : public ModelObject {
public:
    SheetObject(std::shared_ptr<EngineContext> context, DocumentObject* workbook,
        std::shared_ptr<ApplicationObject> app, long index)
        : ModelObject(std::move(context), "Worksheet")
        , m_workbook(workbook)
        , m_app(app)
        , m_index(index)
    { }

protected:
    Result<Variant> answer(const std::string& member, const Call& call) override
    {
        // A sheet answers ObjectNotSet once its workbook is closed, before the engine is touched.
        if (m_workbook->closed())
            return automation::automationError(errors::ObjectNotSet, "The workbook is closed.", "Office");
        Engine& engine = *m_context->engine;
        if (member == "name") {
            auto name = engine.sheetName(m_workbook->id(), m_index);
            if (!name)
                return name.error();
            return Variant(*name);
        }
        if (member == "index")
            return Variant::int32(m_index + 1);
        if (member == "usedrange") {
            auto area = engine.usedArea(m_workbook->id(), m_index);
            if (!area)
                return area.error();
            auto range = m_app->make<RangeObject>(m_workbook->id(), m_index, *area);
            return Variant(ObjectPtr(range));
        }
        // Unlike Range.Cells, these indexes count from the sheet's own first cell: Cells(1,1)
        // reads engine column 0, row 0.
        if (member == "cells") {
            auto row = argument(call, 0, "RowIndex").toLong();
            auto column = argument(call, 1, "ColumnIndex").toLong();
            if (!row || !column || *row < 1 || *column < 1)
                return badArgument("Cells");
            return engine.cell(m_workbook->id(), m_index, *column - 1, *row - 1);
        }
        // Each request builds a fresh read-only holder with only Count, read from the engine at
        // the time of the call.
        if (member == "chartobjects") {
            auto count = engine.chartCount(m_workbook->id(), m_index);
            if (!count)
                return count.error();
            auto charts = m_app->make<ValueObject>(
                "ChartObjects", std::map<std::string, Variant> {{"count", Variant::int32(*count)}}, false);
            return Variant(ObjectPtr(charts));
        }
        // PrintOut prints this sheet alone, to the ActivePrinter argument at position 4 when it is
        // given, else to the active printer.
        if (member == "printout")
            return m_app->print(*m_workbook, m_index, argument(call, 4, "ActivePrinter"));
        return noMember(call.member);
    }

private:
    DocumentObject* m_workbook; // kept alive by m_keep
    std::shared_ptr<ApplicationObject> m_app;
    std::shared_ptr<DocumentObject> m_keep;
    long m_index;

    friend class SheetsObject;
};

class SheetsObject : public ModelObject {
public:
    SheetsObject(std::shared_ptr<EngineContext> context, std::shared_ptr<DocumentObject> workbook,
        std::shared_ptr<ApplicationObject> app)
        : ModelObject(std::move(context), "Sheets")
        , m_workbook(std::move(workbook))
        , m_app(app)
    { }

protected:
    Result<Variant> answer(const std::string& member, const Call& call) override
    {
        if (m_workbook->closed())
            return automation::automationError(errors::ObjectNotSet, "The workbook is closed.", "Office");
        // The sheet count is read before the member is matched, so every call, an unknown member
        // included, costs an engine call and returns the engine's error first.
        auto count = m_context->engine->sheetCount(m_workbook->id());
        if (!count)
            return count.error();
        if (member == "count")
            return Variant::int32(*count);
        if (member == "item") {
            Variant index = argument(call, 0, "Index");
            long position = -1;
            // A string index names a sheet without regard to ASCII case, and the last sheet with
            // that name wins; a sheet whose name cannot be read is skipped. Any other index is
            // read as a 1-based number.
            if (auto name = index.get<std::string>()) {
                for (long i = 0; i < *count; ++i)
                    if (auto n = m_context->engine->sheetName(m_workbook->id(), i);
                        n && text::lowerAscii(*n) == text::lowerAscii(*name))
                        position = i;
            } else if (auto number = index.toLong()) {
                position = *number - 1;
            }
            if (position < 0 || position >= *count)
                return automation::automationError(
                    errors::SubscriptOutOfRange, "Subscript out of range", "Office");
            auto sheet = m_app->make<SheetObject>(m_workbook.get(), m_app, position);
            // m_keep holds the workbook for as long as the sheet lives, which keeps the sheet's
            // workbook pointer valid.
            sheet->m_keep = m_workbook;
            return Variant(ObjectPtr(sheet));
        }
        return noMember(call.member);
    }

private:
    std::shared_ptr<DocumentObject> m_workbook;
    std::shared_ptr<ApplicationObject> m_app;
};

const std::map<automation::DispatchId, std::string>& DocumentObject::ids() const
{
    static const std::map<automation::DispatchId, std::string> map
        = {{automation::dispid::kDocumentPrintOut, "PrintOut"}, {automation::dispid::kDocumentClose, "Close"},
            {automation::dispid::kWorkbookPrintOut, "PrintOut"},
            {automation::dispid::kPresentationPrintOut, "PrintOut"},
            {automation::dispid::kPresentationClose, "Close"}};
    return map;
}

Result<Variant> DocumentObject::answer(const std::string& member, const Call& call)
{
    // A closed document answers ObjectNotSet for every member, Name included.
    if (m_closed)
        return automation::automationError(errors::ObjectNotSet, "The document is closed.", "Office");
    if (member == "name")
        return Variant(fileName(m_path));
    if (member == "fullname")
        return Variant(m_path);
    if (member == "application" || member == "parent")
        return Variant(ObjectPtr(m_app->self()));
    // Close closes the engine document and removes this object from the application's list, so
    // Count, Item and the active document no longer include it. keep holds the application while
    // forget runs.
    if (member == "close") {
        closeDocument();
        auto keep = m_app;
        keep->forget(this);
        return Variant();
    }
    if (member == "printout") {
        // Excel takes the printer as an argument; PowerPoint prints to its print options' printer.
        Variant printer = m_app->kind() == ApplicationKind::Excel ? argument(call, 4, "ActivePrinter")
            : m_printOptions                                      ? m_printOptions->value("ActivePrinter")
                                                                  : Variant::missing();
        // A Word document has no print options, so its PrintOut passes Missing and goes to the
        // application's active printer.
        return m_app->print(*this, std::nullopt, printer);
    }
    // Sheets and Worksheets give a new collection object on each call, over the same workbook.
    if (m_app->kind() == ApplicationKind::Excel && (member == "sheets" || member == "worksheets")) {
        auto self = std::static_pointer_cast<DocumentObject>(shared_from_this());
        return Variant(ObjectPtr(m_app->make<SheetsObject>(self, m_app)));
    }
    if (m_app->kind() == ApplicationKind::PowerPoint && member == "printoptions") {
        // PrintOptions copies the application's active printer when it is made. Later changes to
        // the application's printer do not reach it.
        if (!m_printOptions)
            m_printOptions = m_app->make<ValueObject>("PrintOptions",
                std::map<std::string, Variant> {
                    {"activeprinter", Variant(m_app->activePrinter())}, {"printinbackground", Variant(true)}},
                true);
        return Variant(ObjectPtr(m_printOptions));
    }
    return noMember(call.member);
}

std::shared_ptr<ModelObject> ApplicationObject::collection()
{
    // The collection is made once and cached here; dispose drops it.
    if (!m_collection) {
        const char* type = m_kind == ApplicationKind::Word ? "Documents"
            : m_kind == ApplicationKind::Excel             ? "Workbooks"
                                                           : "Presentations";
        m_collection = make<CollectionObject>(type, self());
    }
    return m_collection;
}

Result<Variant> ApplicationObject::open(const Call& call)
{
    // A missing or empty FileName answers FileNotFound without touching the engine.
    auto path = argument(call, 0, "FileName").toString();
    if (!path || path->empty())
        return automation::automationError(
            errors::FileNotFound, "The file could not be found: no file name was given.", "Office");
    DocumentKind kind = documentKindOf(m_kind);
    // Between documents, never during one, the service may replace an engine that has grown.
    if (m_context->openDocuments == 0 && m_context->renewEngine)
        if (auto renewed = m_context->renewEngine(); !renewed)
            return renewed.error();
    // The engine is checked only after the renewal, which may leave none; the document is then
    // refused with ServerGone.
    if (!m_context->engine)
        return gone();
    // The stamp is taken at open and kept with the document. A later print matches a rendering
    // made ahead only against the file as it was at this moment.
    FileStamp stamp = FileStamp::of(*path);
    // A document whose rendering was made ahead on the other engine is not loaded again: its print
    // hands over that rendering, and nothing else asks the engine about it (a workbook's sheets
    // are read, so a workbook is always loaded). Having been rendered, it would load.
    std::optional<DocumentId> id;
    if (kind == DocumentKind::Spreadsheet || !m_context->prepared
        || !m_context->prepared->has(kind, *path, stamp, std::nullopt, m_context->preparedWait)) {
        auto opened = m_context->engine->open(*path, kind);
        if (!opened)
            return opened.error();
        id = *opened;
    }
    // The count rises for loaded and unloaded documents alike, so no renewal happens while either
    // kind is open; closeDocument lowers it again.
    ++m_context->openDocuments;
    const char* type = m_kind == ApplicationKind::Word ? "Document"
        : m_kind == ApplicationKind::Excel             ? "Workbook"
                                                       : "Presentation";
    auto document = make<DocumentObject>(type, self(), id, *path, stamp, kind);
    m_documents.push_back(document);
    return Variant(ObjectPtr(document));
}

Result<Variant> ApplicationObject::print(
    DocumentObject& document, std::optional<long> sheet, const Variant& printer)
{
    // A printer argument overrides the active printer for this print only. One that cannot be read
    // as text returns the conversion error.
    std::string target = m_activePrinter;
    if (given(printer)) {
        auto name = printer.toString();
        if (!name)
            return name.error();
        target = *name;
    }
    std::optional<std::string> madeAhead;
    // A rendering made ahead is taken first, by kind, path, stamp and sheet, with preparedWait.
    // Only when none is handed over is the document loaded and exported here.
    if (m_context->prepared)
        madeAhead = m_context->prepared->take(
            documentKindOf(m_kind), document.path(), document.stamp(), sheet, m_context->preparedWait);
    if (!madeAhead)
        if (auto loaded = document.load(); !loaded)
            return loaded.error();
    const std::string title = fileName(document.path());
    // Both branches end in submitPrint, which removes the print file in every outcome.
    auto printed = madeAhead ? submitPrint(*m_context, *madeAhead, target, title)
                             : printDocument(*m_context, document.id(), sheet, target, title);
    if (!printed)
        return printed.error();
    return Variant();
}

Result<Variant> ApplicationObject::answer(const std::string& member, const Call& call)
{
    // Visible is only stored and read back; the engine never sees it.
    if (member == "visible") {
        if (call.kind == CallKind::PropertyPut) {
            if (call.arguments.empty())
                return badArgument("Visible");
            m_visible = call.arguments.back();
            return Variant();
        }
        return m_visible;
    }
    if (member == "activeprinter") {
        if (call.kind == CallKind::PropertyPut) {
            // A put without arguments answers BadArgument. The name is not checked against the
            // printer layer.
            auto name = call.arguments.empty() ? Result<std::string>(badArgument("ActivePrinter"))
                                               : call.arguments.back().toString();
            if (!name)
                return name.error();
            m_activePrinter = *name;
            return Variant();
        }
        return Variant(m_activePrinter);
    }
    if (member == "name")
        return Variant(m_kind == ApplicationKind::Word ? "Word"
                : m_kind == ApplicationKind::Excel     ? "Excel"
                                                       : "PowerPoint");
    if ((m_kind == ApplicationKind::Word && member == "documents")
        || (m_kind == ApplicationKind::Excel && member == "workbooks")
        || (m_kind == ApplicationKind::PowerPoint && member == "presentations"))
        return Variant(ObjectPtr(collection()));
    // All three names are answered for every kind. With nothing open, Excel answers Nothing, while
    // Word and PowerPoint answer NoDocumentOpen.
    if (member == "activedocument" || member == "activeworkbook" || member == "activepresentation") {
        auto active = activeDocument();
        if (!active)
            return m_kind == ApplicationKind::Excel
                ? Variant() // Nothing, as a late-bound caller sees it
                : Result<Variant>(automation::automationError(errors::NoDocumentOpen,
                    "This command is not available because no document is open.", "Office"));
        return Variant(active);
    }
    if (member == "quit") {
        // Quit closes every document and then sets the shared flag. After that, this object and
        // every object made through make answer ServerGone.
        closeAll();
        *m_self = true;
        return Variant();
    }
    if (m_kind == ApplicationKind::Word && member == "printout") {
        // Word prints the document named by FileName (the 13th argument, after Background, Append,
        // Range, ...), or the active one.
        auto wanted = argument(call, 12, "FileName").toString();
        std::shared_ptr<DocumentObject> target;
        for (auto& document : m_documents)
            if (!wanted || wanted->empty() || document->path() == *wanted)
                target = document;
        if (!target)
            return automation::automationError(errors::NoDocumentOpen,
                "This command is not available because no document is open.", "Office");
        return print(*target, std::nullopt, Variant::missing());
    }
    return noMember(call.member);
}

} // namespace

void disposeModels(EngineContext& context)
{
    // The list is moved out before any disposer runs, so a disposer that adds a new one does not
    // change this loop. The clear leaves the context's list empty for certain.
    auto disposers = std::move(context.disposers);
    context.disposers.clear();
    for (auto& dispose : disposers)
        dispose();
}

automation::ObjectPtr makeApplication(ApplicationKind kind, std::shared_ptr<EngineContext> context)
{
    auto app = std::make_shared<ApplicationObject>(kind, context);
    // The application's own flag also serves as its m_quit, so after Quit the application itself
    // answers ServerGone.
    app->m_quit = app->quitFlag();
    std::weak_ptr<ApplicationObject> weak = app;
    // The disposer holds the application weakly, so the context does not keep it alive, and an
    // application already destroyed is skipped. Disposing closes its documents and breaks its
    // reference cycles.
    context->disposers.push_back([weak] {
        if (auto application = weak.lock())
            application->dispose();
    });
    return app;
}

} // namespace vh::office
