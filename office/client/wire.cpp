// JSON encoding of variants for the office service's bus interface.
#include "office/client/wire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vh::automation::wire {

namespace {

// Each variant becomes an array of a one-letter tag followed by its payload. For example, Int32 5
// becomes ["i",5] and Empty becomes ["e"]. Int16 and Int32 have separate tags so the type survives
// the round trip.
QJsonValue toJson(const Variant& value, const ToHandle& toHandle)
{
    QJsonArray out;
    switch (value.type()) {
    case VariantType::Empty:
        out = {"e"};
        break;
    case VariantType::Missing:
        out = {"m"};
        break;
    case VariantType::Bool:
        out = {"b", *value.get<bool>()};
        break;
    case VariantType::Int16:
        out = {"n", int(*value.get<std::int16_t>())};
        break;
    case VariantType::Int32:
        out = {"i", int(*value.get<std::int32_t>())};
        break;
    case VariantType::Double:
        out = {"d", *value.get<double>()};
        break;
    case VariantType::String: {
        // Text that is not UTF-8 (a file name in a legacy encoding) crosses byte for byte.
        const std::string& bytes = *value.get<std::string>();
        // If converting the text back gives the same bytes, it is sent as "s". Otherwise each byte
        // becomes the Latin-1 character of the same value under "x", for example a lone 0xE9
        // becomes U+00E9, and fromJson reverses this with toLatin1.
        QString text = QString::fromStdString(bytes);
        if (text.toStdString() == bytes)
            out = {"s", text};
        else
            out = {"x", QString::fromLatin1(bytes.data(), qsizetype(bytes.size()))};
        break;
    }
    case VariantType::Object: {
        const ObjectPtr& object = *value.get<ObjectPtr>();
        // A null object is sent as ["o","",""], which fromJson reads back as null.
        out = {"o", object ? toHandle(object) : QString(),
            object ? QString::fromStdString(object->typeName()) : QString()};
        break;
    }
    }
    return out;
}

// Any tag not listed, including the empty tag of a value that is not an array, gives TypeMismatch.
Result<Variant> fromJson(const QJsonValue& json, const FromHandle& fromHandle)
{
    QJsonArray array = json.toArray();
    QString tag = array.at(0).toString();
    if (tag == "e")
        return Variant();
    if (tag == "m")
        return Variant::missing();
    if (tag == "b")
        return Variant(array.at(1).toBool());
    if (tag == "n")
        return Variant::int16(array.at(1).toInt());
    if (tag == "i")
        return Variant::int32(array.at(1).toInt());
    if (tag == "d")
        return Variant(array.at(1).toDouble());
    if (tag == "s")
        return Variant(array.at(1).toString().toStdString());
    if (tag == "x") {
        QByteArray bytes = array.at(1).toString().toLatin1();
        return Variant(std::string(bytes.constData(), std::size_t(bytes.size())));
    }
    if (tag == "o") {
        // An empty handle means a null object, and fromHandle is not called for it.
        if (array.at(1).toString().isEmpty())
            return Variant(ObjectPtr());
        auto object = fromHandle(array.at(1).toString(), array.at(2).toString());
        if (!object)
            return object.error();
        return Variant(*object);
    }
    return automationError(errors::TypeMismatch, "Type mismatch: unknown value on the wire");
}

} // namespace

// The result has the form {"a":[values],"n":[[name,value],...]}. Named arguments keep their order.
QString encodeCall(
    const std::vector<Variant>& arguments, const std::vector<NamedArgument>& named, const ToHandle& toHandle)
{
    QJsonArray positional, names;
    for (const auto& argument : arguments)
        positional.append(toJson(argument, toHandle));
    for (const auto& argument : named)
        names.append(QJsonArray {QString::fromStdString(argument.name), toJson(argument.value, toHandle)});
    return QString::fromUtf8(
        QJsonDocument(QJsonObject {{"a", positional}, {"n", names}}).toJson(QJsonDocument::Compact));
}

// Decoded values are appended to the caller's vectors. A failure returns at once and leaves the
// values decoded so far in place. Text that does not parse as an object yields no arguments and
// succeeds.
Result<void> decodeCall(const QString& text, std::vector<Variant>& arguments,
    std::vector<NamedArgument>& named, const FromHandle& fromHandle)
{
    QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    for (const auto& json : object.value("a").toArray()) {
        auto value = fromJson(json, fromHandle);
        if (!value)
            return value.error();
        arguments.push_back(std::move(*value));
    }
    for (const auto& json : object.value("n").toArray()) {
        auto value = fromJson(json.toArray().at(1), fromHandle);
        if (!value)
            return value.error();
        named.push_back({json.toArray().at(0).toString().toStdString(), std::move(*value)});
    }
    return {};
}

QString encodeValue(const Variant& value, const ToHandle& toHandle)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonArray {toJson(value, toHandle)}).toJson(QJsonDocument::Compact));
}

// This expects the one-element array that encodeValue writes. Text that does not parse leaves
// element 0 undefined, so the tag is empty and the result is TypeMismatch.
Result<Variant> decodeValue(const QString& text, const FromHandle& fromHandle)
{
    return fromJson(QJsonDocument::fromJson(text.toUtf8()).array().at(0), fromHandle);
}

QString encodeError(const Error& error)
{
    // For example, number 53 with description "File not found" becomes "53\nFile not found".
    return QString::number(error.number) + "\n" + QString::fromStdString(error.description);
}

Error decodeError(const QString& text)
{
    qsizetype newline = text.indexOf('\n');
    bool ok = false;
    long number = text.left(newline).toLong(&ok);
    // Without a newline, left(-1) returns the whole text, so a bare number would still parse. The
    // newline test sends it to ServerGone along with any text whose first line is not a number.
    if (!ok || newline < 0)
        return automationError(
            errors::ServerGone, "The office service answered: " + text.toStdString(), "Office");
    // Only the first newline splits the text, so a description may itself contain newlines.
    return automationError(number, text.mid(newline + 1).toStdString(), "Office");
}

} // namespace vh::automation::wire
