// Reading the file names out of a drop: "text/uri-list" as file managers send it.
#pragma once

#include <QByteArray>
#include <QList>

namespace vh::dropwell {

// The local files named by a text/uri-list, in order, as the file system spells them: "file:"
// URLs without a host or with "localhost" (or this machine's name), percent escapes decoded to
// bytes, so a name that is not UTF-8 keeps its bytes. Comment lines, other schemes, other hosts
// and names with an escaped NUL or "/" inside a component are left out.
QList<QByteArray> localFilesFromUriList(const QByteArray& uriList);

} // namespace vh::dropwell
