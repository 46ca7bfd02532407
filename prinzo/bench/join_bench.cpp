// Joining the PostScript parts of a long job: the parts are the files named in VH_JOIN_PARTS
// (separated by ':'), as scripts/bench-join.sh makes them from a long workbook.
#include "platform/core/files.h"
#include "prinzo/postscript_parts.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Splits VH_JOIN_PARTS on ':' and reads each named file. Unreadable or empty entries are skipped
// without notice; an unset variable gives no parts.
std::vector<std::string> partsFromEnvironment()
{
    std::vector<std::string> parts;
    const char* list = std::getenv("VH_JOIN_PARTS");
    std::string paths = list ? list : "";
    for (size_t pos = 0; pos < paths.size();) {
        size_t end = paths.find(':', pos);
        end = end == std::string::npos ? paths.size() : end;
        auto bytes = vh::readFile(paths.substr(pos, end - pos));
        if (bytes)
            parts.push_back(std::move(*bytes));
        pos = end + 1;
    }
    return parts;
}

void JoinParts(benchmark::State& state)
{
    const std::vector<std::string> parts = partsFromEnvironment();
    // The benchmark is reported as skipped unless at least two parts could be read.
    if (parts.size() < 2) {
        state.SkipWithError("VH_JOIN_PARTS names fewer than two readable parts");
        return;
    }
    // The total input size, used below for throughput.
    size_t bytes = 0;
    for (const auto& part : parts)
        bytes += part.size();
    for (auto _ : state) {
        auto joined = vh::prinzo::joinPostScriptParts(parts);
        if (!joined) {
            state.SkipWithError(joined.error().description.c_str());
            return;
        }
        // Keeps the joined result in use so the join cannot be optimised away.
        benchmark::DoNotOptimize(joined->data());
    }
    // Throughput is iterations times the total input bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(JoinParts)->Unit(benchmark::kMillisecond);

} // namespace
