// Quick looks into a PDF's bytes (see pdf_scan.h).
#include "prinzo/pdf_scan.h"

#include <cctype>
#include <string>
#include <zlib.h>

namespace vh::prinzo {

namespace {

bool compressedObjects(std::string_view pdf)
{
    return pdf.find("/ObjStm") != std::string_view::npos;
}

// The stream of object `number`, inflated when it is compressed; nothing when it cannot be read.
bool streamOf(std::string_view pdf, std::string_view number, std::string& out)
{
    std::string head = std::string(number) + " 0 obj";
    for (size_t at = pdf.find(head); at != std::string_view::npos; at = pdf.find(head, at + 1)) {
        if (at != 0 && !std::isspace(static_cast<unsigned char>(pdf[at - 1])))
            continue;
        size_t start = pdf.find("stream", at), end = pdf.find("endobj", at);
        if (start == std::string_view::npos || (end != std::string_view::npos && end < start))
            return false;
        std::string_view dictionary = pdf.substr(at, start - at);
        start += 6;
        if (start < pdf.size() && pdf[start] == '\r')
            ++start;
        if (start < pdf.size() && pdf[start] == '\n')
            ++start;
        size_t stop = pdf.find("endstream", start);
        if (stop == std::string_view::npos)
            return false;
        std::string_view data = pdf.substr(start, stop - start);
        if (dictionary.find("/Filter") == std::string_view::npos) {
            out = data;
            return true;
        }
        if (dictionary.find("/FlateDecode") == std::string_view::npos
            || dictionary.find("/DecodeParms") != std::string_view::npos)
            return false;
        z_stream z {};
        if (inflateInit(&z) != Z_OK)
            return false;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z.avail_in = static_cast<uInt>(data.size());
        char buffer[16384];
        int status = Z_OK;
        out.clear();
        while (status == Z_OK && out.size() < (1u << 24)) {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            status = inflate(&z, Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - z.avail_out);
        }
        inflateEnd(&z);
        // A stream may end without its checksum; what was inflated is enough for a look.
        return status == Z_STREAM_END || status == Z_BUF_ERROR || !out.empty();
    }
    return false;
}

// True when a text map gives a code several UTF-16 units that are not one surrogate pair.
bool severalCharacters(std::string_view cmap)
{
    for (size_t at = cmap.find('<'); at != std::string_view::npos; at = cmap.find('<', at + 1)) {
        size_t end = cmap.find('>', at);
        if (end == std::string_view::npos)
            break;
        size_t digits = 0;
        for (size_t i = at + 1; i < end; ++i)
            digits += std::isxdigit(static_cast<unsigned char>(cmap[i])) ? 1 : 0;
        bool pair = digits == 8 && (cmap[at + 1] == 'D' || cmap[at + 1] == 'd')
            && std::string_view("89ABab").find(cmap[at + 2]) != std::string_view::npos;
        if (digits > 4 && !pair)
            return true;
        at = end;
    }
    return false;
}

} // namespace

bool mayMapGlyphsToSeveralCharacters(std::string_view pdf)
{
    if (compressedObjects(pdf))
        return true;
    constexpr std::string_view key = "/ToUnicode";
    for (size_t at = pdf.find(key); at != std::string_view::npos; at = pdf.find(key, at + key.size())) {
        size_t n = at + key.size();
        while (n < pdf.size() && std::isspace(static_cast<unsigned char>(pdf[n])))
            ++n;
        size_t digits = n;
        while (digits < pdf.size() && std::isdigit(static_cast<unsigned char>(pdf[digits])))
            ++digits;
        if (digits == n)
            continue; // a name (/Identity-H) or a direct stream: nothing of several characters
        std::string cmap;
        if (!streamOf(pdf, pdf.substr(n, digits - n), cmap))
            return true;
        // Only the destinations count: source codes are at most four bytes, but one of two
        // bytes would already read as several characters, so the codes are cut off first.
        size_t begin = 0;
        while ((begin = cmap.find("beginbf", begin)) != std::string::npos) {
            size_t end = cmap.find("endbf", begin);
            std::string_view block
                = std::string_view(cmap).substr(begin, end == std::string::npos ? end : end - begin);
            bool range = block.substr(7, 5) == "range";
            size_t line = block.find('\n');
            while (line != std::string_view::npos) {
                size_t next = block.find('\n', line + 1);
                std::string_view entry
                    = block.substr(line + 1, next == std::string_view::npos ? next : next - line - 1);
                // bfchar: <code> <dst>; bfrange: <lo> <hi> <dst> or [<dst> ...].
                size_t skip = 0;
                for (int codes = range ? 2 : 1; codes > 0; --codes) {
                    size_t close = entry.find('>', skip);
                    if (close == std::string_view::npos) {
                        skip = entry.size();
                        break;
                    }
                    skip = close + 1;
                }
                if (severalCharacters(entry.substr(std::min(skip, entry.size()))))
                    return true;
                line = next;
            }
            if (end == std::string::npos)
                break;
            begin = end;
        }
    }
    return false;
}

bool mayUseTransparency(std::string_view pdf)
{
    if (compressedObjects(pdf))
        return true;
    for (std::string_view key :
        {"/Transparency", "/SMask", "/CA ", "/ca ", "/CA\n", "/ca\n", "/CA\r", "/ca\r", "/BM"})
        if (pdf.find(key) != std::string_view::npos)
            return true;
    for (std::string_view key : {"/CA", "/ca"}) // "/CA0.5", but not a font's "/CAAAAA+Name"
        for (size_t at = pdf.find(key); at != std::string_view::npos; at = pdf.find(key, at + 1))
            if (at + 3 < pdf.size()
                && (std::isdigit(static_cast<unsigned char>(pdf[at + 3])) || pdf[at + 3] == '.'))
                return true;
    return false;
}

} // namespace vh::prinzo
