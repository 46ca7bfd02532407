// The scripted twin of the automation layer for unit tests: objects whose members answer from a
// script, a record of every call in order with its arguments, and failure injection (a chosen
// call fails with a chosen number and description). Ready-made object models of the three
// Office applications answer the members the Office drivers and the batch printer call, by name
// and by dispatch identifier, so callers are tested without an office engine.
#pragma once

#include "platform/automation/automation.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vh::automation::fake {

class FakeAutomation;

struct RecordedCall {
    std::string object; // the fake object's name: "Word.Application", "Documents", "Sheet2", ...
    Call call; // as the caller made it (member filled in for calls by identifier)
    bool failed = false; // answered with an error (injected or scripted)

    // `Documents.Open(fileName:="/a.doc", ReadOnly:=True, Format:=0s)`, `Word.Application.Visible
    // = False`, `Workbooks.Count`, `Document.#444(0, ...)` for an unknown identifier.
    std::string text() const;
};

// A scripted object. Unknown members answer MemberNotFound (438); every call is recorded.
class FakeObject : public Object, public std::enable_shared_from_this<FakeObject> {
public:
    using Handler = std::function<Result<Variant>(const Call&)>;

    FakeObject(FakeAutomation& owner, std::string name, std::string typeName);

    // A property: a get returns the value, a put replaces it.
    FakeObject& property(const std::string& member, Variant value);
    // A method or indexed property answered by a handler (after the call has been recorded).
    FakeObject& on(const std::string& member, Handler handler);
    // Calls by this identifier are answered as calls of `member`.
    FakeObject& dispatchId(DispatchId id, const std::string& member);

    // The current value of a property ("" member names compare without regard to case).
    Variant value(const std::string& member) const;
    const std::string& name() const { return m_name; }

    Result<Variant> invoke(const Call& call) override;
    std::string typeName() const override { return m_typeName; }

private:
    friend class FakeAutomation;
    FakeAutomation& m_owner;
    std::string m_name;
    std::string m_typeName;
    std::map<std::string, Variant> m_properties; // keys lower-cased
    std::map<std::string, Handler> m_handlers; // keys lower-cased
    std::map<DispatchId, std::string> m_ids;
};

// One worksheet of the fake Excel. `usedCount` and `firstCell` are what `UsedRange.Count` and
// `UsedRange.cells(1, 1)` answer; `charts` is the `Count` of `chartobjects`, or no value when the
// sheet has no `chartobjects` member at all (calls on it then fail with 438).
struct FakeSheet {
    long usedCount = 1;
    Variant firstCell;
    std::optional<long> charts = 0;
};

class FakeAutomation : public ObjectFactory {
public:
    FakeAutomation();
    ~FakeAutomation() override;

    // createObject(progId) answers this object (the same one every time) and is recorded as a
    // call of "CreateObject" on the object "" with the identifier as argument.
    void setApplication(const std::string& progId, std::shared_ptr<FakeObject> application);
    Result<ObjectPtr> createObject(const std::string& progId) override;

    std::shared_ptr<FakeObject> makeObject(std::string name, std::string typeName);

    // The Office object models. Word: Visible, ActivePrinter, Documents (Open, Close, Count,
    // Application), PrintOut, Quit, and the batch printer's identifiers. Excel: Visible,
    // Workbooks.Open, ActiveWorkbook (Sheets.Count, Sheets.Item(i), Close, PrintOut), each sheet
    // with UsedRange (Count, cells), chartobjects (Count) and PrintOut, Quit. PowerPoint: Visible,
    // Presentations.Open giving a presentation with PrintOptions (ActivePrinter,
    // PrintInBackground), PrintOut and Close, Quit. Opening does not look at the file.
    std::shared_ptr<FakeObject> addWord();
    std::shared_ptr<FakeObject> addExcel(std::vector<FakeSheet> sheets);
    std::shared_ptr<FakeObject> addPowerPoint();

    // The `occurrence`-th call (1-based) of `member` on the object named `object` fails with this
    // number and description; "" for `object` matches any object. "CreateObject" on "" makes
    // createObject fail.
    void failCall(
        std::string object, std::string member, long number, std::string description, int occurrence = 1);
    // Called after every recorded PrintOut that did not fail (e.g. to raise a completion flag).
    void onPrint(std::function<void(const RecordedCall&)> hook);

    const std::vector<RecordedCall>& calls() const { return m_calls; }
    std::vector<std::string> callTexts() const;
    void clearCalls() { m_calls.clear(); }

    // Used by FakeObject: records the call; gives the injected error if one matches.
    std::optional<Error> record(const std::string& object, const Call& call);
    void markFailed()
    {
        if (!m_calls.empty())
            m_calls.back().failed = true;
    }
    void printed();

private:
    struct Failure {
        std::string object;
        std::string member;
        long number;
        std::string description;
        int remaining;
    };
    std::map<std::string, std::shared_ptr<FakeObject>> m_applications; // keys lower-cased
    std::vector<std::shared_ptr<FakeObject>> m_objects; // keeps the models alive
    std::vector<Failure> m_failures;
    std::vector<RecordedCall> m_calls;
    std::function<void(const RecordedCall&)> m_printHook;
};

} // namespace vh::automation::fake
