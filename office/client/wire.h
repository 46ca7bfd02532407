// The wire form of automation calls between the office service and its clients: positional and
// named arguments and results as JSON text. An object crosses as its handle and type name; each
// side maps handles to its own objects.
#pragma once

#include "platform/automation/automation.h"

#include <QString>
#include <functional>

namespace vh::automation::wire {

using ToHandle = std::function<QString(const ObjectPtr&)>; // "" for null
using FromHandle = std::function<Result<ObjectPtr>(const QString& handle, const QString& type)>;

QString encodeCall(
    const std::vector<Variant>& arguments, const std::vector<NamedArgument>& named, const ToHandle& toHandle);
Result<void> decodeCall(const QString& text, std::vector<Variant>& arguments,
    std::vector<NamedArgument>& named, const FromHandle& fromHandle);

QString encodeValue(const Variant& value, const ToHandle& toHandle);
Result<Variant> decodeValue(const QString& text, const FromHandle& fromHandle);

// The D-Bus error of a failed call and back.
inline constexpr const char* ErrorName = "org.varnholt.Office.Error";
QString encodeError(const Error& error);
Error decodeError(const QString& text);

} // namespace vh::automation::wire
