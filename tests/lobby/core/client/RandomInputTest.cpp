// Random bytes through the line cutter and the server-line parsers: no crash,
// no sanitizer report, and the same results as straightforward references
// (a plain split, and the formatted reads of a C++ input stream).
#include "lobby/core/LobbyClient.h"
#include "lobby/core/ServerLine.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace springlobby {
namespace {

// Lines of a byte stream the plain way: split at "\n", drop one "\r" before
// it, skip empty lines; the unfinished rest is left over.
std::vector<std::string> ReferenceLines(const std::string& stream, std::string* rest) {
    // "a\r\n\r\nb" gives the one line "a" and the rest "b": the second piece is a lone "\r", empty
    // once that is dropped.
    std::vector<std::string> lines;
    std::size_t start = 0, lf;
    // start stays just past the last "\n" found, and lf is set by the condition itself before the
    // body uses it.
    while ((lf = stream.find('\n', start)) != std::string::npos) {
        std::string line = stream.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        // At most stream.size(), when the stream ends in "\n"; substr then gives an empty rest
        // instead of throwing.
        start = lf + 1;
    }
    *rest = stream.substr(start);
    return lines;
}

// The battle fields as an input stream reads them.
BattleInfo ReferenceBattle(const std::string& line) {
    BattleInfo b;
    // The command ends at the first blank, not at the first white space: in "BATTLEOPENED\t12 0 1"
    // the reading starts at "0". Without a blank the defaults come back.
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) return b;
    std::istringstream in(line.substr(blank + 1));
    std::string type;
    // Once one read fails, those after it do nothing, so the later fields keep their defaults. The
    // failing number itself is set, to 0 or to the nearest limit. The second number goes to type
    // and is dropped.
    if (!(in >> b.id >> type >> b.natType >> b.founder >> b.ip >> b.port >> b.maxPlayers >>
          b.passworded >> b.rank >> b.mapHash)) {
        return b;
    }
    // Stream buffer iterators skip no white space, so the tail arrives byte for byte, TABs
    // included.
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t i = 0;
    while (i < rest.size() && rest[i] == ' ') ++i;
    // Blanks go, a TAB stays: it marks an empty engine name.
    rest.erase(0, i);
    // In the order of the sentences on the line. A sixth sentence is not read here, and
    // ExpectSameBattle leaves the channel out.
    std::string* fields[] = {&b.engineName, &b.engineVersion, &b.map, &b.title, &b.game};
    std::size_t pos = 0;
    for (std::string* f : fields) {
        const std::size_t tab = rest.find('\t', pos);
        *f = rest.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos);
        // The last sentence runs to the end of the line; the fields after it keep their defaults.
        if (tab == std::string::npos) break;
        pos = tab + 1;
    }
    return b;
}

// Random text made mostly of protocol-like pieces.
class Generator {
public:
    // The standard fixes the numbers mt19937 gives for a seed, so a failing seed brings back the
    // same input.
    explicit Generator(unsigned seed) : rng_(seed) {}
    std::string Text(std::size_t pieces) {
        static const std::vector<std::string> kPieces = {
            "BATTLEOPENED", "ADDOPENBATTLE", "CLIENTSTATUS", "PING", " ", "  ", "\t", "\r", "\n",
            "\r\n", "\v", "\f", "0", "1", "2", "-", "+", "12", "-7", "2147483647", "2147483648",
            "-2147483649", "99999999999999999999999", "alice", "10.0.0.1", "8452", "Map Name",
            "\xc3\xa9", "\xff", std::string(1, '\0'), "x"};
        std::string out;
        for (std::size_t i = 0; i < pieces; ++i) {
            // One draw in four adds a raw byte from 0 to 255, the others a whole piece.
            if (rng_() % 4 == 0) {
                out += static_cast<char>(rng_() & 0xFF);
            } else {
                out += kPieces[rng_() % kPieces.size()];
            }
        }
        return out;
    }
    // Gives 0 to n - 1; n must not be 0.
    std::size_t Below(std::size_t n) { return rng_() % n; }

    // A battle line whose fields are mostly well-formed, each sometimes
    // replaced by random text, joined by random white space.
    std::string BattleLine() {
        // One list for each field, in the order ReferenceBattle reads them. The "2" for passworded
        // is no valid bool and stops the reading there.
        static const std::vector<std::string> kGood[] = {
            {"12", "0", "-1", "2147483647"}, {"0", "1"},      {"0", "1", "2"},
            {"alice", "bob"},                {"10.0.0.1"},    {"8452", "0"},
            {"16", "2"},                     {"0", "1", "2"}, {"0", "3"},
            {"-1706632985", "0"}};
        static const std::vector<std::string> kSpace = {" ", "  ", "\t", " \t ", "\v", "\r"};
        std::string line = Below(2) ? "BATTLEOPENED" : "ADDOPENBATTLE";
        line += ' ';
        for (const auto& good : kGood) {
            line += Below(12) == 0 ? Text(1 + Below(3)) : good[Below(good.size())];
            line += kSpace[Below(kSpace.size())];
        }
        // 0 to 7 sentences, so both fewer and more than the five that are compared.
        const std::size_t sentences = Below(8);
        for (std::size_t i = 0; i < sentences; ++i) {
            if (i > 0) line += '\t';
            line += Below(3) == 0 ? Text(Below(4)) : "Sentence with blanks " + std::to_string(i);
        }
        return line;
    }

private:
    std::mt19937 rng_;
};

// EXPECT, not ASSERT, so that one run shows all the fields that differ.
void ExpectSameBattle(const BattleInfo& a, const BattleInfo& b, const std::string& line) {
    EXPECT_EQ(a.id, b.id) << line;
    EXPECT_EQ(a.natType, b.natType) << line;
    EXPECT_EQ(a.founder, b.founder) << line;
    EXPECT_EQ(a.ip, b.ip) << line;
    EXPECT_EQ(a.port, b.port) << line;
    EXPECT_EQ(a.maxPlayers, b.maxPlayers) << line;
    EXPECT_EQ(a.passworded, b.passworded) << line;
    EXPECT_EQ(a.rank, b.rank) << line;
    EXPECT_EQ(a.mapHash, b.mapHash) << line;
    EXPECT_EQ(a.engineName, b.engineName) << line;
    EXPECT_EQ(a.engineVersion, b.engineVersion) << line;
    EXPECT_EQ(a.map, b.map) << line;
    EXPECT_EQ(a.title, b.title) << line;
    EXPECT_EQ(a.game, b.game) << line;
}

TEST(RandomInput, LineBufferMatchesAPlainSplit) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        Generator gen(seed);
        const std::string stream = gen.Text(4000);
        LineBuffer buffer;
        std::vector<std::string> got;
        std::string line;
        for (std::size_t pos = 0; pos < stream.size();) {
            // At least 1, so the loop moves on. Pieces this short also cut lines, and "\r\n"
            // pairs, in two.
            const std::size_t n = 1 + gen.Below(300);
            buffer.Append(std::string_view(stream).substr(pos, n));
            pos += n;
            while (buffer.NextLine(line)) got.push_back(line);
        }
        std::string rest;
        const std::vector<std::string> expected = ReferenceLines(stream, &rest);
        ASSERT_EQ(got, expected) << "seed " << seed;
        // What is left over counts as it came, a "\r" at its end included.
        EXPECT_EQ(buffer.PendingBytes(), rest.size()) << "seed " << seed;
    }
}

TEST(RandomInput, ParsersMatchStreamReads) {
    for (unsigned seed = 1; seed <= 20000; ++seed) {
        Generator gen(seed);
        const std::string line = seed % 4 == 0 ? "BATTLEOPENED " + gen.Text(gen.Below(40))
                                               : gen.BattleLine();
        const ServerCommand cmd = ParseServerLine(line);
        ASSERT_EQ(cmd.line, line);
        for (const std::string& w : cmd.args) {
            ASSERT_FALSE(w.empty());
            for (char c : w) ASSERT_FALSE(IsLineSpace(c));
        }
        if (cmd.command.empty()) {
            ASSERT_TRUE(cmd.args.empty());
        }
        // The line from the network never holds "\n": the stream reference
        // reads the whole rest only then.
        if (line.find('\n') == std::string::npos) {
            ExpectSameBattle(ParseBattleOpened(cmd), ReferenceBattle(line), line);
        } else {
            (void)ParseBattleOpened(cmd);
        }
        // The EXPECTs in the helper do not end this test; this stops it at the first seed that
        // fails.
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace springlobby
