// The word-frequency summariser.
#include "utility/text/summary.h"

#include "platform/core/text.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace vh::inkrest::summary {
namespace {

constexpr std::array<bool, 256> makeDelimiters()
{
    std::array<bool, 256> table {};
    for (unsigned char c : std::string_view(".!?;,:[]|~`()$%^-_=+{}&*<>/\"'\t\r\n "))
        table[c] = true;
    return table;
}
constexpr std::array<bool, 256> kDelimiters = makeDelimiters();

bool isSentenceEnd(char c)
{
    return c == '.' || c == '!' || c == '?' || c == '\t' || c == '\r' || c == '\n';
}
bool isUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}
bool isAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || isUpper(c) || (c >= '0' && c <= '9');
}

// Calls f(tokenBegin, delimiterIndex) for every token of `text`.
template<class F> void forEachToken(std::string_view text, F&& f)
{
    std::size_t begin = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (kDelimiters[static_cast<unsigned char>(text[i])]) {
            f(begin, i);
            begin = i + 1;
        }
    }
}

} // namespace

bool isDelimiter(unsigned char c)
{
    return kDelimiters[c];
}

void countWord(WordTable& table, std::string_view word)
{
    if (auto it = table.find(word); it != table.end()) {
        ++it->second;
        return;
    }
    if (word.size() > 2 && isAlnum(word.front()))
        table.emplace(std::string(word), 1);
}

WordTable stopWordTable(std::string_view stopText)
{
    WordTable table;
    forEachToken(
        stopText, [&](std::size_t b, std::size_t d) { countWord(table, stopText.substr(b, d - b)); });
    return table;
}

WordTable histogram(std::string_view document, const WordTable& stopWords)
{
    std::string lower = vh::text::lowerAscii(document);
    std::string_view l(lower);
    WordTable table;
    forEachToken(l, [&](std::size_t b, std::size_t d) {
        std::string_view word = l.substr(b, d - b);
        if (!stopWords.contains(word))
            countWord(table, word);
    });
    return table;
}

// A token joins a sentence only once one has started with an upper-case letter; a sentence ends
// at a sentence-end character that is not followed by a letter or digit (so "3.14" stays whole)
// and does not follow an upper-case letter (so "J. Smith" stays whole). Every end gives an entry,
// even an empty one; an open sentence at the end of the text is dropped. Calls f(sentence) for
// each entry in document order.
template<class F> void forEachSentence(std::string_view document, const WordTable& histogram, F&& f)
{
    std::string lower = vh::text::lowerAscii(document);
    std::string_view l(lower);
    std::string_view o(document);
    // The open sentence is o[start, d]: once it has begun, every token and its delimiter join it.
    bool open = false;
    std::size_t start = 0;
    std::uint64_t score = 0;
    forEachToken(l, [&](std::size_t b, std::size_t d) {
        std::string_view key = l.substr(b, d - b);
        bool counts = false;
        if (!open) {
            if (isUpper(o[b])) {
                open = true;
                start = b;
                counts = true;
            }
        } else {
            counts = !key.empty();
        }
        if (counts) {
            if (auto it = histogram.find(key); it != histogram.end())
                score += it->second;
        }
        bool end = isSentenceEnd(l[d]) && (d + 1 == l.size() || !isAlnum(l[d + 1]))
            && (d == b || !isUpper(o[d - 1]));
        if (end) {
            f(Sentence {open ? o.substr(start, d + 1 - start) : std::string_view {}, score});
            open = false;
            score = 0;
        }
    });
}

std::vector<Sentence> analyzeSentences(std::string_view document, const WordTable& histogram)
{
    std::vector<Sentence> sentences;
    forEachSentence(document, histogram, [&](const Sentence& s) { sentences.push_back(s); });
    return sentences;
}

std::vector<Sentence> bestSentences(std::string_view document, const WordTable& histogram, std::size_t keep)
{
    struct Ranked {
        Sentence sentence;
        std::size_t index;
    };
    // Higher score first; of equal scores the earlier one, since pruning takes the last first.
    auto better = [](const Ranked& a, const Ranked& b) {
        return a.sentence.score != b.sentence.score ? a.sentence.score > b.sentence.score : a.index < b.index;
    };
    std::vector<Ranked> kept; // a heap whose front is the worst entry kept
    kept.reserve(keep + 1);
    std::size_t index = 0;
    forEachSentence(document, histogram, [&](const Sentence& s) {
        Ranked r {s, index++};
        if (kept.size() < keep) {
            kept.push_back(r);
            std::push_heap(kept.begin(), kept.end(), better);
        } else if (keep > 0 && better(r, kept.front())) {
            std::pop_heap(kept.begin(), kept.end(), better);
            kept.back() = r;
            std::push_heap(kept.begin(), kept.end(), better);
        }
    });
    std::sort(kept.begin(), kept.end(), [](const Ranked& a, const Ranked& b) { return a.index < b.index; });
    std::vector<Sentence> out;
    out.reserve(kept.size());
    for (const auto& r : kept)
        out.push_back(r.sentence);
    return out;
}

void pruneSentences(std::vector<Sentence>& sentences, std::size_t keep)
{
    if (sentences.size() <= keep)
        return;
    std::vector<std::size_t> order(sentences.size());
    std::iota(order.begin(), order.end(), 0);
    auto better = [&](std::size_t a, std::size_t b) {
        if (sentences[a].score != sentences[b].score)
            return sentences[a].score > sentences[b].score;
        return a < b;
    };
    std::nth_element(order.begin(), order.begin() + std::ptrdiff_t(keep), order.end(), better);
    order.resize(keep);
    std::sort(order.begin(), order.end());
    std::vector<Sentence> kept;
    kept.reserve(keep);
    for (std::size_t i : order)
        kept.push_back(std::move(sentences[i]));
    sentences = std::move(kept);
}

std::string summaryText(const std::vector<Sentence>& sentences)
{
    std::string out;
    for (const auto& s : sentences)
        out.append(s.text).append("\r\n\r\n");
    return out;
}

std::string summarize(std::string_view document, std::string_view stopText)
{
    WordTable stop = stopWordTable(stopText);
    WordTable counts = histogram(document, stop);
    return summaryText(bestSentences(document, counts));
}

} // namespace vh::inkrest::summary
