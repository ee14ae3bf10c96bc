// The side names of the current battle's game and the sides' pictures, read
// on a worker through the engine's own content library from a game archive
// made by make-test-game.sh, and their fallbacks: the sides the content scan
// stored, then the lists by game family. Each test is a process of its own
// (one library load each).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <stdexcept>
#include <thread>

#include "lobby/content/UnitsyncLibrary.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace springlobby;
using Names = std::vector<std::string>;

fs::path DataFolder() { return fs::path(std::getenv("HOME")) / ".spring"; }

void MakeGame(const char* option = "") {
    const fs::path script = testsupport::SourceDir() / "tests/lobby/content/make-test-game.sh";
    const auto made = testsupport::RunShell(testsupport::ShellQuote(script.string()) + " " +
                                            testsupport::ShellQuote(DataFolder().string()) + " " + option);
    ASSERT_EQ(made.status, 0) << made.output;
}

// A lobby window (not started) that has scanned the sandbox's data folder.
class SideNamesTest : public ::testing::Test {
protected:
    void Scan() { window_.localContent = LocalContentScanner().Scan(window_.settings); }

    // Lists a battle of that game and selects it (an empty name: no battle).
    void SelectBattle(const std::string& game) {
        window_.state.battles.clear();
        window_.battleList.selected = -1;
        if (game.empty()) return;
        BattleInfo battle;
        battle.id = 7;
        battle.game = game;
        window_.state.battles.push_back(battle);
        window_.battleList.selected = 0;
    }

    // The names once the content library's worker has answered.
    Names For(const std::string& game) {
        SelectBattle(game);
        Names names = window_.SideNames();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (window_.sideNamesLoading && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            names = window_.SideNames();
        }
        EXPECT_FALSE(window_.sideNamesLoading);
        return names;
    }

    // What the window does when it takes over a new scan result.
    void ForgetSides() {
        window_.sideNamesGame.clear();
        window_.sideNamesCache.clear();
        window_.sideNamesValid = false;
        ++window_.sideNamesGeneration;
    }

    SpringLobbyWindow window_{1};
};

TEST_F(SideNamesTest, FromTheGameArchiveThroughTheLibrary) {
    MakeGame();
    Scan();
    // The first ask starts the library on its worker and does not wait for
    // it: the built-in names stand in, marked as loading.
    SelectBattle("Test Wars 1.0");
    EXPECT_EQ(window_.SideNames(), (Names{"ARM", "CORE"}));
    EXPECT_TRUE(window_.sideNamesLoading);
    EXPECT_FALSE(window_.sideNamesValid);
    EXPECT_EQ(For("Test Wars 1.0"), (Names{"Alpha", "Beta", "Gamma"}));
    EXPECT_TRUE(UnitsyncLibrary::Instance().initialised);
    EXPECT_EQ(window_.sideNamesGame, "Test Wars 1.0");
    // The sides' archive pictures came with them, each answered once: the
    // red disc of Alpha, none for Gamma.
    SidePicture alpha, gamma;
    ASSERT_TRUE(window_.TakeSidePicture("Test Wars 1.0", "ALPHA", alpha));
    EXPECT_TRUE(alpha.found);
    EXPECT_EQ(alpha.game, "testwars-1.0");
    ASSERT_EQ(alpha.width * alpha.height, 32 * 32);
    ASSERT_EQ(alpha.pixels.size(), 32u * 32 * 4);
    const std::uint8_t* middle = &alpha.pixels[(16 * 32 + 16) * 4];
    EXPECT_TRUE(middle[0] == 255 && middle[1] == 0 && middle[2] == 0 && middle[3] == 255);
    EXPECT_EQ(alpha.pixels[3], 0);  // the white around it cut away
    ASSERT_TRUE(window_.TakeSidePicture("Test Wars 1.0", "Gamma", gamma));
    EXPECT_FALSE(gamma.found);
    EXPECT_TRUE(gamma.libraryError.empty());
    EXPECT_FALSE(window_.sidePictures.count(SidePictureKey("Test Wars 1.0", "Alpha")));

    // Cached per game name: with the archive and the library gone the same
    // game still gives its names without asking the library.
    fs::remove(DataFolder() / "games/testwars-1.0.sdz");
    fs::remove_all(DataFolder() / "engine");
    EXPECT_EQ(For("Test Wars 1.0"), (Names{"Alpha", "Beta", "Gamma"}));

    // A new scan result empties the cache: the library (still loaded, but
    // its file is no longer found) is asked again and the game falls back.
    Scan();
    ForgetSides();
    EXPECT_EQ(For("Test Wars 1.0"), (Names{"ARM", "CORE"}));
}

TEST_F(SideNamesTest, GameTheLibraryCannotOpenGivesTheScannedSides) {
    MakeGame();
    Scan();
    EXPECT_EQ(For("Broken Wars"), (Names{"Red", "Blue"}));
    EXPECT_TRUE(UnitsyncLibrary::Instance().initialised);
    EXPECT_EQ(UnitsyncLibrary::Instance().lastError, "unitsync could not map game archive for Broken Wars");
}

TEST_F(SideNamesTest, WithoutTheLibrary) {
    MakeGame("--no-library");
    Scan();
    EXPECT_EQ(For("Broken Wars"), (Names{"Red", "Blue"}));  // the scanned sides
    EXPECT_EQ(UnitsyncLibrary::Instance().lastError, "libunitsync.so not found");
    SidePicture red;
    ASSERT_TRUE(window_.TakeSidePicture("Broken Wars", "Red", red));
    EXPECT_FALSE(red.found);
    EXPECT_EQ(red.libraryError, "libunitsync.so not found");
    EXPECT_EQ(For("Test Wars 1.0"), (Names{"ARM", "CORE"}));  // an archive: no scanned sides
}

// Where the engine package is installed and no engine lies in the data
// folders: the first scan lists the package's engine, and the sides come
// through the package's own content library.
TEST_F(SideNamesTest, ThroughTheInstalledEnginePackage) {
    if (!fs::exists("/usr/games/spring") || !fs::exists("/usr/lib/spring/libunitsync.so"))
        GTEST_SKIP() << "the engine package is not installed";
    testsupport::ScopedEnv systemEngine("QUENMAR_SYSTEM_ENGINE", nullptr);
    MakeGame("--no-library");
    Scan();
    ASSERT_EQ(window_.localContent.engines.size(), 1u);
    EXPECT_EQ(window_.localContent.engines[0].version, "106.0");
    EXPECT_EQ(window_.localContent.engines[0].executable, fs::path("/usr/games/spring"));
    EXPECT_EQ(For("Test Wars 1.0"), (Names{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(UnitsyncLibrary::Instance().libraryPath, fs::path("/usr/lib/spring/libunitsync.so"));
}

TEST_F(SideNamesTest, NextMatchingGameBeforeTheFallback) {
    MakeGame();
    Scan();
    // A game first in the list that neither the library nor the scan can
    // give sides for, then the broken one with its scanned sides.
    LocalGame junk;
    junk.name = junk.displayName = "Broken Wars Junk";
    junk.archiveName = "broken-wars-junk.sdz";
    junk.location = DataFolder() / "games/broken-wars-junk.sdz";
    window_.localContent.games.insert(window_.localContent.games.begin(), junk);
    EXPECT_EQ(For("Broken Wars"), (Names{"Red", "Blue"}));
    EXPECT_EQ(UnitsyncLibrary::Instance().lastError, "unitsync could not map game archive for Broken Wars");
}

TEST_F(SideNamesTest, FallbackListsByNormalisedName) {
    Scan();  // nothing installed
    struct Case {
        const char* game;
        Names names;
    } const cases[] = {
        {"", {"ARM", "CORE"}},  // no battle
        {"Zero-K v1.12", {"Robots"}},
        {"Metal-Factions 2", {"AVEN", "GEAR", "CLAW", "SPHERE"}},
        {"Total Annihilation: Vrenk", {"ARM", "CORE", "DRENNIC", "VRENK", "SALVAGE", "NOMAD"}},
        {"Beyond All Reason", {"ARM", "CORE"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(For(c.game), c.names) << c.game;
        EXPECT_EQ(window_.sideNamesGame, c.game);
        EXPECT_TRUE(window_.sideNamesValid);
    }
}

// A worker that failed leaves the names known without the library, and
// the log says what it dropped.
TEST_F(SideNamesTest, AFailedWorkerIsLoggedAndItsFallbackUsed) {
    Scan();  // nothing installed
    SelectBattle("Zero-K v1.12");
    std::promise<SideLibraryAnswer> failed;
    failed.set_exception(std::make_exception_ptr(std::runtime_error("the library broke")));
    window_.sideNamesTask = failed.get_future();
    window_.sideNamesTaskGame = "Zero-K v1.12";
    window_.sideNamesTaskGeneration = window_.sideNamesGeneration;
    window_.sideNamesTaskReadsNames = true;
    EXPECT_EQ(window_.SideNames(), (Names{"Robots"}));
    const auto& console = window_.state.console;
    EXPECT_TRUE(std::any_of(console.begin(), console.end(), [](const ChatMessage& m) {
        return m.text == "side names of Zero-K v1.12: the content library's worker failed (the library broke); "
                         "using the names known without it";
    }));
}

TEST_F(SideNamesTest, LabelOfTheLocalSide) {
    Scan();
    struct Case {
        const char* game;
        int index;
        const char* label;
    } const cases[] = {
        {"Balanced", -1, "CORE"}, {"Balanced", 5, "CORE"}, {"Balanced", 0, "ARM"}, {"Drennic", 2, "DRENNIC"},
        {"Drennic", -7, "NOMAD"},
    };
    for (const Case& c : cases) {
        SelectBattle(c.game);
        window_.sideIndex = c.index;
        EXPECT_EQ(window_.SideLabel(), c.label) << c.game << " " << c.index;
    }
    // A chosen side that the server has not confirmed yet shows its name.
    window_.pendingSide = true;
    window_.pendingSideName = "Robots";
    EXPECT_EQ(window_.SideLabel(), "Robots");
}

}  // namespace
