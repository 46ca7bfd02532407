// The page scanner: steps of fixed size over a read window, insertions at the expected pages.
#include "utility/pipeline/job_rewriter.h"

#include <algorithm>
#include <cstring>

namespace vh::inkrest {

namespace {

constexpr std::string_view kEndPageSetup = "%%EndPageSetup";
constexpr std::string_view kAnyPage = "%%Page:";
constexpr std::string_view kEof = "%%EOF";
// An embedded stationery ends its document with this text; it is not the end of a job.
constexpr std::string_view kEmbeddedEnd = "\r\nend";
constexpr std::size_t kNone = std::string_view::npos;
// Lines of the document structuring comments are at most 255 bytes long.
constexpr std::size_t kPageLineLimit = 255;

// Every text the scanner looks for starts with "%", which is rare in page content: memchr skips
// to the candidates, far faster than a byte-by-byte find over every step.
std::size_t findIn(std::string_view text, std::string_view what, std::size_t from)
{
    if (from > text.size() || what.size() > text.size() - from)
        return kNone;
    const char* data = text.data();
    const char* last = data + text.size() - what.size(); // the last place a match can start
    for (const char* p = data + from; p <= last; ++p) {
        p = static_cast<const char*>(std::memchr(p, what.front(), static_cast<std::size_t>(last - p) + 1));
        if (!p)
            return kNone;
        if (std::memcmp(p, what.data(), what.size()) == 0)
            return static_cast<std::size_t>(p - data);
    }
    return kNone;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A page comment found in a chunk: where it starts and where its ordinal ends (the insertion
// point of page-marker mode). Undecided when its line runs past the chunk, so that only the
// next step can tell.
struct PageComment {
    std::size_t at = kNone;
    std::size_t end = 0;
    bool undecided = false;
};

enum class LineKind { Page, Other, Undecided };

// Reads the line at `at` (which starts with "%%Page:") as "%%Page: label ordinal": the label a
// parenthesised text or a word without blanks, the ordinal a decimal number, nothing but blanks
// after it. A line longer than kPageLineLimit bytes is never a page comment.
LineKind readPageComment(
    std::string_view text, std::size_t at, bool atEnd, std::string_view& ordinal, std::size_t& ordinalEnd)
{
    const std::size_t limit = std::min(text.size(), at + kPageLineLimit);
    std::size_t lineEnd = at;
    while (lineEnd < limit && text[lineEnd] != '\r' && text[lineEnd] != '\n')
        ++lineEnd;
    if (lineEnd == limit && limit < at + kPageLineLimit && !atEnd)
        return LineKind::Undecided; // the chunk ends inside the line
    if (lineEnd == at + kPageLineLimit)
        return LineKind::Other;
    const std::string_view line = text.substr(0, lineEnd);
    std::size_t p = at + kAnyPage.size();
    while (p < line.size() && isBlank(line[p]))
        ++p;
    const std::size_t label = p;
    if (p < line.size() && line[p] == '(') {
        int depth = 0;
        for (; p < line.size(); ++p) {
            if (line[p] == '\\')
                ++p;
            else if (line[p] == '(')
                ++depth;
            else if (line[p] == ')' && --depth == 0)
                break;
        }
        if (p >= line.size())
            return LineKind::Other;
        ++p;
    } else {
        while (p < line.size() && !isBlank(line[p]))
            ++p;
    }
    if (p == label || p == line.size() || !isBlank(line[p]))
        return LineKind::Other;
    while (p < line.size() && isBlank(line[p]))
        ++p;
    const std::size_t digits = p;
    while (p < line.size() && line[p] >= '0' && line[p] <= '9')
        ++p;
    if (p == digits)
        return LineKind::Other;
    ordinal = line.substr(digits, p - digits);
    ordinalEnd = p;
    while (p < line.size() && isBlank(line[p]))
        ++p;
    return p == line.size() ? LineKind::Page : LineKind::Other;
}

// The first page comment at or after `from` whose ordinal is `k`.
PageComment findPage(std::string_view text, std::size_t from, const std::string& k, bool atEnd)
{
    for (std::size_t at = findIn(text, kAnyPage, from); at != kNone; at = findIn(text, kAnyPage, at + 1)) {
        std::string_view ordinal;
        std::size_t end = 0;
        switch (readPageComment(text, at, atEnd, ordinal, end)) {
        case LineKind::Page:
            if (ordinal == k)
                return {at, end, false};
            break;
        case LineKind::Undecided:
            return {at, 0, true};
        case LineKind::Other:
            break;
        }
    }
    return {};
}

// Reads the job through one fixed buffer, so that every step is a view of contiguous bytes
// without a system call per step.
class ReadWindow {
public:
    ReadWindow(JobInput& input, std::size_t capacity)
        : m_input(input)
        , m_buffer(capacity)
    { }

    // The bytes [pos, pos + count) clipped to the job's end.
    Result<std::string_view> view(std::uint64_t pos, std::size_t count, std::uint64_t end)
    {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, end - pos));
        if (pos < m_start || pos + want > m_start + m_length) {
            std::size_t keep = 0;
            if (pos >= m_start && pos < m_start + m_length) {
                keep = static_cast<std::size_t>(m_start + m_length - pos);
                std::memmove(m_buffer.data(), m_buffer.data() + (pos - m_start), keep);
            }
            m_start = pos;
            m_length = keep;
            while (m_length < m_buffer.size() && m_start + m_length < end) {
                auto got = m_input.readAt(
                    m_start + m_length, m_buffer.data() + m_length, m_buffer.size() - m_length);
                if (!got)
                    return got.error();
                if (*got == 0)
                    break;
                m_length += *got;
                m_bytesRead += *got;
            }
            if (m_length < want)
                return makeError("the job ended before its expected length", 0, "RewriteJob");
        }
        return std::string_view(m_buffer.data() + (pos - m_start), want);
    }

    std::uint64_t bytesRead() const { return m_bytesRead; }

private:
    JobInput& m_input;
    std::vector<char> m_buffer;
    std::uint64_t m_start = 0;
    std::size_t m_length = 0;
    std::uint64_t m_bytesRead = 0;
};

class WriteBuffer {
public:
    WriteBuffer(JobOutput& output, std::size_t capacity)
        : m_output(output)
    {
        m_buffer.reserve(capacity);
    }

    Result<void> write(std::string_view bytes)
    {
        m_written += bytes.size();
        if (m_buffer.size() + bytes.size() > m_buffer.capacity()) {
            if (auto r = flush(); !r)
                return r;
            if (bytes.size() >= m_buffer.capacity())
                return m_output.write(bytes);
        }
        m_buffer.append(bytes);
        return {};
    }

    Result<void> flush()
    {
        if (m_buffer.empty())
            return {};
        auto r = m_output.write(m_buffer);
        m_buffer.clear();
        return r;
    }

    std::uint64_t bytesWritten() const { return m_written; }

private:
    JobOutput& m_output;
    std::string m_buffer;
    std::uint64_t m_written = 0;
};

// Where the scanner stands between steps.
struct ScanState {
    std::uint64_t page = 1; // k, the page expected next within the current job
    std::string ordinal = "1"; // k in decimal
    bool afterJobEnd = false; // a job end was passed; the next job may start at page 1
    std::size_t insertion = 1; // n, for numbered and per-page sources
};

struct Hit {
    enum class Kind { None, Insert, Defer } kind = Kind::None;
    std::size_t insertAt = 0; // Insert: where the text goes; Defer: where the step must stop
    bool restart = false; // the hit is the first page of a following job
};

class StepScanner {
public:
    StepScanner(std::string_view chunk, bool atJobEnd, PlacementMode mode)
        : m_chunk(chunk)
        , m_atFileEnd(atJobEnd)
        , m_mode(mode)
    { }

    // The first "%%EOF" at or after `from` and at most at `limit` that ends a job, or kNone.
    std::size_t findJobEnd(std::size_t from, std::size_t limit) const
    {
        for (std::size_t e = findIn(m_chunk, kEof, from); e != kNone && e <= limit;
             e = findIn(m_chunk, kEof, e + 1)) {
            const std::size_t after = e + kEof.size();
            if (after + kEmbeddedEnd.size() > m_chunk.size() && !m_atFileEnd)
                return kNone; // cannot tell yet; this "%%EOF" opens the next step
            if (m_chunk.substr(after, kEmbeddedEnd.size()) != kEmbeddedEnd)
                return e;
        }
        return kNone;
    }

    // Decides the next insertion at or after the scan point `from`, given the consumed end.
    Hit next(ScanState& state, std::size_t from, std::size_t consumedEnd) const
    {
        bool afterJobEnd = state.afterJobEnd;
        std::size_t searchFrom = from;
        PageComment marker = findPage(m_chunk, from, state.ordinal, m_atFileEnd);
        if (!afterJobEnd) {
            const std::size_t e = findJobEnd(from, consumedEnd);
            if (e != kNone && (marker.at == kNone || marker.at > e)) {
                afterJobEnd = true;
                searchFrom = e + kEof.size();
                marker = findPage(m_chunk, searchFrom, state.ordinal, m_atFileEnd);
            }
        }
        bool restart = false;
        PageComment found = marker;
        if (afterJobEnd) {
            const PageComment first = findPage(m_chunk, searchFrom, "1", m_atFileEnd);
            if (first.at != kNone && (marker.at == kNone || first.at < marker.at)) {
                found = first;
                restart = true;
            }
        }
        // A job end stays pending across steps until one of the two comments shows up.
        state.afterJobEnd = afterJobEnd;
        if (found.at == kNone || found.at > consumedEnd)
            return {};
        if (found.undecided) {
            // The comment's line runs past the chunk: the next step starts with it whole (a line
            // at the start of a chunk always fits in it).
            return found.at > 0 ? Hit {Hit::Kind::Defer, found.at, false} : Hit {};
        }

        Hit hit {Hit::Kind::Insert, found.end, restart};
        if (m_mode == PlacementMode::PageSetup) {
            const std::size_t body = found.end;
            const std::size_t nextPage = findIn(m_chunk, kAnyPage, body);
            const std::size_t setupEnd = findIn(m_chunk, kEndPageSetup, body);
            if (setupEnd != kNone && (nextPage == kNone || setupEnd < nextPage)) {
                hit.insertAt = setupEnd + kEndPageSetup.size();
            } else if (nextPage == kNone && !m_atFileEnd && found.at > 0) {
                // Neither the page's "%%EndPageSetup" nor the next page is in this chunk: stop
                // before the comment so that the next step starts with the whole page ahead.
                return {Hit::Kind::Defer, found.at, false};
            }
            // Otherwise the page has no "%%EndPageSetup": the text follows its comment.
        }
        state.afterJobEnd = false;
        return hit;
    }

private:
    std::string_view m_chunk;
    bool m_atFileEnd;
    PlacementMode m_mode;
};

} // namespace

StepSizes stepSizes(PlacementMode mode)
{
    return mode == PlacementMode::PageMarker ? StepSizes {1050, 1000} : StepSizes {10050, 10000};
}

InsertionSource InsertionSource::fixed(std::string text)
{
    InsertionSource s;
    s.m_kind = Kind::Fixed;
    s.m_text = std::move(text);
    return s;
}

InsertionSource InsertionSource::numbered(std::string pageTemplate)
{
    InsertionSource s;
    s.m_kind = Kind::Numbered;
    s.m_text = std::move(pageTemplate);
    return s;
}

InsertionSource InsertionSource::perPage(std::vector<std::string> texts)
{
    InsertionSource s;
    s.m_kind = Kind::PerPage;
    s.m_texts = std::move(texts);
    return s;
}

std::string InsertionSource::textFor(std::size_t n) const
{
    switch (m_kind) {
    case Kind::Fixed:
        return m_text;
    case Kind::Numbered: {
        constexpr std::string_view kPlaceholder = "#pp#";
        const std::string number = std::to_string(n);
        std::string out;
        std::size_t pos = 0;
        for (std::size_t hit = m_text.find(kPlaceholder); hit != kNone;
             hit = m_text.find(kPlaceholder, pos)) {
            out.append(m_text, pos, hit - pos);
            out += number;
            pos = hit + kPlaceholder.size();
        }
        out.append(m_text, pos);
        return out;
    }
    case Kind::PerPage:
        return n >= 1 && n <= m_texts.size() ? m_texts[n - 1] : std::string();
    }
    return {};
}

Result<RewriteStats> rewriteJob(
    JobInput& input, JobOutput& output, PlacementMode mode, const InsertionSource& source)
{
    const StepSizes step = stepSizes(mode);
    const std::uint64_t length = input.size();
    ReadWindow window(input, 1024 * 1024 + step.read);
    WriteBuffer out(output, 1024 * 1024);
    ScanState state;
    RewriteStats stats;

    for (std::uint64_t pos = 0; pos < length;) {
        auto chunk = window.view(pos, step.read, length);
        if (!chunk)
            return chunk.error();
        const std::string_view text = *chunk;
        const bool atFileEnd = pos + text.size() >= length;
        StepScanner scanner(text, atFileEnd, mode);

        std::size_t consumed = std::min(text.size(), step.consumed);
        std::size_t written = 0;
        std::size_t scanPoint = 0;
        for (;;) {
            const Hit hit = scanner.next(state, scanPoint, consumed);
            if (hit.kind == Hit::Kind::None)
                break;
            if (hit.kind == Hit::Kind::Defer) {
                consumed = hit.insertAt;
                break;
            }
            if (hit.restart)
                state.page = 1;
            const std::string inserted = source.textFor(state.insertion++);
            if (auto r = out.write(text.substr(written, hit.insertAt - written)); !r)
                return r.error();
            if (auto r = out.write(inserted); !r)
                return r.error();
            ++stats.insertions;
            written = scanPoint = hit.insertAt;
            consumed = std::max(consumed, hit.insertAt);
            ++state.page;
            state.ordinal = std::to_string(state.page);
        }
        if (auto r = out.write(text.substr(written, consumed - written)); !r)
            return r.error();
        pos += consumed;
    }
    if (auto r = out.flush(); !r)
        return r.error();
    stats.bytesRead = window.bytesRead();
    stats.bytesWritten = out.bytesWritten();
    return stats;
}

Result<std::size_t> StringJobInput::readAt(std::uint64_t offset, char* buffer, std::size_t count)
{
    if (offset >= m_bytes.size())
        return std::size_t {0};
    const std::size_t n = std::min<std::size_t>(count, m_bytes.size() - offset);
    std::memcpy(buffer, m_bytes.data() + offset, n);
    return n;
}

Result<void> StringJobOutput::write(std::string_view bytes)
{
    m_bytes.append(bytes);
    return {};
}

Result<std::string> rewriteJobText(std::string_view job, PlacementMode mode, const InsertionSource& source)
{
    StringJobInput in(job);
    StringJobOutput out;
    auto r = rewriteJob(in, out, mode, source);
    if (!r)
        return r.error();
    return out.bytes();
}

} // namespace vh::inkrest
