// The lobby window's content scan: one background scan at a time with one
// follow-up for all requests made meanwhile, the result installed on the
// main thread with the battles resolved against it, on a Spring folder of
// real content (the Debian engine linked in, maps compiled by mapcompile).
#include <gtest/gtest.h>

#include <SDL2/SDL_keycode.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "tests/lobby/window/LobbyTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using lobbytest::HasLine;
using lobbytest::Pump;
using springlobby::BattleSyncState;

// The sandbox's default Spring data folder, filled with real content.
fs::path MakeSpringFolder(const testsupport::TempDir& work) {
    // HOME has to be set, because the path is built straight from the pointer getenv returns.
    const fs::path data = fs::path(std::getenv("HOME")) / ".spring";
    const fs::path script = testsupport::SourceDir() / "tests/lobby/window/scan/make-spring-folder.sh";
    // The script takes two arguments, the folder to fill and a scratch folder below the test's own
    // temporary one. Both are quoted for the shell, so spaces in a path do not split them.
    const testsupport::CommandResult r = testsupport::RunShell(
        "sh " + testsupport::ShellQuote(script.string()) + " " + testsupport::ShellQuote(data.string()) + " " +
        testsupport::ShellQuote((work.Path() / "make").string()));
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns one. A failed script therefore lets the test go on, and
    // the script's output explains the wrong counts that follow.
    EXPECT_EQ(r.status, 0) << r.output;
    return data;
}

// Fills only the id, a founder made from it (id 1 gives "host1") and the three names the tests
// expect a battle to be matched on: engine, map and game.
springlobby::BattleInfo Battle(int id, const std::string& engine, const std::string& map, const std::string& game) {
    springlobby::BattleInfo b;
    b.id = id;
    b.founder = "host" + std::to_string(id);
    b.engineVersion = engine;
    b.map = map;
    b.game = game;
    return b;
}

// Compares the whole text, so counting "local scan queued" leaves out "local scan already queued"
// and "local scan follow-up queued".
int CountLines(const SpringLobbyWindow& window, const std::string& text) {
    return static_cast<int>(std::count_if(window.state.console.begin(), window.state.console.end(),
                                          [&](const springlobby::ChatMessage& m) { return m.text == text; }));
}

// Collects scans until the line has been logged count times.
bool PollUntilLines(SpringLobbyWindow& window, const std::string& line, int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        // Polls before it counts and returns as soon as the count is met, so the caller sees the
        // window just as the collecting poll left it.
        window.PollLocalContentScan();
        // More lines than asked for also end the wait; a caller that needs an exact number checks
        // it afterwards.
        if (CountLines(window, line) >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(LobbyContentScan, InstallsTheResultResolvesTheBattlesAndRescansOnTheKey) {
    testsupport::TempDir work;
    const fs::path data = MakeSpringFolder(work);
    lobbytest::WriteSettings({});
    SpringLobbyWindow window(1);
    ASSERT_TRUE(window.Init());
    // Init queues the first scan by itself, which is why the key press further down is expected to
    // bring this line's count to 2.
    EXPECT_TRUE(HasLine(window, "local scan queued"));

    // One battle for each outcome: the first finds everything, the second lacks only its map, the
    // third lacks all three. They are added before any frame is pumped, so they are in place when
    // the result is installed.
    window.state.battles.push_back(Battle(1, "106.0", "Tiny Test 1.0", "Mini Game 1"));
    window.state.battles.push_back(Battle(2, "106.0", "Other Map", "Mini Game 1"));
    window.state.battles.push_back(Battle(3, "999.0", "Other Map", "Other Game"));
    window.battleList.SetBattles(window.state.battles);
    window.battleList.selected = 2;
    // What depended on the old content.
    window.sideNamesGame = "Mini Game 1";
    // These are filled by hand so that finding them empty after the scan shows they were dropped,
    // not that they had never been filled.
    window.sideNamesCache = {"Robots"};
    window.sideNamesValid = true;
    window.view->factionIcons["robots"] = FactionIconTexture{};
    window.sidePictures[SidePictureKey("Mini Game 1", "Robots")] = SidePicture{};
    window.sidePicturesWanted[SidePictureKey("Mini Game 1", "Chickens")] = {"Mini Game 1", "Chickens"};

    ASSERT_TRUE(lobbytest::PumpUntil(window, Pump::Frames, [&] {
        return HasLine(window, "local scan: engines=1 maps=2 games=1");
    })) << lobbytest::Console(window);
    // Stops the test here if the count is wrong, since the next lines index the first engine.
    ASSERT_EQ(window.localContent.engines.size(), 1u);
    EXPECT_EQ(window.localContent.engines[0].version, "106.0");
    // Both sides are made canonical, so a symbolic link on either path does not make the same
    // program look different.
    EXPECT_EQ(fs::canonical(window.localContent.engines[0].executable), fs::canonical("/usr/games/spring"));
    EXPECT_TRUE(window.sideNamesGame.empty() && window.sideNamesCache.empty() && !window.sideNamesValid);
    EXPECT_TRUE(window.view->factionIcons.empty());
    EXPECT_TRUE(window.sidePictures.empty() && window.sidePicturesWanted.empty());

    const BattleSyncState expected[] = {BattleSyncState::Ready, BattleSyncState::MissingMap,
                                        BattleSyncState::MissingAll};
    for (std::size_t i = 0; i < 3; ++i) {
        // The state is checked in the window's battles and again in the list's, since a scan has
        // to update both.
        EXPECT_EQ(window.state.battles[i].syncState, expected[i]) << i;
        ASSERT_NE(window.battleList.At(static_cast<int>(i)), nullptr);
        EXPECT_EQ(window.battleList.At(static_cast<int>(i))->syncState, expected[i]) << i;
    }
    // One entry for each thing lacking, with its kind in front; the comparison is exact, so the
    // order engine, map, game counts too.
    EXPECT_EQ(window.state.battles[1].missing, std::vector<std::string>{"map: Other Map"});
    EXPECT_EQ(window.state.battles[2].missing,
              (std::vector<std::string>{"engine: 999.0", "map: Other Map", "game/mod: Other Game"}));
    // Installing a result must not move the user's selection.
    EXPECT_EQ(window.battleList.selected, 2);
    ASSERT_TRUE(lobbytest::PumpUntil(window, Pump::Frames, [&] {
        return window.TitleText == "disconnected | battles 3 | engines 1 maps 2 games 1";
    })) << window.TitleText;

    // A map of the missing name appears; "s" scans again.
    fs::copy_file(data / "maps/Tiny Test 1.0.sd7", data / "maps/Other Map.sd7");
    // The new archive is a plain copy of "Tiny Test 1.0", so its file name alone has to make it
    // count as a third map and satisfy the second battle.
    EXPECT_TRUE(window.EventKey(SDLK_s, false, false, false));
    EXPECT_EQ(CountLines(window, "local scan queued"), 2);
    ASSERT_TRUE(lobbytest::PumpUntil(window, Pump::Frames, [&] {
        return HasLine(window, "local scan: engines=1 maps=3 games=1");
    })) << lobbytest::Console(window);
    EXPECT_EQ(window.state.battles[1].syncState, BattleSyncState::Ready);
    EXPECT_EQ(window.battleList.At(1)->syncState, BattleSyncState::Ready);
    ASSERT_TRUE(lobbytest::PumpUntil(window, Pump::Frames, [&] {
        return window.TitleText == "disconnected | battles 3 | engines 1 maps 3 games 1";
    })) << window.TitleText;
}

TEST(LobbyContentScan, RequestsDuringAScanYieldExactlyOneMore) {
    // No Init: no view, no settings file, an empty sandbox.
    SpringLobbyWindow window;
    window.state.battles.push_back(Battle(4, "106.0", "Tiny Test 1.0", "Mini Game 1"));
    window.QueueLocalContentScan();
    for (int i = 0; i < 3; ++i) window.QueueLocalContentScan();
    // Four requests: the first starts a scan, and the other three only leave one follow-up flag
    // set.
    EXPECT_EQ(CountLines(window, "local scan queued"), 1);
    EXPECT_EQ(CountLines(window, "local scan already queued"), 3);
    EXPECT_TRUE(window.scanRunning && window.scanFollowUp);

    // The poll that installs the first result also starts the follow-up, so scanRunning is still
    // true below while scanFollowUp is already cleared.
    ASSERT_TRUE(PollUntilLines(window, "local scan: engines=0 maps=0 games=0", 1));
    EXPECT_EQ(CountLines(window, "local scan follow-up queued"), 1);
    EXPECT_EQ(CountLines(window, "local scan queued"), 2);
    EXPECT_TRUE(window.scanRunning);
    EXPECT_FALSE(window.scanFollowUp);
    EXPECT_EQ(window.state.battles[0].syncState, BattleSyncState::MissingAll);
    EXPECT_EQ(window.state.battles[0].missing.size(), 3u);

    // The count is a total, so 2 means the first result and the follow-up's.
    ASSERT_TRUE(PollUntilLines(window, "local scan: engines=0 maps=0 games=0", 2));
    EXPECT_FALSE(window.scanRunning);
    EXPECT_FALSE(window.scanTask.valid());
    // With no task left, further polls must neither install a result again nor start another scan.
    for (int i = 0; i < 20; ++i) window.PollLocalContentScan();
    EXPECT_EQ(CountLines(window, "local scan queued"), 2);
    EXPECT_EQ(CountLines(window, "local scan: engines=0 maps=0 games=0"), 2);

    // Idle again: the next request starts a scan at once.
    window.QueueLocalContentScan();
    EXPECT_EQ(CountLines(window, "local scan queued"), 3);
    EXPECT_TRUE(window.scanTask.valid());
}

TEST(LobbyContentScan, ScanNowInstallsAtOnceAndLeavesTheTaskAlone) {
    testsupport::TempDir work;
    MakeSpringFolder(work);
    SpringLobbyWindow window;
    window.state.battles.push_back(Battle(5, "106.0", "Tiny Zip", "Mini Game 1"));
    // Set so the check below can tell the two ways apart: a collected background scan clears this
    // flag, while the direct scan leaves it as it was.
    window.sideNamesValid = true;
    window.ScanLocalContentNow();
    EXPECT_TRUE(HasLine(window, "local scan: engines=1 maps=2 games=1")) << lobbytest::Console(window);
    EXPECT_EQ(window.state.battles[0].syncState, BattleSyncState::Ready);
    EXPECT_FALSE(window.scanRunning);
    EXPECT_FALSE(window.scanTask.valid());
    EXPECT_TRUE(window.sideNamesValid);
    EXPECT_FALSE(HasLine(window, "local scan queued"));
}

// The first start with an installed engine whose version probe waits: the
// maps, games and the data folder's engines are installed as soon as they
// are found; a battle that needs only what was found says what it is
// (ready, or missing its map), one whose engine may still come from the
// probe says "scanning local content..." everywhere, and Launch says so too;
// once the probe answers, the battles take their states.
TEST(LobbyContentScan, WhatIsFoundIsListedWhileTheEngineProbeWaits) {
    testsupport::TempDir work;
    MakeSpringFolder(work);
    const fs::path games = work / "games";
    const fs::path engine = games / "spring";
    testsupport::WriteFile(engine,
                           "#!/bin/sh\nwhile [ ! -e \"$0.go\" ]; do sleep 0.05; done\n"
                           "echo 'spring version 107.0 (stand-in)'\n");
    fs::permissions(engine, fs::perms::owner_all);
    // Set before Init, because Init queues the scan that has to find this engine.
    testsupport::ScopedEnv systemEngine("QUENMAR_SYSTEM_ENGINE", games.c_str());
    lobbytest::WriteSettings({});
    SpringLobbyWindow window(1);
    ASSERT_TRUE(window.Init());
    window.state.battles.push_back(Battle(1, "106.0", "Tiny Test 1.0", "Mini Game 1"));
    window.state.battles.push_back(Battle(2, "106.0", "Nowhere", "Mini Game 1"));
    window.state.battles.push_back(Battle(3, "107.0", "Tiny Test 1.0", "Mini Game 1"));
    window.battleList.SetBattles(window.state.battles);
    // Returns a fresh copy at each call, so every check sees the battle's current state.
    const auto battle = [&](int i) { return window.state.battles[static_cast<std::size_t>(i)]; };
    const std::string scanning = kScanningShort;

    // Nothing found yet: everything is looked for.
    EXPECT_TRUE(window.LookingFor(battle(0)));
    EXPECT_EQ(window.SyncStateText(battle(1)), scanning);
    ASSERT_TRUE(lobbytest::PumpUntil(
        window, Pump::Frames, [&] { return !window.contentLooking.maps && !window.contentLooking.games; },
        std::chrono::seconds(120)));
    EXPECT_TRUE(window.ContentScanRunning());
    EXPECT_TRUE(window.contentLooking.engines);
    // The one engine counted is the data folder's 106.0; the waiting 107.0 is not in the number
    // yet.
    EXPECT_TRUE(HasLine(window, "local scan so far: engines=1 maps=2 games=1; still looking for engines"))
        << lobbytest::Console(window);
    EXPECT_EQ(window.SyncStateText(battle(0)), "ready");
    // Final although engines are still looked for: its engine 106.0 is already found and the
    // search for maps is over.
    EXPECT_EQ(window.SyncStateText(battle(1)), "missing map");
    EXPECT_EQ(window.SyncStateText(battle(2)), scanning);
    // An index, not an id: 2 is the battle with id 3, the one that wants engine 107.0.
    window.battleList.selected = 2;
    window.LaunchBattle();
    EXPECT_TRUE(HasLine(window, "launch blocked: scanning local content... the battle's content is still being looked for"))
        << lobbytest::Console(window);
    // Nothing is fetched for what is still looked for.
    window.DownloadBattleEngine();
    EXPECT_TRUE(HasLine(window, "scanning local content... nothing is fetched before it has looked"));
    EXPECT_FALSE(window.fetches[ContentFetch::Engine].Running());

    testsupport::WriteFile(engine.string() + ".go", "");
    ASSERT_TRUE(lobbytest::PumpUntil(
        window, Pump::Frames, [&] { return !window.ContentScanRunning(); }, std::chrono::seconds(120)));
    EXPECT_TRUE(HasLine(window, "local scan: engines=2 maps=2 games=1")) << lobbytest::Console(window);
    EXPECT_FALSE(window.contentLooking.Any());
    EXPECT_EQ(window.SyncStateText(battle(2)), "ready");
    EXPECT_EQ(window.SyncStateText(battle(1)), "missing map");
}

}  // namespace
