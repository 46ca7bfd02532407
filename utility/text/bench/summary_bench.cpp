// The summary of the largest text accepted (250,000 bytes): real prose, and the worst case for
// pruning (every byte a line end, so every byte ends a sentence).
#include "utility/text/summary.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr std::size_t kLimit = 250'000;

// English prose that every Debian system carries: the licence texts, repeated up to the limit.
std::string realText()
{
    std::string prose;
    for (const char* name : {"GPL-3", "LGPL-3", "Apache-2.0", "MPL-2.0", "GPL-2"}) {
        std::ifstream in(std::filesystem::path("/usr/share/common-licenses") / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        prose += ss.str();
    }
    if (prose.empty())
        prose = "The cat sat on the mat. A dog ran past it! Did the cat see the dog? Nobody knows.\n";
    std::string text;
    while (text.size() < kLimit)
        text += prose;
    text.resize(kLimit);
    return text;
}

void BM_SummaryRealText(benchmark::State& state)
{
    std::string text = realText();
    std::string stop = "the\nand\nfor\nthat\nthis\nwith\nyou\nare\nnot\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(vh::inkrest::summary::summarize(text, stop));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_SummaryRealText)->Unit(benchmark::kMillisecond);

void BM_SummaryLineEnds(benchmark::State& state)
{
    std::string text(kLimit, '\n');
    for (auto _ : state)
        benchmark::DoNotOptimize(vh::inkrest::summary::summarize(text, ""));
}
BENCHMARK(BM_SummaryLineEnds)->Unit(benchmark::kMillisecond);

} // namespace
