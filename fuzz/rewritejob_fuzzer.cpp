// The page scanner on arbitrary jobs: it must end, never read out of bounds, and keep every byte
// that it does not insert.
#include "job_rewriter.h"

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
    auto out = rewriteJobText(job, mode, InsertionSource::fixed(std::string(inserted)));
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
    return 0;
}
