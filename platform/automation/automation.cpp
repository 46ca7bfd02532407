// Variant conversions and the call helpers of the automation layer.
#include "platform/automation/automation.h"

#include "platform/core/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vh::automation {

namespace {

Error typeMismatch()
{
    return automationError(errors::TypeMismatch, "Type mismatch");
}

// Only spaces are trimmed, not tabs or other whitespace. from_chars must then consume every
// remaining character, so " 12 " gives 12, while "12a", "" or "   " give no value. from_chars
// reads in the classic locale and accepts no leading '+'.
std::optional<double> parseNumber(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An out-of-range text such as "1e400" makes from_chars report result_out_of_range, so it
    // counts as not a number.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

Error automationError(long number, std::string description, std::string source)
{
    return Error {number, std::move(source), std::move(description)};
}

Result<double> Variant::toDouble() const
{
    switch (type()) {
    case VariantType::Empty:
        return 0.0;
    case VariantType::Bool:
        // True becomes -1, so toLong of True is -1 and toBool of -1 is true.
        return *get<bool>() ? -1.0 : 0.0;
    case VariantType::Int16:
        return double(*get<std::int16_t>());
    case VariantType::Int32:
        return double(*get<std::int32_t>());
    case VariantType::Double:
        return *get<double>();
    case VariantType::String:
        // Non-numeric strings such as "abc" or "1,5" fail with TypeMismatch. "True" and "False"
        // are recognised only by toBool, before it calls this.
        if (auto number = parseNumber(*get<std::string>()))
            return *number;
        return typeMismatch();
    // Missing and Object fall out of the switch to the TypeMismatch below.
    case VariantType::Missing:
    case VariantType::Object:
        break;
    }
    return typeMismatch();
}

Result<long> Variant::toLong() const
{
    auto number = toDouble();
    if (!number)
        return number.error();
    // With the default rounding mode, 2.5 gives 2, 3.5 gives 4 and -0.5 gives -0.
    double rounded = std::nearbyint(*number); // banker's rounding, as the late-bound runtime does
    // Written as a negation so that NaN also fails, since every comparison with NaN is false. Both
    // 2147483648.0 and NaN give error 6.
    if (!(rounded >= double(std::numeric_limits<std::int32_t>::min())
            && rounded <= double(std::numeric_limits<std::int32_t>::max())))
        return automationError(6, "Overflow");
    return static_cast<long>(rounded);
}

Result<bool> Variant::toBool() const
{
    if (type() == VariantType::String) {
        const std::string& text = *get<std::string>();
        if (text::equalsIgnoringAsciiCase(text, "true"))
            return true;
        if (text::equalsIgnoringAsciiCase(text, "false"))
            return false;
    }
    auto number = toDouble();
    if (!number)
        return number.error();
    // Any nonzero number, including 0.5 and -1, is true.
    return *number != 0.0;
}

Result<std::string> Variant::toString() const
{
    switch (type()) {
    case VariantType::Empty:
        return std::string();
    case VariantType::Bool:
        return std::string(*get<bool>() ? "True" : "False");
    case VariantType::Int16:
        return std::to_string(*get<std::int16_t>());
    case VariantType::Int32:
        return std::to_string(*get<std::int32_t>());
    case VariantType::Double: {
        char buffer[64];
        // Without a format, to_chars writes the shortest text that reads back to the same double:
        // 1.5 gives "1.5" and 1e20 gives "1e+20". If it fails, the result is an empty string.
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *get<double>());
        return std::string(buffer, ec == std::errc() ? end : buffer);
    }
    case VariantType::String:
        return *get<std::string>();
    case VariantType::Missing:
    case VariantType::Object:
        break;
    }
    return typeMismatch();
}

Result<ObjectPtr> Variant::toObject() const
{
    // Empty and a null ObjectPtr both give ObjectNotSet, while any other non-object type gives
    // TypeMismatch.
    if (isEmpty())
        return automationError(errors::ObjectNotSet, "Object variable or With block variable not set");
    if (!isObject())
        return typeMismatch();
    const ObjectPtr& object = *get<ObjectPtr>();
    if (!object)
        return automationError(errors::ObjectNotSet, "Object variable or With block variable not set");
    return object;
}

std::string describe(const Variant& value)
{
    switch (value.type()) {
    case VariantType::Empty:
        return "<Empty>";
    case VariantType::Missing:
        return "<Missing>";
    case VariantType::Bool:
        return *value.get<bool>() ? "True" : "False";
    case VariantType::Int16:
        return std::to_string(*value.get<std::int16_t>()) + "s";
    case VariantType::Int32:
        return std::to_string(*value.get<std::int32_t>());
    case VariantType::Double:
        // toString of a Double always yields a value, so it is dereferenced without a check. The
        // text matches the conversion, with a "d" suffix added.
        return *value.toString() + "d";
    case VariantType::String:
        return "\"" + *value.get<std::string>() + "\"";
    case VariantType::Object: {
        const ObjectPtr& object = *value.get<ObjectPtr>();
        return object ? "<" + object->typeName() + ">" : "<Nothing>";
    }
    }
    return "?";
}

namespace {

// This is the single place where a null object becomes ObjectNotSet. Every helper below goes
// through it.
Result<Variant> invokeOn(const ObjectPtr& object, Call call)
{
    if (!object)
        return automationError(errors::ObjectNotSet, "Object variable or With block variable not set");
    return object->invoke(call);
}

} // namespace

Result<Variant> call(const ObjectPtr& object, std::string member, std::vector<Variant> arguments,
    std::vector<NamedArgument> named)
{
    return invokeOn(object,
        Call {CallKind::Method, std::move(member), NoDispatchId, std::move(arguments), std::move(named)});
}

Result<Variant> get(const ObjectPtr& object, std::string member, std::vector<Variant> arguments)
{
    // Property gets carry no named arguments.
    return invokeOn(
        object, Call {CallKind::PropertyGet, std::move(member), NoDispatchId, std::move(arguments), {}});
}

Result<void> put(const ObjectPtr& object, std::string member, Variant value)
{
    // The new value is the only positional argument, which satisfies the Call rule that a put's
    // value comes last.
    auto result = invokeOn(
        object, Call {CallKind::PropertyPut, std::move(member), NoDispatchId, {std::move(value)}, {}});
    // The callee's result, normally Empty for a put, is dropped and only its error is kept.
    if (!result)
        return result.error();
    return {};
}

Result<ObjectPtr> getObject(const ObjectPtr& object, std::string member, std::vector<Variant> arguments)
{
    // A failed get keeps its own error. A successful one can still fail in toObject: ObjectNotSet
    // for Empty or Nothing, TypeMismatch for any other type.
    auto result = get(object, std::move(member), std::move(arguments));
    if (!result)
        return result.error();
    return result->toObject();
}

Result<Variant> invokeById(
    const ObjectPtr& object, DispatchId id, CallKind kind, std::vector<Variant> arguments)
{
    // The member name is left empty, and the callee resolves the identifier itself.
    return invokeOn(object, Call {kind, {}, id, std::move(arguments), {}});
}

} // namespace vh::automation
