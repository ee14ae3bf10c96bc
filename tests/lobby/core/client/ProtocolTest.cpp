/*
 * Pins the exact bytes the lobby protocol helpers produce and the fields they read back. The tests
 * build on each other: MD5 and Base64 are checked alone, then joined in PasswordDigest, whose
 * output reappears inside the expected LOGIN and REGISTER lines. Status words are checked in both
 * directions, from fields to number and from number to fields. Each test is a table of literal
 * cases run by a loop and shares no state with the others, so a change to the wire format shows up
 * as a failing literal.
 */
#include "lobby/core/Protocol.h"
#include "lobby/core/Settings.h"

#include <gtest/gtest.h>

#include <string>

namespace springlobby {
namespace {

std::string Hex(const Md5Bytes& d) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto b : d) {
        // High half first, as MD5 digests are usually printed: 0xd4 gives digits[13] then
        // digits[4], so "d4".
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

TEST(Md5, KnownVectors) {
    // The RFC 1321 test suite, plus lengths around the padding boundary.
    const struct {
        // A std::string rather than a C string, so that an input can hold a zero byte; the last
        // row passes its length for that reason.
        std::string input;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(55, 'x'), "04364420e25c512fd958a70738aa8f72"},
        {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
        {std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
        {"password", "5f933566e6a228758725650790720349"},
        {std::string("\0\xff\x80", 3), "4fd64cb80c3f86e1e9d0f559af8b370f"},
    };
    // MD5 appends one marker byte and an eight-byte length, then fills to 64. So 55 bytes still
    // fit one block (55 + 1 + 8 = 64), 56 bytes spill into a second, and 64 bytes need a second
    // block for padding alone.
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(Md5Digest(c.input)), c.hex) << "input of " << c.input.size() << " bytes";
    }
}

TEST(Base64, PaddingAndDigests) {
    const struct {
        std::string input;
        const char* expected;
    } cases[] = {
        {"", ""},       {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff", 2), "+/8="},
    };
    // The rows cover all three remainders modulo 3: one byte left over ends in "==", two in "=",
    // none without padding. The bytes fb ff split into the six-bit values 62, 63 and 60, which
    // reach "+" and "/".
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size()),
                  c.expected);
    }
    // The raw 16 digest bytes are encoded, not their hex text: 5f 4d cc becomes "X03M".
    EXPECT_EQ(PasswordDigest("password"), "X04CY1muQyGdumbhnZBRoM==");
    EXPECT_EQ(PasswordDigest(""), "1B0C2L2PlpHlcYnY0EgItt==");
    // 16 bytes make five full groups of three and one byte over, hence 6 * 4 = 24 characters.
    EXPECT_EQ(PasswordDigest("password").size(), 24u);
}

// Unrelated to Settings, yet the login and register builders accept both, so they must depend on
// nothing beyond these field names.
struct FakeSettings {
    std::string username = "alice";
    std::string password = "password";
    std::string registration_email = "alice@example.org";
};

TEST(Builders, Lines) {
    BattleInfo hosted;
    hosted.maxPlayers = 16;
    hosted.passworded = true;
    hosted.engineName = "spring";
    hosted.engineVersion = "105.1.1-2511";
    hosted.map = "Comet Catcher Redux";
    hosted.title = "my game with blanks";
    hosted.game = "Balanced Annihilation V12";
    // Left untouched to pin the defaults: 8 players, engine "recoil", and empty texts that still
    // keep their tabs.
    BattleInfo defaults;

    // Empty arguments are not treated alike. With a script password but no battle password,
    // JOINBATTLE puts "*" in the gap so the later argument keeps its place; CONFIRMAGREEMENT drops
    // the blank as well, while REGISTER keeps it. OPENBATTLE parts its last five texts with tabs
    // because they may contain blanks.
    const struct {
        std::string got;
        std::string expected;
    } cases[] = {
        {BuildLoginCommand("alice", "password"),
         "LOGIN alice X04CY1muQyGdumbhnZBRoM== 0 * Quenmar 0.1\t0\tu sp"},
        {BuildLoginCommand(FakeSettings{}),
         "LOGIN alice X04CY1muQyGdumbhnZBRoM== 0 * Quenmar 0.1\t0\tu sp"},
        {BuildLoginCommand("bob", ""), "LOGIN bob 1B0C2L2PlpHlcYnY0EgItt== 0 * Quenmar 0.1\t0\tu sp"},
        {BuildRegisterCommand(FakeSettings{}),
         "REGISTER alice X04CY1muQyGdumbhnZBRoM== alice@example.org"},
        {BuildRegisterCommand("alice", "password", ""), "REGISTER alice X04CY1muQyGdumbhnZBRoM== "},
        {BuildConfirmAgreementCommand("1234"), "CONFIRMAGREEMENT 1234"},
        {BuildConfirmAgreementCommand(""), "CONFIRMAGREEMENT"},
        {BuildJoinCommand("main"), "JOIN main"},
        {BuildLeaveCommand("main"), "LEAVE main"},
        {BuildSayCommand("main", "hello  there"), "SAY main hello  there"},
        {BuildSayPrivateCommand("bob", "hi bob"), "SAYPRIVATE bob hi bob"},
        {BuildSayBattleCommand("!start"), "SAYBATTLE !start"},
        {BuildJoinBattleCommand(7, "", ""), "JOINBATTLE 7"},
        {BuildJoinBattleCommand(7, "", "s3cr3t"), "JOINBATTLE 7 * s3cr3t"},
        {BuildJoinBattleCommand(7, "pw", ""), "JOINBATTLE 7 pw"},
        {BuildJoinBattleCommand(7, "pw", "s3cr3t"), "JOINBATTLE 7 pw s3cr3t"},
        {BuildJoinBattleCommand(-3, "", ""), "JOINBATTLE -3"},
        {BuildLeaveBattleCommand(), "LEAVEBATTLE"},
        {BuildOpenBattleCommand(hosted),
         "OPENBATTLE 0 0 * 8452 16 1 0 0 spring\t105.1.1-2511\tComet Catcher Redux\t"
         "my game with blanks\tBalanced Annihilation V12"},
        {BuildOpenBattleCommand(defaults), "OPENBATTLE 0 0 * 8452 8 0 0 0 recoil\t\t\t\t"},
        {BuildSetScriptTagsCommand("game/players/alice/side", "Arm"),
         "SETSCRIPTTAGS game/players/alice/side=Arm"},
        {BuildRequestBattleStatusCommand(), "REQUESTBATTLESTATUS"},
        // No builder escapes: a text with a line break goes onto the line unchanged.
        {BuildSayCommand("main", "a\nb"), "SAY main a\nb"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);

    Settings settings;
    settings.username = "alice";
    settings.password = "password";
    settings.registration_email = "alice@example.org";
    EXPECT_EQ(BuildLoginCommand(settings),
              "LOGIN alice X04CY1muQyGdumbhnZBRoM== 0 * Quenmar 0.1\t0\tu sp");
    EXPECT_EQ(BuildRegisterCommand(settings),
              "REGISTER alice X04CY1muQyGdumbhnZBRoM== alice@example.org");

    // A player count of zero or below goes out as 8, the same as the default. Searching backwards
    // from position 0 makes this a prefix test.
    for (int maxPlayers : {0, -5}) {
        BattleInfo b;
        b.maxPlayers = maxPlayers;
        EXPECT_EQ(BuildOpenBattleCommand(b).rfind("OPENBATTLE 0 0 * 8452 8 0 0 0 recoil\t", 0), 0u);
    }
}

// Ready is bit 1, team starts at bit 2, ally at 6, sync at 22 and side at 24; bit 10 is set for a
// player and clear for a spectator. For team 5, ally 3, side 2, synced: 20 + 192 + 1024 + 4194304
// + 33554432 = 37749972.
TEST(BattleStatusWord, SentWords) {
    const struct {
        bool ready, spectator;
        int team, ally, side, sync;
        std::uint32_t word;
    } cases[] = {
        {true, false, 1, 0, 0, kSynced, 4195334u},
        {false, true, 0, 0, 0, kSynced, 4194304u},
        {false, false, 5, 3, 2, kSynced, 37749972u},
        {false, false, 15, 15, 15, kSynced, 255854588u},
        // Unsynced: bit 23 in place of bit 22; unknown: neither.
        {true, false, 1, 0, 0, kUnsynced, 4195334u - (1u << 22) + (2u << 22)},
        {false, true, 0, 0, 0, kUnsynced, 8388608u},
        {false, true, 0, 0, 0, kSyncUnknown, 0u},
        {false, false, 17, 0, 0, kSynced, MyBattleStatusWord(false, false, 1, 0, 0, kSynced)},  // low 4 bits only
        {false, false, 0, 16, 0, kSynced, MyBattleStatusWord(false, false, 0, 0, 0, kSynced)},
        {false, false, 0, 0, 18, kSynced, MyBattleStatusWord(false, false, 0, 0, 2, kSynced)},
    };
    // The last three rows compare the function with itself, so they prove the masking (17 & 15 =
    // 1), while the literal rows pin the layout.
    for (const auto& c : cases) {
        EXPECT_EQ(MyBattleStatusWord(c.ready, c.spectator, c.team, c.ally, c.side, c.sync), c.word);
        EXPECT_EQ(BuildMyBattleStatusCommand(c.ready, c.spectator, c.team, c.ally, c.side, c.sync),
                  "MYBATTLESTATUS " + std::to_string(c.word) + " 0");
        // Reading the word back ties the kSynced, kUnsynced and kSyncUnknown constants to the
        // values FromWord yields.
        EXPECT_EQ(BattleStatus::FromWord(c.word).syncState, c.sync);
    }
}

// In game adds 1 and away adds 2.
TEST(ClientStatusWord, SentWords) {
    EXPECT_EQ(BuildMyStatusCommand(false, false), "MYSTATUS 0");
    EXPECT_EQ(BuildMyStatusCommand(true, false), "MYSTATUS 1");
    EXPECT_EQ(BuildMyStatusCommand(false, true), "MYSTATUS 2");
    EXPECT_EQ(BuildMyStatusCommand(true, true), "MYSTATUS 3");
}

TEST(BattleStatusWord, ReadFields) {
    // Fields a row doesn't name keep the defaults of BattleStatus, so each row also checks that
    // nothing else was set. A zero word reads as a spectator because bit 10 is clear.
    const struct {
        std::uint32_t word;
        BattleStatus expected;
    } cases[] = {
        {0u, {.spectator = true}},
        {1024u, {.spectator = false}},
        {4195334u, {.ready = true, .team = 1, .spectator = false, .syncState = 1}},
        {37749972u, {.team = 5, .allyTeam = 3, .spectator = false, .syncState = 1, .side = 2}},
        // handicap 127, sync state 3 and every unused bit set
        {0xFFFFFFFFu,
         {.ready = true, .team = 15, .allyTeam = 15, .spectator = false, .handicap = 127,
          .syncState = 3, .side = 15}},
        {0xF03C0001u, {.spectator = true}},  // only unused bits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BattleStatus::FromWord(c.word), c.expected) << c.word;
    }
    // A different number in each numeric field, so that two swapped fields can't cancel out in the
    // round trip.
    BattleStatus s{.ready = true, .team = 9, .allyTeam = 4, .spectator = false, .handicap = 100,
                   .syncState = 2, .side = 7};
    EXPECT_EQ(BattleStatus::FromWord(s.ToWord()), s);
}

TEST(ClientStatusWord, ReadFields) {
    // Rank takes the three bits from bit 2: 13 is 1 + (3 << 2), in game with rank 3.
    const struct {
        std::uint32_t word;
        ClientStatus expected;
    } cases[] = {
        {0u, {}},
        {1u, {.inGame = true}},
        {2u, {.away = true}},
        {13u, {.inGame = true, .rank = 3}},
        {28u, {.rank = 7}},
        {0xFFFFFFE0u, {}},  // bits above the rank are ignored
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClientStatus::FromWord(c.word), c.expected) << c.word;
        // 31 covers the five bits in use, so writing back drops whatever FromWord ignored:
        // 0xFFFFFFE0 returns as 0.
        EXPECT_EQ(c.expected.ToWord(), c.word & 31u);
    }
}

}  // namespace
}  // namespace springlobby
