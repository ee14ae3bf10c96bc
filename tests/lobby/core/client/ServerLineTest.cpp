#include "lobby/core/ServerLine.h"

#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <climits>
#include <string>
#include <vector>

namespace springlobby {
namespace {

using Words = std::vector<std::string>;

TEST(ParseServerLine, Words) {
    const struct {
        std::string line;
        std::string command;
        Words args;
    } cases[] = {
        {"", "", {}},
        {"   ", "", {}},
        {"\t \v\f\r", "", {}},
        {"PING", "PING", {}},
        {"ACCEPTED alice", "ACCEPTED", {"alice"}},
        {"SAID  main\t\tbob   hello   world ", "SAID", {"main", "bob", "hello", "world"}},
        {"  CLIENTSTATUS bob 13", "CLIENTSTATUS", {"bob", "13"}},
        {"a\vb\fc\rd\ne", "a", {"b", "c", "d", "e"}},
        {"ping", "ping", {}},
        {std::string("NUL\0BYTE x", 10), std::string("NUL\0BYTE", 8), {"x"}},
        {"\xc3\xa9t\xc3\xa9 \xff\xfe", "\xc3\xa9t\xc3\xa9", {"\xff\xfe"}},
    };
    for (const auto& c : cases) {
        const ServerCommand cmd = ParseServerLine(c.line);
        EXPECT_EQ(cmd.line, c.line);
        EXPECT_EQ(cmd.command, c.command) << c.line;
        EXPECT_EQ(cmd.args, c.args) << c.line;
        Words all = SplitWords(c.line);
        if (!c.command.empty()) all.erase(all.begin());
        EXPECT_EQ(all, c.args);
    }
}

// The fields of a parsed battle that the parse can set, for table checks.
struct Parsed {
    int id = -1;
    int natType = 0;
    std::string founder, ip;
    int port = 0, maxPlayers = 0;
    bool passworded = false;
    int rank = 0;
    std::string mapHash, engineName, engineVersion, map, title, game, channel;
    bool operator==(const Parsed&) const = default;
};

Parsed Fields(const BattleInfo& b) {
    return {b.id,   b.natType,    b.founder,    b.ip,         b.port,          b.maxPlayers,
            b.passworded, b.rank, b.mapHash, b.engineName, b.engineVersion, b.map,
            b.title, b.game, b.channel};
}

std::ostream& operator<<(std::ostream& os, const Parsed& p) {
    return os << "{id " << p.id << " nat " << p.natType << " founder '" << p.founder << "' ip '"
              << p.ip << "' port " << p.port << " max " << p.maxPlayers << " pw " << p.passworded
              << " rank " << p.rank << " hash '" << p.mapHash << "' engine '" << p.engineName
              << "' version '" << p.engineVersion << "' map '" << p.map << "' title '" << p.title
              << "' game '" << p.game << "' channel '" << p.channel << "'}";
}

TEST(ParseBattleOpened, StreamReadRules) {
    const std::string head = "BATTLEOPENED 12 0 1 alice 10.0.0.5 8452 16 0 3 -1706632985";
    const Parsed full{12,     1,         "alice", "10.0.0.5", 8452,
                      16,     false,     3,       "-1706632985", "Spring",
                      "105.1.1-2511", "Comet Catcher Redux", "Team game: all welcome",
                      "Balanced Annihilation V12"};
    auto with = [&](auto change) {
        Parsed p = full;
        change(p);
        return p;
    };
    const Parsed none{};
    const struct {
        std::string line;
        Parsed expected;
    } cases[] = {
        {head + " Spring\t105.1.1-2511\tComet Catcher Redux\tTeam game: all welcome\t"
                "Balanced Annihilation V12",
         full},
        {"ADDOPENBATTLE 12 0 1 alice 10.0.0.5 8452 16 0 3 -1706632985 Spring\t105.1.1-2511\t"
         "Comet Catcher Redux\tTeam game: all welcome\tBalanced Annihilation V12",
         full},
        // Runs of blanks and TABs between the numbered fields count as one.
        {"BATTLEOPENED  12\t0 1   alice 10.0.0.5 8452 16 0 3 -1706632985    Spring\t105.1.1-2511\t"
         "Comet Catcher Redux\tTeam game: all welcome\tBalanced Annihilation V12",
         full},
        // Three sentences: title and game stay empty.
        {head + " Spring\t105.1.1-2511\tComet Catcher Redux",
         with([](Parsed& p) { p.title.clear(), p.game.clear(); })},
        // A sixth is the battle's channel as the server names it (the
        // founder's account, not the battle's id); a seventh is dropped.
        {head + " Spring\t105.1.1-2511\tComet Catcher Redux\tTeam game: all welcome\t"
                "Balanced Annihilation V12\t__battle__4",
         with([](Parsed& p) { p.channel = "__battle__4"; })},
        {head + " Spring\t105.1.1-2511\tComet Catcher Redux\tTeam game: all welcome\t"
                "Balanced Annihilation V12\t__battle__4\textra",
         with([](Parsed& p) { p.channel = "__battle__4"; })},
        // No TAB: the whole tail is the engine name.
        {head + " Spring 105 with blanks",
         with([](Parsed& p) {
             p.engineName = "Spring 105 with blanks";
             p.engineVersion.clear(), p.map.clear(), p.title.clear(), p.game.clear();
         })},
        // A TAB right after the map hash stays: an empty engine name.
        {head + "\tSpring\t105",
         with([](Parsed& p) {
             p.engineName.clear();
             p.engineVersion = "Spring";
             p.map = "105";
             p.title.clear(), p.game.clear();
         })},
        // A TAB at the end gives a last, empty sentence.
        {head + " a\tb\t", with([](Parsed& p) {
             p.engineName = "a", p.engineVersion = "b";
             p.map.clear(), p.title.clear(), p.game.clear();
         })},
        // Nothing after the map hash.
        {head, with([](Parsed& p) {
             p.engineName.clear(), p.engineVersion.clear(), p.map.clear(), p.title.clear(),
                 p.game.clear();
         })},
        // Passworded 1 is true; 2 makes it true and stops the reading.
        {"BATTLEOPENED 12 0 1 alice 10.0.0.5 8452 16 1 3 h e\tv\tm\tt\tg",
         {12, 1, "alice", "10.0.0.5", 8452, 16, true, 3, "h", "e", "v", "m", "t", "g"}},
        {"BATTLEOPENED 12 0 1 alice 10.0.0.5 8452 16 2 3 h e\tv\tm\tt\tg",
         {12, 1, "alice", "10.0.0.5", 8452, 16, true, 0, "", "", "", "", "", ""}},
        {"BATTLEOPENED 12 0 1 alice 10.0.0.5 8452 16 yes 3 h e\tv",
         {12, 1, "alice", "10.0.0.5", 8452, 16, false, 0, "", "", "", "", "", ""}},
        // A battle id that is no number: 0 and everything after keeps its default.
        {"BATTLEOPENED abc 0 1 alice 10.0.0.5 8452 16 0 3 h e\tv", {.id = 0}},
        {"BATTLEOPENED - 0", {.id = 0}},
        // Out of the 32-bit range: the nearest limit, then the reading stops.
        {"BATTLEOPENED 99999999999 0 1 alice", {.id = INT_MAX}},
        {"BATTLEOPENED -99999999999999999999999 0 1 alice", {.id = INT_MIN}},
        {"BATTLEOPENED 2147483647 0 -2147483648 bob", {.id = INT_MAX, .natType = INT_MIN, .founder = "bob"}},
        {"BATTLEOPENED 1 0 0 bob 1.2.3.4 70000000000 8", {.id = 1, .founder = "bob", .ip = "1.2.3.4",
                                                          .port = INT_MAX}},
        // Digits followed by letters: the number ends at the letters, which
        // become the next word.
        {"BATTLEOPENED 12abc 0 x", {.id = 12, .founder = "x"}},
        {"BATTLEOPENED 12abc 7 bob", {.id = 12, .natType = 7, .founder = "bob"}},
        {"BATTLEOPENED +5 0 -1 bob", {.id = 5, .natType = -1, .founder = "bob"}},
        // Missing fields keep their defaults.
        {"BATTLEOPENED", none},
        {"BATTLEOPENED ", none},
        {"BATTLEOPENED    ", none},
        {"BATTLEOPENED\t12\t0\t1", none},  // no blank at all: nothing is read
        {"BATTLEOPENED\t12 0 1 bob", {.id = 0}},  // read from after the first blank
        {"BATTLEOPENED 12 0", {.id = 12}},
        {"BATTLEOPENED 12 0 1 bob 1.2.3.4 8452 10", {12, 1, "bob", "1.2.3.4", 8452, 10}},
        {"", none},
    };
    for (const auto& c : cases) {
        const BattleInfo b = ParseBattleOpened(ParseServerLine(c.line));
        EXPECT_EQ(Fields(b), c.expected) << c.line;
        // Fields that the parse never sets keep their defaults.
        EXPECT_FALSE(b.locked);
        EXPECT_EQ(b.players, 0);
        EXPECT_EQ(b.spectators, 0);
        EXPECT_EQ(b.syncState, BattleSyncState::Unknown);
        EXPECT_TRUE(b.missing.empty() && b.scriptTags.empty() && b.scriptPassword.empty() &&
                    b.hashCode.empty());
    }
}

// The refusals as servers word them: tagged fields (the real server's, its
// keys in either order, other keys passed over), the older "command
// message", and what is left of a cut line.
TEST(ParseFailedReply, TaggedAndPlainForms) {
    const struct {
        std::string text;
        std::string command, message;
    } cases[] = {
        {"msg=Not present in channel newbies\tcmd=SAY", "SAY", "Not present in channel newbies"},
        {"cmd=JOIN\tmsg=Already in channel main", "JOIN", "Already in channel main"},
        {"msg=a=b c\tseverity=warn\tcmd=SETSCRIPTTAGS", "SETSCRIPTTAGS", "a=b c"},
        {"SAY Not present in channel x", "SAY", "Not present in channel x"},
        {"SAY", "SAY", ""},
        {"", "", ""},
        {"msg=\tcmd=", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const FailedReply reply = ParseFailedReply(c.text);
        EXPECT_EQ(reply.command, c.command);
        EXPECT_EQ(reply.message, c.message);
    }
}

TEST(BattleInfo, Defaults) {
    const BattleInfo b;
    EXPECT_EQ(b.id, -1);
    EXPECT_EQ(b.port, 0);
    EXPECT_EQ(b.syncState, BattleSyncState::Unknown);
    EXPECT_FALSE(b.engineLocal || b.mapLocal || b.gameLocal || b.locked || b.passworded);
}

}  // namespace
}  // namespace springlobby
