// The battle content resolver: engines, maps and games, the missing list,
// the hint lines and the state names.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "lobby/content/ContentResolver.h"
#include "tests/lobby/content/ContentTestSupport.h"

namespace {

using namespace springlobby;
using namespace contenttest;

// Builds small content databases in memory, resolves battles against them with ContentResolver and
// checks the local flags, sync state, missing list and hints that come out. The builders below
// fill only the fields that matter here, so each table row can state a battle, one local item and
// the verdict. Later cases check the state names and the looser GameMatchesName. The last one uses
// random names to hold ResolveBattles to the answers of ResolveBattleContent, which the tables
// have pinned down.
BattleInfo Battle(const std::string& engine, const std::string& map, const std::string& game) {
    BattleInfo b;
    // The fixed id and title let the missing-list test check that resolving carries them through
    // unchanged.
    b.id = 7;
    b.title = "title";
    b.engineVersion = engine;
    b.map = map;
    b.game = game;
    return b;
}

// The platform is stored as a plain int, so a value outside the enum, such as the 9 in the engine
// table, can be put in as well.
LocalEngine Engine(const std::string& version, const std::string& exe, EnginePlatform platform) {
    return LocalEngine{version, exe, static_cast<int>(platform)};
}

LocalMap Map(const std::string& name, const std::string& fileName) { return LocalMap{name, fileName, "", ""}; }

LocalGame Game(const std::string& name, const std::string& archive, const std::string& display,
               const std::string& hash) {
    return LocalGame{name, archive, display, hash, "", {}};
}

// Versions compare without regard to case or separators: "Recoil 2025.01" finds "recoil_2025.01".
// No ".0" is dropped, so "106.0" does not find "106". The executable path counts too: "espring"
// has the letters of "/e/spring", although the version there is 106. An empty version finds
// nothing, even an engine whose version is empty, while "!!" does match an engine whose version
// and path hold no letters or digits.
TEST(ContentResolver, Engines) {
    const struct {
        const char* battle;
        LocalEngine local;
        // The expected answers without and with Windows mode. An Unknown platform is accepted in
        // both, the out-of-range 9 in neither.
        bool native;
        bool windows;
    } cases[] = {
        {"105.1.1-2511-gABC", Engine("105.1.1-2511-gabc", "/e/x/spring", EnginePlatform::Linux), true, false},
        {"105.1.1-2511-gABC", Engine("105.1.1-2511-gabc", "/e/x/spring.exe", EnginePlatform::Windows), false, true},
        {"105.1.1-2511-gABC", Engine("105.1.1-2511-gabc", "/e/x/spring", EnginePlatform::Unknown), true, true},
        {"105.1.1-2511-gABC", Engine("105.1.1-2511-gabc", "/e/x/spring", static_cast<EnginePlatform>(9)), false, false},
        {"Recoil 2025.01", Engine("recoil_2025.01", "/e/x/spring", EnginePlatform::Linux), true, false},
        {"106.0", Engine("106", "/e/x/spring", EnginePlatform::Linux), false, false},
        {"espring", Engine("106", "/e/spring", EnginePlatform::Linux), true, false},
        {"", Engine("", "/e/spring", EnginePlatform::Linux), false, false},
        {"!!", Engine("", "/", EnginePlatform::Linux), true, false},
    };
    for (const auto& c : cases) {
        LocalContentDatabase db;
        db.engines.push_back(c.local);
        const ContentResolver resolver;
        EXPECT_EQ(resolver.ResolveBattleContent(Battle(c.battle, "m", "g"), db).engineLocal, c.native) << c.battle;
        // Has to end with this pass of the loop, because the next row's first check expects the
        // native answer again.
        ScopedWindowsMode windows(true);
        EXPECT_EQ(resolver.ResolveBattleContent(Battle(c.battle, "m", "g"), db).engineLocal, c.windows) << c.battle;
    }
    EXPECT_FALSE(ContentResolver().ResolveBattleContent(Battle("106.0", "", ""), LocalContentDatabase()).engineLocal);
}

// A battle's map may name the local map, its file, or the file without its extension. A trailing
// ".0" may be dropped from the battle's side only: "Desert 1.0" becomes "Desert 1" and finds that
// name, but "Desert 1" does not find "Desert 1.0". A shared beginning is not enough, so "tiny2"
// does not find "tiny".
TEST(ContentResolver, Maps) {
    const struct {
        const char* battle;
        LocalMap local;
        bool found;
    } cases[] = {
        {"Comet Catcher Redux v3.1", Map("x", "Comet_Catcher_Redux_v3.1.sd7"), true},
        {"Desert 1.0", Map("Desert 1", "other.sdz"), true},
        {"Desert 1", Map("Desert 1.0", "other.sdz"), false},
        {"Foo 1.0", Map("x", "foo_1.sd7"), true},
        {"Foo_1.0", Map("x", "Foo 1.0.sdz"), true},
        {"Tiny.sd7", Map("x", "tiny.sd7"), true},
        {"tiny", Map("x", "TINY.sd7"), true},
        {"tiny.0", Map("x", "tiny.sd7"), true},
        {"tiny2", Map("tiny", "tiny.sd7"), false},
        {".0", Map("", ".sdz"), true},
        {"", Map("", ""), false},
    };
    for (const auto& c : cases) {
        LocalContentDatabase db;
        // A map that never fits stands first, so a match has to be found beyond the first entry,
        // and the rows that expect nothing still search a filled list.
        db.maps.push_back(Map("unrelated", "unrelated.sd7"));
        db.maps.push_back(c.local);
        EXPECT_EQ(ContentResolver().ResolveBattleContent(Battle("e", c.battle, "g"), db).mapLocal, c.found)
            << c.battle;
    }
}

// The wanted name may equal the local name, the rapid tag, the display name or the hash, whatever
// the case. A "v" before a version number makes no difference on either side: "Zero-K V1.2" finds
// "zero-k 1.2" and the other way round. The whole name has to fit, so "Zero-K" does not find
// "Zero-K v1", and an empty name finds nothing even where the local fields are empty.
TEST(ContentResolver, Games) {
    const struct {
        const char* battle;
        LocalGame local;
        bool found;
    } cases[] = {
        {"Game v2.5", Game("other", "game-2.5.sdz", "other", "h"), false},
        {"Game v2.5", Game("Game 2.5", "x.sdz", "x", "h"), true},
        {"Beyond All Reason test-1", Game("x", "byar:test", "beyond all reason test-1", "h"), true},
        {"Byar:Test", Game("x", "byar:test", "y", "h"), true},
        {"DEADBEEF00", Game("x", "y", "z", "deadbeef00"), true},
        {"Zero-K V1.2", Game("zero-k 1.2", "a", "b", "h"), true},
        {"Zero-K 1.2", Game("zero-k v1.2", "a", "b", "h"), true},
        {"Zero-K", Game("Zero-K v1", "a", "b", "h"), false},
        {"v", Game("V", "a", "b", "h"), true},
        {"", Game("", "", "", ""), false},
    };
    for (const auto& c : cases) {
        LocalContentDatabase db;
        db.games.push_back(c.local);
        EXPECT_EQ(ContentResolver().ResolveBattleContent(Battle("e", "m", c.battle), db).gameLocal, c.found)
            << c.battle;
    }
}

// One missing item gives the state named after it, two give Partial and three give MissingAll. The
// missing list keeps the order engine, map, game. An item with an empty name is listed as missing
// but gets no hint, and when no hint is left the single "All required content" line is returned.
TEST(ContentResolver, MissingListStateAndHints) {
    LocalContentDatabase db;
    db.engines.push_back(Engine("106.0", "/e/106.0/spring", EnginePlatform::Linux));
    db.maps.push_back(Map("Tiny", "Tiny.sd7"));
    db.games.push_back(Game("Zero-K v1", "zk:stable", "Zero-K v1", "abc"));
    const struct {
        BattleInfo battle;
        BattleSyncState state;
        std::vector<std::string> missing;
        std::vector<std::string> hints;
    } cases[] = {
        {Battle("106.0", "Tiny", "Zero-K v1"), BattleSyncState::Ready, {}, {"All required content appears local."}},
        {Battle("105.0", "Tiny", "Zero-K v1"), BattleSyncState::MissingEngine, {"engine: 105.0"},
         {"engine: pr-downloader --download-engine \"105.0\""}},
        {Battle("106.0", "Comet", "Zero-K v1"), BattleSyncState::MissingMap, {"map: Comet"},
         {"map: pr-downloader --download-map \"Comet\" or mirror Comet.sd7/.sdz"}},
        {Battle("106.0", "Tiny", "BAR"), BattleSyncState::MissingGame, {"game/mod: BAR"},
         {"game/mod: pr-downloader --download-game \"BAR\""}},
        {Battle("1", "Tiny", "BAR"), BattleSyncState::Partial, {"engine: 1", "game/mod: BAR"},
         {"engine: pr-downloader --download-engine \"1\"", "game/mod: pr-downloader --download-game \"BAR\""}},
        // Nothing present: not "partial", all of it missing.
        {Battle("", "", ""), BattleSyncState::MissingAll, {"engine: ", "map: ", "game/mod: "},
         {"All required content appears local."}},
        {Battle("106.0", "", "Zero-K v1"), BattleSyncState::MissingMap, {"map: "},
         {"All required content appears local."}},
        {Battle("a\"b", "m a\"p", "Zero-K v1"), BattleSyncState::Partial, {"engine: a\"b", "map: m a\"p"},
         {"engine: pr-downloader --download-engine \"a\"b\"",
          "map: pr-downloader --download-map \"m a\"p\" or mirror m a\"p.sd7/.sdz"}},
    };
    const ContentResolver resolver;
    for (const auto& c : cases) {
        BattleInfo input = c.battle;
        // Old results are planted in the input: resolving has to replace the list and the state,
        // not add to them, while the map hash has to survive.
        input.missing = {"stale"};
        input.syncState = BattleSyncState::MissingGame;
        input.mapHash = "keep";
        const BattleInfo out = resolver.ResolveBattleContent(input, db);
        EXPECT_EQ(out.syncState, c.state) << c.battle.engineVersion << "/" << c.battle.map;
        EXPECT_EQ(out.missing, c.missing);
        // Version 106.0 is the only engine in the database, so the flag can be worked out from the
        // battle alone.
        EXPECT_EQ(out.engineLocal, c.battle.engineVersion == "106.0");
        // The hints are asked of the resolved battle, since the input still carries the stale list
        // and state.
        EXPECT_EQ(resolver.MissingContentHints(out), c.hints);
        EXPECT_EQ(out.mapHash, "keep");
        EXPECT_EQ(out.id, 7);
        EXPECT_EQ(out.title, "title");
    }
    // The names of the Ready row again, now with nothing installed: all three are listed.
    const BattleInfo empty = resolver.ResolveBattleContent(Battle("106.0", "Tiny", "Zero-K v1"), LocalContentDatabase());
    EXPECT_EQ(empty.syncState, BattleSyncState::MissingAll);
    EXPECT_EQ(empty.missing, (std::vector<std::string>{"engine: 106.0", "map: Tiny", "game/mod: Zero-K v1"}));
}

// The function takes a plain number, so values outside the enum have to be answered too: 7 is the
// first one past the last state and 0xffffffff the largest possible; both give "unknown", as 0
// does.
TEST(BattleSyncStateName, EveryState) {
    const std::pair<unsigned, const char*> cases[] = {
        {0, "unknown"}, {1, "ready"}, {2, "missing engine"}, {3, "missing map"}, {4, "missing game/mod"},
        {5, "partial"}, {6, "missing all"}, {7, "unknown"}, {0xffffffffu, "unknown"}};
    for (const auto& [state, text] : cases) EXPECT_STREQ(BattleSyncStateName(state), text) << state;
    // Ties the enum to the numbers in the table: MissingGame has to be 4.
    EXPECT_STREQ(BattleSyncStateName(static_cast<unsigned>(BattleSyncState::MissingGame)), "missing game/mod");
}

// Looser than the resolver's own match: it is enough that the name contains a field or a field
// contains the name, so "zk" fits the tag "zk:stable". The hash is not looked at, as the third row
// shows. A field of punctuation alone, such as "--", fits any name that has letters, but a name of
// punctuation alone fits nothing.
TEST(GameMatchesName, ContainmentBothWays) {
    const struct {
        LocalGame game;
        const char* name;
        bool match;
    } cases[] = {
        {Game("Game", "x", "y", "h"), "Game 1.2", true},
        {Game("Game 1.2 extra", "x", "y", "h"), "game 1.2", true},
        {Game("xx", "yy", "zz", "Game"), "Game", false},
        {Game("Zero-K v1", "zk:stable", "Zero-K v1", "h"), "zk", true},
        {Game("Zero-K v1", "zk:stable", "Zero-K v1", "h"), "ba", false},
        {Game("Zero-K", "--", "Zero-K", "h"), "anything", true},
        {Game("Zero-K", "a", "b", "h"), "-- !!", false},
        {Game("", "", "", ""), "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GameMatchesName(c.game, c.name, std::strlen(c.name)), c.match) << c.name;
    }
    // The length limits what is read: with 4, the name is just "Game".
    EXPECT_TRUE(GameMatchesName(Game("Game", "x", "y", "h"), "Game 1.2 and more", 4));
    // A null pointer with length 0 counts as an empty name and matches nothing.
    EXPECT_FALSE(GameMatchesName(Game("Game", "x", "y", "h"), nullptr, 0));
}

// The batch form gives what the one-battle form gives, on names built to
// collide in every way the tests above look at.
TEST(ContentResolver, BatchFormMatchesOneBattleForm) {
    // A fixed seed makes a failing round come back on the next run.
    std::mt19937 random(7);
    const std::vector<std::string> words = {"Tiny", "tiny.0", "v1", "V1.0", "1.0", "Zero-K", "zero_k", ".0", "",
                                            "spring", "106.0", "Desert 1", "a.sd7", "!!", "x y.sdz", "v"};
    // Half the names are two words joined, which makes near misses such as "Desert 1" plus ".0",
    // and empty names come up as well.
    auto pick = [&] {
        std::string s = words[random() % words.size()];
        if (random() % 2) s += words[random() % words.size()];
        return s;
    };
    for (int round = 0; round < 50; ++round) {
        LocalContentDatabase db;
        // Any of the three lists may come out empty, since the counts start at 0: up to 3 engines,
        // 5 maps and 5 games.
        for (int i = 0, n = random() % 4; i < n; ++i)
            db.engines.push_back(Engine(pick(), "/e/" + pick(), static_cast<EnginePlatform>(random() % 4)));
        for (int i = 0, n = random() % 6; i < n; ++i) db.maps.push_back(Map(pick(), pick()));
        for (int i = 0, n = random() % 6; i < n; ++i) db.games.push_back(Game(pick(), pick(), pick(), pick()));
        std::vector<BattleInfo> battles;
        for (int i = 0; i < 20; ++i) battles.push_back(Battle(pick(), pick(), pick()));
        for (bool windows : {false, true}) {
            ScopedWindowsMode mode(windows);
            // ResolveBattles writes its results into the vector it is given, so it gets a copy and
            // the one-battle form below still starts from unresolved battles.
            std::vector<BattleInfo> batch = battles;
            ContentResolver().ResolveBattles(batch, db);
            for (std::size_t i = 0; i < battles.size(); ++i) {
                const BattleInfo one = ContentResolver().ResolveBattleContent(battles[i], db);
                EXPECT_EQ(batch[i].syncState, one.syncState);
                EXPECT_EQ(batch[i].missing, one.missing);
                EXPECT_EQ(batch[i].engineLocal, one.engineLocal);
                EXPECT_EQ(batch[i].mapLocal, one.mapLocal);
                EXPECT_EQ(batch[i].gameLocal, one.gameLocal);
            }
        }
    }
}

}  // namespace
