// Golden-file comparison with a unified diff.
#include "testing/golden.h"

#include "platform/core/files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vh::testing {

namespace {

// Lines with their line ends, so that "\r\n" against "\n" is a difference.
std::vector<std::string_view> splitLines(std::string_view text)
{
    // A final line without "\n" is kept as it is; empty text gives no lines.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        size_t length = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

// Tab and bytes from 0x20 up, except 0x7f, pass through, so UTF-8 text stays readable; the
// trailing "\n" is dropped here and put back by the caller.
std::string visible(std::string_view line)
{
    bool ended = !line.empty() && line.back() == '\n';
    if (ended)
        line.remove_suffix(1);
    std::string out;
    for (unsigned char c : line) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\t' || (c >= 0x20 && c != 0x7f)) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return ended ? out : out + " (no line end)";
}

struct Edit {
    char kind; // ' ', '-' or '+'
    // For ' ' and '-' expectedLine indexes a line of expected, for '+' actualLine indexes a line
    // of actual; the other index is where the edit falls in the other text.
    size_t expectedLine, actualLine; // 0-based positions before the edit
};

// The shortest edit script by longest common subsequence on the part between the common start
// and end. Above a size where the table would be large, the whole middle counts as replaced.
std::vector<Edit> editScript(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b)
{
    // Common leading and trailing lines are set aside first so the table covers only the differing
    // middle; the tail is bounded by what the head left, so the two never overlap.
    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    size_t tail = 0;
    while (
        tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    size_t n = a.size() - head - tail, m = b.size() - head - tail;

    std::vector<Edit> edits;
    for (size_t i = 0; i < head; ++i)
        edits.push_back({' ', i, i});
    // At most 4,000,000 cells, about 16 MB of unsigned counters.
    if (n * m <= 4'000'000) {
        std::vector<std::vector<unsigned>> lcs(n + 1, std::vector<unsigned>(m + 1, 0));
        // lcs[i][j] is the length of the longest common subsequence of the middle suffixes from i
        // in a and j in b, filled from the end.
        for (size_t i = n; i-- > 0;)
            for (size_t j = m; j-- > 0;)
                lcs[i][j] = a[head + i] == b[head + j] ? lcs[i + 1][j + 1] + 1
                                                       : std::max(lcs[i + 1][j], lcs[i][j + 1]);
        size_t i = 0, j = 0;
        while (i < n || j < m) {
            if (i < n && j < m && a[head + i] == b[head + j]) {
                edits.push_back({' ', head + i++, head + j++});
            } else if (j == m || (i < n && lcs[i + 1][j] >= lcs[i][j + 1])) {
                edits.push_back({'-', head + i++, head + j});
            } else {
                edits.push_back({'+', head + i, head + j++});
            }
        }
    } else {
        // Removals hold the actual position at head and additions the expected position past the
        // removed lines, as the table path would give.
        for (size_t i = 0; i < n; ++i)
            edits.push_back({'-', head + i, head});
        for (size_t j = 0; j < m; ++j)
            edits.push_back({'+', head + n, head + j});
    }
    for (size_t k = 0; k < tail; ++k)
        edits.push_back({' ', head + n + k, head + m + k});
    return edits;
}

// Start 4 with 2 lines gives "5,2"; start 4 with 0 lines gives "4,0".
std::string range(size_t start, size_t count)
{
    // Unified diff numbers lines from 1; an empty range names the line before it.
    return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
}

} // namespace

std::string unifiedDiff(std::string_view expected, std::string_view actual, std::string_view expectedName,
    std::string_view actualName, int context)
{
    if (expected == actual)
        return {};
    const auto a = splitLines(expected), b = splitLines(actual);
    const auto edits = editScript(a, b);
    std::string out = "--- " + std::string(expectedName) + "\n+++ " + std::string(actualName) + "\n";
    // A negative context counts as zero.
    const size_t reach = static_cast<size_t>(std::max(context, 0));
    size_t k = 0;
    while (k < edits.size()) {
        if (edits[k].kind == ' ') {
            ++k;
            continue;
        }
        // A hunk: from `reach` lines before this change to `reach` lines after the last change that
        // lies within 2 * reach unchanged lines of the one before it.
        size_t first = k >= reach ? k - reach : 0;
        size_t last = k;
        // With reach 3, a change at edit 10 takes in one at edit 16 (five unchanged between) but
        // not one at 17, which starts a new hunk right where this one ends.
        for (size_t j = k; j < edits.size() && j <= last + 2 * reach; ++j)
            if (edits[j].kind != ' ')
                last = j;
        size_t end = std::min(edits.size(), last + reach + 1);
        // Unchanged lines count on both sides, '-' only in the old count and '+' only in the new.
        size_t removed = 0, added = 0;
        for (size_t j = first; j < end; ++j) {
            removed += edits[j].kind != '+';
            added += edits[j].kind != '-';
        }
        out += "@@ -" + range(edits[first].expectedLine, removed) + " +"
            + range(edits[first].actualLine, added) + " @@\n";
        for (size_t j = first; j < end; ++j) {
            const Edit& e = edits[j];
            out += e.kind;
            // '+' lines come from actual; removed and unchanged lines from expected.
            out += visible(e.kind == '+' ? b[e.actualLine] : a[e.expectedLine]);
            out += '\n';
        }
        k = end;
    }
    return out;
}

std::string compareWithGolden(const std::string& path, std::string_view actual)
{
    // Only the exact value "1" rewrites the file, and a successful write then reports a match.
    if (const char* update = std::getenv("VH_UPDATE_GOLDEN"); update && std::string_view(update) == "1") {
        auto written = writeFileAtomic(path, actual);
        return written ? std::string() : "cannot write " + path + ": " + written.error().description;
    }
    auto expected = readFile(path);
    if (!expected)
        return "missing golden file " + path + " (run with VH_UPDATE_GOLDEN=1 to create it)";
    // A match returns here before any diff header is built.
    if (*expected == actual)
        return {};
    return "output differs from " + path + ":\n" + unifiedDiff(*expected, actual, path, "actual output");
}

} // namespace vh::testing
