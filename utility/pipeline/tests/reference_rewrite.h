// The page scanner's rules applied to a whole job at once, with no steps: what the scanner must
// produce whatever its step boundaries (tests and the fuzzer compare the two).
#pragma once

#include "utility/pipeline/job_rewriter.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace vh::inkrest::testing {

// The line at `at` split into words at blanks (a parenthesised label is one word).
inline std::vector<std::string_view> pageCommentWords(std::string_view job, std::size_t at)
{
    // The comment's line ends at the first CR or LF, or at the end of the job if neither follows.
    std::size_t end = job.find_first_of("\r\n", at);
    if (end == std::string_view::npos)
        end = job.size();
    std::vector<std::string_view> words;
    // A line of 255 bytes or more, counted from `at`, yields no words, so findPage never accepts
    // it as a page comment.
    if (end - at >= 255)
        return words;
    // Skips the seven bytes of "%%Page:", so `at` must be where that text starts.
    std::string_view line = job.substr(at + 7, end - at - 7);
    std::size_t p = 0;
    while (p < line.size()) {
        if (line[p] == ' ' || line[p] == '\t') {
            ++p;
            continue;
        }
        std::size_t q = p;
        // Only the first word, the label, may be parenthesised. Depth counts nested parentheses
        // and a backslash skips the next byte, so "(A-2 \) x)" stays one word.
        if (words.empty() && line[p] == '(') {
            int depth = 0;
            for (; q < line.size(); ++q) {
                if (line[q] == '\\')
                    ++q;
                else if (line[q] == '(')
                    ++depth;
                else if (line[q] == ')' && --depth == 0)
                    break;
            }
            // An unclosed parenthesis rejects the whole line, not just that word.
            if (q >= line.size())
                return {};
            ++q;
            // The closing parenthesis must be followed by a blank or the line end, so "(i)1" gives
            // no words.
            if (q < line.size() && line[q] != ' ' && line[q] != '\t')
                return {};
        } else {
            while (q < line.size() && line[q] != ' ' && line[q] != '\t')
                ++q;
        }
        words.push_back(line.substr(p, q - p));
        p = q;
    }
    return words;
}

// The first "%%Page: label ordinal" line at or after `from` with that ordinal.
inline std::size_t findPage(std::string_view job, std::string_view ordinal, std::size_t from)
{
    for (std::size_t at = job.find("%%Page:", from); at != std::string_view::npos;
         at = job.find("%%Page:", at + 1)) {
        const auto words = pageCommentWords(job, at);
        // A page comment needs exactly two words with the second equal to the ordinal. "1 10" has
        // ordinal "10", and "1 1 extra" has three words, so neither matches ordinal "1".
        if (words.size() == 2 && words[1] == ordinal)
            return at;
    }
    return std::string_view::npos;
}

// Just after the ordinal of the page comment at `at`.
inline std::size_t ordinalEnd(std::string_view job, std::size_t at)
{
    const auto words = pageCommentWords(job, at);
    // Turns the end of the second word back into an offset in `job`. This relies on at least two
    // words, which holds for any position findPage returned.
    return static_cast<std::size_t>(words[1].data() + words[1].size() - job.data());
}

inline std::string referenceRewrite(std::string_view job, PlacementMode mode, const InsertionSource& source)
{
    constexpr auto npos = std::string_view::npos;
    std::string out;
    // `written` counts job bytes already copied to `out`, `scan` is where the next search starts,
    // `n` numbers the insertions for textFor, and `k` is the ordinal expected next.
    std::size_t written = 0, scan = 0, n = 1;
    unsigned long k = 1;
    // Set once a job end has been passed. From then on a page of ordinal 1 may restart the count.
    bool afterEnd = false;
    for (;;) {
        const std::string ordinal = std::to_string(k);
        std::size_t from = scan;
        std::size_t m = findPage(job, ordinal, from);
        if (!afterEnd) {
            std::size_t e = job.find("%%EOF", from);
            // "%%EOF" followed by "\r\nend" closes an embedded stationery, not the job, so the
            // search moves past it.
            while (e != npos && job.substr(e + 5, 5) == "\r\nend")
                e = job.find("%%EOF", e + 1);
            // A job end before the expected page: the page is looked for again, but only after
            // that end.
            if (e != npos && (m == npos || m > e)) {
                afterEnd = true;
                from = e + 5;
                m = findPage(job, ordinal, from);
            }
        }
        std::size_t found = m;
        if (afterEnd) {
            // After a job end, the earliest page of ordinal 1 wins over page k. For example, with
            // page 1, "%%EOF", "%%Page: 1 1", then "%%Page: 2 2", the second "1 1" is found before
            // "2 2", so `k` resets to 1.
            const std::size_t s = findPage(job, "1", from);
            if (s != npos && (m == npos || s < m)) {
                found = s, k = 1;
            }
        }
        if (found == npos)
            break;
        // Any page found clears the job-end state. A later "%%Page: 1 1" inside a page is then
        // ignored unless another "%%EOF" comes first.
        afterEnd = false;
        std::size_t at = ordinalEnd(job, found);
        // Moves the insertion just past "%%EndPageSetup" (14 bytes), but only when it comes before
        // the next page comment. Otherwise the text stays right after the ordinal.
        if (mode == PlacementMode::PageSetup) {
            const std::size_t next = job.find("%%Page:", at), setup = job.find("%%EndPageSetup", at);
            if (setup != npos && (next == npos || setup < next))
                at = setup + 14;
        }
        out.append(job.substr(written, at - written));
        out += source.textFor(n++);
        // The search resumes at the insertion point, which lies past this comment's "%%Page:", so
        // the same comment cannot match twice.
        written = scan = at;
        ++k;
    }
    // The rest is copied unchanged, so a job with no page of ordinal 1 comes out byte for byte.
    out.append(job.substr(written));
    return out;
}

} // namespace vh::inkrest::testing
