// text/uri-list (RFC 2483) to local file names.
#include "frontend/uri_list.h"

#include <unistd.h>

namespace vh::dropwell {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isLocalHost(const QByteArray& host)
{
    if (host.isEmpty() || host.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return false;
    return host.compare(QByteArray(name), Qt::CaseInsensitive) == 0;
}

// Decodes "%XX"; fails on an escaped NUL or "/", which no file name component holds.
bool percentDecode(const QByteArray& in, QByteArray& out)
{
    out.clear();
    for (qsizetype i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
            char decoded = static_cast<char>(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
            if (decoded == '\0' || decoded == '/')
                return false;
            out.append(decoded);
            i += 2;
        } else {
            out.append(c);
        }
    }
    return true;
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
        QByteArray decoded;
        if (!percentDecode(path, decoded) || decoded.isEmpty())
            continue;
        files.push_back(decoded);
    }
    return files;
}

} // namespace vh::dropwell
