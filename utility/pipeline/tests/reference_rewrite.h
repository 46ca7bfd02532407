// The page scanner's rules applied to a whole job at once, with no steps: what the scanner must
// produce whatever its step boundaries (tests and the fuzzer compare the two).
#pragma once

#include "utility/pipeline/job_rewriter.h"

#include <string>
#include <string_view>

namespace vh::inkrest::testing {

inline std::string referenceRewrite(std::string_view job, PlacementMode mode, const InsertionSource& source)
{
    constexpr auto npos = std::string_view::npos;
    std::string out;
    std::size_t written = 0, scan = 0, n = 1;
    unsigned long k = 1;
    bool afterEnd = false;
    for (;;) {
        const std::string marker = "%%Page: " + std::to_string(k) + " " + std::to_string(k);
        std::size_t from = scan;
        std::size_t m = job.find(marker, from);
        if (!afterEnd) {
            std::size_t e = job.find("%%EOF", from);
            while (e != npos && job.substr(e + 5, 5) == "\r\nend")
                e = job.find("%%EOF", e + 1);
            if (e != npos && (m == npos || m > e)) {
                afterEnd = true;
                from = e + 5;
                m = job.find(marker, from);
            }
        }
        std::size_t found = m, length = marker.size();
        if (afterEnd) {
            const std::size_t s = job.find("%%Page: 1 1", from);
            if (s != npos && (m == npos || s < m)) {
                found = s, length = 11, k = 1;
            }
        }
        if (found == npos)
            break;
        afterEnd = false;
        std::size_t at = found + length;
        if (mode == PlacementMode::PageSetup) {
            const std::size_t next = job.find("%%Page:", at), setup = job.find("%%EndPageSetup", at);
            if (setup != npos && (next == npos || setup < next))
                at = setup + 14;
        }
        out.append(job.substr(written, at - written));
        out += source.textFor(n++);
        written = scan = at;
        ++k;
    }
    out.append(job.substr(written));
    return out;
}

} // namespace vh::inkrest::testing
