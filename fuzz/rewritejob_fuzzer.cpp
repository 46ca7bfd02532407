// The page scanner on arbitrary jobs: it must end, never read out of bounds, keep every byte that
// it does not insert, and insert where the rules applied to the whole job at once say. The first
// byte chooses the mode.
#include "utility/pipeline/job_rewriter.h"
#include "utility/pipeline/tests/reference_rewrite.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    using namespace vh::inkrest;
    const auto mode = (data[0] & 1) ? PlacementMode::PageSetup : PlacementMode::PageMarker;
    const std::string_view job(reinterpret_cast<const char*>(data) + 1, size - 1);
    // An inserted text that never occurs in a job, so removing it must give the job back.
    const std::string_view inserted = "\x01\x02\x03";
    const auto source = InsertionSource::fixed(std::string(inserted));
    auto out = rewriteJobText(job, mode, source);
    if (!out)
        std::abort();
    std::string restored;
    std::string_view rest = *out;
    if (job.find(inserted) == std::string_view::npos) {
        for (std::size_t at = rest.find(inserted); at != std::string_view::npos; at = rest.find(inserted)) {
            restored.append(rest.substr(0, at));
            rest.remove_prefix(at + inserted.size());
        }
        restored.append(rest);
        if (restored != job)
            std::abort();
    }
    // Step boundaries never change where the texts go. In page-setup mode a page whose setup
    // section outgrows a step gets its text after the marker instead, so there the comparison
    // holds for jobs of one step.
    if ((mode == PlacementMode::PageMarker || job.size() <= stepSizes(mode).read)
        && *out != testing::referenceRewrite(job, mode, source))
        std::abort();
    return 0;
}
