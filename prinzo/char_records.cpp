// Word boxes to character records.
#include "prinzo/char_records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vh::prinzo {

namespace {

struct Box {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

struct Word {
    Box box;
    std::string text;
};

// No page reaches this far from its origin (the largest PDF page is 14,400 points a side); a
// coordinate beyond it is clamped, so every sum and product of coordinates below stays in range.
constexpr double kFarthestPoint = 1e6;

// The value of attribute `name` in the tag text `tag`, within the farthest point; 0 when missing
// or not a number.
double attribute(std::string_view tag, std::string_view name)
{
    std::string key = " " + std::string(name) + "=\"";
    size_t at = tag.find(key);
    if (at == std::string_view::npos)
        return 0;
    std::string number(tag.substr(at + key.size(), tag.find('"', at + key.size()) - at - key.size()));
    double value = std::strtod(number.c_str(), nullptr);
    return std::isfinite(value) ? std::clamp(value, -kFarthestPoint, kFarthestPoint) : 0;
}

Box boxOf(std::string_view tag)
{
    return {attribute(tag, "xMin"), attribute(tag, "yMin"), attribute(tag, "xMax"), attribute(tag, "yMax")};
}

std::string unescape(std::string_view s)
{
    static const struct {
        std::string_view entity, text;
    } entities[] = {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
    std::string out;
    while (!s.empty()) {
        bool replaced = false;
        if (s.front() == '&')
            for (const auto& e : entities)
                if (s.substr(0, e.entity.size()) == e.entity) {
                    out += e.text;
                    s.remove_prefix(e.entity.size());
                    replaced = true;
                    break;
                }
        if (!replaced) {
            out += s.front();
            s.remove_prefix(1);
        }
    }
    return out;
}

// Tenths of a point, rounded.
long tenths(double points)
{
    return std::lround(points * 10.0);
}

// The x the reader gives the last of `bytes` characters of a record at `x` with width `width`.
long lastCharacterX(long x, long width, size_t bytes)
{
    return bytes < 2 ? x : static_cast<long>(x + double(bytes - 1) * double(width) / double(bytes));
}

void emitLine(std::string& out, const std::vector<Word>& words, const Box& line, double pageHeight)
{
    if (words.empty())
        return;
    // The reader counts bytes, so the advance is per byte of text: the mean over the line's
    // words, in whole points as the reader divides it by ten.
    double advance = 0;
    for (const auto& w : words)
        advance += (w.box.xMax - w.box.xMin) / static_cast<double>(w.text.size());
    long advanceTenths = 10 * std::max(1L, std::lround(advance / static_cast<double>(words.size())));
    long heightTenths = 10 * std::max(1L, std::lround(line.yMax - line.yMin));
    long y = std::max(0L, tenths(pageHeight - line.yMax));
    char buf[128];
    for (size_t i = 0; i < words.size(); ++i) {
        const Word& w = words[i];
        long x = tenths(w.box.xMin);
        size_t n = w.text.size();
        // A link ends at its last character's x plus the line's advance; the width puts that
        // end on the word's own end (half a point over, against the reader's truncation).
        long width = tenths(w.box.xMax - w.box.xMin);
        if (n > 1) {
            long lastX = tenths(w.box.xMax) + 5 - advanceTenths;
            width = std::max(0L, std::lround(double(lastX - x) * double(n) / double(n - 1)));
        }
        std::snprintf(buf, sizeof buf, "S %ld %ld (", x, y);
        out += buf;
        out += w.text;
        std::snprintf(buf, sizeof buf, ") %ld\n", width);
        out += buf;
        if (i == 0) {
            std::snprintf(buf, sizeof buf, "F %ld %ld\n", advanceTenths, heightTenths);
            out += buf;
        }
        if (i + 1 < words.size()) {
            // The gap starts right after the word's last character, so the reader adds no
            // space of its own, and reaches the next word.
            long gapX = lastCharacterX(x, width, n) + 1;
            long gap = std::max(0L, tenths(words[i + 1].box.xMin) - gapX);
            std::snprintf(buf, sizeof buf, "S %ld %ld ( ) %ld\n", gapX, y, gap);
            out += buf;
        }
    }
}

} // namespace

Result<std::string> charRecordsFromBoxes(std::string_view xhtml)
{
    std::string out;
    double pageHeight = 0;
    bool inPage = false;
    Box line;
    std::vector<Word> words;
    size_t pos = 0;
    while ((pos = xhtml.find('<', pos)) != std::string_view::npos) {
        size_t close = xhtml.find('>', pos);
        if (close == std::string_view::npos)
            return makeError("character boxes: unterminated tag", 0, "char");
        std::string_view tag = xhtml.substr(pos, close - pos + 1);
        if (tag.substr(0, 6) == "<page ") {
            inPage = true;
            pageHeight = attribute(tag, "height");
        } else if (tag == "</page>") {
            if (!inPage)
                return makeError("character boxes: page end without a page", 0, "char");
            emitLine(out, words, line, pageHeight);
            words.clear();
            out += "P 0 0\n";
            inPage = false;
        } else if (tag.substr(0, 6) == "<line ") {
            emitLine(out, words, line, pageHeight);
            words.clear();
            line = boxOf(tag);
        } else if (tag.substr(0, 6) == "<word ") {
            size_t end = xhtml.find("</word>", close);
            if (end == std::string_view::npos)
                return makeError("character boxes: unterminated word", 0, "char");
            std::string text = unescape(xhtml.substr(close + 1, end - close - 1));
            for (char& c : text)
                if (c == '\n' || c == '\r' || c == '\0')
                    c = ' '; // a record is one line
            if (!text.empty())
                words.push_back({boxOf(tag), std::move(text)});
            close = end + 6;
        }
        pos = close + 1;
    }
    if (inPage)
        return makeError("character boxes: the last page is not closed", 0, "char");
    return out;
}

} // namespace vh::prinzo
