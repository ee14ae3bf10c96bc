// The text rules of the map mirror and the content sync: archive names,
// link extraction from an index page, URL encoding, name variants and
// matching, the name checks, and the percentage that ends a progress text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>

#include "app/util/RuntimeConfig.h"
#include "lobby/downloads/ContentNames.h"
#include "lobby/downloads/MapDownloads.h"
#include "lobby/downloads/MapMirror.h"
#include "lobby/downloads/MissingContentSync.h"
#include "lobby/downloads/ProgressText.h"

using namespace springlobby;

namespace {

using Names = std::vector<std::string>;

// A link's value may be double-quoted, single-quoted or bare; its folders, query and fragment are
// cut away, so maps/Tropical_v2.sd7?dl=1#top yields Tropical_v2.sd7. The search is for lower-case
// href= with nothing between name and sign, which is why xhref= matches and HREF= does not.
// Repeats are compared by exact bytes: A.sd7 given twice is kept once, while a.sd7 counts as
// another name.
TEST(MirrorLinks, ExtractsArchiveNamesFromAnyHref) {
    const struct {
        const char* page;
        Names names;
    } cases[] = {
        {R"(<a href="maps/Tropical_v2.sd7?dl=1#top">x</a>)", {"Tropical_v2.sd7"}},
        {"<a href=maps/Tropical_v2.sd7?dl=1#top>x</a>", {"Tropical_v2.sd7"}},
        {"<a href=Tropical_v2.SD7>x</a>", {"Tropical_v2.SD7"}},
        {R"(<a href="subdir/">a</a><a href="../">b</a><a href="..">c</a><a href='..'>)", {}},
        {"<a href='single.sdz'>", {"single.sdz"}},
        {R"(<a href="a b.sd7">)", {"a b.sd7"}},
        {"<a href=last.sd7", {}},                                    // runs to the end: dropped
        {R"(<a href="one.sd7"> <a href="open.sd7>)", {"one.sd7"}},   // open quote ends the scan
        {R"(HREF="a.sd7" href ="b.sd7" xhref="c.sd7")", {"c.sd7"}},
        {R"(href="A.sd7" href="A.sd7" href="a.sd7")", {"A.sd7", "a.sd7"}},
        {R"(href="readme.txt" href="map.zip" href=".sd7" href="m.7Z" href="m.sdp")", {"m.7Z", "m.sdp"}},
        {R"(href="Big%20Map.sd7" href="Big Map.sd7")", {"Big Map.sd7"}},  // decoded before the repeat test
        {R"(href="caf%C3%A9.sdz" href="100%.sd7" href="%zz.sd7")", {"caf\xC3\xA9.sdz", "100%.sd7", "%zz.sd7"}},
        // Decoded names that would leave the maps folder or break a line.
        {R"(href="..%2F..%2Fevil.sd7" href="a%5Cb.sd7" href="nul%00.sd7" href="cr%0D.sd7" href="del%7F.sd7")", {}},
        {R"(href="%2E%2E" href="%2E" href="ok.sd7")", {"ok.sd7"}},
        {"", {}},
        {"href=", {}},
        {"\xff\xfe href=\"\x01\x02\" href=bin.sd7\n", {"bin.sd7"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtractMirrorLinks(c.page), c.names) << c.page;
    // The explicit length of 14 keeps both zero bytes in the page; built from the bare literal,
    // the string would end at the first one and be empty.
    EXPECT_EQ(ExtractMirrorLinks(std::string("\0href=\"a.sd7\"\0", 14)), Names{"a.sd7"});
}

TEST(MirrorLinks, ArchiveNamesEncodingAndOrder) {
    // Only the ending is judged, in either letter case, and something must stand before its dot. A
    // folder in front does not matter, so x/a.sdp passes and this is no check of the path.
    for (const char* yes : {"a.sd7", "a.SDZ", "a.sdd", "x/a.sdp", "m.7z", "a.b.Sd7"}) EXPECT_TRUE(IsMapArchiveName(yes)) << yes;
    for (const char* no : {"a.zip", ".sd7", ".", "..", "sd7", "a.sd7/", "a.sd7x", ""}) EXPECT_FALSE(IsMapArchiveName(no)) << no;

    EXPECT_EQ(UrlEncode("Big Map.sd7"), "Big%20Map.sd7");
    // The slash becomes %2F, so an encoded name stays a single path segment of the URL.
    EXPECT_EQ(UrlEncode("a+b/c~d"), "a%2Bb%2Fc~d");
    // Encoding works byte by byte: half of a UTF-8 character is escaped like any other high byte.
    EXPECT_EQ(UrlEncode("\xC3"), "%C3");
    EXPECT_EQ(PercentDecode(UrlEncode("a b/%\xC3\x01")), "a b/%\xC3\x01");
    // Hexadecimal digits count in both cases, and a percent sign without two digits after it stays
    // as it is.
    EXPECT_EQ(PercentDecode("%4a%4A%"), "JJ%");

    std::vector<MirrorMapEntry> index = BuildMirrorIndex({"b.sd7", "A.sd7", "a.sdz", "Big Map.sd7"}, "http://m/maps/");
    Names order;
    for (const MirrorMapEntry& e : index) order.push_back(e.fileName);
    // The dot sorts before the letter i, which puts b.sd7 ahead of Big Map.sd7 once case is
    // ignored.
    EXPECT_EQ(order, (Names{"A.sd7", "a.sdz", "b.sd7", "Big Map.sd7"}));
    EXPECT_EQ(index[3].url, "http://m/maps/Big%20Map.sd7");
    EXPECT_TRUE(index[0].reserved.empty());
    EXPECT_EQ(MirrorBase("http://m/maps//"), "http://m/maps/");
}

// Mirrors list thousands of names that share long beginnings and differ
// in letter case: the index is ordered as a stable sort by
// CaseInsensitiveLess orders them, whatever the sizes and the bytes.
TEST(MirrorLinks, IndexOrderOfManyNamesWithSharedBeginnings) {
    // The fixed seed gives the same names on each run, so a failure can be repeated.
    std::mt19937 random(39);
    const std::string stems[] = {"", "Map", "SomeMap_", "Some_Map_Name_v", "A_Very_Long_Shared_Map_Name_Beginning_",
                                 "caf\xC3\xA9_", "\xFFhigh"};
    // Eight edge keys are added to each list further down, so the sorted sizes are count + 8: 2
    // becomes 10 and 3000 becomes 3008. The failure messages print count without them.
    for (std::size_t count : {2u, 5u, 63u, 64u, 65u, 300u, 3000u}) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < count; ++i) {
            std::string name = stems[random() % std::size(stems)];
            // Zero letters after the empty stem, with no extension added, make an empty name, so
            // the sort has to cope with those too.
            const std::size_t letters = random() % 12;
            for (std::size_t k = 0; k < letters; ++k) name += "aAbBzZ019_. "[random() % 12];
            name += random() % 4 ? ".sd7" : "";
            if (random() % 5 == 0 && !names.empty()) name = names[random() % names.size()];  // a repeat
            if (random() % 7 == 0 && !names.empty()) {                                       // a case variant
                name = names[random() % names.size()];
                // The cast to unsigned char is needed because bytes such as 0xC3 can be negative
                // as char, and toupper is undefined for such values.
                for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            names.push_back(name);
        }
        // Keys that end where a round of key bytes ends, and keys that go
        // on with zero bytes.
        for (const std::string& edge : {std::string(24, 'k'), std::string(25, 'k'), std::string(23, 'k'),
                                        std::string(24, 'k') + std::string(1, '\0'), std::string("k\0", 2),
                                        std::string("k"), std::string(8, 'K'), std::string(9, 'k')})
            names.insert(names.begin() + static_cast<std::ptrdiff_t>(random() % (names.size() + 1)), edge);
        std::vector<MirrorMapEntry> expected;
        for (const std::string& name : names) expected.push_back({name, "http://m/" + UrlEncode(name), ""});
        // Names differing only in case compare equal and must keep their input order. Exact
        // repeats cannot show a lost order, as their name and URL are the same; the case variants
        // made above can.
        std::stable_sort(expected.begin(), expected.end(), CaseInsensitiveLess);
        const std::vector<MirrorMapEntry> index = BuildMirrorIndex(names, "http://m/");
        // Stops here on a wrong size, since the loop below uses one index for both lists.
        ASSERT_EQ(index.size(), expected.size()) << count;
        for (std::size_t i = 0; i < index.size(); ++i) {
            ASSERT_EQ(index[i].fileName, expected[i].fileName) << count << " names, place " << i;
            ASSERT_EQ(index[i].url, expected[i].url);
        }
    }
    EXPECT_TRUE(BuildMirrorIndex({}, "http://m").empty());
}

TEST(MirrorLinks, PageOfManyLinksKeepsEachNameOnce) {
    std::string page;
    Names expected;
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 1000; ++i) {
            const std::string name = "Map_" + std::to_string(i) + (i % 2 ? ".sd7" : ".SD7");
            page += "<a href=\"" + (round == 1 ? UrlEncode(name) : name) + "\">x</a>\n";
            if (round == 0) expected.push_back(name);
        }
    // The page holds 3000 links to 1000 names; the result must list them in order of first
    // appearance, with .SD7 and .sd7 as written.
    EXPECT_EQ(ExtractMirrorLinks(page), expected);
}

TEST(MapNameCandidates, VariantsAndFiles) {
    const MapNameCandidates delta = MakeMapNameCandidates("Delta Siege v2.0");
    // Twelve stems come from two version forms (v2.0, and v2 without the .0), three case forms (as
    // given, upper-case V, all lower case) and two separators (space, underscore).
    EXPECT_EQ(delta.stems, (Names{"Delta Siege v2.0", "Delta_Siege_v2.0", "Delta Siege V2.0", "Delta_Siege_V2.0",
                                  "delta siege v2.0", "delta_siege_v2.0", "Delta Siege v2", "Delta_Siege_v2",
                                  "Delta Siege V2", "Delta_Siege_V2", "delta siege v2", "delta_siege_v2"}));
    // Each of the 12 stems gets three extensions, 12 x 3 = 36, and the extension changes fastest.
    ASSERT_EQ(delta.files.size(), 36u);
    EXPECT_EQ(Names(delta.files.begin(), delta.files.begin() + 3),
              (Names{"Delta Siege v2.0.sd7", "Delta Siege v2.0.sdz", "Delta Siege v2.0.7z"}));
    // A name that already ends in an archive extension gets no other one. With no space or version
    // marker to vary, just the given and the lower-case spelling remain after repeats are dropped.
    EXPECT_EQ(MakeMapNameCandidates("Tabula.sd7").files, (Names{"Tabula.sd7", "tabula.sd7"}));

    // A marker is a v directly before a digit, so vs keeps its v while v3x changes despite the
    // letter after the digit.
    EXPECT_EQ(VersionMarkerToUpper("v2 vs v3x"), "V2 vs V3x");
    EXPECT_EQ(VersionMarkerToUpper("v"), "v");
    EXPECT_EQ(VersionMarkerToUpper("vx1"), "vx1");
    EXPECT_EQ(VersionMarkerToLower("V2"), "v2");
}

TEST(ContentNames, RefuseWhatWouldBreakAPathOrALine) {
    // Dots are refused only when they are the whole name, so a..b passes; a leading hyphen passes
    // as well.
    for (const char* ok : {"Delta Siege v2.0", "caf\xC3\xA9", "a..b", "-o", "100%"}) EXPECT_TRUE(IsSafeContentName(ok)) << ok;
    for (const std::string& bad : Names{"", ".", "..", "a/b", "a\\b", std::string("a\0b", 3), "a\nb", "a\rb", "a\tb", "a\x7f"})
        EXPECT_FALSE(IsSafeContentName(bad)) << bad;

    for (const char* ok : {"106.0", "105.1.1-2511-g747f18b", "2025.04.10", "1_2+3"})
        EXPECT_TRUE(IsSafeEngineVersion(ok)) << ok;
    // Stricter than the content names: spaces and non-ASCII letters are refused too, and 129
    // characters is one too many.
    for (const std::string& bad : Names{"", ".", "..", "1 0", "1/0", "../1", "1;rm", "v\xC3\xA9", std::string(129, '1')})
        EXPECT_FALSE(IsSafeEngineVersion(bad)) << bad;
    EXPECT_TRUE(IsSafeEngineVersion(std::string(128, '1')));

    // The literal is split because \x01c would be read as one hexadecimal escape. Control
    // characters are removed, with nothing put in their place.
    EXPECT_EQ(ShownName("a\nb\x01" "c"), "abc");
    // The cut keeps 160 characters and adds three dots, so the shown text can reach 163.
    EXPECT_EQ(ShownName(std::string(200, 'x')), std::string(160, 'x') + "...");
}

// The digits must touch the percent sign and begin the text or follow a space: 50 % and file2%
// give nothing. A fraction is dropped (12.7% gives 12), values above 100 are capped, and a
// trailing space is ignored. URL escapes such as %201 inside a name do not count, as the text goes
// on after them.
TEST(ProgressText, PercentageThatEndsTheText) {
    const struct {
        const char* text;
        // -1 means that the text ends in no percentage, which keeps it apart from a real 0%.
        int percent;
    } cases[] = {
        {"map download x.sd7: 40%", 40},       {"engine download 106.0: 0%", 0},
        {"stopped at 45%", 45},                {"12.7%", 12},
        {"250%", 100},                         {"x 10% ", 10},
        {"map download Big%20Map_v2%201.sd7: started", -1},
        {"map download v2%20x: 7%", 7},        {"sync running: curl 'http://h/Map_v2%201.sd7'", -1},
        {"map download complete: 50%map.sd7", -1},
        {"50 %", -1},                          {"%", -1},
        {".%", -1},                            {"file2%", -1},
        {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(TrailingProgressPercent(c.text), c.percent) << c.text;
}

TEST(EngineArchiveNames, LinuxAndWindowsCandidates) {
    BattleInfo battle;
    EXPECT_TRUE(EngineArchiveNames(battle).empty());
    battle.engineVersion = "2025.04.10";
    // The comparison fixes the order as well as the names: recoil archives come before spring
    // ones.
    EXPECT_EQ(EngineArchiveNames(battle),
              (Names{"recoil_2025.04.10_amd64-linux.7z", "recoil_2025.04.10_amd64-linux.tar.gz",
                     "recoil_2025.04.10_linux-amd64.tar.gz", "recoil_2025.04.10_linux-amd64.7z",
                     "spring_2025.04.10_minimal-portable-linux64-static.7z", "spring_2025.04.10_linux64.7z"}));
    // The mode is shared state outside the battle, so it is switched back right after the names
    // are taken. An ASSERT placed before the reset could leave the test early and pass Windows
    // mode on to later tests.
    SetWindowsEngineMode(true);
    const Names windows = EngineArchiveNames(battle);
    SetWindowsEngineMode(false);
    // Must hold before front() and back() are used, which are undefined on an empty list.
    ASSERT_EQ(windows.size(), 7u);
    EXPECT_EQ(windows.front(), "recoil_2025.04.10_amd64-windows.7z");
    EXPECT_EQ(windows.back(), "spring_2025.04.10_windows64.zip");
}

}  // namespace
