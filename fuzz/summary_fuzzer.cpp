// The summariser on arbitrary bytes: the first byte chooses how much of the input is stop words.
// Checks that the summary keeps at most ten sentences, that pruning never loses the best one, and
// that the one-pass selection keeps what pruning the whole list keeps.
#include "utility/text/summary.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace vh::inkrest::summary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::string_view all(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t split = std::min<std::size_t>(data[0], all.size());
    std::string_view stopText = all.substr(0, split), document = all.substr(split);

    auto sentences = analyzeSentences(document, histogram(document, stopWordTable(stopText)));
    std::uint64_t best = 0;
    for (const auto& s : sentences)
        best = std::max(best, s.score);
    auto kept = sentences;
    pruneSentences(kept);
    if (kept.size() != std::min(sentences.size(), kKeptSentences))
        std::abort();
    if (!kept.empty()
        && std::none_of(kept.begin(), kept.end(), [&](const Sentence& s) { return s.score == best; }))
        std::abort();
    auto counts = histogram(document, stopWordTable(stopText));
    if (bestSentences(document, counts) != kept)
        std::abort();
    (void)summarize(document, stopText);
    return 0;
}
