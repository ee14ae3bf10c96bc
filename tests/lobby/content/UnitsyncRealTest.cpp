// The binding against the engine's own content library (Debian's
// libunitsync.so) and a game archive made by make-test-game.sh in the
// sandbox's data folder, found the way the lobby finds it: through the
// content scan's engine. Each test is a process of its own, so each loads
// the library once. (A failing Init is tested with a stand-in only: this
// build of the library reads freed memory on that path.)
#include <gtest/gtest.h>

#include <unistd.h>

#include "lobby/content/UnitsyncLibrary.h"
#include "tests/lobby/content/ContentTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace springlobby;
using testsupport::RunShell;
using testsupport::ShellQuote;

class RealUnitsync : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path data = fs::path(std::getenv("HOME")) / ".spring";
        const fs::path script = testsupport::SourceDir() / "tests/lobby/content/make-test-game.sh";
        const auto made = RunShell(ShellQuote(script.string()) + " " + ShellQuote(data.string()));
        ASSERT_EQ(made.status, 0) << made.output;
        db_ = LocalContentScanner().Scan(settings_);
        for (const LocalGame& game : db_.games) {
            if (game.name == "testwars-1.0") testWars_ = game;
            if (game.name == "Broken Wars") broken_ = game;
        }
        ASSERT_EQ(testWars_.archiveName, "testwars-1.0.sdz");
        ASSERT_EQ(broken_.sides, (std::vector<std::string>{"Red", "Blue"}));
    }

    // Reads a whole file out of the mounted archives.
    static std::string ReadVfs(UnitsyncLibrary& lib, const std::string& name) {
        const int handle = lib.OpenFileVFS(name.c_str());
        if (handle <= 0) return std::string();
        std::string bytes(static_cast<std::size_t>(std::max(lib.FileSizeVFS(handle), 0)), '\0');
        const int got = lib.ReadFileVFS(handle, reinterpret_cast<unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
        lib.CloseFileVFS(handle);
        bytes.resize(static_cast<std::size_t>(std::max(got, 0)));
        return bytes;
    }

    Settings settings_;
    LocalContentDatabase db_;
    LocalGame testWars_, broken_;
};

TEST_F(RealUnitsync, SidesAndPicturesOfAGameArchive) {
    const fs::path startFolder = fs::current_path();
    UnitsyncLibrary& lib = UnitsyncLibrary::Instance();
    ASSERT_TRUE(lib.Load(settings_, db_)) << lib.lastError;
    EXPECT_EQ(lib.libraryPath, fs::path(std::getenv("HOME")) / ".spring/engine/106.0/libunitsync.so");
    EXPECT_EQ(fs::current_path(), startFolder);  // Init moves into its write folder; we come back
    EXPECT_TRUE(lib.Load(settings_, db_));          // ready: nothing reloaded

    std::lock_guard<std::mutex> lock(lib.mutex);
    ASSERT_TRUE(lib.initialised);
    ASSERT_TRUE(lib.MapGameArchive(testWars_)) << lib.lastError;
    ASSERT_EQ(lib.GetSideCount(), 3);
    std::vector<std::string> sides;
    for (int i = 0; i < 3; ++i) sides.emplace_back(lib.GetSideName(i));
    EXPECT_EQ(sides, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));

    EXPECT_EQ(lib.ListFactionPictures(), (std::vector<std::string>{"sidepics/alpha.png", "sidepics/beta.png"}));
    const std::string png = ReadVfs(lib, "sidepics/alpha.png");
    EXPECT_GT(png.size(), 100u);
    EXPECT_EQ(png.substr(0, 4), "\x89PNG");
    EXPECT_LE(lib.OpenFileVFS("sidepics/gamma.png"), 0);

    // A game the library cannot open: false, and the ready library stays.
    EXPECT_FALSE(lib.MapGameArchive(broken_));
    EXPECT_EQ(lib.lastError, "unitsync could not map game archive for Broken Wars");
    EXPECT_TRUE(lib.initialised);
    EXPECT_TRUE(lib.MapGameArchive(testWars_));
}

TEST_F(RealUnitsync, NoLibraryAnywhere) {
    fs::remove_all(fs::path(std::getenv("HOME")) / ".spring/engine");
    db_ = LocalContentScanner().Scan(settings_);
    // A library of its own: the process-wide one may hold what an earlier
    // case loaded.
    UnitsyncLibrary lib;
    EXPECT_FALSE(lib.Load(settings_, db_));
    EXPECT_EQ(lib.lastError, "libunitsync.so not found");
    EXPECT_EQ(lib.library, nullptr);
}

// The engine that Debian's "spring" package installs: the first scan lists
// it with the version its binary gives, and the content library is found in
// the package's library folder (not by walking /usr), and reads the sides.
TEST_F(RealUnitsync, TheInstalledEnginePackage) {
    if (!fs::exists("/usr/games/spring") || !fs::exists("/usr/lib/spring/libunitsync.so"))
        GTEST_SKIP() << "the engine package is not installed";
    fs::remove_all(fs::path(std::getenv("HOME")) / ".spring/engine");
    testsupport::ScopedEnv systemEngine("QUENMAR_SYSTEM_ENGINE", nullptr);
    db_ = LocalContentScanner().Scan(settings_);
    ASSERT_EQ(db_.engines.size(), 1u);
    EXPECT_EQ(db_.engines[0].version, "106.0");
    EXPECT_EQ(db_.engines[0].executable, fs::path("/usr/games/spring"));
    EXPECT_EQ(db_.engines[0].platform, static_cast<int>(EnginePlatform::Linux));

    // Configured as the headless binary (as SPRING_ENGINE does), the search
    // looks beside it and then in the package's library folder.
    Settings headless = settings_;
    headless.engine_executable = "/usr/games/spring-headless";
    EXPECT_EQ(FindUnitsyncLibrary(headless, db_), fs::path("/usr/lib/spring/libunitsync.so"));
    UnitsyncLibrary lib;
    ASSERT_TRUE(lib.Load(headless, db_)) << lib.lastError;
    EXPECT_EQ(lib.libraryPath, fs::path("/usr/lib/spring/libunitsync.so"));
    std::lock_guard<std::mutex> lock(lib.mutex);
    ASSERT_TRUE(lib.MapGameArchive(testWars_)) << lib.lastError;
    ASSERT_EQ(lib.GetSideCount(), 3);
    EXPECT_STREQ(lib.GetSideName(2), "Gamma");
}

}  // namespace
