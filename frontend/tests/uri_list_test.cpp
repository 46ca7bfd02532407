// Dropped file lists: which entries are local files and how their names are spelled.
#include "frontend/uri_list.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace vh::dropwell {
namespace {

TEST(UriList, LocalFilesKeepTheirBytes)
{
    char host[256] = {};
    // The buffer is zero-filled and one byte is held back, so the name stays NUL-terminated even
    // if gethostname truncates it.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    struct Case {
        const char* name;
        QByteArray list;
        QList<QByteArray> files;
    };
    // Escapes decode to raw bytes, not necessarily UTF-8; %E9 stays the single byte 0xE9. A host
    // is accepted only when it is empty, localhost, or this machine's name. An escape that decodes
    // to NUL or '/' drops the entry, while a malformed escape is kept literally. The UTF-8 literal
    // is split after \x9C because otherwise the hex escape would run on into the letters b and e.
    const Case cases[] = {
        {"plain", "file:///home/u/a.doc\r\n", {"/home/u/a.doc"}},
        {"two, CR LF, comment", "# from a file manager\r\nfile:///a.doc\r\nfile:///b.xls\r\n",
            {"/a.doc", "/b.xls"}},
        {"percent escapes", "file:///home/u/My%20Report%2C%201.doc", {"/home/u/My Report, 1.doc"}},
        {"UTF-8 escapes", "file:///tmp/%C3%9Cbersicht.doc",
            {"/tmp/\xC3\x9C"
             "bersicht.doc"}},
        {"bytes that are not UTF-8", "file:///tmp/caf%E9.doc", {"/tmp/caf\xE9.doc"}},
        {"localhost", "file://localhost/tmp/a.doc", {"/tmp/a.doc"}},
        {"this machine", "file://" + QByteArray(host) + "/tmp/a.doc", {"/tmp/a.doc"}},
        {"short form", "file:/tmp/a.doc", {"/tmp/a.doc"}},
        {"escaped hash and question mark", "file:///tmp/a%23b%3F.doc", {"/tmp/a#b?.doc"}},
        {"other host", "file://fileserver.example/share/a.doc", {}},
        {"other schemes", "https://example.com/a.doc\nsmb://srv/a.doc\nfile.doc", {}},
        {"escaped NUL or slash", "file:///tmp/a%00b.doc\nfile:///tmp/a%2Fb.doc", {}},
        {"no path", "file://", {}},
        {"bad escape kept as it is", "file:///tmp/100%.doc", {"/tmp/100%.doc"}},
        {"no final line break", "file:///x.doc", {"/x.doc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the whole list, so the count and the order of the files must both match.
        EXPECT_EQ(localFilesFromUriList(c.list), c.files);
    }
}

} // namespace
} // namespace vh::dropwell
