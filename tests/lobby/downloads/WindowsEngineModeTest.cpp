// The engine launch's rules for a Windows engine run through Wine. The mode
// is off in the program; this executable switches it on for all its tests.
#include <gtest/gtest.h>

#include "app/util/RuntimeConfig.h"
#include "lobby/downloads/EngineLauncher.h"
#include "lobby/downloads/EnginePaths.h"
#include "tests/lobby/downloads/LaunchTestSupport.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// A constant at namespace scope is initialised at start-up, before a test body runs, so each test
// here sees the mode switched on. The comma expression makes the call and then yields true.
const bool kWindowsEngineMode = (SetWindowsEngineMode(true), true);

TEST(WindowsEngineMode, IsOnForThisExecutable) { EXPECT_TRUE(kWindowsEngineMode && IsWindowsEngineMode()); }

TEST(ToWindowsPath, DrivesInsideThePrefixAndTheZDrive) {
    testsupport::ScopedEnv prefix("WINEPREFIX", "/quenmar-nx/u/.wine");
    struct Case {
        std::string path;
        std::string expected;
    };
    // A path that already has a drive gets a capital letter and backslashes, but only when a slash
    // follows the colon, so "c:x" stays as it is. Inside the prefix, drive_d becomes D: and the
    // rest is normalised: a//b/../c turns into a\c. Folder names that only resemble a drive, such
    // as drive_cx, drive_a or drive_C, fall back to Z: with the full path.
    const Case cases[] = {
        {"C:/games/spring", "C:\\games\\spring"},
        {"c:x", "c:x"},
        {"d:/a\\b", "d:\\a\\b"},
        {"/quenmar-nx/u/.wine/drive_c/users/u/AppData/Local/Spring", "C:\\users\\u\\AppData\\Local\\Spring"},
        {"/quenmar-nx/u/.wine/drive_d", "D:\\"},
        {"/quenmar-nx/u/.wine/drive_z/a//b/../c", "Z:\\a\\c"},
        {"/quenmar-nx/u/.wine/drive_cx/y", "Z:\\quenmar-nx\\u\\.wine\\drive_cx\\y"},
        {"/quenmar-nx/u/.wine/drive_a/y", "Z:\\quenmar-nx\\u\\.wine\\drive_a\\y"},
        {"/quenmar-nx/u/.wine/drive_C/y", "Z:\\quenmar-nx\\u\\.wine\\drive_C\\y"},
        {"/opt/x", "Z:\\opt\\x"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToWindowsPath(c.path), c.expected) << c.path;
}

TEST(ToWindowsPath, PrefixThatCannotFitGivesTheZDrive) {
    testsupport::TempDir dir;
    fs::create_directories(dir / "real/drive_c");
    fs::create_directory_symlink(dir / "real", dir / "link");
    // The temporary folder may itself be reached through a link, so the expected text is built
    // from the resolved path.
    const std::string real = fs::canonical(dir / "real").string();
    std::string realZ = "Z:" + real;
    for (char& c : realZ) {
        if (c == '/') c = '\\';
    }
    {
        // The path is resolved but the prefix is compared as written. A prefix given through a
        // link therefore does not match, and the result is the real location on Z:.
        testsupport::ScopedEnv prefix("WINEPREFIX", (dir / "link").c_str());
        EXPECT_EQ(ToWindowsPath(dir / "link/drive_c/x"), realZ + "\\drive_c\\x");
    }
    {
        // A trailing slash on the prefix is enough to stop it from matching.
        testsupport::ScopedEnv prefix("WINEPREFIX", (real + "/").c_str());
        EXPECT_EQ(ToWindowsPath(real + "/drive_c/x"), realZ + "\\drive_c\\x");
    }
    {
        // The same folder, resolved and without the slash, does match and gives drive C:.
        testsupport::ScopedEnv prefix("WINEPREFIX", real.c_str());
        EXPECT_EQ(ToWindowsPath(real + "/drive_c/x"), "C:\\x");
    }
    {
        // A null value unsets the variable. With HOME empty as well, the prefix is the relative
        // ".wine", which an absolute path cannot lie under.
        testsupport::ScopedEnv prefix("WINEPREFIX", nullptr);
        testsupport::ScopedEnv home("HOME", "");
        EXPECT_EQ(WinePrefix(), fs::path(".wine"));
        // substr(2) removes the drive from the converted current folder, so the "Z:" in front is
        // stated by the test and not taken from the function.
        EXPECT_EQ(ToWindowsPath(fs::current_path() / ".wine/drive_c/x"),
                  "Z:" + ToWindowsPath(fs::current_path()).substr(2) + "\\.wine\\drive_c\\x");
    }
}

TEST(WinePrefix, FirstNonEmptyChoice) {
    struct Case {
        const char* wineprefix;
        const char* home;
        fs::path expected;
    };
    // An empty variable counts the same as an unset one. Without a usable HOME the result is
    // relative to the current folder.
    const Case cases[] = {
        {"/w", "/h", "/w"},
        {"", "/h", "/h/.wine"},
        {nullptr, "/h", "/h/.wine"},
        {nullptr, nullptr, ".wine"},
        {"", "", ".wine"},
    };
    for (const Case& c : cases) {
        testsupport::ScopedEnv prefix("WINEPREFIX", c.wineprefix);
        testsupport::ScopedEnv home("HOME", c.home);
        EXPECT_EQ(WinePrefix(), c.expected);
    }
}

TEST(RewriteSpringDataSetting, ReplacesOrAppendsTheLine) {
    struct Case {
        const char* name;
        std::string before;  // "<missing>" for no file
        std::string after;
    };
    // The key matches in any letter case, with spaces around it and even without an equals sign,
    // but SpringDataX is a different key. Each matching line is replaced, so two of them give two
    // new lines. A replaced line ends in a plain line feed even where its neighbours keep their
    // carriage returns. Without a match the line is appended, after completing an unfinished last
    // line.
    const Case cases[] = {
        {"replace", "[x]\nspringdata = old\nOther=1\n", "[x]\nSpringData=V\nOther=1\n"},
        {"two lines", "SpringData=a\nX=1\n SPRINGDATA\n", "SpringData=V\nX=1\nSpringData=V\n"},
        {"append, last line gains LF", "A=1\nB=2", "A=1\nB=2\nSpringData=V\n"},
        {"other keys stay", "SpringDataX=1\n\n", "SpringDataX=1\n\nSpringData=V\n"},
        {"carriage returns stay", "A=1\r\nspringdata=x\r\n", "A=1\r\nSpringData=V\n"},
        {"empty file", "", "SpringData=V\n"},
        {"missing file", "<missing>", "SpringData=V\n"},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        fs::path file = dir / "springsettings.cfg";
        // The marker text stands for a file that is not there, which differs from an empty one;
        // both must end up holding the single setting.
        if (c.before != "<missing>") testsupport::WriteFile(file, c.before);
        RewriteSpringDataSetting(file, "V");
        EXPECT_EQ(testsupport::ReadFile(file), c.after) << c.name;
    }
}

TEST(EngineDirectory, CanonicalParentFolder) {
    testsupport::TempDir dir;
    fs::create_directories(dir / "real/engine");
    fs::create_directory_symlink(dir / "real/engine", dir / "link");
    // No spring.exe is ever created here, so only the parent folder has to exist for the result to
    // be resolved.
    EXPECT_EQ(EngineDirectory(dir / "link/spring.exe"), fs::canonical(dir / "real/engine"));
    EXPECT_EQ(EngineDirectory(dir / "real/engine/../engine/spring.exe"), fs::canonical(dir / "real/engine"));
}

TEST(WindowsModeEngineChoice, OnlyExeEnginesOfWindowsOrUnknownPlatform) {
    testsupport::TempDir dir;
    fs::path linuxEngine = launchtest::MakeEngine(dir / "engine/v-lnx/spring", 0755);
    // Mode 0644 has no execute bit, and these engines must still be chosen.
    fs::path exe = launchtest::MakeEngine(dir / "engine/v-winexe/spring.exe", 0644);
    fs::path unknownExe = launchtest::MakeEngine(dir / "engine/v-unkexe/spring.exe", 0644);
    springlobby::LocalContentDatabase db;
    // Two entries point at the same program without an .exe ending, one of them with the same
    // platform number as v-unkexe, so that number alone does not make an engine usable.
    db.engines = {{"v-lnx", linuxEngine, 2}, {"v-lnx2", linuxEngine, 0}, {"v-winexe", exe, 1}, {"v-unkexe", unknownExe, 0}};
    struct Case {
        std::string configured, version;
        fs::path expected;
    };
    // A version found only as a Linux engine gives an empty path instead of some other engine. An
    // exact version match wins over the configured program, as the last row shows. The configured
    // .exe is used when the version is not in the database, as with "v-unk". With neither a
    // version nor a configured program, the first usable entry is taken.
    const Case cases[] = {
        {"", "v-lnx", {}},
        {"", "", exe},
        {"", "v-unkexe", unknownExe},
        {linuxEngine.string(), "v-unkexe", unknownExe},
        {exe.string(), "v-unk", exe},
        {exe.string(), "v-unkexe", unknownExe},
    };
    for (const Case& c : cases) {
        springlobby::Settings settings;
        settings.engine_executable = c.configured;
        springlobby::BattleInfo battle;
        battle.engineVersion = c.version;
        EXPECT_EQ(springlobby::ResolveEngineExecutable(battle, db, settings), c.expected) << c.version;
    }
}

TEST(WindowsModeDataFolder, Choices) {
    struct Case {
        std::vector<fs::path> contentPaths;
        const char *localAppData, *userProfile, *winePrefix, *home, *userName, *user;
        fs::path expected;
    };
    // Each row takes away the source that won before it: the content path, LOCALAPPDATA,
    // USERPROFILE, and then the Wine prefix with a user name. That name comes from USERNAME, then
    // USER, then the fixed word "user". Empty values are passed over like unset ones.
    const Case cases[] = {
        {{"/d"}, "/l", "/p", "/w", "/h", "n", "u", "/d"},
        {{}, "/l", "/p", "/w", "/h", "n", "u", "/l/Spring"},
        {{}, "", "/p", "/w", "/h", "n", "u", "/p/AppData/Local/Spring"},
        {{}, nullptr, nullptr, "/w", "/h", "n", "u", "/w/drive_c/users/n/AppData/Local/Spring"},
        {{}, nullptr, nullptr, nullptr, "/h", "", "u", "/h/.wine/drive_c/users/u/AppData/Local/Spring"},
        {{}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ".wine/drive_c/users/user/AppData/Local/Spring"},
    };
    for (const Case& c : cases) {
        testsupport::ScopedEnv a("LOCALAPPDATA", c.localAppData), b("USERPROFILE", c.userProfile),
            w("WINEPREFIX", c.winePrefix), h("HOME", c.home), n("USERNAME", c.userName), u("USER", c.user);
        springlobby::Settings settings;
        settings.content_paths = c.contentPaths;
        EXPECT_EQ(EngineDataDirectory(settings), c.expected);
    }
}

TEST(WindowsModeLaunch, WindowsFormsSpringSettingsAndArchiveCaches) {
    testsupport::TempDir dir;
    testsupport::ScopedEnv prefix("WINEPREFIX", (dir / "prefix").c_str());
    fs::path engine = launchtest::InstallFakeEngine(dir / "prefix/drive_c/Spring/spring.exe");
    fs::path data = dir / "prefix/drive_c/users/u/AppData/Local/Spring";
    testsupport::WriteFile(engine.parent_path() / "springsettings.cfg", "XResolution=800\nSpringData=C:\\old\n");
    // Both the data folder and the engine's folder have a cache, and the launch has to clear the
    // same files from each.
    for (const fs::path& cache : {data / "cache", engine.parent_path() / "cache"}) {
        for (const char* name : {"ArchiveCache.lua", "ArchiveCache12.lua", "archivecache.lua", "ArchiveCache.lua.bak"}) {
            testsupport::WriteFile(cache / name, "x");
        }
        // A folder whose name fits the pattern, to show that only files are removed.
        fs::create_directories(cache / "ArchiveCacheDir.lua");
    }
    springlobby::LocalContentDatabase db;
    db.engines = {{"105.0", engine, 1}};
    springlobby::Settings settings;
    settings.content_paths = {data};
    settings.working_directory = dir / "work";
    springlobby::BattleInfo battle;
    battle.ip = "10.0.0.5";
    battle.port = 8452;
    // The script lies outside the Wine prefix, so its converted form must start with Z:, while the
    // engine and data folders are on C:.
    fs::path script = dir / "scripts/script-battle-1.txt";

    springlobby::LaunchResult r = springlobby::EngineLauncher().Launch(battle, db, settings, script);
    ASSERT_TRUE(r.ok) << r.message;
    // Waiting for the engine to end comes before reading its record, which could otherwise be
    // incomplete.
    EXPECT_EQ(launchtest::PollUntilEnded(r.pid, 20), 0);
    const std::string scriptArg = ToWindowsPath(script);
    EXPECT_EQ(scriptArg.rfind("Z:\\", 0), 0u);
    EXPECT_EQ(r.message, "launched " + engine.string() + " to 10.0.0.5:8452 with " + scriptArg +
                             " data C:\\users\\u\\AppData\\Local\\Spring");
    auto record = launchtest::ReadRecord(r.logPath);
    // The engine sees its bare file name as argv[0], although the launch message names the full
    // host path.
    EXPECT_EQ(record["argv[0]"], "spring.exe");
    EXPECT_EQ(record["argv[1]"], scriptArg);
    EXPECT_EQ(record["SPRING_DATADIR"], "C:\\users\\u\\AppData\\Local\\Spring");
    EXPECT_EQ(record["SPRING_WRITEDIR"], "C:\\users\\u\\AppData\\Local\\Spring");
    // The setting lists the data folder first and the engine's folder second, separated by a
    // semicolon. The old value is replaced and the unrelated XResolution line stays.
    EXPECT_EQ(testsupport::ReadFile(engine.parent_path() / "springsettings.cfg"),
              "XResolution=800\nSpringData=C:\\users\\u\\AppData\\Local\\Spring;C:\\Spring\n");
    for (const fs::path& cache : {data / "cache", engine.parent_path() / "cache"}) {
        // Names beginning with ArchiveCache and ending in .lua are deleted, with or without a
        // number between. The match respects letter case, so archivecache.lua remains, as do the
        // .bak file and the folder.
        EXPECT_FALSE(fs::exists(cache / "ArchiveCache.lua"));
        EXPECT_FALSE(fs::exists(cache / "ArchiveCache12.lua"));
        EXPECT_TRUE(fs::exists(cache / "archivecache.lua"));
        EXPECT_TRUE(fs::exists(cache / "ArchiveCache.lua.bak"));
        EXPECT_TRUE(fs::exists(cache / "ArchiveCacheDir.lua"));
    }
}

TEST(WindowsModeSpringSettings, EngineFolderCreatedAndEmptyDataFolderSkipped) {
    testsupport::TempDir dir;
    testsupport::ScopedEnv prefix("WINEPREFIX", (dir / "prefix").c_str());
    springlobby::Settings settings;
    settings.content_paths = {dir / "prefix/drive_d/data"};
    // The engine's folder does not exist yet, so the call has to create it before it can write the
    // settings file.
    UpdateSpringDataSetting(settings, dir / "prefix/drive_c/new/spring.exe");
    EXPECT_EQ(testsupport::ReadFile(dir / "prefix/drive_c/new/springsettings.cfg"), "SpringData=D:\\data;C:\\new\n");

    // With an empty data folder the update does nothing at all: it neither writes a file nor
    // creates the engine's folder.
    settings.content_paths = {""};
    UpdateSpringDataSetting(settings, dir / "prefix/drive_c/other/spring.exe");
    EXPECT_FALSE(fs::exists(dir / "prefix/drive_c/other"));
}

}  // namespace
