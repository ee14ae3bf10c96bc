// Rapid version lists, side files, side name cleaning and fallback sides.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>

#include "app/util/Text.h"
#include "lobby/content/RapidRepo.h"
#include "tests/lobby/content/ContentTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace springlobby;
using namespace contenttest;
using testsupport::TempDir;

// Flattens each game to "archiveName|hash|name", so one comparison covers both the content and the
// order of a list. On the way it checks the two rules these records keep: displayName equals name,
// and the location is the hash plus ".sdp" in the packages folder. Those checks do not stop the
// test, so the texts are returned even when one fails.
std::vector<std::string> Describe(const std::vector<LocalGame>& games, const fs::path& packages) {
    std::vector<std::string> out;
    for (const auto& g : games) {
        EXPECT_EQ(g.displayName, g.name);
        EXPECT_EQ(g.location, packages / (g.hash + ".sdp"));
        out.push_back(g.archiveName + "|" + g.hash + "|" + g.name);
    }
    return out;
}

TEST(ReadRapidIndex, VersionListLines) {
    TempDir dir;
    // The hashes h2, h3, h4 and h10 have packages although their lines are expected to be dropped:
    // it is then the missing tag or name that drops them, not a missing package. Of the hashes in
    // the list, only hmissing has no file.
    for (const char* hash : {"h1", "h2", "h3", "h4", "h6", "h8", "h9", "h10"})
        testsupport::WriteFile(dir / "packages" / (std::string(hash) + ".sdp"), "");
    // The name is all that follows the third comma, so "t1,h1,,Name, with, commas" keeps its own
    // commas. A line needs a tag, a hash and a name; the third field may be empty. The pieces
    // "t4,h4,x," and "\n" join into one line with an empty name. The last line has no line feed
    // and still counts.
    const std::string list =
        "t1,h1,,Name, with, commas\n"
        "t2,h2\n"
        "t3,h3,\n"
        ",h4,,Empty Tag\n"
        "t5,,,Empty Hash\n"
        "t6,h1,dep:1,Same Hash\n"
        "t7,hmissing,,No Package\n"
        "t9,h9,,Carriage\r\n"
        "t10,h10,,\n"
        "\n"
        "t3,h3,dep\n"
        "t4,h4,x,"
        "\n"
        "t8,h8,,Last Line";
    WriteGzip(dir / "repo/versions.gz", list);
    const auto games = ReadRapidIndex(dir / "repo", dir / "packages");
    // The games come in the order of the list, not sorted by tag, and two tags may share the
    // package h1. Only the line feed ends a line, so the carriage return stays in the name of t9.
    EXPECT_EQ(Describe(games, dir / "packages"),
              (std::vector<std::string>{"t1|h1|Name, with, commas", "t6|h1|Same Hash", "t9|h9|Carriage\r",
                                        "t8|h8|Last Line"}));
}

TEST(ReadRapidIndex, MissingPlainOrTruncatedLists) {
    TempDir dir;
    testsupport::WriteFile(dir / "packages/h1.sdp", "");
    EXPECT_TRUE(ReadRapidIndex(dir / "none", dir / "packages").empty());
    // A folder that bears the list's name must give an empty result, just as an absent list does.
    fs::create_directories(dir / "folder/versions.gz");
    EXPECT_TRUE(ReadRapidIndex(dir / "folder", dir / "packages").empty());
    // zlib reads a list that was never compressed as it stands.
    testsupport::WriteFile(dir / "plain/versions.gz", "t1,h1,,Plain\n");
    EXPECT_EQ(ReadRapidIndex(dir / "plain", dir / "packages").size(), 1u);
    // A cut-off archive keeps what could be decompressed before the cut.
    std::string lines;
    // The running number in each tag lets the check below tell an unbroken beginning of the list
    // from one with gaps.
    for (int i = 0; i < 4000; ++i) lines += "t" + std::to_string(i) + ",h1,,Game " + std::to_string(i) + "\n";
    WriteGzip(dir / "full/versions.gz", lines);
    const std::string gz = testsupport::ReadFile(dir / "full/versions.gz");
    testsupport::WriteFile(dir / "cut/versions.gz", gz.substr(0, gz.size() / 2));
    // What comes back must be t0, t1, t2 and so on without a gap. Only the tags are compared, as
    // the last line may have been cut inside its name.
    const auto cut = ReadRapidIndex(dir / "cut", dir / "packages");
    EXPECT_LT(cut.size(), 4000u);
    for (std::size_t i = 0; i < cut.size(); ++i) EXPECT_EQ(cut[i].archiveName, "t" + std::to_string(i));
}

// A small list that unpacks to a great many lines costs no more than the
// caps allow: at most kMaxRapidIndexGames games from one list, the lines
// after kMaxRapidIndexLines not looked at; a set stop flag ends the reading.
TEST(ReadRapidIndex, AmplifyingListsStayWithinTheCaps) {
    TempDir dir;
    testsupport::WriteFile(dir / "packages/abc.sdp", "");
    std::string many;
    // Ten lines above the cap, all alike: repeated lines are not merged, each counts as a game of
    // its own.
    for (std::size_t i = 0; i < kMaxRapidIndexGames + 10; ++i) many += "t,abc,,n\n";
    WriteGzip(dir / "many/versions.gz", many);
    EXPECT_EQ(ReadRapidIndex(dir / "many", dir / "packages").size(), kMaxRapidIndexGames);

    // Lines that give no game count toward the line cap: a game after it is not listed.
    std::string skipped;
    // These lines fill the line cap exactly, so the good line appended after them is the first one
    // past it.
    for (std::size_t i = 0; i < kMaxRapidIndexLines; ++i) skipped += "t,missing,,n\n";
    WriteGzip(dir / "skipped/versions.gz", skipped + "t,abc,,late\n");
    EXPECT_TRUE(ReadRapidIndex(dir / "skipped", dir / "packages").empty());
    // With one filler line taken off the front, the same good line is the last one within the cap
    // and is listed. The two cases together pin the limit to the exact line.
    WriteGzip(dir / "within/versions.gz", skipped.substr(std::string("t,missing,,n\n").size()) + "t,abc,,late\n");
    EXPECT_EQ(ReadRapidIndex(dir / "within", dir / "packages").size(), 1u);

    // The flag is set before the reading starts, so the result is empty rather than a part of the
    // list.
    const std::atomic<bool> stop{true};
    EXPECT_TRUE(ReadRapidIndex(dir / "many", dir / "packages", &stop).empty());
}

TEST(AddSideName, Cleaning) {
    // White space, one trailing ";" or "," and one matching pair of quotes come off: the tab,
    // quotes and inner blanks around Pad all go. Only one separator is taken, so "Rebels;;" leaves
    // "Rebels;", and quotes that do not match, as in 'x", stay. A value with nothing left adds no
    // side.
    const struct {
        const char* value;
        const char* added;  // empty: nothing added
    } cases[] = {
        {"ARM;", "ARM"},          {" 'Core' ; ", "Core"},   {"\"Arm\",", "Arm"}, {"\"\"", ""},
        {"'x\"", "'x\""},         {" ;", ""},               {"\t\"  Pad \" ;", "Pad"}, {"'a'", "a"},
        {"Rebels;;", "Rebels;"},  {"\"q\"\r", "q"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> sides;
        AddSideName(sides, c.value);
        EXPECT_EQ(sides, std::string(c.added).empty() ? std::vector<std::string>{}
                                                      : std::vector<std::string>{c.added})
            << c.value;
    }
    std::vector<std::string> sides;
    // All four go into the same list. A value is cleaned before it is compared, without regard to
    // case, so " Arm;" repeats "ARM", and the first spelling is the one kept.
    for (const char* v : {"ARM", "arm", " Arm;", "CORE"}) AddSideName(sides, v);
    EXPECT_EQ(sides, (std::vector<std::string>{"ARM", "CORE"}));
}

TEST(DefaultSidesForGame, RowsInOrder) {
    // This row is taken from the function itself and serves as the expected value for other names
    // below; only its length and first two sides are fixed here. The length is asserted first,
    // since the indexing after it needs the entries.
    const std::vector<std::string> drennic = DefaultSidesForGame("Drennic");
    ASSERT_EQ(drennic.size(), 6u);
    EXPECT_EQ(drennic[0], "ARM");
    EXPECT_EQ(drennic[1], "CORE");
    // A name is matched by a part of it, in any case. When two rows could match, the earlier one
    // wins: "Zero-K Beyond All Reason" gives Robots, not ARM and CORE. A name that meets no row
    // gives an empty list.
    const struct {
        const char* name;
        std::vector<std::string> sides;
    } cases[] = {
        {"Metal Factions 1.3", {"AVEN", "GEAR", "CLAW", "SPHERE"}},
        {"metalfactions-test", {"AVEN", "GEAR", "CLAW", "SPHERE"}},
        {"Zero-K v1.12", {"Robots"}},
        {"ZEROK", {"Robots"}},
        {"Zero-K Beyond All Reason", {"Robots"}},
        {"VRENK mod", drennic},
        {"Total Annihilation: Prime", drennic},
        {"Balanced Annihilation V12", {"ARM", "CORE"}},
        {"Beyond All Reason test-2", {"ARM", "CORE"}},
        {"Tech Annihilation", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(DefaultSidesForGame(c.name), c.sides) << c.name;
}

TEST(LoadGameSides, SideFilesOfAGameFolder) {
    // A key that merely ends in "name" counts too, as unitname and SIDENAME show, while startunit
    // does not. Text after "//" is ignored. The JSON line has a colon instead of "=" and yields
    // nothing, so the sides fall back to those of the game's name, here ARM and CORE.
    const struct {
        const char* file;  // relative to the game folder
        const char* text;
        std::vector<std::string> sides;
    } cases[] = {
        {"gamedata/sidedata.lua", "name=ARM;\n  Name = 'Core' ; // comment\n", {"ARM", "Core"}},
        {"gamedata/sidedata.lua", "unitname=armcom\n", {"armcom"}},
        {"gamedata/sidedata.lua", "  name = \"Arm\",\n", {"Arm"}},
        {"gamedata/sidedata.json", "{ \"name\": \"Arm\" }\n", {"ARM", "CORE"}},
        {"gamedata/sidedata.tdf", "[side0]\n{\nname=Arm;\nstartunit=armcom;\n}\n", {"Arm"}},
        {"sidedata.tdf", "// name=Hidden\nSIDENAME = Blue ;\n", {"Blue"}},
        {"gamedata/sidedata.lua", "-- only a comment, no key\n", {"ARM", "CORE"}},
        {"gamedata/sidedata.lua", "name = ARM\nname = arm\nname=Core\n", {"ARM", "Core"}},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh folder, because the side files found in one folder are merged and
        // an earlier case would show up in a later one.
        TempDir dir;
        testsupport::WriteFile(dir / "game" / c.file, c.text);
        EXPECT_EQ(LoadGameSides(dir / "game", "Balanced Annihilation"), c.sides) << c.file << ": " << c.text;
    }

    TempDir dir;
    // The files are written in the reverse of the order they are read in: gamedata's tdf, its
    // json, then the tdf in the game folder itself. Repeats are dropped across files as well, so
    // "first" in the json adds nothing to "First".
    testsupport::WriteFile(dir / "game/sidedata.tdf", "name=Third\n");
    testsupport::WriteFile(dir / "game/gamedata/sidedata.json", "name=Second\nname=first\n");
    testsupport::WriteFile(dir / "game/gamedata/sidedata.tdf", "name=First\n");
    EXPECT_EQ(LoadGameSides(dir / "game", "x"), (std::vector<std::string>{"First", "Second", "Third"}));
    testsupport::WriteFile(dir / "archive.sdz", "name=Inside\n");
    // The path is a file and not a folder, so its text is not taken for side data and the name
    // alone decides.
    EXPECT_EQ(LoadGameSides(dir / "archive.sdz", "Zero-K"), (std::vector<std::string>{"Robots"}));
    EXPECT_TRUE(LoadGameSides(dir / "missing", "Unknown game").empty());
    fs::create_directories(dir / "bare");
    EXPECT_EQ(LoadGameSides(dir / "bare", "zerok"), (std::vector<std::string>{"Robots"}));
}

// A side file that names 300,000 sides, each also in another case and in a
// second file: every side once, in the order met, read in a time that grows
// with the file (the old reading, which compared each side with all before
// it, would take the best part of an hour here).
TEST(LoadGameSides, AGreatManySidesAreReadOnceEach) {
    constexpr int kSides = 300000;
    std::string tdf, lua;
    // The second file names the same sides in capitals and backwards, from SIDE299999 down to
    // SIDE0. Were it read first, or its spelling kept, the checks of the first and last sides
    // would fail; its one new side is Extra, which makes 300,001.
    for (int i = 0; i < kSides; ++i) {
        tdf += "name=Side" + std::to_string(i) + ";\n";
        lua += "name = 'SIDE" + std::to_string(kSides - 1 - i) + "',\n";
    }
    lua += "name = Extra\n";
    TempDir dir;
    testsupport::WriteFile(dir / "game/gamedata/sidedata.tdf", tdf);
    testsupport::WriteFile(dir / "game/gamedata/sidedata.lua", lua);
    const std::vector<std::string> sides = LoadGameSides(dir / "game", "x");
    ASSERT_EQ(sides.size(), static_cast<std::size_t>(kSides) + 1);
    EXPECT_EQ(sides.front(), "Side0");
    EXPECT_EQ(sides[kSides - 1], "Side" + std::to_string(kSides - 1));
    EXPECT_EQ(sides.back(), "Extra");
}

// Malformed version lists and side files: whatever comes back keeps the
// records' rules, and nothing crashes.
TEST(RapidRepoRandomised, MalformedListsAndSideFiles) {
    std::mt19937 random(20261213);
    // The length is passed because the text ends in a zero byte, which a plain C string would
    // lose. Commas and line feeds are repeated to make them likelier, so that more of the random
    // text falls into lines and fields.
    const std::string alphabet = std::string("ab,,,\n\n\r\t =;'\"/namNAME01.v-\xff\x00", 29);
    auto randomText = [&](std::size_t maxLength) {
        std::string text(std::uniform_int_distribution<std::size_t>(0, maxLength)(random), ' ');
        for (char& c : text)
            c = random() % 8 == 0 ? static_cast<char>(random())
                                  : alphabet[random() % alphabet.size()];
        return text;
    };
    TempDir dir;
    // The hashes are short strings of letters and digits from the alphabet, so a random line has a
    // chance to name a package that exists and get past that check.
    for (const char* hash : {"a", "b", "ab", "01"}) testsupport::WriteFile(dir / "packages" / (std::string(hash) + ".sdp"), "");
    for (int round = 0; round < 300; ++round) {
        const std::string text = randomText(400);
        if (round % 3 == 0)
            testsupport::WriteFile(dir / "repo/versions.gz", text);  // not gzip at all
        else if (round % 3 == 1)
            WriteGzip(dir / "repo/versions.gz", text);
        else {
            WriteGzip(dir / "repo/versions.gz", text);
            std::string gz = testsupport::ReadFile(dir / "repo/versions.gz");
            // Up to three single bits are flipped anywhere in the archive, so the header, the
            // compressed data or the checksum may be hit.
            for (int flips = 0; flips < 3 && !gz.empty(); ++flips) gz[random() % gz.size()] ^= 1 << (random() % 8);
            testsupport::WriteFile(dir / "repo/versions.gz", gz);
        }
        for (const auto& g : ReadRapidIndex(dir / "repo", dir / "packages")) {
            EXPECT_FALSE(g.archiveName.empty());
            EXPECT_FALSE(g.name.empty());
            EXPECT_TRUE(fs::exists(g.location));
            EXPECT_EQ(g.archiveName.find(','), std::string::npos);
            EXPECT_EQ(g.name.find('\n'), std::string::npos);
        }
        testsupport::WriteFile(dir / "game/gamedata/sidedata.lua", randomText(300));
        testsupport::WriteFile(dir / "game/sidedata.tdf", randomText(300));
        // The game's name is random too: when the files give no side, any fallback row must keep
        // the same rules, with no empty or untrimmed side and no two that differ only in case.
        const auto sides = LoadGameSides(dir / "game", randomText(20));
        for (std::size_t i = 0; i < sides.size(); ++i) {
            EXPECT_FALSE(sides[i].empty());
            EXPECT_EQ(Trim(sides[i]), sides[i]);
            for (std::size_t j = 0; j < i; ++j) EXPECT_NE(ToLower(sides[i]), ToLower(sides[j]));
        }
    }
}

}  // namespace

TEST(ReadRapidIndex, WhatIsReadOfListsAndSideFilesIsCapped) {
    TempDir dir;
    testsupport::WriteFile(dir / "packages/h1.sdp", "");
    // A small archive whose list inflates to 80 MiB: the first 64 MiB count.
    {
        // gzopen creates the file but not its folder.
        fs::create_directories(dir / "bomb");
        gzFile gz = gzopen((dir / "bomb/versions.gz").c_str(), "wb9");
        ASSERT_NE(gz, nullptr);
        // The tail begins with a line feed to end the long filler line. Without it, t2 would be
        // part of that line and be missing for that reason, whatever the cap.
        const std::string head = "t1,h1,,Early\n", tail = "\nt2,h1,,Late\n";
        gzwrite(gz, head.data(), unsigned(head.size()));
        const std::string filler(1 << 20, 'x');
        for (int i = 0; i < 80; ++i) gzwrite(gz, filler.data(), unsigned(filler.size()));
        gzwrite(gz, tail.data(), unsigned(tail.size()));
        gzclose(gz);
    }
    // Measured after gzclose, which writes out what is still buffered. It makes sure the archive
    // itself is small, so that only the inflated size can be what ends the reading.
    ASSERT_LT(fs::file_size(dir / "bomb/versions.gz"), 1u << 20);
    EXPECT_EQ(Describe(ReadRapidIndex(dir / "bomb", dir / "packages"), dir / "packages"),
              (std::vector<std::string>{"t1|h1|Early"}));

    // A side file of 20 MiB (sparse: it takes no disk): the first 16 MiB count.
    const fs::path side = dir / "game/gamedata/sidedata.tdf";
    testsupport::WriteFile(side, "name=Early;\n");
    // The added space reads as zero bytes, which name no side. The text appended next lies past 20
    // MiB, and its leading line feed sets it apart from the zeros. That stream is a temporary,
    // closed at the end of its statement, so the text is in the file before the sides are loaded.
    fs::resize_file(side, 20 << 20);
    std::ofstream(side, std::ios::app) << "\nname=Late;\n";
    EXPECT_EQ(LoadGameSides(dir / "game", "Game"), (std::vector<std::string>{"Early"}));
}
