// Late-bound automation: objects that answer calls by member name (with positional and named
// arguments) or by a fixed dispatch identifier, property reads and writes, and variants as
// arguments and results. A failed call carries an error number and a description, the way an
// automation error does; nothing here throws.
//
// Threading: an object is used from one thread at a time. A call on a remote object blocks until
// the remote side answers or the call fails.
#pragma once

#include "platform/core/result.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vh::automation {

class Object;
using ObjectPtr = std::shared_ptr<Object>;

// Error numbers that callers dispatch on. HRESULT-style numbers are held as their unsigned
// 32-bit value (0x800706BE compares equal to the literal 0x800706BE).
namespace errors {
constexpr long ObjectNotSet = 91; // a call on an object that does not exist
constexpr long CantCreateObject = 429; // the application cannot be created or started
constexpr long MemberNotFound = 438; // the object has no such property or method
constexpr long TypeMismatch = 13;
constexpr long BadArgument = 5; // invalid procedure call or argument
constexpr long SubscriptOutOfRange = 9;
constexpr long DocumentUnusable = 4605; // corrupt, password-protected or wrong format
constexpr long FileNotFound = 5174;
constexpr long PasswordProtected = 5408; // the document asks for a password to open
constexpr long ServerGone = 0x800706BE; // the application or its engine has gone away
constexpr long ApplicationError = 1004; // an application's run-time error (it could not print)
constexpr long NoDocumentOpen = 4248; // the word processor has no document open
} // namespace errors

enum class VariantType { Empty, Missing, Bool, Int16, Int32, Double, String, Object };

// A value crossing an automation call. Empty is an unset value; Missing marks an omitted
// optional argument (the callee uses its default). Strings are UTF-8.
class Variant {
public:
    Variant() = default;
    Variant(bool value)
        : m_value(value)
    { }
    Variant(std::int16_t value)
        : m_value(value)
    { }
    Variant(std::int32_t value)
        : m_value(value)
    { }
    Variant(double value)
        : m_value(value)
    { }
    Variant(std::string value)
        : m_value(std::move(value))
    { }
    Variant(const char* value)
        : m_value(std::string(value))
    { }
    Variant(std::string_view value)
        : m_value(std::string(value))
    { }
    Variant(ObjectPtr value)
        : m_value(std::move(value))
    { }

    static Variant missing() { return Variant(MissingTag {}); }
    static Variant int16(int value) { return Variant(static_cast<std::int16_t>(value)); }
    static Variant int32(long value) { return Variant(static_cast<std::int32_t>(value)); }

    VariantType type() const { return static_cast<VariantType>(m_value.index()); }
    bool isEmpty() const { return type() == VariantType::Empty; }
    bool isMissing() const { return type() == VariantType::Missing; }
    bool isObject() const { return type() == VariantType::Object; }

    // Conversions as a late-bound caller expects them: numbers and booleans convert to each
    // other (True is -1), Empty is 0, False or "", numeric strings convert to numbers. A value
    // that does not convert gives TypeMismatch (13).
    Result<bool> toBool() const;
    Result<long> toLong() const;
    Result<double> toDouble() const;
    // Numbers in the classic locale ("12", "1.5"); booleans "True"/"False"; Empty "".
    Result<std::string> toString() const;
    // The object, or TypeMismatch for any other type (an Empty object slot gives ObjectNotSet).
    Result<ObjectPtr> toObject() const;

    // Raw access when the type is known.
    template<class T> const T* get() const { return std::get_if<T>(&m_value); }

    // Same type and value; objects compare by identity.
    bool operator==(const Variant& other) const { return m_value == other.m_value; }

private:
    struct MissingTag {
        bool operator==(const MissingTag&) const { return true; }
    };
    explicit Variant(MissingTag tag)
        : m_value(tag)
    { }

    std::variant<std::monostate, MissingTag, bool, std::int16_t, std::int32_t, double, std::string, ObjectPtr>
        m_value;
};

// For logs and test failure messages: `"text"`, `12s` (16-bit), `12`, `True`, `<Missing>`,
// `<Empty>`, `<Document>`.
std::string describe(const Variant& value);

enum class CallKind { Method, PropertyGet, PropertyPut };

using DispatchId = std::int32_t;
constexpr DispatchId NoDispatchId = -1;

struct NamedArgument {
    std::string name; // compared without regard to case ("fileName" matches "FileName")
    Variant value;
};

// One call. By name: `member` is set and `dispatchId` is NoDispatchId. By identifier: the
// identifier is set and `member` may be empty. For PropertyPut the new value is the last
// positional argument; indexed properties (`Item(2)`, `Cells(1, 1)`) take their indices first.
struct Call {
    CallKind kind = CallKind::Method;
    std::string member;
    DispatchId dispatchId = NoDispatchId;
    std::vector<Variant> arguments;
    std::vector<NamedArgument> named;
};

// An automation object. The callee checks member names without regard to case.
class Object {
public:
    virtual ~Object() = default;
    // The result of a method or property get; Empty for a put or a method without result.
    virtual Result<Variant> invoke(const Call& call) = 0;
    // "Application", "Documents", "Document", "Worksheet", ... (for logs and describe()).
    virtual std::string typeName() const = 0;
};

// Creates application objects from programmatic identifiers ("Word.Application",
// "Excel.Application", "Powerpoint.Application"; compared without regard to case). Fails with
// CantCreateObject (429) when the application cannot be created.
class ObjectFactory {
public:
    virtual ~ObjectFactory() = default;
    virtual Result<ObjectPtr> createObject(const std::string& progId) = 0;
    // Names the document that an application of `progId` will open next, so that a factory that
    // can render documents ahead starts on it. A hint: nothing depends on it being taken.
    virtual void prepare(const std::string& /*progId*/, const std::string& /*path*/) { }
};

// Call helpers. A null object gives ObjectNotSet (91), so a caller that goes on after a failed
// step gets the error a late-bound caller gets.
Result<Variant> call(const ObjectPtr& object, std::string member, std::vector<Variant> arguments = {},
    std::vector<NamedArgument> named = {});
Result<Variant> get(const ObjectPtr& object, std::string member, std::vector<Variant> arguments = {});
Result<void> put(const ObjectPtr& object, std::string member, Variant value);
// Property get whose result must be an object ("Documents", "ActiveWorkbook", ...).
Result<ObjectPtr> getObject(const ObjectPtr& object, std::string member, std::vector<Variant> arguments = {});
// By dispatch identifier; for PropertyPut the value is the last argument.
Result<Variant> invokeById(
    const ObjectPtr& object, DispatchId id, CallKind kind, std::vector<Variant> arguments = {});

// Builds the error of a failed call.
Error automationError(long number, std::string description, std::string source = {});

} // namespace vh::automation
