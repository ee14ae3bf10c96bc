// The substring index answers as a search through every text would, for
// texts with many repeats (the kind that makes a suffix automaton split
// and clone its states) and for bytes of every value.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/util/SubstringIndex.h"

namespace {

// Compares SubstringIndex with a plain search through the same texts, which serves as the
// reference answer. One test asks for every short word over a small alphabet, the other draws
// random texts and words and uses the index again after Clear. An empty word is found as soon as
// there is one text, even an empty one, but not when there are none.
bool FoundByScan(const std::vector<std::string>& texts, const std::string& word) {
    for (const std::string& text : texts)
        if (text.find(word) != std::string::npos) return true;
    return false;
}

TEST(SubstringIndex, AnswersAsAScanOfEveryText) {
    const struct {
        const char* name;
        std::vector<std::string> texts;
    } cases[] = {
        {"none", {}},
        {"one empty text", {""}},
        {"repeats", {"abab", "ababa", "bab", "aaaa", "abcabcab"}},
        {"prefix of another", {"crater", "craterplains1", "crater"}},
        {"map names", {"tinytestv1sd7", "tinytestv1", "deltasiegedrysd7", "deltasiegedry"}},
        {"every byte", {std::string("\0\x01\xff\x80 a", 6), std::string("\xff\xff\0", 3)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SubstringIndex index;
        for (const std::string& text : c.texts) index.Add(text);
        // Every word of up to four bytes over the texts' bytes and one other.
        std::string alphabet = "z";
        for (const std::string& text : c.texts)
            for (char ch : text)
                if (alphabet.find(ch) == std::string::npos) alphabet += ch;
        std::vector<std::string> words = {""};
        // Each pass extends the words of the previous length, held in [start, end), by one byte.
        // The end is taken before the loop because push_back grows the vector meanwhile. With the
        // alphabet "zabc" this gives 1 + 4 + 16 + 64 + 256 = 341 words.
        for (std::size_t start = 0, length = 0; length < 4; ++length) {
            const std::size_t end = words.size();
            for (std::size_t i = start; i < end; ++i)
                for (char ch : alphabet) words.push_back(words[i] + ch);
            start = end;
        }
        // Whole texts are asked for as well, since most are longer than the four bytes reached
        // above.
        for (const std::string& text : c.texts) words.push_back(text);
        for (const std::string& word : words)
            ASSERT_EQ(index.Contains(word), !c.texts.empty() && FoundByScan(c.texts, word)) << "word of "
                                                                                             << word.size();
    }
}

TEST(SubstringIndex, ManyRandomTextsAndAClearInBetween) {
    // The fixed seed gives the same numbers on each run, so a failure can be repeated.
    std::mt19937 random(39);
    SubstringIndex index;
    for (int round = 0; round < 2; ++round) {
        // In the second round the index still holds the first round's texts until this call; any
        // left over could answer true where the scan of the new texts does not.
        index.Clear();
        std::vector<std::string> texts;
        for (int t = 0; t < 200; ++t) {
            std::string text;
            const int length = static_cast<int>(random() % 40);
            for (int k = 0; k < length; ++k) text += "abc"[random() % 3];
            texts.push_back(text);
            index.Add(text);
        }
        for (int q = 0; q < 3000; ++q) {
            const std::string& text = texts[random() % texts.size()];
            // The start may equal the text's size, where substr gives an empty word instead of
            // throwing. Lengths run from 0 to 11 and are cut at the text's end.
            std::string word = text.substr(random() % (text.size() + 1), random() % 12);
            if (q % 2) word += "abc"[random() % 3];  // often found elsewhere or nowhere
            ASSERT_EQ(index.Contains(word), FoundByScan(texts, word)) << word;
        }
        EXPECT_FALSE(index.Contains("d"));
    }
}

}  // namespace
