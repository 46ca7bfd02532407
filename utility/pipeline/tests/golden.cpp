/*
 * Compares a test's output with a golden file kept under the source tree's
 * utility/pipeline/testdata folder. compareWithGolden returns an empty string on a match and
 * otherwise a message naming the first differing line, with context and control characters spelled
 * out. When VH_UPDATE_GOLDEN is 1, the output is written as the new golden file instead of being
 * compared.
 */
#include "utility/pipeline/tests/golden.h"

#include "platform/core/files.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace vh::inkrest::testing {

namespace {

// Each line keeps its own newline; a last line without one runs to the end. "a\nb" gives "a\n" and
// "b", and an empty text gives no lines, so a missing final newline shows up as a difference.
std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size() - 1;
        lines.emplace_back(text.substr(start, end - start + 1));
        start = end + 1;
    }
    return lines;
}

// Shows control characters so that CR LF and zero bytes are visible in a failure.
std::string visible(std::string_view line)
{
    std::string out;
    for (unsigned char c : line) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c >= 0x7f) {
            // Room for a backslash, "x", two hex digits and the terminator.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

} // namespace

std::string testdataPath(std::string_view name)
{
    return std::string(VH_SOURCE_DIR) + "/utility/pipeline/testdata/" + std::string(name);
}

std::string readTestdata(std::string_view name)
{
    auto bytes = readFile(testdataPath(name));
    return bytes ? *bytes : std::string();
}

std::string compareWithGolden(std::string_view name, std::string_view actual)
{
    const std::string path = testdataPath(name);
    // Only the exact value "1" turns on writing; any other value compares as usual.
    if (const char* update = std::getenv("VH_UPDATE_GOLDEN"); update && std::string_view(update) == "1") {
        auto written = writeFileAtomic(path, actual);
        // In update mode a successful write returns empty, so the test passes while the golden
        // file is rewritten.
        return written ? std::string() : "cannot write " + path + ": " + written.error().description;
    }
    auto expected = readFile(path);
    if (!expected)
        return "missing golden file " + path + " (run with VH_UPDATE_GOLDEN=1 to create it)";
    if (*expected == actual)
        return {};
    const auto want = splitLines(*expected);
    const auto got = splitLines(actual);
    // first is the index of the first differing line, or the shorter length when one text is a
    // prefix of the other.
    std::size_t first = 0;
    while (first < want.size() && first < got.size() && want[first] == got[first])
        ++first;
    std::ostringstream out;
    out << "output differs from " << name << " at line " << first + 1 << " (" << want.size()
        << " lines expected, " << got.size() << " produced)\n";
    const std::size_t from = first >= 3 ? first - 3 : 0;
    for (std::size_t i = from; i < std::min(want.size(), first + 4); ++i)
        out << (i < first ? "  " : "- ") << visible(want[i]) << "\n";
    for (std::size_t i = first; i < std::min(got.size(), first + 4); ++i)
        out << "+ " << visible(got[i]) << "\n";
    return out.str();
}

} // namespace vh::inkrest::testing
