// Character file, line assembly, link detection and the two link tools.
#include "utility/pipeline/links.h"

#include "common/prinzo_install.h"
#include "platform/core/files.h"
#include "platform/core/text.h"
#include "utility/pipeline/postscript_text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <unistd.h>

namespace vh::inkrest {

namespace {

constexpr auto npos = std::string::npos;

// Letters beyond ASCII (every byte of their UTF-8) count as letters: a word may end in "é".
bool keepsAtEnd(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/'
        || static_cast<unsigned char>(c) >= 0x80;
}

// A decimal integer as "%d" reads it: blanks, a sign, digits; clamped to int. nullopt when no
// digit follows.
std::optional<int> readInt(std::string_view text, std::size_t& pos)
{
    // Blanks are consumed into `pos` even when no number follows, so a failed read still moves the
    // caller past them.
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    std::size_t p = pos;
    bool negative = false;
    if (p < text.size() && (text[p] == '-' || text[p] == '+'))
        negative = text[p++] == '-';
    if (p >= text.size() || text[p] < '0' || text[p] > '9')
        return std::nullopt;
    long long value = 0;
    for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p)
        value = std::min<long long>(value * 10 + (text[p] - '0'), 1LL << 40);
    pos = p;
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Positions far outside any page still stay integers (a damaged file must not overflow them).
int clampToInt(double value)
{
    return static_cast<int>(std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// One pdfmark link annotation: the rectangle's four numbers in points and a URI action. The URI is
// percent-encoded by asciiUri, then escaped so its parentheses and backslashes stay inside the
// PostScript string.
std::string annotation(int left, int second, int right, int fourth, std::string_view uri)
{
    return "\r\n[ /Rect [" + std::to_string(left) + " " + std::to_string(second) + " " + std::to_string(right)
        + " " + std::to_string(fourth) + "]\r\n/Border [ 0 0 0 ]\r\n/Action << /S /URI  /URI ("
        + escapePostScriptString(asciiUri(uri)) + ") >>\r\n/Subtype /Link\r\n/ANN pdfmark\r\n";
}

// Consumes the character file's records in file order, keeping the current line, its y, the font
// and the page block between calls. Text records extend the line; a y change beyond one unit or a
// "P" record flushes it through LinkLine, and each "P" closes the page's block.
class LineAssembler {
public:
    LineAssembler(const LinkRequest& request)
        : m_request(request)
    { }

    void record(std::string_view record)
    {
        // parseCharacterFile passes only non-empty records, so the kind byte always exists.
        const char kind = record.front();
        std::size_t pos = 1;
        // Up to two integers follow the kind byte; a missing one leaves m_a or m_b at the previous
        // record's value.
        if (auto a = readInt(record, pos)) {
            m_a = *a;
            if (auto b = readInt(record, pos))
                m_b = *b;
        }
        // The y of the line built so far, before this record replaces it; a flush links that line
        // at its own y.
        const int y = m_lineY;
        if (kind == 'F') {
            // An "F" record sets the advance and height used by every line flushed afterwards.
            m_font = {m_a, m_b};
            return;
        }
        if (kind == 'P') {
            // The pending line joins this page's block before the block is stored, so the n-th
            // stored block holds the n-th page's annotations.
            flush(y);
            m_blocks.push_back(std::move(m_block));
            m_block.clear();
            m_lineY = m_b;
            return;
        }
        m_lineY = m_b;
        const std::size_t open = record.find('(');
        const std::size_t j0 = open == npos ? 0 : open + 1;
        const std::size_t close = record.rfind(')');
        // The width is read two bytes past the last ")" and kept even when the record adds no
        // characters, because the next record's gap test uses it.
        m_previousWidth = m_width;
        m_width = 0;
        if (close != npos) {
            std::size_t at = close + 2;
            if (at <= record.size())
                m_width = readInt(record, at).value_or(0);
        }
        // No ")" or no byte between the parentheses: nothing to add to the line.
        if (close == npos || close < j0 + 1)
            return;
        // long long keeps the difference from overflowing at extreme y values; while the previous
        // y is 0 no flush happens.
        const long long rise = static_cast<long long>(m_b) - y;
        if (y != 0 && (rise > 1 || rise < -1))
            flush(y);
        const int lastX = m_line.x.empty() ? 0 : m_line.x.back();
        // A gap wider than 1.5 previous widths becomes one space at the last character's x plus
        // that width: last x 500, width 60 and new x 600 (above 590) put a space at 560.
        if (m_previousWidth != 0 && m_a > lastX + 1.5 * m_previousWidth) {
            m_line.characters += ' ';
            m_line.x.push_back(clampToInt(static_cast<double>(lastX) + m_previousWidth));
        }
        const std::size_t length = close - j0;
        // Characters are spread evenly over the record's width: x 100, width 30 and "abc" give
        // 100, 110, 120. One x per byte keeps x aligned with the characters.
        for (std::size_t j = j0; j < close; ++j) {
            m_line.characters += record[j];
            m_line.x.push_back(
                clampToInt(m_a + static_cast<double>(j - j0) * m_width / static_cast<double>(length)));
        }
    }

    // Only blocks closed by a "P" record are returned; a line or block after the last one stays
    // behind.
    std::vector<std::string> takeBlocks() { return std::move(m_blocks); }

private:
    void flush(int y)
    {
        LinkLine(m_line, y, m_font, m_request, m_block);
        m_line = {};
    }

    const LinkRequest& m_request;
    TextLine m_line;
    FontMetrics m_font;
    int m_a = 0, m_b = 0;
    int m_lineY = 0;
    int m_width = 0, m_previousWidth = 0;
    std::string m_block;
    std::vector<std::string> m_blocks;
};

} // namespace

// lowerLatin keeps every character's byte length, so an index into `lower` is also an index into
// `chars` and into `line.x`, which holds one x per byte.
void LinkLine(
    const TextLine& line, int y, const FontMetrics& font, const LinkRequest& request, std::string& pageBlock)
{
    const std::string& chars = line.characters;
    if (chars.empty())
        return;
    // Accented capitals too: "ÜBERSICHT" is found for "übersicht" (both take as many bytes).
    const std::string lower = lowerLatin(chars);
    const std::string needle = lowerLatin(request.text);

    for (std::size_t from = 0; from < lower.size();) {
        std::size_t s;
        // With a chosen text, every case-insensitive occurrence is linked; otherwise the earliest
        // scheme match is taken first.
        if (!needle.empty()) {
            s = lower.find(needle, from);
        } else {
            // Secure addresses are found like plain ones: "https://" where "http://" stands.
            s = std::min(lower.find("http://", from), lower.find("https://", from));
            const std::size_t w = lower.find("www.", from);
            const auto schemeBefore = [&](std::string_view scheme) {
                return w - from >= scheme.size()
                    && lower.compare(w - scheme.size(), scheme.size(), scheme) == 0;
            };
            if (w != npos && !schemeBefore("http://") && !schemeBefore("https://"))
                s = w;
        }
        if (s == npos)
            return;
        // The match runs to the next space or backslash or the line's end; even for a chosen text,
        // the linked area runs past the needle to that point.
        std::size_t end = lower.find_first_of(" \\", s);
        if (end == npos)
            end = lower.size();
        std::size_t stop = end; // one past the last character kept
        while (stop > s && !keepsAtEnd(chars[stop - 1]))
            --stop;
        // Moving to at least s + 1 keeps the loop advancing when the match ends where it starts.
        if (stop == s) {
            // Nothing of the match survives the trimming: skip it.
            from = std::max(end, s + 1);
            continue;
        }
        const std::size_t l = stop - 1;
        // Detected addresses link to their own printed text, in its original case; a chosen text
        // links to the requested URL.
        const std::string uri = needle.empty() ? chars.substr(s, stop - s) : request.url;
        if (uri.size() < kLinkTextLimit) {
            // x and y are tenths of a point, divided by 10 into points. The right edge adds one
            // advance to the last character's x: x 1200 to 1500 with advance 60 give left 120 and
            // right 156.
            const int left = line.x[s] / 10;
            const int right = line.x[l] / 10 + font.advance / 10;
            // Standard spans from y up by the font height; the Windows 9x form spans from y minus
            // the height up to y.
            if (request.geometry == LinkGeometry::Standard)
                pageBlock += annotation(left, y / 10, right, y / 10 + font.height / 10, uri);
            else
                pageBlock += annotation(left, y / 10 - font.height / 10, right, y / 10, uri);
        }
        // The next search starts after the last kept character, so trimmed characters may begin
        // another match.
        from = l + 1;
    }
}

CharacterFileResult parseCharacterFile(std::string_view bytes, const LinkRequest& request)
{
    // A negative y anywhere refuses the whole file, so look for it first.
    LineAssembler assembler(request);
    std::size_t pos = 0;
    // The records are views into `bytes`, valid for the rest of this call.
    std::vector<std::string_view> records;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        if (end == npos)
            end = bytes.size();
        std::string_view record = bytes.substr(pos, end - pos);
        pos = end + 1;
        // Removing CR makes CR LF files parse like LF ones; empty records are skipped.
        while (!record.empty() && (record.back() == '\r' || record.back() == '\n'))
            record.remove_suffix(1);
        if (record.empty())
            continue;
        std::size_t at = 1;
        // After the kind byte the second integer is y; a missing second integer counts as 0, and a
        // record without a first integer is not checked.
        if (readInt(record, at) && readInt(record, at).value_or(0) < 0)
            return {{}, CharacterFileProblem::Rotated};
        records.push_back(record);
    }
    for (auto record : records)
        assembler.record(record);
    return {assembler.takeBlocks(), std::nullopt};
}

std::optional<std::vector<std::string>> ReadCharacterFile(
    const PageContext& context, const LinkRequest& request)
{
    auto bytes = readFile(context.path(prinzo::kCharFile));
    if (!bytes) {
        context.ui.message(
            "The file: ../prinzo/char.txt could not be opened. Please reprint the document and try again.");
        return std::nullopt;
    }
    auto result = parseCharacterFile(*bytes, request);
    if (result.problem) {
        context.ui.message(
            "Links cannot be inserted into rotated documents. Adjust the rotation setting in Inkrest, "
            "reprint the document with Prinzo and try again.");
        return std::nullopt;
    }
    return std::move(result.pageBlocks);
}

namespace {

Outcome convertToLinks(
    const PageContext& context, const LinkRequest& request, const std::string& successMessage)
{
    // The steps run in order, each needing the one before: delete the old character file, run the
    // printer batch that writes a new one, read it into page blocks, insert them into the job,
    // regenerate the PDF. Every failure clears the status and ends with Failure.
    PageUi& ui = context.ui;
    ui.setStatus("Accessing Text in Postscript File...");
    // The previous document's character file must never stand in for this one's.
    const std::string charFile = context.path(prinzo::kCharFile);
    // A missing file (ENOENT) is fine; any other failure stops here, since an old file would be
    // read as this document's text.
    if (::unlink(charFile.c_str()) != 0 && errno != ENOENT) {
        ui.setStatus("");
        ui.message("The file: ../prinzo/char.txt could not be replaced: " + errnoText(errno));
        return Outcome::Failure;
    }
    auto ran = RunPrinterBatch(
        context.launcher, context.path(prinzo::kConvertFolder), context.path(prinzo::kCharScript));
    if (!ran) {
        ui.setStatus("");
        ui.message("The text of the document could not be read: " + ran.error().description);
        return Outcome::Failure;
    }
    ui.setStatus("Detecting Text to Link...");
    auto blocks = ReadCharacterFile(context, request);
    if (!blocks) {
        ui.setStatus("");
        return Outcome::Failure;
    }
    ui.setStatus("Inserting Links into Postscript...");
    // Page markers in order receive the blocks in order; pages beyond the last block get an empty
    // text.
    if (!RewriteJob(context, PlacementMode::PageMarker, InsertionSource::perPage(std::move(*blocks)))) {
        ui.setStatus("");
        return Outcome::Failure;
    }
    ui.setStatus("Generating Linked PDF...");
    auto regenerated = RegeneratePdf(context, prinzo::kConvertFolder);
    ui.setStatus("");
    if (!regenerated) {
        ui.message(regenerationFailedMessage(regenerated.error()));
        return Outcome::Failure;
    }
    ui.message(successMessage);
    return Outcome::Success;
}

LinkGeometry toolGeometry()
{
    return IsWindows9x() ? LinkGeometry::Windows9x : LinkGeometry::Standard;
}

} // namespace

Outcome ConvertUrlsToLinks(const PageContext& context)
{
    // An empty text makes LinkLine detect web addresses, each linking to itself.
    return convertToLinks(
        context, {.text = {}, .url = {}, .geometry = toolGeometry()}, "Your links have been inserted.");
}

Outcome ConvertTextToLinks(const PageContext& context, std::string_view linkText, std::string_view url)
{
    // Both fields are checked against the limit LinkLine applies to detected addresses, before any
    // file is touched.
    if (linkText.size() >= kLinkTextLimit || url.size() >= kLinkTextLimit) {
        context.ui.message("The text or the URL is too long. Please enter fewer than 1048 characters.");
        return Outcome::Failure;
    }
    const std::string message = "The text: " + std::string(linkText) + " now links to " + std::string(url)
        + " in your PDF document.";
    return convertToLinks(context,
        {.text = std::string(linkText), .url = std::string(url), .geometry = toolGeometry()}, message);
}

} // namespace vh::inkrest
