// The walk of one data folder and the file hash.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "app/util/Text.h"
#include "lobby/content/ContentScan.h"
#include "lobby/content/FileHash.h"
#include "lobby/content/LocalContent.h"
#include "lobby/content/RapidRepo.h"
#include "tests/lobby/content/ContentTestSupport.h"
#include "tests/support/HugeArchive.h"

namespace {

namespace fs = std::filesystem;
using namespace springlobby;
using namespace contenttest;
using testsupport::TempDir;

// Lays out small data folders in temporary directories and checks what a scan lists, refuses or
// passes by, and what HashFile returns. Some cases call ScanContentRoot and look at the raw
// database; others go through ScanOne, which runs the whole LocalContentScanner and turns the
// result into sorted strings. The two stop-flag cases work on a second thread: they wait until the
// huge file is open, set the flag, and join before reading any result.
const std::string kSevenZipMagic("7z\xbc\xaf\x27\x1c", 6);

// FNV-1a as python computes it, for an outside check of HashFile.
std::string PythonHash(const fs::path& file) {
    // The line breaks inside the quoted script are real ones, since the loop needs a line of its
    // own. Python integers do not wrap, so the mask keeps the product to 64 bits. The output is 16
    // hex digits with no newline, ready to compare with HashFile's string.
    const auto r = testsupport::RunShell(
        "python3 -c 'import sys\nh=0x14650fb0739d0383\nfor b in open(sys.argv[1],\"rb\").read(): "
        "h=((h^b)*0x100000001b3)&0xffffffffffffffff\nprint(\"%016x\"%h,end=\"\")' " +
        testsupport::ShellQuote(file.string()));
    // The failure text can never equal a hash, so the comparison fails and prints the reason.
    return r.status == 0 ? r.output : "python failed: " + r.output;
}

TEST(HashFile, KnownValues) {
    TempDir dir;
    testsupport::WriteFile(dir / "empty", "");
    testsupport::WriteFile(dir / "abc", "abc");
    std::string big;
    // Without the shift the bytes would repeat every 256, because 7 * 256 is a multiple of 256.
    // Adding i >> 8 moves each block on by one: byte 0 is 0, byte 256 is 1793, stored as 1. Values
    // above 127 occur too, so bytes taken as signed would show up in the hash.
    for (int i = 0; i < 20000; ++i) big.push_back(static_cast<char>(i * 7 + (i >> 8)));
    testsupport::WriteFile(dir / "big", big);
    // With no bytes to mix in, the hash is its starting value, the same one PythonHash begins
    // with.
    EXPECT_EQ(HashFile(dir / "empty"), "14650fb0739d0383");
    EXPECT_EQ(HashFile(dir / "abc"), "e16801510db89efd");
    // A file that cannot be read gives an empty string, which keeps it apart from an empty file.
    EXPECT_EQ(HashFile(dir / "missing"), "");
    EXPECT_EQ(HashFile(dir / "big"), PythonHash(dir / "big"));
}

// A file of a terabyte (sparse) is not read to its end once the stop flag
// is set: the hash gives up, says so and has no value.
TEST(HashFile, StopFlagEndsTheReading) {
    TempDir dir;
    const fs::path huge = dir / "huge.sd7";
    WriteSparse(huge, kSevenZipMagic, 1ull << 40);
    std::atomic<bool> stop{false};
    bool stopped = false;
    // Starts as something other than the expected empty string, so the check below proves that a
    // result was assigned.
    std::string hash = "unset";
    std::thread hashing([&] { hash = HashFile(huge, &stop, &stopped); });
    // Waiting for the open makes the stop arrive during the reading. This is EXPECT and not ASSERT
    // because leaving the function with the thread still joinable would end the whole program.
    EXPECT_TRUE(OpenedWithin(huge, 60));
    stop = true;
    // The hash and the stopped flag are plain variables written by the other thread, so they may
    // be read only after the join.
    hashing.join();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(hash, "");

    // Set before: nothing is read; not set: the whole hash.
    EXPECT_EQ(HashFile(huge, &stop, &stopped), "");
    EXPECT_TRUE(stopped);
    testsupport::WriteFile(dir / "abc", "abc");
    stop = false;
    EXPECT_EQ(HashFile(dir / "abc", &stop, &stopped), "e16801510db89efd");
    // The variable still held true from the calls above, so HashFile has to write false itself
    // when it finishes.
    EXPECT_FALSE(stopped);
}

// A scan that is told to stop while it hashes a huge archive ends without
// listing it; what it found before stays.
TEST(LocalContentScanner, StopFlagEndsTheScanInsideAHugeArchive) {
    TempDir dir;
    // HOME is moved into the temporary folder so that content in the real home cannot get into the
    // result.
    testsupport::ScopedEnv home("HOME", dir.Path().c_str());
    WriteSized(dir / "data/engine/105.1/spring", "#!/bin/sh\n", 100);
    ::chmod((dir / "data/engine/105.1/spring").c_str(), 0755);
    const fs::path huge = dir / "data/maps/Huge.sd7";
    fs::create_directories(huge.parent_path());
    ASSERT_TRUE(testsupport::WriteHugeSevenZip(huge, 1ull << 40));
    Settings settings;
    settings.content_paths = {(dir / "data").string()};
    std::atomic<bool> stop{false};
    LocalContentDatabase db;
    std::thread scanning([&] { db = LocalContentScanner().Scan(settings, &stop); });
    // Stopping any earlier could end the scan before it has found the engine that the last checks
    // expect.
    EXPECT_TRUE(OpenedWithin(huge, 60));
    stop = true;
    scanning.join();
    EXPECT_TRUE(db.maps.empty());
    ASSERT_EQ(db.engines.size(), 1u);
    EXPECT_EQ(db.engines[0].version, "105.1");
}

// A scan result as text, so that whole lists compare at once and a mismatch prints readably.
// ScanOne sorts each list, so expected lists have to be sorted too. An item without a hash ends in
// a bare bar, as in "Foo|Foo.sdd|".
struct Found {
    std::vector<std::string> maps;      // "name|fileName|hash"
    std::vector<std::string> games;     // "name|archiveName|hash"
    std::vector<std::string> warnings;  // relative to the root
    std::vector<std::string> broken;    // "fileName: reason"
};

// The whole scan of one data folder (no other: HOME is an empty folder),
// which fills in the archives' hashes that the walk leaves to it.
Found ScanOne(const fs::path& root) {
    TempDir home;
    // Declared after the folder it points to, so HOME is put back before that folder is removed.
    testsupport::ScopedEnv scopedHome("HOME", home.Path().c_str());
    Settings settings;
    settings.content_paths = {root.string()};
    const LocalContentDatabase db = LocalContentScanner().Scan(settings);
    Found f;
    for (const auto& m : db.maps) f.maps.push_back(m.name + "|" + m.fileName + "|" + m.hash);
    for (const auto& g : db.games) f.games.push_back(g.name + "|" + g.archiveName + "|" + g.hash);
    for (const auto& w : db.warnings) {
        // For the expected kind of warning only the path below the root is kept: one about
        // maps/Fake.sdz becomes "rel:maps/Fake.sdz". Any other warning stays whole and so stands
        // out in a comparison.
        const std::string prefix = "ignored invalid map archive: " + root.string() + "/";
        f.warnings.push_back(w.rfind(prefix, 0) == 0 ? "rel:" + w.substr(prefix.size()) : w);
    }
    for (const auto& b : db.brokenMaps) f.broken.push_back(b.map.fileName + ": " + b.reason);
    f.maps = Sorted(f.maps);
    f.broken = Sorted(f.broken);
    f.games = Sorted(f.games);
    f.warnings = Sorted(f.warnings);
    return f;
}

// Each row writes one file and adds to the expected lists; a single scan at the end then meets
// them all. The sizes sit on the limits: 1023 bytes is too small for a zip and 1024 is enough,
// while a rapid package has to be larger than 4096.
TEST(ScanContentRoot, MapArchiveValidity) {
    // Real archives are made by the zip and 7z tools ("zip" and "7z" heads);
    // the others are a head padded to the size.
    const struct {
        const char* file;
        std::string head;
        std::size_t size;
        const char* problem;  // nullptr: a map
    } cases[] = {
        {"Short.sdz", "zip", 1023, "too small for a map archive (1023 bytes)"},
        {"Zip.sdz", "zip", 1024, nullptr},
        {"Fake.sdz", "PK", 4096, "cut short (no zip end record)"},
        {"Fake.sd7", kSevenZipMagic, 4096, "damaged (its 7-Zip start header fails its checksum)"},
        {"NotZip.sdz", "PX", 4096, "not a zip archive"},
        {"Pk7.sd7", "PK", 4096, "not a 7-Zip archive"},
        {"Seven.SD7", "7z", 1024, nullptr},
        {"Cut7.sd7", kSevenZipMagic.substr(0, 5), 1024, "not a 7-Zip archive"},
        {"Pool.sdp", "", 4096, "too small for a rapid package"},
        {"Pool2.sdp", "", 4097, nullptr},
        {"Plain.sdd", "", 3, nullptr},
        {"Empty.sdz", "", 0, "too small for a map archive (0 bytes)"},
        {"notes.txt", "PK", 5000, nullptr},
        {"NoExt", "PK", 5000, nullptr},
        {".sdz", "PK", 5000, nullptr},
    };
    TempDir dir;
    std::vector<std::string> maps, warnings, broken;
    for (const auto& c : cases) {
        const fs::path path = dir / "maps" / c.file;
        fs::create_directories(path.parent_path());
        if (c.head == "zip" && c.size > 1023) {
            WriteArchive(path, c.size);
        } else if (c.head == "zip") {
            // A whole zip of 1024 bytes loses its last byte, so the file has a proper head and is
            // only one byte short. The source lies outside the maps folder and is not listed as a
            // map.
            WriteArchive(dir / "whole.zip", c.size + 1);
            testsupport::WriteFile(path, testsupport::ReadFile(dir / "whole.zip").substr(0, c.size));
        } else if (c.head == "7z") {
            WriteArchive(path, c.size, true);
        } else {
            WriteSized(path, c.head, c.size);
        }
        // The sizes decide the verdicts, so a file written at the wrong size stops the test here
        // instead of showing up as a wrong answer later.
        if (c.head != "7z") ASSERT_EQ(fs::file_size(path), c.size) << c.file;
        // Lower case lets "Seven.SD7" count as an archive. A file called just ".sdz" has no
        // extension by the rules of std::filesystem, so it is passed over like notes.txt.
        const std::string ext = ToLower(path.extension().string());
        const bool archive = ext == ".sd7" || ext == ".sdz" || ext == ".sdp" || ext == ".sdd";
        if (!archive) continue;
        if (c.problem == nullptr) {
            maps.push_back(path.stem().string() + "|" + c.file + "|" + HashFile(path));
        } else {
            // A refused archive is reported twice, as a warning with its path and in the broken
            // list with the reason, and does not appear among the maps.
            warnings.push_back(std::string("rel:maps/") + c.file);
            broken.push_back(std::string(c.file) + ": " + c.problem);
        }
    }
    const Found f = ScanOne(dir.Path());
    EXPECT_EQ(f.maps, Sorted(maps));
    EXPECT_EQ(f.warnings, Sorted(warnings));
    EXPECT_EQ(f.broken, Sorted(broken));
    EXPECT_TRUE(f.games.empty());
}

// A ".sdd" folder is one unpacked archive: what it holds (its own maps,
// gamedata, units or scripts folders, archives inside it) is not listed.
// Other folders are listed and walked into.
TEST(ScanContentRoot, SddFolderIsOneArchiveAndGamesAreNotChecked) {
    TempDir dir;
    fs::create_directories(dir / "maps/Foo.sdd/maps");
    testsupport::WriteFile(dir / "maps/Foo.sdd/maps/foo.smf", "tiny");
    WriteSized(dir / "maps/Foo.sdd/maps/Inner.sdz", "PK", 1024);
    for (const char* inside : {"gamedata", "units", "scripts", "maps", "luaui/widgets"})
        fs::create_directories(dir / "games/Mod.SDD" / inside);
    testsupport::WriteFile(dir / "games/Mod.SDD/modinfo.lua", "return { name = 'Mod' }\n");
    // Ten digits are no zip archive, and the empty file below is no 7-Zip archive, yet both have
    // to be listed: the checks on maps do not apply to games.
    testsupport::WriteFile(dir / "games/Tiny.sdz", "0123456789");
    testsupport::WriteFile(dir / "games/deep/Old.sd7", "");
    fs::create_directories(dir / "games/deep/Nested.sdd/gamedata");
    const Found f = ScanOne(dir.Path());
    EXPECT_EQ(f.maps, (std::vector<std::string>{"Foo|Foo.sdd|"}));
    // The plain folder "deep" is listed itself and its contents as well. Folders have no hash; the
    // empty Old.sd7 has the hash of no bytes.
    EXPECT_EQ(f.games, Sorted({"Mod|Mod.SDD|", "Tiny|Tiny.sdz|" + HashFile(dir / "games/Tiny.sdz"), "deep|deep|",
                               "Old|Old.sd7|14650fb0739d0383", "Nested|Nested.sdd|"}));
    EXPECT_TRUE(f.warnings.empty());
}

TEST(ScanContentRoot, DanglingLinksAndUnreadableFoldersArePassedBy) {
    TempDir dir;
    for (const char* name : {"A.sdz", "B.sdz", "C.sdz", "D.sdz", "E.sdz", "F.sdz"}) {
        fs::create_directories(dir / "maps");
        WriteArchive(dir / "maps" / name, 1024);
    }
    // One link leads to nothing and the next to itself, so neither can be resolved. The six good
    // archives around them still have to be found.
    Symlink(dir / "gone", dir / "maps/Broken.sdz");
    Symlink(dir / "maps/Loop.sdz", dir / "maps/Loop.sdz");
    fs::create_directories(dir / "maps/locked");
    // Written before the folder is locked, since afterwards an ordinary user could not create it.
    WriteArchive(dir / "maps/locked/Hidden.sdz", 1024);
    ::chmod((dir / "maps/locked").c_str(), 0);
    testsupport::WriteFile(dir / "games/G.sdz", "g");
    LocalContentDatabase db;
    // The folder is unlocked straight after the scan and before any check, so that the temporary
    // directory can be removed even if an assertion ends the test early.
    ScanContentRoot(dir.Path(), db);
    ::chmod((dir / "maps/locked").c_str(), 0755);
    std::vector<std::string> maps;
    for (const auto& m : db.maps) maps.push_back(m.name);
    // The unreadable folder is listed as a folder, its inside is not (the
    // super-user reads it all the same).
    std::vector<std::string> expected = {"A", "B", "C", "D", "E", "F", "locked"};
    if (::geteuid() == 0) expected.push_back("Hidden");
    EXPECT_EQ(Sorted(maps), Sorted(expected));
    ASSERT_EQ(db.games.size(), 1u);
    EXPECT_EQ(db.games[0].name, "G");
    EXPECT_TRUE(db.warnings.empty());
}

// The version comes from the folder name, also when the program lies deeper:
// "recoil_2025.01.6/bin/recoil" gives 2025.01.6. The walk does not merge repeats, so spring and
// recoil are expected twice and the upper-case SPRING once. Outside Windows mode spring.exe is
// left out, and a spring under maps is no engine.
TEST(ScanContentRoot, EngineFolders) {
    TempDir dir;
    WriteMode(dir / "engine/105.1/spring", "#!/bin/sh\n", 0755);
    WriteMode(dir / "engine/106.0/SPRING", "#!/bin/sh\n", 0755);
    WriteMode(dir / "engine/106.0/spring.exe", "MZ", 0644);
    WriteMode(dir / "engines/recoil_2025.01.6/bin/recoil", "#!/bin/sh\n", 0755);
    WriteMode(dir / "maps/spring", "#!/bin/sh\n", 0755);
    const std::string d = dir.Path().string();
    LocalContentDatabase db;
    ScanContentRoot(dir.Path(), db);
    std::vector<std::string> found;
    for (const auto& e : db.engines) found.push_back(e.version + " " + e.executable.string().substr(d.size()));
    EXPECT_EQ(Sorted(found), Sorted({"105.1 /engine/105.1/spring", "105.1 /engine/105.1/spring",
                                     "106.0 /engine/106.0/SPRING", "2025.01.6 /engines/recoil_2025.01.6/bin/recoil",
                                     "2025.01.6 /engines/recoil_2025.01.6/bin/recoil"}));

    // A root that is itself named "engine" is an engine folder, and so are
    // its own "engine" and "engines" subfolders.
    LocalContentDatabase inner;
    // The trailing slash leaves the path without a last name, and the folder still has to be
    // recognised as "engine".
    ScanContentRoot(dir / "engine/", inner);
    // Added only after the first scan, which therefore counts 3: 105.1 twice and 106.0 once.
    WriteMode(dir / "engine/engines/7/spring", "#!/bin/sh\n", 0755);
    LocalContentDatabase nested;
    ScanContentRoot(dir / "engine", nested);
    EXPECT_EQ(inner.engines.size(), 3u);
    // The 3 from before, and the new spring twice for each of the two ways that lead to it: 7 in
    // all.
    EXPECT_EQ(nested.engines.size(), 3u + 2u + 2u);

    // Stays in force to the end of the test, so the native scans have to come first. Now
    // spring.exe, which they left out, has to be the first entry.
    ScopedWindowsMode windows(true);
    LocalContentDatabase win;
    ScanContentRoot(dir.Path(), win);
    ASSERT_EQ(win.engines.size(), 2u);
    EXPECT_EQ(win.engines[0].executable, dir / "engine/106.0/spring.exe");
    EXPECT_EQ(win.engines[0].platform, static_cast<int>(EnginePlatform::Windows));
}

// Only a versions.gz exactly two folders below rapid is read: the one in zk lies too high and the
// one in deeper too low.
TEST(ScanContentRoot, RapidRepositoriesTwoLevelsDown) {
    TempDir dir;
    WriteGzip(dir / "rapid/repos.example.org/ba/versions.gz", "ba:test,aa11,,Beyond All Reason test-1\n");
    WriteGzip(dir / "rapid/zk/versions.gz", "zk:test,bb22,,Zero-K v1\n");
    WriteGzip(dir / "rapid/host/nested/deeper/versions.gz", "x:test,cc33,,Deeper\n");
    testsupport::WriteFile(dir / "rapid/host/file.txt", "");
    // All three packages exist, so the two repositories are left out for their depth and not for a
    // missing package.
    for (const char* hash : {"aa11", "bb22", "cc33"}) testsupport::WriteFile(dir / "packages" / (std::string(hash) + ".sdp"), "");
    LocalContentDatabase db;
    ScanContentRoot(dir.Path(), db);
    ASSERT_EQ(db.games.size(), 1u);
    const LocalGame& g = db.games[0];
    // The index line supplies the fields: the tag becomes archiveName, the second column the hash
    // and the last one the name. The hash also gives the package's file name.
    EXPECT_EQ(g.name, "Beyond All Reason test-1");
    EXPECT_EQ(g.archiveName, "ba:test");
    EXPECT_EQ(g.displayName, g.name);
    EXPECT_EQ(g.hash, "aa11");
    EXPECT_EQ(g.location, dir / "packages/aa11.sdp");
    // The package file is empty, so these sides cannot have been read from it.
    EXPECT_EQ(g.sides, (std::vector<std::string>{"ARM", "CORE"}));
}

}  // namespace

TEST(ScanContentRoot, PipesNamedLikeContentFilesAreNotOpened) {
    // Opening a pipe for reading waits for a writer: each of these would
    // hold the scan forever.
    TempDir dir;
    for (const char* pipe : {"maps/Pipe.sd7", "games/Game.sdd/gamedata/sidedata.tdf", "games/Game.sdd/sidedata.tdf",
                             "rapid/host/repo/versions.gz"}) {
        fs::create_directories((dir / pipe).parent_path());
        // Without the pipe in place the case would prove nothing, so a failure here ends it.
        ASSERT_EQ(mkfifo((dir / pipe).c_str(), 0600), 0) << pipe;
    }
    testsupport::WriteFile(dir / "games/Game.sdd/gamedata/sidedata.lua", "name = \"Arm\",\n");
    const Found f = ScanOne(dir.Path());
    // The pipe is no map, and it does not raise a warning about an invalid archive either.
    EXPECT_TRUE(f.maps.empty());
    EXPECT_EQ(f.games, Sorted({"Game|Game.sdd|"}));
    EXPECT_TRUE(f.warnings.empty());
    EXPECT_EQ(HashFile(dir / "maps/Pipe.sd7"), "");
    // The sides come from the ordinary sidedata.lua, although two pipes bear the names of other
    // side files.
    EXPECT_EQ(LoadGameSides(dir / "games/Game.sdd", "Game"), (std::vector<std::string>{"Arm"}));
}

TEST(ScanContentRoot, WarningsEscapeControlBytes) {
    TempDir dir;
    // Ten bytes are too few for a map archive, which brings about the warning that quotes the
    // name.
    WriteSized(dir / "maps" / "bad\nname\x1b[31m.sdz", "PK", 10);
    const Found f = ScanOne(dir.Path());
    // The newline and the escape byte each come out as four visible characters, "\x0a" and "\x1b",
    // so the name cannot break the line or colour a terminal. The printable "[31m" stays as it is.
    EXPECT_EQ(f.warnings, (std::vector<std::string>{"rel:maps/bad\\x0aname\\x1b[31m.sdz"}));
}
