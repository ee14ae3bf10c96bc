// Where the binding looks for the content library, and how its load, mount
// and listing behave, with stand-in libraries that have unitsync's entry
// points (the engine's own library is tested in UnitsyncRealTest.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "lobby/content/UnitsyncLibrary.h"
#include "lobby/core/SpringDataFolders.h"
#include "tests/lobby/content/ContentTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace springlobby;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

// An (empty) file with the library's name; the search never opens it.
void Touch(const fs::path& path) { WriteFile(path, ""); }

Settings WithEngine(const fs::path& executable) {
    Settings settings;
    settings.engine_executable = executable.string();
    return settings;
}

// ---- the search ----

TEST(DefaultSpringDataDir, ByModeAndEnvironment) {
    struct Case {
        bool windows;
        const char *home, *local, *profile, *prefix, *user;
        std::string expected;
    } const cases[] = {
        {false, "/h", "/l", "/p", "/w", "u", "/h/.spring"},
        {false, nullptr, nullptr, nullptr, nullptr, nullptr, ".spring"},
        {true, "/h", "/l", "/p", "/w", "u", "/l/Spring"},
        {true, "/h", "", "/p", "/w", "u", "/p/Documents/My Games/Spring"},
        {true, "/h", nullptr, nullptr, "/w", "u", "/w/drive_c/users/u/AppData/Local/Spring"},
        {true, "/h", nullptr, nullptr, nullptr, nullptr, "/h/.wine/drive_c/users/user/AppData/Local/Spring"},
    };
    for (const Case& c : cases) {
        contenttest::ScopedWindowsMode mode(c.windows);
        ScopedEnv home("HOME", c.home), local("LOCALAPPDATA", c.local), profile("USERPROFILE", c.profile),
            prefix("WINEPREFIX", c.prefix), user("USERNAME", c.user), plainUser("USER", nullptr);
        EXPECT_EQ(DefaultSpringDataDir(), fs::path(c.expected)) << c.expected;
    }
    // Windows-engine mode with neither a prefix nor a home: the temporary folder.
    TempDir temp;
    contenttest::ScopedWindowsMode mode(true);
    ScopedEnv home("HOME", nullptr), local("LOCALAPPDATA", nullptr), profile("USERPROFILE", nullptr),
        prefix("WINEPREFIX", nullptr), tmp("TMPDIR", temp.Path().c_str());
    EXPECT_EQ(DefaultSpringDataDir(), temp.Path() / "Spring");
}

TEST(FindUnitsyncLibrary, CandidateFoldersInOrder) {
    TempDir tmp;
    ScopedEnv home("HOME", (tmp / "home").c_str());
    Touch(tmp / "home/.spring/engines/105/libunitsync.so");
    Touch(tmp / "root/engine/linux64/libunitsync.so");
    Touch(tmp / "elsewhere/libunitsync.so");
    LocalContentDatabase db;
    db.roots = {tmp / "root"};

    // No engine configured and none local: the default data folder first.
    EXPECT_EQ(FindUnitsyncLibrary(Settings(), db), tmp / "home/.spring/engines/105/libunitsync.so");
    // Then the scanned folders' engine folders.
    fs::remove_all(tmp / "home/.spring");
    EXPECT_EQ(FindUnitsyncLibrary(Settings(), db), tmp / "root/engine/linux64/libunitsync.so");
    // A local engine's folders come before both.
    Touch(tmp / "home/.spring/engine/libunitsync.so");
    db.engines.push_back({"x", tmp / "eng/bin/spring", 2});
    Touch(tmp / "eng/lib/libunitsync.so.0");
    EXPECT_EQ(FindUnitsyncLibrary(Settings(), db), tmp / "eng/lib/libunitsync.so.0");
    // And the configured engine before the local ones.
    // (The engine's parent folder is searched too, so it lies one deeper.)
    Touch(tmp / "c/conf/lib/libunitsync.so");
    EXPECT_EQ(FindUnitsyncLibrary(WithEngine(tmp / "c/conf/spring"), db), tmp / "c/conf/lib/libunitsync.so");
    // Nothing anywhere: empty.
    fs::remove_all(tmp / "c/conf");
    fs::remove_all(tmp / "eng");
    fs::remove_all(tmp / "home");
    fs::remove_all(tmp / "root");
    EXPECT_TRUE(FindUnitsyncLibrary(WithEngine(tmp / "c/conf/spring"), db).empty());
}

TEST(FindUnitsyncLibrary, DirectFileThenWalk) {
    TempDir tmp;
    ScopedEnv home("HOME", (tmp / "home").c_str());
    const Settings settings = WithEngine(tmp / "e/bin/spring");
    const LocalContentDatabase db;

    // The folder's own file wins over deeper ones.
    Touch(tmp / "e/bin/libunitsync.so");
    Touch(tmp / "e/bin/deep/libunitsync.so");
    EXPECT_EQ(FindUnitsyncLibrary(settings, db), tmp / "e/bin/libunitsync.so");

    // A walk of the first folder finds a numbered file deep inside before
    // the later candidate e/lib that holds one directly.
    fs::remove_all(tmp / "e/bin");
    Touch(tmp / "e/bin/x/y/libunitsync.so.1");
    Touch(tmp / "e/lib/libunitsync.so");
    EXPECT_EQ(FindUnitsyncLibrary(settings, db), tmp / "e/bin/x/y/libunitsync.so.1");

    // Names: ".bak" after the name matches, a folder of that name does not,
    // and the bare "libunitsync.so." is too short.
    fs::remove_all(tmp / "e");
    fs::create_directories(tmp / "e/bin/libunitsync.so.d");
    Touch(tmp / "e/bin/a/libunitsync.so.");
    Touch(tmp / "e/bin/b/libunitsync.so.bak");
    EXPECT_EQ(FindUnitsyncLibrary(settings, db), tmp / "e/bin/b/libunitsync.so.bak");

    // A symbolic link to a folder is not entered by the walk (but a link
    // named by a candidate itself is searched as that folder).
    fs::remove_all(tmp / "e");
    Touch(tmp / "other/libunitsync.so");
    contenttest::Symlink(tmp / "other", tmp / "e/bin/link");
    EXPECT_TRUE(FindUnitsyncLibrary(settings, db).empty());
    EXPECT_EQ(FindUnitsyncLibrary(WithEngine(tmp / "e/bin/link/spring"), db), tmp / "e/bin/link/libunitsync.so");
}

// Dangling links, a link loop and an unreadable folder met before the
// library are passed by; the walk goes on to it.
TEST(FindUnitsyncLibrary, BrokenEntriesArePassedBy) {
    TempDir tmp;
    ScopedEnv home("HOME", (tmp / "home").c_str());
    for (int i = 0; i < 16; ++i)
        contenttest::Symlink(tmp / ("gone" + std::to_string(i)), tmp / "e/bin" / ("dangling" + std::to_string(i)));
    contenttest::Symlink(tmp / "e/bin/loop", tmp / "e/bin/loop");
    fs::create_directories(tmp / "e/bin/locked");
    ::chmod((tmp / "e/bin/locked").c_str(), 0);
    Touch(tmp / "e/bin/x/y/libunitsync.so");
    EXPECT_EQ(FindUnitsyncLibrary(WithEngine(tmp / "e/bin/spring"), LocalContentDatabase()),
              tmp / "e/bin/x/y/libunitsync.so");
    ::chmod((tmp / "e/bin/locked").c_str(), 0755);
}

// ---- load, mount and listing with stand-in libraries ----

// Puts a stand-in library beside a pretend engine and logs its calls.
class FakeLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::make_unique<ScopedEnv>("HOME", (tmp_ / "home").c_str());
        log_ = std::make_unique<ScopedEnv>("FAKE_UNITSYNC_LOG", (tmp_ / "calls.log").c_str());
    }

    // A pretend engine whose folder holds the given stand-in. (Engine
    // folders lie one level down, as the search walks an engine's parent.)
    Settings Engine(const std::string& folder, const char* built) {
        const fs::path dir = tmp_ / "engines" / folder;
        fs::create_directories(dir);
        fs::copy_file(built, dir / "libunitsync.so", fs::copy_options::overwrite_existing);
        return WithEngine(dir / "spring");
    }

    std::string Calls() {
        std::string text = testsupport::ReadFile(tmp_ / "calls.log");
        fs::remove(tmp_ / "calls.log");
        return text;
    }

    TempDir tmp_;
    std::unique_ptr<ScopedEnv> home_, log_;
    const LocalContentDatabase db_;
};

TEST_F(FakeLibrary, LoadOnceThenKeepOrSwitch) {
    UnitsyncLibrary lib;
    const Settings a = Engine("a", QUENMAR_FAKE_UNITSYNC);
    ASSERT_TRUE(lib.Load(a, db_)) << lib.lastError;
    EXPECT_TRUE(lib.initialised);
    EXPECT_EQ(lib.libraryPath, tmp_ / "engines/a/libunitsync.so");
    ASSERT_EQ(lib.preloaded.size(), 1u);  // liblzma
    EXPECT_EQ(Calls(), "Init\n");

    // The same file again: ready as it is, no second Init.
    EXPECT_TRUE(lib.Load(a, db_));
    EXPECT_EQ(Calls(), "");

    // Nothing found: false, and the ready library stays.
    EXPECT_FALSE(lib.Load(WithEngine(tmp_ / "empty/none/spring"), db_));
    EXPECT_EQ(lib.lastError, "libunitsync.so not found");
    EXPECT_TRUE(lib.initialised);
    EXPECT_NE(lib.library, nullptr);

    // Another file: the old one is undone and closed, the new one loaded.
    ASSERT_TRUE(lib.Load(Engine("b", QUENMAR_FAKE_UNITSYNC), db_));
    EXPECT_EQ(lib.libraryPath, tmp_ / "engines/b/libunitsync.so");
    EXPECT_EQ(Calls(), "UnInit\nInit\n");
    EXPECT_EQ(lib.preloaded.size(), 1u);
}

TEST_F(FakeLibrary, InitFailureIsRetriedOnTheNextLoad) {
    UnitsyncLibrary lib;
    const Settings a = Engine("a", QUENMAR_FAKE_UNITSYNC);
    {
        ScopedEnv fail("FAKE_UNITSYNC_INIT", "0");
        ScopedEnv errors("FAKE_UNITSYNC_ERRORS", "no data folder|bad cache");
        EXPECT_FALSE(lib.Load(a, db_));
        EXPECT_EQ(lib.lastError, "no data folder; bad cache");
        EXPECT_FALSE(lib.initialised);
        EXPECT_NE(lib.library, nullptr);  // loaded, not ready
    }
    {
        ScopedEnv fail("FAKE_UNITSYNC_INIT", "0");
        EXPECT_FALSE(lib.Load(a, db_));
        EXPECT_EQ(lib.lastError, "unitsync Init failed");  // the library said nothing
    }
    // Reopened and Init asked again, without an UnInit of the failed one.
    EXPECT_TRUE(lib.Load(a, db_));
    EXPECT_EQ(Calls(), "Init\nInit\nInit\n");
}

TEST_F(FakeLibrary, BrokenLibraries) {
    {
        UnitsyncLibrary lib;
        ScopedEnv fail("FAKE_UNITSYNC_INIT", "0");
        EXPECT_FALSE(lib.Load(Engine("minimal", QUENMAR_FAKE_UNITSYNC_MINIMAL), db_));
        EXPECT_EQ(lib.lastError, "unitsync Init failed");  // without GetNextError
        EXPECT_EQ(lib.GetNextError, nullptr);
        Calls();
    }
    {
        UnitsyncLibrary lib;
        EXPECT_FALSE(lib.Load(Engine("missing", QUENMAR_FAKE_UNITSYNC_MISSING), db_));
        EXPECT_EQ(lib.lastError, "libunitsync.so missing required symbols");
        EXPECT_NE(lib.library, nullptr);
        EXPECT_FALSE(lib.initialised);
        EXPECT_EQ(Calls(), "");  // Init never called
    }
    {
        UnitsyncLibrary lib;
        WriteFile(tmp_ / "engines/garbage/libunitsync.so", "not a shared object");
        EXPECT_FALSE(lib.Load(WithEngine(tmp_ / "engines/garbage/spring"), db_));
        EXPECT_NE(lib.lastError.find("libunitsync.so"), std::string::npos) << lib.lastError;
        EXPECT_EQ(lib.library, nullptr);
    }
}

TEST_F(FakeLibrary, MountTriesEachNameOnce) {
    UnitsyncLibrary lib;
    ASSERT_TRUE(lib.Load(Engine("a", QUENMAR_FAKE_UNITSYNC), db_));
    Calls();
    LocalGame game;
    game.name = "Mod";
    game.archiveName = "Mod";  // the same text: tried once
    game.location = "/data/games/mod-1.sdz";
    {
        ScopedEnv mounts("FAKE_UNITSYNC_GAME", "/data/games/mod-1.sdz");
        EXPECT_TRUE(lib.MapGameArchive(game));
        EXPECT_EQ(Calls(),
                  "RemoveAllArchives\nAddAllArchives Mod\nRemoveAllArchives\n"
                  "AddAllArchives mod-1.sdz\nRemoveAllArchives\nAddAllArchives /data/games/mod-1.sdz\n");
        EXPECT_EQ(lib.GetSideCount(), 2);
    }
    EXPECT_FALSE(lib.MapGameArchive(game));
    EXPECT_EQ(lib.lastError, "unitsync could not map game archive for Mod");

    EXPECT_FALSE(lib.MapGameArchive(LocalGame()));
    EXPECT_EQ(Calls().find("AddAllArchives\n"), std::string::npos);  // nothing to try
    EXPECT_EQ(lib.lastError, "unitsync could not map game archive for ");
}

TEST_F(FakeLibrary, PictureListing) {
    UnitsyncLibrary full;
    ASSERT_TRUE(full.Load(Engine("a", QUENMAR_FAKE_UNITSYNC), db_));
    EXPECT_EQ(full.ListFactionPictures(), (std::vector<std::string>{"sidepics/left.png", "sidepics/right.png"}));

    UnitsyncLibrary minimal;
    ASSERT_TRUE(minimal.Load(Engine("m", QUENMAR_FAKE_UNITSYNC_MINIMAL), db_));
    EXPECT_TRUE(minimal.ListFactionPictures().empty());  // no directory listing
}

TEST_F(FakeLibrary, SpringSettingsBesideTheLibraryInWindowsEngineMode) {
    Settings settings = Engine("a", QUENMAR_FAKE_UNITSYNC);
    const fs::path cfg = tmp_ / "engines/a/springsettings.cfg";
    {
        UnitsyncLibrary lib;
        ASSERT_TRUE(lib.Load(settings, db_));
        EXPECT_FALSE(fs::exists(cfg));  // normal mode: untouched
    }
    contenttest::ScopedWindowsMode windows(true);
    ScopedEnv prefix("WINEPREFIX", fs::weakly_canonical(tmp_ / "wine").c_str());
    settings.content_paths = {tmp_ / "wine/drive_c/Spring"};
    WriteFile(cfg, "[x]\nspringdata = old\nOther=1\n");
    UnitsyncLibrary lib;
    ASSERT_TRUE(lib.Load(settings, db_));
    std::string folder = fs::weakly_canonical(tmp_ / "engines/a").string();
    for (char& c : folder) c = c == '/' ? '\\' : c;
    EXPECT_EQ(testsupport::ReadFile(cfg), "[x]\nSpringData=C:\\Spring;Z:" + folder + "\nOther=1\n");
}

}  // namespace
