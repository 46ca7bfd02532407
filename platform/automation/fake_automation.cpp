// The scripted automation twin and its Office object models.
#include "platform/automation/fake_automation.h"

#include "platform/automation/dispatch_ids.h"
#include "platform/core/text.h"

#include <algorithm>

namespace vh::automation::fake {

namespace dispid = automation::dispid;

namespace {

using text::lowerAscii;

// Answers scripted calls on fake objects, and logs each call on the shared FakeAutomation before
// answering it. FakeObject::invoke first maps a dispatch identifier to its member name. It then
// lets record append the call and check injected failures, and only after that tries a handler,
// then a stored property, and otherwise answers MemberNotFound (438). Afterwards, a failed result
// marks the last record failed and a successful PrintOut fires the print hook. The add functions
// build the Word, Excel and PowerPoint models from linked objects, each registered through
// makeObject so the automation holds it.
Error memberNotFound(const std::string& member)
{
    return automationError(
        errors::MemberNotFound, "Object doesn't support this property or method: " + member);
}

} // namespace

// A call by identifier with no mapped name shows as "#444". A put shows its last argument after "
// = ", or "?" when there is none. A get without arguments has no parentheses ("Workbooks.Count"),
// but "Sheets.Item(2)" has them. Positional and then named arguments share one list, e.g.
// Open("/a.doc", ReadOnly:=True).
std::string RecordedCall::text() const
{
    std::string member = call.member.empty() ? "#" + std::to_string(call.dispatchId) : call.member;
    // Calls recorded on the object "" (createObject) print without a prefix, e.g.
    // CreateObject("Word.Application").
    std::string out = object.empty() ? member : object + "." + member;
    if (call.kind == CallKind::PropertyPut) {
        out += " = ";
        out += call.arguments.empty() ? std::string("?") : describe(call.arguments.back());
        return out;
    }
    if (call.kind == CallKind::PropertyGet && call.arguments.empty())
        return out;
    out += "(";
    bool first = true;
    for (const Variant& argument : call.arguments) {
        out += first ? "" : ", ";
        out += describe(argument);
        first = false;
    }
    for (const NamedArgument& argument : call.named) {
        out += first ? "" : ", ";
        out += argument.name + ":=" + describe(argument.value);
        first = false;
    }
    return out + ")";
}

FakeObject::FakeObject(FakeAutomation& owner, std::string name, std::string typeName)
    : m_owner(owner)
    , m_name(std::move(name))
    , m_typeName(std::move(typeName))
{ }

FakeObject& FakeObject::property(const std::string& member, Variant value)
{
    // A later call with the same name in any case replaces the value. A handler of the same name
    // wins, since invoke checks handlers first.
    m_properties[lowerAscii(member)] = std::move(value);
    return *this;
}

FakeObject& FakeObject::on(const std::string& member, Handler handler)
{
    // Registering the same name again replaces the handler.
    m_handlers[lowerAscii(member)] = std::move(handler);
    return *this;
}

FakeObject& FakeObject::dispatchId(DispatchId id, const std::string& member)
{
    // The member is stored as given and lower-cased later in invoke. An identifier mapped twice
    // keeps the last name.
    m_ids[id] = member;
    return *this;
}

Variant FakeObject::value(const std::string& member) const
{
    // An unknown property reads as Empty, the same as a property set to Empty.
    auto it = m_properties.find(lowerAscii(member));
    return it == m_properties.end() ? Variant() : it->second;
}

Result<Variant> FakeObject::invoke(const Call& original)
{
    // A copy, so the name filled in from the identifier reaches the record and the handler without
    // changing the caller's call.
    Call call = original;
    // Only a nameless call is mapped. An unmapped identifier keeps its empty member and ends in
    // MemberNotFound for "#<id>".
    if (call.member.empty() && call.dispatchId != NoDispatchId) {
        if (auto it = m_ids.find(call.dispatchId); it != m_ids.end())
            call.member = it->second;
    }
    // The call is recorded before it is answered. An injected failure skips handler and property,
    // and record has already marked it failed.
    if (auto injected = m_owner.record(m_name, call))
        return *injected;
    // The recorded call keeps the name when it was made by identifier, so tests can read both.
    std::string key = lowerAscii(call.member);
    // This is the default answer, replaced below when a handler or property matches.
    Result<Variant> result
        = memberNotFound(call.member.empty() ? "#" + std::to_string(call.dispatchId) : call.member);
    if (auto handler = m_handlers.find(key); handler != m_handlers.end()) {
        result = handler->second(call);
    } else if (auto property = m_properties.find(key); property != m_properties.end()) {
        // A put onto a known property stores the last argument, and a put with no arguments fails
        // with 5. A put onto an unknown name falls through to MemberNotFound rather than creating
        // the property.
        if (call.kind == CallKind::PropertyPut) {
            if (call.arguments.empty())
                result = automationError(errors::BadArgument, "Invalid procedure call or argument");
            else {
                property->second = call.arguments.back();
                result = Variant();
            }
        } else {
            result = property->second;
        }
    }
    // Errors from a handler or the default are marked here. The check on "printout" uses the
    // resolved lower-cased name, so a PrintOut made by identifier 444 also fires the hook.
    if (!result)
        m_owner.markFailed();
    else if (key == "printout")
        m_owner.printed();
    return result;
}

FakeAutomation::FakeAutomation() = default;

FakeAutomation::~FakeAutomation()
{
    // The models point at each other (a collection's Application is the application); clearing
    // the scripts breaks those cycles.
    for (auto& object : m_objects) {
        // Only scripts are cleared. After the body, m_objects releases the automation's own
        // references.
        object->m_properties.clear();
        object->m_handlers.clear();
    }
}

void FakeAutomation::setApplication(const std::string& progId, std::shared_ptr<FakeObject> application)
{
    // Keys are lower-cased, so "word.application" finds the same application. A second call for
    // the same identifier replaces the first.
    m_applications[lowerAscii(progId)] = std::move(application);
}

Result<ObjectPtr> FakeAutomation::createObject(const std::string& progId)
{
    // Every attempt is recorded, including one for an unknown identifier, so a test sees it.
    if (auto injected = record("", Call {CallKind::Method, "CreateObject", NoDispatchId, {progId}, {}})) {
        markFailed();
        return *injected;
    }
    auto it = m_applications.find(lowerAscii(progId));
    if (it == m_applications.end()) {
        markFailed();
        return automationError(errors::CantCreateObject, "ActiveX component can't create object");
    }
    // The same shared object comes back each time, so state one caller sets (Visible, Count) is
    // seen by the next.
    return ObjectPtr(it->second);
}

std::shared_ptr<FakeObject> FakeAutomation::makeObject(std::string name, std::string typeName)
{
    // Kept in m_objects so the model outlives the local pointers in the add functions. The
    // object's invoke uses the reference to this automation.
    auto object = std::make_shared<FakeObject>(*this, std::move(name), std::move(typeName));
    m_objects.push_back(object);
    return object;
}

void FakeAutomation::failCall(
    std::string object, std::string member, long number, std::string description, int occurrence)
{
    // The member is lower-cased here and in record, so failures match it without regard to case.
    // The object name is compared exactly.
    m_failures.push_back(
        Failure {std::move(object), lowerAscii(member), number, std::move(description), occurrence});
}

void FakeAutomation::onPrint(std::function<void(const RecordedCall&)> hook)
{
    m_printHook = std::move(hook);
}

std::vector<std::string> FakeAutomation::callTexts() const
{
    std::vector<std::string> texts;
    for (const RecordedCall& call : m_calls)
        texts.push_back(call.text());
    return texts;
}

std::optional<Error> FakeAutomation::record(const std::string& object, const Call& call)
{
    m_calls.push_back(RecordedCall {object, call, false});
    std::string member = lowerAscii(call.member);
    for (auto it = m_failures.begin(); it != m_failures.end(); ++it) {
        if ((!it->object.empty() && it->object != object) || it->member != member)
            continue;
        // Matching failures are counted down in order until one reaches zero. That one is returned
        // and removed, and later entries are not counted for this call. With occurrence 2 on
        // PrintOut, the first PrintOut counts 2 to 1 and succeeds, and the second counts 1 to 0
        // and fails.
        if (--it->remaining > 0)
            continue;
        Error error = automationError(it->number, it->description);
        // Erasing invalidates the iterator, so the loop returns at once.
        m_failures.erase(it);
        m_calls.back().failed = true;
        return error;
    }
    return std::nullopt;
}

void FakeAutomation::printed()
{
    // The hook gets the most recent record, which is the PrintOut unless its handler made further
    // calls.
    if (m_printHook && !m_calls.empty())
        m_printHook(m_calls.back());
}

namespace {

Variant ok()
{
    return Variant();
}

} // namespace

std::shared_ptr<FakeObject> FakeAutomation::addWord()
{
    auto app = makeObject("Word.Application", "Application");
    auto documents = makeObject("Documents", "Documents");
    auto document = makeObject("Document", "Document");
    app->property("Visible", true)
        .property("ActivePrinter", "Default Printer")
        .property("Documents", ObjectPtr(documents));
    app->on("PrintOut", [](const Call&) { return Result<Variant>(ok()); });
    app->on("Quit", [](const Call&) { return Result<Variant>(ok()); });
    app->dispatchId(dispid::kWordVisible, "Visible").dispatchId(dispid::kWordDocuments, "Documents");
    // The collection is captured weakly, because a strong capture in its own handler map would
    // keep it alive. The document holds no reference back, so it is captured strongly.
    std::weak_ptr<FakeObject> weakDocuments = documents;
    documents->property("Application", ObjectPtr(app)).property("Count", 0);
    // Every Open answers the same document and sets Count to 1, even when opened twice. Only
    // Documents.Close resets Count to 0; Document.Close leaves it.
    documents->on("Open", [weakDocuments, document](const Call&) -> Result<Variant> {
        if (auto docs = weakDocuments.lock())
            docs->property("Count", 1);
        return Variant(ObjectPtr(document));
    });
    documents->on("Close", [weakDocuments](const Call&) -> Result<Variant> {
        if (auto docs = weakDocuments.lock())
            docs->property("Count", 0);
        return ok();
    });
    documents->dispatchId(dispid::kDocumentsOpen, "Open");
    document->on("PrintOut", [](const Call&) { return Result<Variant>(ok()); });
    document->on("Close", [](const Call&) { return Result<Variant>(ok()); });
    document->dispatchId(dispid::kDocumentPrintOut, "PrintOut").dispatchId(dispid::kDocumentClose, "Close");
    setApplication("Word.Application", app);
    return app;
}

std::shared_ptr<FakeObject> FakeAutomation::addExcel(std::vector<FakeSheet> sheets)
{
    auto app = makeObject("Excel.Application", "Application");
    auto workbooks = makeObject("Workbooks", "Workbooks");
    auto workbook = makeObject("Workbook", "Workbook");
    auto sheetCollection = makeObject("Sheets", "Sheets");
    std::vector<ObjectPtr> sheetObjects;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        std::string name = "Sheet" + std::to_string(i + 1);
        auto sheet = makeObject(name, "Worksheet");
        auto used = makeObject(name + ".UsedRange", "Range");
        used->property("Count", Variant::int32(sheets[i].usedCount));
        Variant first = sheets[i].firstCell;
        // cells answers firstCell only for (1, 1) and Empty for any other pair. Both arguments
        // must convert to numbers, since their toLong results are dereferenced.
        used->on("cells", [first](const Call& call) -> Result<Variant> {
            if (call.arguments.size() == 2 && *call.arguments[0].toLong() == 1
                && *call.arguments[1].toLong() == 1)
                return first;
            return Variant();
        });
        sheet->property("UsedRange", ObjectPtr(used));
        if (sheets[i].charts) {
            auto charts = makeObject(name + ".ChartObjects", "ChartObjects");
            charts->property("Count", Variant::int32(*sheets[i].charts));
            sheet->property("chartobjects", ObjectPtr(charts));
        }
        sheet->on("PrintOut", [](const Call&) { return Result<Variant>(ok()); });
        sheetObjects.push_back(sheet);
    }
    sheetCollection->property("Count", Variant::int32(long(sheets.size())));
    // Item is 1-based: Item(1) is Sheet1. Item(0), no argument, a non-numeric index or one past
    // the count give 9.
    sheetCollection->on("Item", [sheetObjects](const Call& call) -> Result<Variant> {
        auto index = call.arguments.empty() ? Result<long>(0L) : call.arguments[0].toLong();
        if (!index || *index < 1 || std::size_t(*index) > sheetObjects.size())
            return automationError(errors::SubscriptOutOfRange, "Subscript out of range");
        return Variant(sheetObjects[std::size_t(*index - 1)]);
    });
    workbook->property("Sheets", ObjectPtr(sheetCollection));
    workbook->on("Close", [](const Call&) { return Result<Variant>(ok()); });
    workbook->on("PrintOut", [](const Call&) { return Result<Variant>(ok()); });
    workbook->dispatchId(dispid::kWorkbookPrintOut, "PrintOut");
    std::weak_ptr<FakeObject> weakApp = app;
    // ActiveWorkbook reads as Empty until Open sets it. The application is captured weakly because
    // it holds Workbooks through its properties.
    workbooks->on("Open", [weakApp, workbook](const Call&) -> Result<Variant> {
        if (auto application = weakApp.lock())
            application->property("ActiveWorkbook", ObjectPtr(workbook));
        return Variant(ObjectPtr(workbook));
    });
    workbooks->dispatchId(dispid::kWorkbooksOpen, "Open");
    app->property("Visible", false)
        .property("Workbooks", ObjectPtr(workbooks))
        .property("ActiveWorkbook", Variant());
    app->on("Quit", [](const Call&) { return Result<Variant>(ok()); });
    app->dispatchId(dispid::kExcelVisible, "Visible").dispatchId(dispid::kExcelWorkbooks, "Workbooks");
    setApplication("Excel.Application", app);
    return app;
}

std::shared_ptr<FakeObject> FakeAutomation::addPowerPoint()
{
    auto app = makeObject("Powerpoint.Application", "Application");
    auto presentations = makeObject("Presentations", "Presentations");
    auto presentation = makeObject("Presentation", "Presentation");
    auto options = makeObject("PrintOptions", "PrintOptions");
    options->property("ActivePrinter", "Default Printer").property("PrintInBackground", true);
    presentation->property("PrintOptions", ObjectPtr(options));
    presentation->on("PrintOut", [](const Call&) { return Result<Variant>(ok()); });
    presentation->on("Close", [](const Call&) { return Result<Variant>(ok()); });
    presentation->dispatchId(dispid::kPresentationPrintOut, "PrintOut")
        .dispatchId(dispid::kPresentationClose, "Close");
    // Every Open answers the one presentation. Unlike Word, Presentations keeps no Count.
    presentations->on(
        "Open", [presentation](const Call&) -> Result<Variant> { return Variant(ObjectPtr(presentation)); });
    presentations->dispatchId(dispid::kPresentationsOpen, "Open");
    app->property("Visible", false).property("Presentations", ObjectPtr(presentations));
    app->on("Quit", [](const Call&) { return Result<Variant>(ok()); });
    app->dispatchId(dispid::kPowerPointVisible, "Visible")
        .dispatchId(dispid::kPowerPointPresentations, "Presentations");
    setApplication("Powerpoint.Application", app);
    return app;
}

} // namespace vh::automation::fake
