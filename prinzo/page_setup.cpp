// Page set-up code moved ahead of the page markers.
#include "prinzo/page_setup.h"

#include <vector>

namespace vh::prinzo {

namespace {

// One line with its line end ("\n", "\r\n" or a lone "\r"); `text` without it.
struct Line {
    std::string_view whole;
    std::string_view text;
};

std::vector<Line> splitLines(std::string_view job)
{
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < job.size()) {
        size_t end = job.find_first_of("\r\n", pos);
        size_t next = end == std::string_view::npos                            ? job.size()
            : job[end] == '\r' && end + 1 < job.size() && job[end + 1] == '\n' ? end + 2
                                                                               : end + 1;
        lines.push_back({job.substr(pos, next - pos),
            job.substr(pos, (end == std::string_view::npos ? job.size() : end) - pos)});
        pos = next;
    }
    return lines;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool isMarker(const Line& line)
{
    return startsWith(line.text, "%%Page:");
}
bool isComment(const Line& line)
{
    return startsWith(line.text, "%");
}
// Page-level comments describe the page itself and stay with its marker.
bool isPageComment(const Line& line)
{
    return startsWith(line.text, "%%Page");
}

// The page set-up block of the page whose marker is lines[marker]: the indexes of its
// "%%BeginPageSetup" and "%%EndPageSetup" lines, or {0, 0} when it has none.
std::pair<size_t, size_t> setupBlock(const std::vector<Line>& lines, size_t marker)
{
    size_t i = marker + 1;
    while (i < lines.size() && isComment(lines[i]) && !isMarker(lines[i])
        && !startsWith(lines[i].text, "%%BeginPageSetup"))
        ++i;
    if (i == lines.size() || !startsWith(lines[i].text, "%%BeginPageSetup"))
        return {0, 0};
    for (size_t end = i + 1; end < lines.size(); ++end) {
        if (startsWith(lines[end].text, "%%EndPageSetup"))
            return {i, end};
        if (isMarker(lines[end]) || startsWith(lines[end].text, "%%EOF")
            || startsWith(lines[end].text, "%%Trailer"))
            break;
    }
    return {0, 0};
}

// The page's first line of code when it sets the page device: its index, or 0.
size_t pageDeviceLine(const std::vector<Line>& lines, size_t marker)
{
    size_t i = marker + 1;
    while (i < lines.size() && isComment(lines[i]) && !isMarker(lines[i]))
        ++i;
    if (i == lines.size() || isComment(lines[i]))
        return 0;
    return lines[i].text.find("setpagedevice") != std::string_view::npos ? i : 0;
}

} // namespace

std::string withPageSetupFirst(std::string_view job)
{
    std::vector<Line> lines = splitLines(job);
    std::vector<bool> moved(lines.size(), false);
    std::string out;
    out.reserve(job.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        if (moved[i])
            continue;
        if (isMarker(lines[i])) {
            if (auto [begin, end] = setupBlock(lines, i); begin != 0) {
                for (size_t k = begin + 1; k < end; ++k)
                    if (!isPageComment(lines[k])) {
                        out += lines[k].whole;
                        moved[k] = true;
                    }
            } else if (size_t device = pageDeviceLine(lines, i); device != 0) {
                out += lines[device].whole;
                moved[device] = true;
            }
            // A moved last line of the job may lack a line end; the marker needs its own line.
            if (!out.empty() && out.back() != '\n' && out.back() != '\r')
                out += '\n';
        }
        out += lines[i].whole;
    }
    return out;
}

} // namespace vh::prinzo
