// The automatic summary: a word-frequency method over bytes. Words are counted over the whole
// text (without stop words), every sentence is scored by the counts of its words, and the ten
// best sentences are kept in document order. Everything works on ASCII character classes; bytes
// of 128 and above are neither letters nor digits, so multi-byte characters pass through whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vh::inkrest::summary {

struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view> {}(s); }
};

// word -> number of occurrences.
using WordTable = std::unordered_map<std::string, std::uint64_t, TransparentHash, std::equal_to<>>;

struct Sentence {
    // Unchanged case, with the character that ended it. A sentence is always one stretch of the
    // document, so this views the text given to analyzeSentences and lives as long as it.
    std::string_view text;
    std::uint64_t score = 0;
    bool operator==(const Sentence&) const = default;
};

// How many sentences a summary keeps at most.
inline constexpr std::size_t kKeptSentences = 10;

// Whether a byte ends a token: the 33 delimiters (punctuation, blanks, tab and line ends). A token
// is the text before a delimiter, possibly empty; text after the last delimiter is no token.
bool isDelimiter(unsigned char c);

// The counting rule: a word already in the table counts once more; a new word enters only when
// it is longer than 2 characters and starts with an ASCII letter or digit.
void countWord(WordTable& table, std::string_view word);

// Stop words as written (not lower-cased), through the counting rule.
WordTable stopWordTable(std::string_view stopText);
// Counts of the lower-cased document's words that are not stop words.
WordTable histogram(std::string_view document, const WordTable& stopWords);
// The sentence list, before pruning; empty entries included (see the .cpp for the rules).
std::vector<Sentence> analyzeSentences(std::string_view document, const WordTable& histogram);
// The entries that pruning the whole list would keep, chosen while the text is analysed, in
// constant memory: analyzeSentences and pruneSentences in one pass.
std::vector<Sentence> bestSentences(
    std::string_view document, const WordTable& histogram, std::size_t keep = kKeptSentences);
// Keeps the `keep` best entries in their order. Removing the smallest score one at a time, the
// last of equal ones first, leaves exactly the entries that rank highest by (score, earlier
// position); they are chosen in one pass instead.
void pruneSentences(std::vector<Sentence>& sentences, std::size_t keep = kKeptSentences);
// Each sentence followed by CR LF CR LF.
std::string summaryText(const std::vector<Sentence>& sentences);

// The whole method: the summary file's bytes for a document and a stop-word text.
std::string summarize(std::string_view document, std::string_view stopText);

} // namespace vh::inkrest::summary
