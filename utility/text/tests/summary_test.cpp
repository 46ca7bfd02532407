// The summariser: tokens, counting rule, sentence ends and pruning, on small documents.
#include "utility/text/summary.h"

#include <gtest/gtest.h>

#include <random>

using namespace vh::inkrest::summary;

namespace {

// Stop words go through stopWordTable as written, so only their exact spelling keeps a word of the
// lower-cased document out of the histogram.
std::vector<Sentence> sentencesOf(std::string_view document, std::string_view stopText)
{
    return analyzeSentences(document, histogram(document, stopWordTable(stopText)));
}

TEST(Summary, SentencesAndScores)
{
    // Scores add up whole-text counts: "The cat sat. The cat ran." lowers to tokens giving the=2,
    // cat=2, sat=1 and ran=1, so each sentence scores 2+2+1=5, or 3 once "the" is a stop word.
    struct Case {
        const char* name;
        std::string_view document, stop;
        // In "Yes.\r\nNo!\n" the empty token at CR ends (LF follows), the one at LF does not (N
        // follows), and the final LF ends again, so two empty entries appear.
        std::vector<Sentence> expected;
    } cases[] = {
        {"two sentences", "The cat sat. The cat ran.", "", {{"The cat sat.", 5}, {"The cat ran.", 5}}},
        {"lower-case stop word excluded", "The cat sat. The cat ran.", "the\n",
            {{"The cat sat.", 3}, {"The cat ran.", 3}}},
        {"stop words are not lower-cased", "The cat sat. The cat ran.", "The\n",
            {{"The cat sat.", 5}, {"The cat ran.", 5}}},
        {"last stop word needs a delimiter", "The cat sat.", "cat\nthe", {{"The cat sat.", 2}}},
        {"lower-case letter before the period ends", "Mr. Smith came.", "", {{"Mr.", 0}, {"Smith came.", 2}}},
        {"initial does not end", "J. Smith came.", "", {{"J. Smith came.", 2}}},
        {"period before a digit does not end", "Pi is 3.14 today.", "", {{"Pi is 3.14 today.", 1}}},
        {"tokens wait for an upper-case start", "the cat sat. The dog ran.", "",
            {{"", 0}, {"The dog ran.", 4}}},
        {"comma and space add an empty token", "Cat, cat, dog.", "", {{"Cat, cat, dog.", 5}}},
        {"open sentence at the end is dropped", "The cat sat. The dog ran", "", {{"The cat sat.", 4}}},
        {"line ends make empty entries", "Yes.\r\nNo!\n", "", {{"Yes.", 1}, {"", 0}, {"No!", 0}, {"", 0}}},
        {"accented first letters never count", "\xc3\x89t\xc3\xa9 \xc3\xa9t\xc3\xa9 Ab \xc3\xa9t\xc3\xa9.",
            "", {{"Ab \xc3\xa9t\xc3\xa9.", 0}}},
        {"no delimiter at all", "Words without end", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sentence equality compares the viewed characters and the score, so literal expectations
        // match views into the document.
        EXPECT_EQ(sentencesOf(c.document, c.stop), c.expected);
    }
}

TEST(Summary, CountingRule)
{
    WordTable table;
    for (std::string_view w : {"ab", "abc", "abc", "_ab", "9ab", "", "\xc3\xa9t\xc3\xa9"})
        countWord(table, w);
    // Only abc (twice) and 9ab enter: ab is too short, _ab and the accented word start with a byte
    // that is no ASCII letter or digit, and the empty word fails the length test.
    EXPECT_EQ(table, (WordTable {{"abc", 2}, {"9ab", 1}}));
    table.emplace("ab", 1); // a short word already present still counts
    countWord(table, "ab");
    EXPECT_EQ(table.at("ab"), 2u);
}

TEST(Summary, WholeSummaryFile)
{
    EXPECT_EQ(summarize("The cat sat. The cat ran.", ""), "The cat sat.\r\n\r\nThe cat ran.\r\n\r\n");
    // The lower-case start still yields an empty entry, which becomes its own CR LF CR LF block
    // before the real sentence.
    EXPECT_EQ(summarize("the cat sat. The dog ran.", ""), "\r\n\r\nThe dog ran.\r\n\r\n");
    // Without a delimiter there are no tokens, hence no sentences and an empty result.
    EXPECT_EQ(summarize("no delimiter", ""), "");
}

// The pruning as first described: remove the smallest score, the last of equal ones, one at a time.
std::vector<Sentence> pruneOneByOne(std::vector<Sentence> s, std::size_t keep)
{
    // The <= makes the last of the smallest scores the victim, the tie order pruneSentences has to
    // reproduce.
    while (s.size() > keep) {
        std::size_t victim = 0;
        for (std::size_t i = 0; i < s.size(); ++i)
            if (s[i].score <= s[victim].score)
                victim = i;
        s.erase(s.begin() + std::ptrdiff_t(victim));
    }
    return s;
}

TEST(Summary, PruningKeepsTheTenBestInOrder)
{
    // Sentences only view their text, so all names are built before any view is taken and live for
    // the whole test; 64 covers the longest random list of 39.
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i)
        names.push_back("S" + std::to_string(i) + ".");
    auto numbered = [&](std::vector<std::uint64_t> scores) {
        std::vector<Sentence> s;
        for (std::size_t i = 0; i < scores.size(); ++i)
            s.push_back({names.at(i), scores[i]});
        return s;
    };
    auto distinct = numbered({5, 1, 9, 12, 3, 7, 11, 2, 8, 10, 6, 4});
    auto pruned = distinct;
    pruneSentences(pruned);
    std::vector<Sentence> expected;
    // The two smallest scores are 1 and 2, so the ten kept are those above 2, in input order.
    for (const auto& s : distinct)
        if (s.score > 2)
            expected.push_back(s);
    EXPECT_EQ(pruned, expected);

    auto equal = numbered(std::vector<std::uint64_t>(12, 3));
    pruned = equal;
    pruneSentences(pruned);
    EXPECT_EQ(pruned, std::vector<Sentence>(equal.begin(), equal.begin() + 10)) << "the last two go";

    // The fixed seed makes every round repeatable; sizes 0 to 39 include lists that need no
    // pruning, and scores 0 to 5 force many ties.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint64_t> scores(random() % 40);
        for (auto& s : scores)
            s = random() % 6;
        auto input = numbered(scores);
        auto fast = input;
        pruneSentences(fast);
        ASSERT_EQ(fast, pruneOneByOne(input, 10)) << "round " << round;
    }
}

TEST(Summary, OnePassSelectionMatchesPruningTheWholeList)
{
    // The pieces mix characters that do and do not close a sentence (an initial, a decimal, line
    // ends, a bare "!"), so random documents yield empty entries and open tails.
    const std::string_view pieces[]
        = {"The ", "cat ", "sat", ". ", "\n", "Dog ", "ran", "!", " ", "J. ", "3.14 ", ",", "\r\n"};
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        std::string document;
        for (int n = random() % 60; n > 0; --n)
            document += pieces[random() % std::size(pieces)];
        auto counts = histogram(document, stopWordTable("cat\n"));
        auto all = analyzeSentences(document, counts);
        // Keep 3 makes the heap replace entries often even in short documents, beside the default
        // of 10.
        ASSERT_EQ(bestSentences(document, counts), pruneOneByOne(all, 10)) << document;
        ASSERT_EQ(bestSentences(document, counts, 3), pruneOneByOne(all, 3)) << document;
    }
}

} // namespace
