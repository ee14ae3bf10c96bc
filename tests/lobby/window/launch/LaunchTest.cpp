// The lobby window's battle launch: its gates, the engine it chooses, the
// engine process it follows until it ends, one engine at a time, and a clan
// tag in the player's name through the real engine.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "lobby/window/SpringLobbyWindow.h"
#include "tests/lobby/downloads/LaunchTestSupport.h"
#include "tests/lobby/window/commands/LiveLobby.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using lobbytest::Logged;
using lobbytest::LoggedContaining;
using lobbytest::LogSince;

fs::path Home() { return fs::path(std::getenv("HOME")); }

// The line of an engine that failed: how it ended, then where to look (the
// engine's output and its own log in the data folder).
std::string FailedLine(const std::string& pid, const std::string& how, const fs::path& data) {
    return "engine process " + pid + " exited " + how + "; its output is in " +
           springlobby::EngineLogFile().string() + "; the engine's own log is " + (data / "infolog.txt").string();
}

// A window (not started) whose local content holds the engine, the map "Map"
// and the game "Game".
void Equip(SpringLobbyWindow& w, const fs::path& engine, const std::string& version) {
    w.settings.username = "alice";
    w.settings.script_directory = Home() / "scripts";
    w.settings.working_directory = Home() / "work";
    w.settings.content_paths = {Home() / "data"};
    w.localContent.engines = {{version, engine, 2}};
    w.localContent.maps = {{"Map", "Map.sd7", "", Home() / "data/maps/Map.sd7"}};
    w.localContent.games = {{"Game", "Game.sdz", "Game", "", Home() / "data/games/Game.sdz", {}}};
}

// Lists battle 7 of bob through the server commands and selects it.
void OpenBattle(SpringLobbyWindow& w, const std::string& engineVersion, const std::string& game = "Game",
                int port = 8452) {
    w.HandleServerCommand("ADDUSER bob ?? 1 x");
    w.HandleServerCommand("BATTLEOPENED 7 0 0 bob 127.0.0.1 " + std::to_string(port) + " 8 0 0 1 recoil\t" +
                          engineVersion + "\tMap\tTitle\t" + game);
    w.SelectBattleRow(0);
}

// Polls the engine process as each frame does until a logged line holds the
// text (whole lines only unless `part`).
bool PollUntilLogged(SpringLobbyWindow& w, const std::string& line, double seconds = 60, bool part = false) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!(part ? LoggedContaining(w, line) : Logged(w, line))) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        w.PollEngineProcess();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int CountLoggedContaining(const SpringLobbyWindow& w, const std::string& text) {
    int n = 0;
    for (const springlobby::ChatMessage& m : w.state.console) n += m.text.find(text) != std::string::npos;
    return n;
}

// The fake engine (tests/lobby/downloads/FakeEngine.cpp) in a local engine
// folder whose version text differs from the battle's "recoil-2025.01" in
// case and punctuation only: the content resolver takes it for that engine.
class WindowLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        engine_ = launchtest::InstallFakeEngine(Home() / ".spring/engine/Recoil 2025.01/spring");
        Equip(w_, engine_, "Recoil 2025.01");
    }

    fs::path engine_;
    SpringLobbyWindow w_{1};
};

TEST_F(WindowLaunch, NothingStartsWithoutAReadyBattleAHostAndAnEngine) {
    struct Case {
        const char* name;
        std::function<void(SpringLobbyWindow&)> prepare;
        std::string line;
    };
    const fs::path engine = engine_;
    const Case cases[] = {
        {"no battle", [](SpringLobbyWindow&) {}, "no selected battle to launch"},
        {"game missing", [](SpringLobbyWindow& w) { OpenBattle(w, "recoil-2025.01", "Other Game"); },
         "launch blocked: battle is missing game/mod"},
        {"engine missing", [](SpringLobbyWindow& w) { OpenBattle(w, "105.1.1"); },
         "launch blocked: battle is missing engine"},
        {"no host port", [](SpringLobbyWindow& w) { OpenBattle(w, "recoil-2025.01", "Game", 0); },
         "battle launch blocked: missing host IP/port for battle 7"},
        {"engine not executable",
         [&](SpringLobbyWindow& w) {
             fs::permissions(engine, fs::perms::owner_read | fs::perms::owner_write);
             OpenBattle(w, "recoil-2025.01");
         },
         "no matching engine executable configured/found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpringLobbyWindow w{1};
        Equip(w, engine, "Recoil 2025.01");
        c.prepare(w);
        w.LaunchBattle();
        EXPECT_TRUE(Logged(w, c.line)) << LogSince(w, 0);
        EXPECT_FALSE(LoggedContaining(w, "launched ")) << LogSince(w, 0);
        EXPECT_EQ(w.enginePid, -1);
        fs::permissions(engine, fs::perms::owner_all);
    }
}

TEST_F(WindowLaunch, TheResolverReadyEngineStartsAndItsEndIsLogged) {
    OpenBattle(w_, "recoil-2025.01");
    ASSERT_EQ(w_.SelectedBattle()->syncState, springlobby::BattleSyncState::Ready);

    // An exit status.
    {
        testsupport::ScopedEnv code("FAKE_ENGINE_EXIT", "3");
        w_.LaunchBattle();
    }
    ASSERT_GT(w_.enginePid, 0) << LogSince(w_, 0);
    const std::string script = (Home() / "scripts/script-battle-7.txt").string();
    EXPECT_TRUE(Logged(w_, "launch auth: no password"));
    EXPECT_TRUE(Logged(w_, "launched " + engine_.string() + " to 127.0.0.1:8452 with " + script + " data " +
                               (Home() / "data").string()))
        << LogSince(w_, 0);
    const std::string first = std::to_string(w_.enginePid);
    EXPECT_TRUE(PollUntilLogged(w_, FailedLine(first, "code 3", Home() / "data"))) << LogSince(w_, 0);
    EXPECT_EQ(w_.enginePid, -1);
    EXPECT_EQ(launchtest::ReadRecord(springlobby::EngineLogFile())["argv[1]"], script);

    // A signal.
    {
        testsupport::ScopedEnv sleep("FAKE_ENGINE_SLEEP", "120");
        w_.LaunchBattle();
    }
    ASSERT_GT(w_.enginePid, 0) << LogSince(w_, 0);
    const std::string second = std::to_string(w_.enginePid);
    ASSERT_EQ(kill(w_.enginePid, SIGKILL), 0);
    EXPECT_TRUE(PollUntilLogged(w_, FailedLine(second, "signal 9", Home() / "data"))) << LogSince(w_, 0);
    EXPECT_FALSE(LoggedContaining(w_, "game ended"));
}

TEST_F(WindowLaunch, ASecondLaunchWhileTheEngineRunsIsRefusedAndTheFirstStaysFollowed) {
    OpenBattle(w_, "recoil-2025.01");
    {
        testsupport::ScopedEnv sleep("FAKE_ENGINE_SLEEP", "120");
        w_.LaunchBattle();
    }
    ASSERT_GT(w_.enginePid, 0) << LogSince(w_, 0);
    const int first = w_.enginePid;
    w_.LaunchBattle();
    EXPECT_TRUE(Logged(w_, "launch blocked: an engine is already running (pid " + std::to_string(first) + ")"))
        << LogSince(w_, 0);
    EXPECT_EQ(w_.enginePid, first);
    EXPECT_EQ(CountLoggedContaining(w_, "launched "), 1);

    // The first engine is still the one followed: its end is logged and it
    // is reaped, after which a launch starts an engine again.
    ASSERT_EQ(kill(first, SIGTERM), 0);
    EXPECT_TRUE(PollUntilLogged(w_, FailedLine(std::to_string(first), "signal 15", Home() / "data")))
        << LogSince(w_, 0);
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), -1);
    w_.LaunchBattle();
    EXPECT_EQ(CountLoggedContaining(w_, "launched "), 2);
    ASSERT_GT(w_.enginePid, 0);
    EXPECT_TRUE(PollUntilLogged(w_, "engine process " + std::to_string(w_.enginePid) + " exited code 0"));
}

TEST_F(WindowLaunch, AnEngineThatEndedSinceTheLastFrameDoesNotBlockTheNextLaunch) {
    OpenBattle(w_, "recoil-2025.01");
    w_.LaunchBattle();
    ASSERT_GT(w_.enginePid, 0);
    const int first = w_.enginePid;
    // Ended but not yet polled: the launch reaps it first. (Waited for
    // without reaping it: a poll here would take it from the window when
    // the engine had already ended.)
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(first), &info, WEXITED | WNOWAIT), 0);
    w_.LaunchBattle();
    EXPECT_TRUE(Logged(w_, "engine process " + std::to_string(first) + " exited code 0")) << LogSince(w_, 0);
    EXPECT_EQ(CountLoggedContaining(w_, "launched "), 2);
    EXPECT_NE(w_.enginePid, first);
    EXPECT_TRUE(PollUntilLogged(w_, "engine process " + std::to_string(w_.enginePid) + " exited code 0"));
}

TEST_F(WindowLaunch, ARunningRoomBattleAsksTheAutohostFirst) {
    OpenBattle(w_, "recoil-2025.01");
    w_.HandleServerCommand("CLIENTSTATUS bob 1");  // the founder is in game
    w_.HandleServerCommand("JOINBATTLE 7 0");
    ASSERT_EQ(w_.roomBattleId, 7);
    w_.LaunchBattle();
    EXPECT_TRUE(Logged(w_, "battle already running; requesting SPADS authorization before local launch"));
    EXPECT_FALSE(LoggedContaining(w_, "launched "));
    EXPECT_EQ(w_.enginePid, -1);

    // Authorized: the launch goes ahead and uses up the authorization.
    w_.state.battles.Find(7)->scriptPassword = "abcd1234";
    w_.authorizedLaunchPending = true;
    w_.LaunchBattle();
    EXPECT_TRUE(Logged(w_, "launch auth: using script password"));
    EXPECT_FALSE(w_.authorizedLaunchPending);
    ASSERT_GT(w_.enginePid, 0) << LogSince(w_, 0);
    EXPECT_NE(testsupport::ReadFile(Home() / "scripts/script-battle-7.txt").find("\tMyPasswd=abcd1234;\n"),
              std::string::npos);
    EXPECT_TRUE(PollUntilLogged(w_, "engine process " + std::to_string(w_.enginePid) + " exited code 0"));
}

TEST_F(WindowLaunch, TheEngineEndUnreadiesOnlyAReadyPlayerInARoom) {
    struct Case {
        bool inRoom, ready, unreadyOnGameEnd, unreadied;
    };
    for (const Case c : {Case{true, true, true, true}, Case{false, true, true, false}, Case{true, false, true, false},
                         Case{true, true, false, false}}) {
        SCOPED_TRACE(std::to_string(c.inRoom) + std::to_string(c.ready) + std::to_string(c.unreadyOnGameEnd));
        SpringLobbyWindow w{1};
        Equip(w, engine_, "Recoil 2025.01");
        w.settings.unready_on_game_end = c.unreadyOnGameEnd;
        OpenBattle(w, "recoil-2025.01");
        if (c.inRoom) w.HandleServerCommand("JOINBATTLE 7 0");
        w.ready = c.ready;
        w.LaunchBattle();
        ASSERT_GT(w.enginePid, 0) << LogSince(w, 0);
        const std::string exited = "engine process " + std::to_string(w.enginePid) + " exited code 0";
        const std::size_t from = w.state.console.size();
        ASSERT_TRUE(PollUntilLogged(w, exited)) << LogSince(w, 0);
        const std::string after = LogSince(w, from);
        EXPECT_EQ(after.rfind(exited + "\n", 0), 0u) << after;
        EXPECT_EQ(after.find("game ended; setting local state to unready") != std::string::npos, c.unreadied)
            << after;
    }
}

TEST_F(WindowLaunch, TheGameEndSendsTheReadyFlagClearedToTheServer) {
    lobbytest::LiveLobby live;
    Equip(live.window, engine_, "Recoil 2025.01");
    live.window.settings.unready_on_game_end = true;
    ASSERT_TRUE(live.LogIn());
    ASSERT_TRUE(live.Feed({"ADDUSER bob ?? 1 x",
                           "BATTLEOPENED 7 0 0 bob 127.0.0.1 8452 8 0 0 1 recoil\trecoil-2025.01\tMap\tTitle\tGame",
                           "JOINBATTLE 7 0"}));
    ASSERT_EQ(live.window.roomBattleId, 7);
    // Whatever status the join sent is taken first.
    while (!live.NextSent("MYBATTLESTATUS ", std::chrono::seconds(1)).empty()) {
    }
    live.window.ready = true;
    live.window.LaunchBattle();
    ASSERT_GT(live.window.enginePid, 0) << LogSince(live.window, 0);
    ASSERT_TRUE(PollUntilLogged(live.window, "game ended; setting local state to unready"))
        << LogSince(live.window, 0);
    const std::string sent = live.NextSent("MYBATTLESTATUS ");
    ASSERT_FALSE(sent.empty()) << LogSince(live.window, 0);
    const unsigned long word = std::stoul(sent.substr(15));
    EXPECT_EQ(word & 2u, 0u) << sent;     // not ready
    EXPECT_NE(word & 1024u, 0u) << sent;  // still a player
    EXPECT_FALSE(live.window.ready);
}

// After "!start", the words that confirm a start or let a player into the
// running game count only from the battle's founder (its autohost): the
// same words from another member start no engine and tell the server
// nothing; the founder's start it, and the server hears "MYSTATUS 1".
TEST_F(WindowLaunch, OnlyTheFoundersWordsStartTheEngine) {
    lobbytest::LiveLobby live;
    SpringLobbyWindow& w = live.window;
    Equip(w, engine_, "Recoil 2025.01");
    live.server.AddLoginInfoLine("ADDUSER bob ?? 1 x");
    live.server.AddLoginInfoLine("ADDUSER mallory ?? 2 x");
    live.server.AddLoginInfoLine(
        "BATTLEOPENED 7 0 0 bob 127.0.0.1 8452 8 0 0 1 recoil\trecoil-2025.01\tMap\tTitle\tGame");
    live.server.AddBattle(7, "", "0", "bob");
    ASSERT_TRUE(live.LogIn());
    w.battleList.selected = 0;
    live.SentFor([&] { w.JoinSelectedBattle(); });
    ASSERT_EQ(w.roomBattleId, 7);
    ASSERT_TRUE(live.Feed({"JOINEDBATTLE 7 mallory"}));
    ASSERT_EQ(w.RoomBattle()->syncState, springlobby::BattleSyncState::Ready);
    EXPECT_EQ(live.SentFor([&] { w.StartOrLaunch(); }), std::vector<std::string>{"SAYBATTLE !start"});
    ASSERT_TRUE(w.awaitingAutohostStart);

    // The room's chat channel, named after bob's account (1), not the battle.
    const std::string room = w.RoomChatChannel();
    ASSERT_EQ(room, "__battle__1");
    for (const std::string& line :
         {"SAID " + room + " mallory Launching game...", std::string("SAIDBATTLE mallory Starting game..."),
          std::string("SAIDBATTLEEX mallory Game is starting"), "SAID " + room + " mallory Adding player alice in game"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(live.SentFor([&] { live.server.Send(line); }), std::vector<std::string>{});
        EXPECT_EQ(w.enginePid, -1);
        EXPECT_TRUE(w.awaitingAutohostStart);
    }
    // With auto-launch on, and while a rejoin is awaited, the same.
    w.autoLaunchOnStart = true;
    w.awaitingRejoinAuthorization = true;
    EXPECT_EQ(live.SentFor([&] { live.server.Send("SAID " + room + " mallory Adding player alice in game"); }),
              std::vector<std::string>{});
    EXPECT_EQ(live.SentFor([&] { live.server.Send("SAIDBATTLE mallory Game started"); }), std::vector<std::string>{});
    EXPECT_EQ(w.enginePid, -1);
    EXPECT_FALSE(LoggedContaining(w, "launched ")) << LogSince(w, 0);
    for (const char* reaction : {"SPADS start confirmed", "SPADS reconnect", "auto-launch trigger", "SPADS says"})
        EXPECT_FALSE(LoggedContaining(w, reaction)) << LogSince(w, 0);
    w.awaitingRejoinAuthorization = false;

    // The founder's word starts it.
    {
        testsupport::ScopedEnv sleep("FAKE_ENGINE_SLEEP", "120");
        EXPECT_EQ(live.SentFor([&] { live.server.Send("SAID " + room + " bob Launching game..."); }),
                  std::vector<std::string>{"MYSTATUS 1"});
    }
    ASSERT_GT(w.enginePid, 0) << LogSince(w, 0);
    EXPECT_TRUE(Logged(w, "SPADS start confirmed: Launching game..."));
    const int pid = w.enginePid;
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_TRUE(PollUntilLogged(w, FailedLine(std::to_string(pid), "signal 15", Home() / "data"))) << LogSince(w, 0);
}

// The whole road with the real engine: a player whose name carries a clan
// tag joins a battle host that is a UDP port this test holds.
TEST(WindowRealEngineLaunch, AClanTaggedPlayerJoinsTheHost) {
    const fs::path installed = "/usr/games/spring-headless";
    ASSERT_TRUE(fs::exists(installed)) << "scripts/install-deps.sh installs the engine";
    const fs::path engine = Home() / ".spring/engine/106.0/spring-headless";
    fs::create_directories(engine.parent_path());
    fs::create_symlink(installed, engine);

    launchtest::HostPort host;
    const int port = host.Port();
    ASSERT_GT(port, 0);

    SpringLobbyWindow w{1};
    Equip(w, engine, "106.0");
    w.settings.username = "[ABC]Bob";
    OpenBattle(w, "106.0", "Game", port);
    w.state.battles.Find(7)->scriptPassword = "0badc0de";
    w.LaunchBattle();
    ASSERT_GT(w.enginePid, 0) << LogSince(w, 0);
    const int pid = w.enginePid;

    EXPECT_NE(host.Receive(launchtest::kRealEngineSeconds).find("[ABC]Bob"), std::string::npos) << "no join packet with the player's name";
    EXPECT_TRUE(launchtest::WaitForFileText(
        springlobby::EngineLogFile(),
        "connecting to IP 127.0.0.1 on port " + std::to_string(port) + " using name [ABC]Bob\n", launchtest::kRealEngineSeconds))
        << testsupport::ReadFile(springlobby::EngineLogFile());

    // Still running and followed; its end is noticed.
    w.PollEngineProcess();
    ASSERT_EQ(w.enginePid, pid) << LogSince(w, 0);
    // Asked to stop, the engine may end by its own exit or by the signal:
    // either is its end, noticed as soon as it comes.
    kill(pid, SIGTERM);
    if (!PollUntilLogged(w, "engine process " + std::to_string(pid) + " exited ", launchtest::kRealEngineSeconds,
                         /*part=*/true)) {
        kill(pid, SIGKILL);
        EXPECT_TRUE(LoggedContaining(w, "engine process " + std::to_string(pid) + " exited signal 9; ") ||
                    PollUntilLogged(w, FailedLine(std::to_string(pid), "signal 9", Home() / "data"), launchtest::kRealEngineSeconds));
    }
    EXPECT_EQ(w.enginePid, -1);
}

}  // namespace
