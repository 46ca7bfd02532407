// Command-line documents, the hand-off's pieces and the list's limit.
#include "frontend/documents.h"

#include "platform/core/paths.h"

namespace vh::dropwell {

std::vector<std::string> commandLineDocuments(
    const std::vector<std::string>& arguments, const std::string& workingDirectory)
{
    std::vector<std::string> documents;
    for (const std::string& a : arguments) {
        if (a.empty())
            continue;
        documents.push_back(path::join(workingDirectory, a));
    }
    return documents;
}

std::string appendHandOff(const std::string& pending, const std::vector<std::string>& documents)
{
    std::string text = pending;
    for (const std::string& d : documents) {
        if (!text.empty())
            text += ',';
        for (char c : d) {
            if (c == '%')
                text += "%25";
            else if (c == ',')
                text += "%2C";
            else
                text += c;
        }
    }
    return text;
}

QList<QByteArray> splitHandOff(const std::string& text)
{
    QList<QByteArray> documents;
    if (text.empty())
        return documents;
    for (const QByteArray& piece : QByteArray::fromStdString(text).split(',')) {
        QByteArray name;
        bool escaped = true;
        for (qsizetype i = 0; i < piece.size(); ++i) {
            if (piece[i] != '%') {
                name += piece[i];
            } else if (piece.mid(i, 3) == "%25") {
                name += '%';
                i += 2;
            } else if (piece.mid(i, 3).toUpper() == "%2C") {
                name += ',';
                i += 2;
            } else {
                escaped = false;
                break;
            }
        }
        documents << (escaped ? name : piece);
    }
    return documents;
}

Admission admit(int count, const QList<QByteArray>& offered)
{
    Admission a;
    for (const QByteArray& d : offered)
        (count + a.taken.size() < kMaxDocuments ? a.taken : a.refused) << d;
    return a;
}

} // namespace vh::dropwell
