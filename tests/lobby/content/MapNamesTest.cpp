// The one map-name matcher, with the cases of each of its users in one
// table: the content resolver and the map preview (a local map against a
// battle's map name), the mirror index search and the mirror download (a
// mirror file against the name), and the Downloads page (a mirror file
// against the installed maps).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lobby/content/MapNames.h"
#include "lobby/downloads/MapDownloads.h"

namespace {

using springlobby::MapNameMatch;

springlobby::LocalMap Local(const std::string& name, const std::string& file) {
    springlobby::LocalMap map;
    map.name = name;
    map.fileName = file;
    return map;
}

TEST(MapNames, OneMatcherForLocalMapsAndMirrorFiles) {
    constexpr MapNameMatch None = MapNameMatch::None, NameOrStem = MapNameMatch::NameOrStem,
                           File = MapNameMatch::File, StrippedNameOrStem = MapNameMatch::StrippedNameOrStem,
                           StrippedFile = MapNameMatch::StrippedFile;
    const struct {
        const char* wanted;     // a battle's map name
        const char* localName;  // a local map: name and file name
        const char* localFile;
        MapNameMatch local;     // MatchLocalMap
        const char* mirrorFile; // a mirror index file name
        bool mirror;            // MirrorFileMatches (the index search)
        bool download;          // MirrorNameMatches (the mirror download)
        bool installed;         // InstalledMapNames of the local map, for the mirror file
    } cases[] = {
        {"Tiny Test 1.0", "Tiny_Test_1.0", "Tiny_Test_1.0.sd7", NameOrStem, "Tiny_Test_1.0.sd7", true, true, true},
        {"Tiny Test", "other", "tiny test.sdz", NameOrStem, "Tiny Test.sd7", true, true, true},  // the file's stem
        {"tinysdz", "tiny", "tiny.sdz", File, "tiny.sdz", true, true, true},                    // the whole file name
        {"Foo 1.0", "Foo_1", "Foo_1.sd7", StrippedNameOrStem, "foo_1.sd7", true, true, true},   // without ".0"
        {"Foo 1.0", "Foo_1.0", "Foo_1.0.sdz", NameOrStem, "Foo_1.0.sdz", true, true, true},     // the stem is the name
        {"Foo1sd7.0", "x", "Foo1.sd7", StrippedFile, "Foo1.sd7", false, false, true},           // file without ".0"
        {"Foo 2", "Foo_1", "Foo_1.sd7", None, "bar.sd7", false, false, false},
        {"Crater Plains 1.0", "Crater Plains", "crater_plains.sd7", None, "crater_plains_1.sd7", true, true, false},
        {"Crater", "Crater Plains 1", "crater_plains_1.sd7", None, "crater_plains_1.sd7", false, false, true},
        {"foobar.sd7", "FooBar", "FooBar.sd7", File, "FooBar.sd7", true, true, true},
        {"Tabula.sd7", "Tabula", "tabula.sd7", File, "tabula.SD7", true, true, true},  // a name that is a file name
        {"Tabula.sd7", "Tabula", "tabula.sd7", File, "Tabula", false, true, true},     // the mirror's name without it
        {"Delta Siege v2.0", "Delta Siege v2", "Delta_Siege_V2.sdz", StrippedNameOrStem, "Delta_Siege_V2.sdz", true,
         true, true},
        {"Delta Siege v2.0", "x", "delta-siege-v2.0.sd7", NameOrStem, "delta-siege-v2.0.sd7", true, true, true},
        {"Delta Siege v2.0", "Delta Siege v3", "Delta Siege v3.sd7", None, "Delta Siege v3.sd7", false, false, true},
        {"Delta Siege v2.0", "x", "Delta Siege v2.0 Remake.sd7", None, "Delta Siege v2.0 Remake.sd7", false, false,
         true},
        {"Delta Siege", "Delta Siege Dry", "deltasiegedry.sd7", None, "Delta Siege.sd7", true, true, true},  // inside
        {"Tiny Test v1", "Tiny Test v1", "Tiny Test v1.sd7", NameOrStem, "tiny_test_v1.sdz", true, true, true},
        {"Tiny Test v2", "Tiny Test v1", "Tiny Test v1.sd7", None, "Tiny Test v2.sd7", true, true, false},
        {"Comet", "Tiny Test v1", "Tiny Test v1.sd7", None, "Comet Catcher.sd7", false, false, false},
        {"DeltaSiegeDry", "Delta Siege Dry", "deltasiegedry.sd7", NameOrStem, "DeltaSiegeDry.sd7", true, true, true},
        {"!!!", "", "", NameOrStem, "!!!.sd7", true, true, false},  // no letters or digits: empty forms equal
        {"", "Tiny", "Tiny.sd7", None, "Tiny.sd7", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.wanted) + " / " + c.localFile + " / " + c.mirrorFile);
        const springlobby::MapNameKey key = springlobby::MakeMapNameKey(c.wanted);
        const springlobby::LocalMap local = Local(c.localName, c.localFile);
        EXPECT_EQ(springlobby::MatchLocalMap(local, key), c.local);
        EXPECT_EQ(springlobby::MirrorFileMatches(key, c.mirrorFile), c.mirror);
        EXPECT_EQ(springlobby::MirrorNameMatches(c.mirrorFile, springlobby::MakeMapNameCandidates(c.wanted)),
                  c.download);
        springlobby::LocalContentDatabase db;
        db.maps.push_back(local);
        EXPECT_EQ(springlobby::InstalledMapNames(db).Installed(c.mirrorFile), c.installed);
    }
    EXPECT_FALSE(springlobby::InstalledMapNames(springlobby::LocalContentDatabase{}).Installed("Tiny Test v1.sd7"));
}

TEST(MapNames, KeysAndStems) {
    const springlobby::MapNameKey foo = springlobby::MakeMapNameKey("Foo 1.0");
    EXPECT_EQ(foo.normal, "foo10");
    EXPECT_EQ(foo.stripped, "foo1");
    EXPECT_TRUE(foo.dotZero);
    EXPECT_FALSE(springlobby::MakeMapNameKey("Foo 1.00").dotZero);
    const struct {
        const char* file;
        const char* stem;
    } stems[] = {
        {"dir/a.b.sd7", "a.b"}, {".sd7", ".sd7"}, {"a", "a"}, {"a.", "a"}, {"d/.hidden", ".hidden"},
        {"..", ".."}, {"d/", ""}, {"Foo_1.0.sdz", "Foo_1.0"},
    };
    for (const auto& s : stems) EXPECT_EQ(springlobby::MapFileStem(s.file), s.stem) << s.file;
}

}  // namespace
