// text/uri-list (RFC 2483) to local file names.
#include "frontend/uri_list.h"

#include "platform/core/text.h"

#include <unistd.h>

namespace vh::dropwell {

namespace {

bool isLocalHost(const QByteArray& host)
{
    if (host.isEmpty() || host.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return false;
    return host.compare(QByteArray(name), Qt::CaseInsensitive) == 0;
}

} // namespace

QList<QByteArray> localFilesFromUriList(const QByteArray& uriList)
{
    QList<QByteArray> files;
    for (QByteArray line : uriList.split('\n')) {
        line = line.trimmed(); // the CR of CR LF, and stray blanks around a line
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.size() < 5 || line.left(5).toLower() != "file:")
            continue;
        QByteArray rest = line.mid(5);
        // Query and fragment are not part of a file name ("?" and "#" in names come escaped).
        if (qsizetype cut = rest.indexOf('?'); cut >= 0)
            rest.truncate(cut);
        if (qsizetype cut = rest.indexOf('#'); cut >= 0)
            rest.truncate(cut);
        QByteArray path;
        if (rest.startsWith("//")) {
            qsizetype slash = rest.indexOf('/', 2);
            QByteArray host = rest.mid(2, slash < 0 ? -1 : slash - 2);
            if (slash < 0 || !isLocalHost(host))
                continue;
            path = rest.mid(slash);
        } else if (rest.startsWith('/')) {
            path = rest;
        } else {
            continue;
        }
        // No file name component holds a NUL or a "/", so an escaped one is no file's name.
        auto decoded = text::percentDecode(
            std::string_view(path.constData(), std::size_t(path.size())), std::string_view("\0/", 2));
        if (!decoded || decoded->empty())
            continue;
        files.push_back(QByteArray::fromStdString(*decoded));
    }
    return files;
}

} // namespace vh::dropwell
