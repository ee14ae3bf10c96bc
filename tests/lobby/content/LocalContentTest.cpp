// Engine records, default data folders, Trim and the scan driver's handling
// of roots.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include <sys/stat.h>

#include "lobby/content/ContentCache.h"
#include "lobby/content/LocalContent.h"
#include "lobby/content/SystemEngine.h"
#include "lobby/core/UserFolders.h"
#include "tests/lobby/content/ContentTestSupport.h"
#include "tests/support/ProcessWait.h"

namespace {

namespace fs = std::filesystem;
using namespace springlobby;
using namespace contenttest;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// The version is the name of the folder holding the executable, after one platform folder such as
// bin, x86, x64 or WIN64 is passed over. One level at most is skipped: in /d/bin/x64/spring, x64
// is dropped and "bin" itself becomes the version. The prefixes "spring " and "recoil_" are
// removed in lower case only, one after the other, so "spring recoil_99" gives "99" while
// "Recoil_99" stays whole. A name that is nothing but a prefix gives an empty version.
TEST(EngineVersionFromPath, FolderNames) {
    const struct {
        const char* path;
        const char* version;
    } cases[] = {
        {"/d/engine/105.1.1-2511/spring", "105.1.1-2511"},
        {"/d/engines/recoil_2025.01.6/bin/spring", "2025.01.6"},
        {"/d/spring 104.0.1/x86/spring", "104.0.1"},
        {"/d/spring recoil_99/spring", "99"},
        {"/d/Recoil_99/spring", "Recoil_99"},
        {"/d/Spring 105.1/spring", "Spring 105.1"},
        {"/d/bin/x64/spring", "bin"},
        {"/d/106.0/WIN64/spring.exe", "106.0"},
        {"/d/spring /spring", ""},
        {"/d/recoil_/spring", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(EngineVersionFromPath(c.path), c.version) << c.path;
}

// Versions compare as lower-cased text, not as numbers, and the path decides between equal ones.
// "Recoil" and "recoil" therefore tie, and /a/spring goes before /b/spring although the input has
// them the other way round.
TEST(EngineRecordLess, LowerCasedVersionThenPath) {
    std::vector<LocalEngine> engines = {
        {"recoil", "/b/spring", 2}, {"2025.01", "/a/spring", 2}, {"Recoil", "/a/spring", 2}, {"105.1", "/z/spring", 2}};
    std::sort(engines.begin(), engines.end(), EngineRecordLess);
    std::vector<std::string> order;
    for (const auto& e : engines) order.push_back(e.version + " " + e.executable.string());
    EXPECT_EQ(order, (std::vector<std::string>{"105.1 /z/spring", "2025.01 /a/spring", "Recoil /a/spring",
                                               "recoil /b/spring"}));
    // std::sort needs a strict order: a record that counted as less than itself would make the
    // sort undefined.
    EXPECT_FALSE(EngineRecordLess(engines[0], engines[0]));
}

// The values come in as plain ints, so numbers outside the known range, -1 and 3 here, must still
// give a usable text. EXPECT_STREQ compares the characters, where EXPECT_EQ would compare
// pointers.
TEST(EnginePlatformName, Table) {
    const std::pair<int, const char*> cases[] = {
        {0, "unknown"}, {1, "windows"}, {2, "linux"}, {3, "unknown"}, {-1, "unknown"}};
    for (const auto& [value, text] : cases) EXPECT_STREQ(EnginePlatformName(value), text) << value;
}

// Six characters are stripped at the ends: space, \t, \n, \v, \f and \r. Space inside the text
// stays, and so does the byte 0xA0, which can be part of a UTF-8 character and must not be cut
// off.
TEST(Trim, WhiteSpaceOfTheCLocale) {
    const std::pair<const char*, const char*> cases[] = {
        {"\t Arm\r\n", "Arm"}, {"   ", ""}, {"", ""}, {"\v\fa b\f", "a b"}, {"x", "x"}, {"\xa0y\xa0", "\xa0y\xa0"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(Trim(in), out) << in;
}

// An execute bit for anyone makes a file an engine, even if this process could not run it by that
// bit: mode 0001 counts, and so does 0700 under another owner. A check of the caller's own rights
// could answer differently from one user to the next.
TEST(IsEngineExecutableFile, ExecuteBitsNotRights) {
    TempDir dir;
    WriteMode(dir / "plain/spring", "#!/bin/sh\n", 0644);
    WriteMode(dir / "owner/spring", "#!/bin/sh\n", 0700);
    WriteMode(dir / "other/spring", "#!/bin/sh\n", 0001);
    WriteMode(dir / "foreign/spring", "#!/bin/sh\n", 0700);
    // Giving a file to another owner takes privilege on Linux. Without it the test ends here,
    // before a case is checked.
    ASSERT_EQ(::chown((dir / "foreign/spring").c_str(), 65534, 65534), 0);
    // A folder usually carries execute bits too, so the bits alone are not enough: the path has to
    // lead to a file. Links are followed, which is why the one to owner/spring counts and the
    // dangling one does not.
    fs::create_directories(dir / "folder/spring");
    Symlink(dir / "owner/spring", dir / "link/spring");
    Symlink(dir / "nowhere", dir / "dangling/spring");
    // No execute bit and an upper-case name: in Windows mode the .exe ending decides, in whatever
    // case, and the mode bits play no part.
    WriteMode(dir / "win/SPRING.EXE", "MZ", 0644);

    // The two functions differ for missing/spring.exe in Windows mode: its platform is 1, taken
    // from the name alone, yet it is no engine file because nothing exists there. In native mode
    // the platform is 2 exactly where the file counts as executable.
    const struct {
        const char* rel;
        bool native;
        bool windows;
        int nativePlatform;
        int windowsPlatform;
    } cases[] = {
        {"plain/spring", false, false, 0, 0},  {"owner/spring", true, false, 2, 0},
        {"other/spring", true, false, 2, 0},   {"foreign/spring", true, false, 2, 0},
        {"folder/spring", false, false, 0, 0}, {"link/spring", true, false, 2, 0},
        {"dangling/spring", false, false, 0, 0}, {"missing/spring", false, false, 0, 0},
        {"win/SPRING.EXE", false, true, 0, 1}, {"missing/spring.exe", false, false, 0, 1},
    };
    for (const auto& c : cases) {
        const fs::path path = dir / c.rel;
        EXPECT_EQ(IsEngineExecutableFile(path), c.native) << c.rel;
        EXPECT_EQ(EnginePlatformOf(path), c.nativePlatform) << c.rel;
        // Set after the native checks and undone at the end of the loop body, so the next case
        // begins in native mode again.
        ScopedWindowsMode windows(true);
        EXPECT_EQ(IsEngineExecutableFile(path), c.windows) << c.rel;
        EXPECT_EQ(EnginePlatformOf(path), c.windowsPlatform) << c.rel;
    }
}

// Gives the roots as text in their search order. Comparing paths would hide differences in
// spelling, since fs::path treats "a//b" and "a/b" as equal. The roots depend on the environment,
// so callers set their variables first.
std::vector<std::string> RootTexts() {
    std::vector<std::string> texts;
    for (const auto& root : CandidateDataRoots()) texts.push_back(root.string());
    return texts;
}

// An empty HOME counts as unset, and both fall back to the current folder. Without that, an empty
// value would turn the roots into "/.spring" and the like, at the top of the file system.
TEST(CandidateDataRoots, NativeBaseFolder) {
    const struct {
        const char* home;  // null: unset
        const char* base;
    } cases[] = {{"/h/u", "/h/u"}, {"", "."}, {nullptr, "."}};
    for (const auto& c : cases) {
        ScopedEnv home("HOME", c.home);
        const std::string b = c.base;
        EXPECT_EQ(RootTexts(), (std::vector<std::string>{b + "/.spring", b + "/.config/spring",
                                                         b + "/.local/share/spring", b + "/.local/share/Recoil"}))
            << (c.home ? c.home : "(unset)");
    }
}

// The base is the first of USERPROFILE, LOCALAPPDATA and APPDATA that is set and not empty. After
// them comes the user's folder in the Wine prefix, from WINEPREFIX or else HOME/.wine, and last
// the current folder. The second row shows an empty USERPROFILE being passed over for /l.
TEST(CandidateDataRoots, WindowsProfileFolders) {
    ScopedWindowsMode windows(true);
    const struct {
        const char* userprofile;
        const char* localappdata;
        const char* appdata;
        const char* wineprefix;
        const char* home;
        const char* username;
        const char* base;
    } cases[] = {
        {"/p", "/l", "/a", "/w", "/h", "me", "/p"},
        {"", "/l", "/a", "/w", "/h", "me", "/l"},
        {nullptr, nullptr, "/a", "/w", "/h", "me", "/a"},
        {nullptr, nullptr, nullptr, "/w", "/h", "me", "/w/drive_c/users/me"},
        {nullptr, nullptr, nullptr, "", "/h", "me", "/h/.wine/drive_c/users/me"},
        {nullptr, nullptr, nullptr, nullptr, nullptr, "me", "."},
    };
    for (const auto& c : cases) {
        // Every variable that can choose the base is set or cleared in each row, so nothing from
        // the machine running the test leaks in.
        ScopedEnv e1("USERPROFILE", c.userprofile), e2("LOCALAPPDATA", c.localappdata), e3("APPDATA", c.appdata),
            e4("WINEPREFIX", c.wineprefix), e5("HOME", c.home), e6("USERNAME", c.username);
        const std::vector<std::string> roots = RootTexts();
        // Has to stop the test on failure, because fixed positions are read below. The twelve
        // roots form three groups of four: documents, AppData and Program Files. The checks take
        // the first and last of each group.
        ASSERT_EQ(roots.size(), 12u);
        const std::string b = c.base;
        EXPECT_EQ(roots.front(), b + "/Documents/My Games/Spring") << c.base;
        EXPECT_EQ(roots[3], b + "/My Documents/My Games/Recoil");
        EXPECT_EQ(roots[4], b + "/AppData/Local/Spring");
        EXPECT_EQ(roots[7], b + "/AppData/Roaming/Recoil");
        EXPECT_EQ(roots[8], b + "/Program Files/Spring/engine");
        EXPECT_EQ(roots.back(), b + "/Program Files (x86)/Recoil/engine");
    }
}

std::vector<std::string> Texts(const std::vector<fs::path>& paths) {
    std::vector<std::string> texts;
    for (const auto& p : paths) texts.push_back(p.string());
    return texts;
}

// Default roots come before the configured ones, so the .spring folder under HOME is already known
// when the settings name it twice more. The extra folder is met first as extralink and keeps that
// name; its own path and the roundabout one through ".." are then duplicates. A missing path is
// dropped, while one that exists but is a plain file stays in the list, without a warning.
TEST(LocalContentScanner, EachFolderScannedOnceUnderItsFirstName) {
    TempDir dir;
    ScopedEnv home("HOME", dir.Path().c_str());
    fs::create_directories(dir / ".spring/maps");
    fs::create_directories(dir / "extra/maps");
    WriteArchive(dir / ".spring/maps/Alpha.sdz", 2000);
    WriteArchive(dir / "extra/maps/Beta.sdz", 2000);
    testsupport::WriteFile(dir / "plainfile", "x");
    Symlink(dir / "extra", dir / "extralink");
    const std::string d = dir.Path().string();

    Settings settings;
    settings.content_paths = {d + "/.spring/", d + "/extralink", d + "/extra", d + "/extra/../extra/maps/..",
                              d + "/missing", d + "/plainfile", d + "/.spring"};
    const LocalContentDatabase db = LocalContentScanner().Scan(settings);
    EXPECT_EQ(Texts(db.roots), (std::vector<std::string>{d + "/.spring", d + "/extralink", d + "/plainfile"}));
    ASSERT_EQ(db.maps.size(), 2u);
    EXPECT_EQ(db.maps[0].name, "Alpha");
    // The archive's path is built from the root's first name, not from the folder the link leads
    // to.
    EXPECT_EQ(db.maps[1].archive.string(), d + "/extralink/maps/Beta.sdz");
    EXPECT_TRUE(db.warnings.empty());
}

// With an empty HOME the roots are relative, so the test moves into its own folder. The guard is
// declared after the TempDir and thus destroyed before it, which puts the old current folder back
// first.
TEST(LocalContentScanner, EmptyHomeScansTheCurrentFolder) {
    TempDir dir;
    ScopedCurrentDir cwd(dir.Path());
    ScopedEnv home("HOME", "");
    // A folder ending in .sdd is listed as a map just like an archive file, even when empty.
    fs::create_directories(dir / ".local/share/Recoil/maps/Gamma.sdd");
    const LocalContentDatabase db = LocalContentScanner().Scan(Settings());
    EXPECT_EQ(Texts(db.roots), (std::vector<std::string>{"./.local/share/Recoil"}));
    ASSERT_EQ(db.maps.size(), 1u);
    EXPECT_EQ(db.maps[0].archive.string(), "./.local/share/Recoil/maps/Gamma.sdd");
}

TEST(LocalContentScanner, EnginesDeduplicatedAndSorted) {
    TempDir dir;
    ScopedEnv home("HOME", dir.Path().c_str());
    const std::string d = dir.Path().string();
    // One executable reached through a link first and through its own folder
    // later (a root named "engine"): listed once, under the text met first.
    WriteMode(dir / "other/engine/x/bin/spring", "#!/bin/sh\n", 0755);
    // The link stands in for a bin folder, so the version comes from the name above it, with the
    // prefix taken off: 2025.01.6. Had the real path been met first, the version would be "x".
    Symlink(dir / "other/engine/x/bin", dir / ".spring/engine/recoil_2025.01.6/bin");
    WriteMode(dir / ".spring/engine/105.1/spring", "#!/bin/sh\n", 0755);
    // The executable's name matches in any case. The folder's capital "Spring " is not a prefix to
    // remove, so the version stays "Spring 99".
    WriteMode(dir / ".spring/engine/Spring 99/SPRING", "#!/bin/sh\n", 0755);
    // Right name but no execute bit, so it must not appear in the result.
    WriteMode(dir / ".spring/engine/notes/spring", "text", 0644);
    // Two executables in one folder are two engines with the same version; their paths order them.
    WriteMode(dir / ".spring/engine/both/recoil", "#!/bin/sh\n", 0755);
    WriteMode(dir / ".spring/engine/both/spring", "#!/bin/sh\n", 0755);

    Settings settings;
    settings.content_paths = {d + "/other/engine"};
    const LocalContentDatabase db = LocalContentScanner().Scan(settings);
    std::vector<std::string> found;
    for (const auto& e : db.engines)
        found.push_back(e.version + " | " + e.executable.string() + " | " + EnginePlatformName(e.platform));
    // Sorting by lower-cased version puts "both" before "Spring 99"; by plain bytes the capital S
    // would come first.
    EXPECT_EQ(found, (std::vector<std::string>{
                         "105.1 | " + d + "/.spring/engine/105.1/spring | linux",
                         "2025.01.6 | " + d + "/.spring/engine/recoil_2025.01.6/bin/spring | linux",
                         "both | " + d + "/.spring/engine/both/recoil | linux",
                         "both | " + d + "/.spring/engine/both/spring | linux",
                         "Spring 99 | " + d + "/.spring/engine/Spring 99/SPRING | linux",
                     }));
}

// The system engine's version probe: a binary that stalls is killed, with
// what it started, once the scan is told to stop, and the stopped probe is
// not remembered: the binary is asked again later and its answer kept.
TEST(SystemEngine, StoppedProbeKillsTheBinaryAndAsksAgainLater) {
    TempDir dir;
    const fs::path engine = dir / "games/spring";
    // The script writes its child's process id before its own, so once the .pid file has content
    // the .child file is complete as well. It then waits on a sleep of 300 seconds and gives no
    // answer until the .answer file exists.
    WriteMode(engine,
              "#!/bin/sh\n"
              "if [ -e \"$0.answer\" ]; then echo 'spring version 106.0 (test)'; exit 0; fi\n"
              "sleep 300 & echo $! > \"$0.child\"\n"
              "echo $$ > \"$0.pid\"\n"
              "wait\n",
              0755);
    ScopedEnv systemEngine("QUENMAR_SYSTEM_ENGINE", (dir / "games").c_str());
    std::atomic<bool> stop{false};
    LocalContentDatabase db;
    std::thread probing([&] { AddSystemEngines(db, &stop); });
    const fs::path pidFile = dir / "games/spring.pid";
    // Waits up to 60 seconds (6000 times 10 ms) for the script to be running. Stopping earlier
    // could end the probe before there was a process to kill.
    for (int i = 0; i < 6000 && testsupport::ReadFile(pidFile).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    // Joining comes before db is read, since the probing thread writes to it. It also shows that
    // the stop flag ends the call.
    probing.join();
    EXPECT_TRUE(db.engines.empty());
    const int shell = std::atoi(testsupport::ReadFile(pidFile).c_str());
    const int child = std::atoi(testsupport::ReadFile(dir / "games/spring.child").c_str());
    // atoi gives 0 for a missing or empty file, and 0 is not the id of a process to wait for.
    ASSERT_GT(shell, 0);
    ASSERT_GT(child, 0);
    // Thirty seconds is well below the child's 300, so an end within that time means it was killed
    // and did not simply run out.
    EXPECT_TRUE(testsupport::ProcessEndsWithin(shell, 30));
    EXPECT_TRUE(testsupport::ProcessEndsWithin(child, 30));

    // The binary's own path, size and time stay as they were; only a file beside it is new. Had
    // the stopped probe been remembered as "no version", the next call would find no 106.0.
    testsupport::WriteFile(dir / "games/spring.answer", "");
    AddSystemEngines(db);
    ASSERT_EQ(db.engines.size(), 1u);
    EXPECT_EQ(db.engines[0].version, "106.0");
    EXPECT_EQ(db.engines[0].executable, engine);
    EXPECT_EQ(EngineVersionFromBinary(engine), "106.0");
}

// The version a binary gave is kept in the content cache by its path, size
// and modification time: a later run (here: the cache read as a later run
// reads it) knows it without running the binary; a binary that changed, or
// another one, is asked again; a cache that is not one is no answer and is
// replaced; the cache keeps a bounded number of binaries.
TEST(SystemEngine, VersionsKeptInTheContentCacheByPathSizeAndTime) {
    TempDir dir;
    ScopedEnv cacheHome("XDG_CACHE_HOME", (dir / "cache").c_str());
    const fs::path engine = dir / "games/spring";
    WriteMode(engine, "#!/bin/sh\necho run >> \"$0.runs\"\necho 'spring version 106.0 (test)'\n", 0755);
    // The script adds one line per run, so the number of line ends is the number of times the
    // binary was started.
    const auto runs = [&] {
        const std::string text = testsupport::ReadFile(dir / "games/spring.runs");
        return std::count(text.begin(), text.end(), '\n');
    };
    EXPECT_EQ(EngineVersionFromBinary(engine), "106.0");
    EXPECT_EQ(runs(), 1);
    const fs::path cache = ContentCacheFile();
    EXPECT_EQ(cache, dir / "cache/velloc-spring-lobby/content-cache.json");
    // Mode 0600: readable and writable by the owner alone.
    EXPECT_EQ(fs::status(cache).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Needed beside the returned text, because an empty version has two meanings: the binary is
    // not known, or it is known to give none.
    bool found = false;
    EXPECT_EQ(CachedEngineVersion(cache, engine, found), "106.0");
    EXPECT_TRUE(found);
    EXPECT_EQ(runs(), 1) << "the cache ran the binary";

    const fs::path other = dir / "other/spring";
    // Same bytes at another path, so the content alone must not bring up the stored answer.
    WriteMode(other, testsupport::ReadFile(engine), 0755);
    EXPECT_EQ(CachedEngineVersion(cache, other, found), "");
    EXPECT_FALSE(found) << "another path";

    // The same path once the binary changed is not known.
    const struct {
        const char* change;
        std::function<void()> apply;
    } changes[] = {
        {"touched", [&] { fs::last_write_time(engine, fs::last_write_time(engine) + std::chrono::seconds(3)); }},
        {"grown", [&] { WriteMode(engine, testsupport::ReadFile(engine) + "# more\n", 0755); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        // Stores a fresh entry for the binary as it is now. Without it the second change would
        // find an entry already out of date and prove nothing.
        ASSERT_TRUE(KeepEngineVersion(cache, engine, "106.0"));
        c.apply();
        EXPECT_EQ(CachedEngineVersion(cache, engine, found), "");
        EXPECT_FALSE(found);
    }

    // What is not a cache is no answer (and never stalls: a pipe), and the
    // next answer replaces it.
    const struct {
        const char* what;
        std::function<void()> make;
    } broken[] = {
        {"not JSON", [&] { testsupport::WriteFile(cache, "{\"engine_versions\": [ {"); }},
        {"a version no binary gives",
         [&] {
             // Starts from a valid cache and swaps five characters for five others, so the JSON
             // stays well formed and the version text is the sole reason to refuse it.
             ASSERT_TRUE(KeepEngineVersion(cache, engine, "106.0"));
             std::string text = testsupport::ReadFile(cache);
             text.replace(text.find("106.0"), 5, "1 0;x");
             testsupport::WriteFile(cache, text);
         }},
        {"a pipe",
         [&] {
             // mkfifo fails if the name exists, hence the removal. Opening a pipe for reading
             // normally blocks until a writer comes, so a reader that did not look at the file
             // type first would hang here.
             fs::remove(cache);
             ASSERT_EQ(::mkfifo(cache.c_str(), 0600), 0);
         }},
        {"too large", [&] { testsupport::WriteFile(cache, std::string(1 << 20, ' ')); }},
        // Refused before anything recurses over it, at the top or under a
        // key it does not know (which a write would carry on).
        {"nested 500,000 deep", [&] { testsupport::WriteFile(cache, std::string(500000, '[')); }},
        {"nested deep under an unknown key",
         [&] {
             // Inserted before the last closing brace, with as many closing brackets as opening
             // ones, so the text is still valid JSON and its depth is what has to be noticed.
             ASSERT_TRUE(KeepEngineVersion(cache, engine, "106.0"));
             std::string text = testsupport::ReadFile(cache);
             text.insert(text.rfind('}'), ",\"future\":" + std::string(300000, '[') + std::string(300000, ']'));
             testsupport::WriteFile(cache, text);
         }},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.what);
        b.make();
        EXPECT_EQ(CachedEngineVersion(cache, engine, found), "");
        EXPECT_FALSE(found);
        std::error_code ec;
        // The test itself takes the pipe away, so in that case the write below begins with no
        // cache file. The other broken files are left for the write to replace.
        if (fs::is_fifo(cache, ec)) fs::remove(cache);
        // Also leaves a good entry behind, so the next case starts from a cache that would have
        // answered.
        ASSERT_TRUE(KeepEngineVersion(cache, engine, "106.0"));
        EXPECT_EQ(CachedEngineVersion(cache, engine, found), "106.0");
    }

    // A binary that ran to its end without a version is kept as giving
    // none: it is not run again at every start.
    const fs::path mute = dir / "mute/spring";
    WriteMode(mute, "#!/bin/sh\necho run >> \"$0.runs\"\necho 'not an engine at all'\n", 0755);
    EXPECT_EQ(EngineVersionFromBinary(mute), "");
    // Empty text with found true: the stored "no version" answer. The second query below uses it,
    // and the run file still holds a single line.
    EXPECT_EQ(CachedEngineVersion(cache, mute, found), "");
    EXPECT_TRUE(found) << "the binary that gave no version is not kept";
    EXPECT_EQ(EngineVersionFromBinary(mute), "");
    EXPECT_EQ(testsupport::ReadFile(dir / "mute/spring.runs"), "run\n");

    // Many binaries: the cache stays bounded, the latest kept.
    for (int i = 0; i < 100; ++i) {
        const fs::path binary = dir / ("many/" + std::to_string(i) + "/spring");
        WriteMode(binary, "#!/bin/sh\n", 0755);
        // Versions run from 1.0 to 1.99 under a hundred different paths, more than fit: the newest
        // must survive and the first must have been pushed out.
        ASSERT_TRUE(KeepEngineVersion(cache, binary, "1." + std::to_string(i)));
    }
    EXPECT_LT(fs::file_size(cache), 16u * 1024);
    EXPECT_EQ(CachedEngineVersion(cache, dir / "many/99/spring", found), "1.99");
    EXPECT_EQ(CachedEngineVersion(cache, dir / "many/0/spring", found), "");

    // The cache's folder open to others is made private; a link in its
    // place is never followed: the folder it names keeps its mode, and no
    // cache is written there.
    const fs::path folder = cache.parent_path();
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    // The folder starts as 0755 and has to be 0700 after a write, even though it existed before.
    ASSERT_TRUE(KeepEngineVersion(cache, engine, "106.0"));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    fs::remove_all(folder);
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    // Open to everyone, so a refusal below comes from the link and not from missing rights. It
    // also makes a changed mode easy to see.
    fs::permissions(elsewhere, fs::perms::all);
    fs::create_directory_symlink(elsewhere, folder);
    EXPECT_FALSE(KeepEngineVersion(cache, engine, "106.0"));
    EXPECT_EQ(fs::status(elsewhere).permissions() & fs::perms::all, fs::perms::all);
    EXPECT_FALSE(fs::exists(elsewhere / "content-cache.json"));
}

// The first start: maps and games are handed on as soon as they are
// found, while the installed engine's version probe still waits; the
// engines follow when it answers. What the scan still looks for is said
// with each.
TEST(LocalContentScanner, MapsAreListedWhileTheEngineProbeWaits) {
    TempDir dir;
    ScopedEnv cacheHome("XDG_CACHE_HOME", (dir / "cache").c_str());
    const fs::path engine = dir / "games/spring";
    WriteMode(engine,
              "#!/bin/sh\nwhile [ ! -e \"$0.go\" ]; do sleep 0.05; done\necho 'spring version 106.0 (stand-in)'\n",
              0755);
    ScopedEnv systemEngine("QUENMAR_SYSTEM_ENGINE", (dir / "games").c_str());
    WriteArchive(dir / "data/maps/Some Map.sdz", 4096);
    WriteArchive(dir / "data/games/Some Game.sdz", 4096);
    Settings settings;
    settings.content_paths = {(dir / "data").string()};
    ScanProgress progress;
    // launch::async makes the scan run on its own thread at once; a deferred one would not start
    // until get() and the loop below would wait in vain. The lambda holds references to settings
    // and progress, which are declared earlier and so outlive the future.
    auto running =
        std::async(std::launch::async, [&] { return LocalContentScanner().Scan(settings, nullptr, &progress); });
    std::uint64_t seen = 0;
    LocalContentDatabase so;
    ContentLooking looking;
    bool listed = false;
    for (int i = 0; i < 24000 && !listed; ++i) {
        // Several partial results may arrive, so the loop goes on until neither maps nor games are
        // being looked for. seen is carried from call to call so that an old result is not taken
        // twice. The limit is 24000 times 5 ms, two minutes.
        if (progress.TakeNewer(seen, so, looking)) listed = !looking.maps && !looking.games;
        if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(listed) << "the maps and games were not handed on";
    EXPECT_TRUE(looking.engines);
    ASSERT_EQ(so.maps.size(), 1u);
    EXPECT_EQ(so.maps[0].fileName, "Some Map.sdz");
    EXPECT_EQ(so.games.size(), 1u);
    EXPECT_TRUE(so.engines.empty());
    // A wait of zero just polls: the scan must still be running, which proves the lists came
    // through progress and not from its return.
    EXPECT_NE(running.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);

    testsupport::WriteFile(engine.string() + ".go", "");
    const LocalContentDatabase db = running.get();
    ASSERT_EQ(db.engines.size(), 1u);
    EXPECT_EQ(db.engines[0].version, "106.0");
    EXPECT_EQ(db.maps.size(), 1u);
    // The finished scan has to publish once more, newer than what seen stands for. That last
    // result holds the engine and leaves nothing being looked for.
    ASSERT_TRUE(progress.TakeNewer(seen, so, looking));
    EXPECT_FALSE(looking.Any());
    EXPECT_EQ(so.engines.size(), 1u);
}

}  // namespace
