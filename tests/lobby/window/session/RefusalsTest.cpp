// Refusals and failures on screen: each one the lobby server stand-in sends,
// each launch the window refuses, an engine's end and a blocked action shows
// one notification with its reason, besides the log; the map index refresh
// at start reports its failure in a notification, not in the modal dialog,
// which a refresh the user asked for still opens.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>

#include "lobby/core/Protocol.h"
#include "render/Velloc.h"
#include "tests/app/core/CoreFixture.h"
#include "tests/lobby/downloads/LaunchTestSupport.h"
#include "tests/lobby/window/LobbyTestSupport.h"
#include "tests/lobby/window/commands/LiveLobby.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using lobbytest::LiveLobby;
using lobbytest::Logged;
using lobbytest::Pump;

fs::path Home() { return fs::path(std::getenv("HOME")); }

// A core with the framework object, whose notifications the test reads.
class Refusals : public ::testing::Test {
protected:
    Refusals() { fixture_.core().velloc = new Velloc(); }

    Velloc& velloc() { return *fixture_.core().velloc; }
    // The notifications queued since the last call.
    std::vector<Notification> Shown() {
        std::vector<Notification> shown;
        for (const Notification& n : velloc().Notifications)
            if (n.Id >= nextId_) shown.push_back(n);
        nextId_ = velloc().NextNotificationId;
        return shown;
    }

    CoreFixture fixture_;
    std::uint64_t nextId_ = 0;
};

std::string Describe(const std::vector<Notification>& shown) {
    std::string out;
    for (const Notification& n : shown) out += std::to_string(n.Kind) + " " + n.Title + ": " + n.Text + "\n";
    return out;
}

TEST_F(Refusals, EveryRefusalOfTheServerShowsOnceWithItsReason) {
    LiveLobby lobby;
    ASSERT_TRUE(lobby.LogIn());
    Shown();
    const struct {
        std::string line;
        int kind;
        std::string title, text;
    } cases[] = {
        {testsupport::LobbyServerStandIn::kNotHostRefusal, 3, "Server refused",
         "msg=You are not allowed to change settings as client in a game! cmd=SETSCRIPTTAGS"},
        {"FAILED", 3, "Server refused", "the server refused a request"},
        {"SERVERMSG A TLS connection is required to host battles. Please upgrade your client.", 0, "Server message",
         "A TLS connection is required to host battles. Please upgrade your client."},
        {"OPENBATTLEFAILED Invalid game hash 0", 3, "Hosting refused", "Invalid game hash 0"},
        {"JOINBATTLEFAILED Battle is locked", 3, "Join failed", "Battle is locked"},
        {"JOINBATTLEFAILED", 3, "Join failed", "the server refused the join"},
        {"REGISTRATIONDENIED Username already exists", 3, "Registration denied", "Username already exists"},
        {"DENIED Bad password", 3, "Login denied", "Bad password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(lobby.server.Send(c.line));
        ASSERT_TRUE(
            lobbytest::PumpUntil(lobby.window, Pump::Events, [&] { return Logged(lobby.window, "< " + c.line); }));
        const std::vector<Notification> shown = Shown();
        ASSERT_EQ(shown.size(), 1u) << Describe(shown);
        EXPECT_EQ(shown[0].Kind, c.kind);
        EXPECT_EQ(shown[0].Title, c.title);
        EXPECT_EQ(shown[0].Text, c.text);
        // Nothing more in later frames.
        for (int i = 0; i < 3; ++i) lobby.window.Draw(0, 0);
        EXPECT_TRUE(Shown().empty());
    }
}

// A battle that needs a password is refused on screen at once; the server
// hears nothing of it. A closed room is told as news.
TEST_F(Refusals, APasswordedBattleIsRefusedOnScreenAndAClosedRoomTold) {
    LiveLobby lobby;
    SpringLobbyWindow& w = lobby.window;
    lobby.server.AddLoginInfoLine("BATTLEOPENED 10 0 0 erin 10.0.0.10 8452 8 1 0 1 recoil\t1\tMap\tLocked\tGame");
    lobby.server.AddLoginInfoLine("BATTLEOPENED 7 0 0 bob 10.0.0.7 8452 8 0 0 1 recoil\t1\tMap\tOpen\tGame");
    lobby.server.AddBattle(10, "secret", "1", "erin");
    lobby.server.AddBattle(7, "", "1", "bob");
    ASSERT_TRUE(lobby.LogIn());
    // What was shown, less the test's own step markers (server messages).
    const auto shownHere = [&] {
        std::vector<Notification> shown = Shown();
        std::erase_if(shown, [](const Notification& n) { return n.Title == "Server message"; });
        return shown;
    };
    shownHere();
    // What the login itself still sends (status, channels) goes first.
    lobby.SentFor([] {});
    w.battleList.selected = 0;
    EXPECT_EQ(lobby.SentFor([&] { w.JoinSelectedBattle(); }), std::vector<std::string>{});
    std::vector<Notification> shown = shownHere();
    ASSERT_EQ(shown.size(), 1u) << Describe(shown);
    EXPECT_EQ(shown[0].Kind, 3);
    EXPECT_EQ(shown[0].Title, "Join refused");
    EXPECT_EQ(shown[0].Text, "this battle needs a password; Quenmar does not send battle passwords");

    w.battleList.selected = 1;
    lobby.SentFor([&] { w.JoinSelectedBattle(); });
    ASSERT_EQ(w.roomBattleId, 7);
    shownHere();
    ASSERT_TRUE(lobby.server.CloseBattle(7));
    ASSERT_TRUE(lobbytest::PumpUntil(lobby.window, Pump::Events, [&] { return w.roomBattleId < 0; }));
    shown = shownHere();
    ASSERT_EQ(shown.size(), 1u) << Describe(shown);
    EXPECT_EQ(shown[0].Kind, 0);
    EXPECT_EQ(shown[0].Title, "Battle closed");
    EXPECT_EQ(shown[0].Text, "battle 7 hosted by bob was closed");
}

TEST_F(Refusals, RefusedLaunchesTheEnginesEndAndBlockedActionsShowOnce) {
    LiveLobby lobby;
    SpringLobbyWindow& w = lobby.window;
    w.settings.script_directory = Home() / "scripts";
    w.settings.working_directory = Home() / "work";
    w.localContent.engines = {
        {"Recoil 2025.01", launchtest::InstallFakeEngine(Home() / ".spring/engine/Recoil 2025.01/spring"), 2}};
    w.localContent.maps = {{"Map", "Map.sd7", "", Home() / "data/maps/Map.sd7"}};
    w.localContent.games = {{"Game", "Game.sdz", "Game", "", Home() / "data/games/Game.sdz", {}}};
    const struct {
        const char* what;
        std::function<void()> action;
        const char* title;
        std::string text;
    } steps[] = {
        {"nothing to launch", [&] { w.LaunchBattle(); }, "Launch blocked", "No battle is selected."},
        {"a blocked room action", [&] { w.JoinSelectedBattle(); }, "Join battle blocked", "disconnected"},
        {"a battle that is not all here",
         [&] {
             w.HandleServerCommand("BATTLEOPENED 7 0 0 bob 127.0.0.1 8452 8 0 0 1 recoil\trecoil-2025.01\tOther "
                                   "Map\tT\tOther Game");
             w.SelectBattleRow(0);
             w.LaunchBattle();
         },
         "Launch blocked", "The battle is partial."},
    };
    Shown();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.action();
        const std::vector<Notification> shown = Shown();
        ASSERT_EQ(shown.size(), 1u) << Describe(shown);
        EXPECT_EQ(shown[0].Kind, 3);
        EXPECT_EQ(shown[0].Title, step.title);
        EXPECT_EQ(shown[0].Text, step.text);
    }

    // An engine that runs refuses a second one; each end of an engine is
    // told: a failure as an error, a clean end as news.
    w.HandleServerCommand("BATTLEOPENED 8 0 0 carol 127.0.0.1 8452 8 0 0 1 recoil\trecoil-2025.01\tMap\tT\tGame");
    w.SelectBattleRow(1);
    ASSERT_EQ(w.SelectedBattle()->syncState, springlobby::BattleSyncState::Ready);
    const auto launch = [&](const char* sleep, const char* code) {
        testsupport::ScopedEnv s("FAKE_ENGINE_SLEEP", sleep);
        testsupport::ScopedEnv c("FAKE_ENGINE_EXIT", code);
        w.LaunchBattle();
        EXPECT_GT(w.enginePid, 0);
        return w.enginePid;
    };
    const auto ended = [&](int pid, int kind, const char* title, const std::string& how) {
        ASSERT_TRUE(lobbytest::PumpUntil(
            lobby.window, Pump::Events,
            [&] {
                w.PollEngineProcess();
                return w.enginePid < 0;
            },
            std::chrono::seconds(60)));
        const std::vector<Notification> shown = Shown();
        ASSERT_EQ(shown.size(), 1u) << Describe(shown);
        EXPECT_EQ(shown[0].Kind, kind);
        EXPECT_EQ(shown[0].Title, title);
        // A failure names where to look: the engine's output in the user's
        // logs folder and the engine's own log in its data folder; the
        // notice names those inside the home from "~" (here the logs
        // folder lies outside it).
        std::string text = "engine process " + std::to_string(pid) + " exited " + how, notice = text;
        if (kind == 3) {
            const std::string output = springlobby::EngineLogFile().string();
            ASSERT_NE(output.rfind(Home().string() + "/", 0), 0u) << output;
            text += "; its output is in " + output + "; the engine's own log is " +
                    (Home() / ".config/spring/infolog.txt").string();
            notice += "; its output is in " + output + "; the engine's own log is ~/.config/spring/infolog.txt";
        }
        EXPECT_EQ(shown[0].Text, notice);
        EXPECT_TRUE(Logged(w, text));
    };
    int pid = launch("120", nullptr);
    EXPECT_TRUE(Shown().empty());
    w.LaunchBattle();
    const std::vector<Notification> shown = Shown();
    ASSERT_EQ(shown.size(), 1u) << Describe(shown);
    EXPECT_EQ(shown[0].Title, "Launch blocked");
    EXPECT_EQ(shown[0].Text, "An engine is already running (pid " + std::to_string(pid) + ").");
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ended(pid, 3, "Engine failed", "signal 15");
    pid = launch(nullptr, "3");
    ended(pid, 3, "Engine failed", "code 3");
    pid = launch(nullptr, nullptr);
    ended(pid, 0, "Engine ended", "code 0");
}

TEST_F(Refusals, TheRefreshAtStartTellsItsFailureWithoutTheDialog) {
    // A map mirror where nobody listens: the refresh fails at once.
    lobbytest::WriteSettings({{"map_mirror_url", "http://127.0.0.1:1/maps"}});
    SpringLobbyWindow w(1);
    ASSERT_TRUE(w.Init());
    ASSERT_TRUE(lobbytest::PumpUntil(
        w, Pump::Frames, [&] { return lobbytest::HasLineContaining(w, "map mirror refresh failed"); },
        std::chrono::seconds(60)));
    EXPECT_FALSE(w.dialogOpen);
    std::vector<Notification> shown = Shown();
    ASSERT_EQ(shown.size(), 1u) << Describe(shown);
    EXPECT_EQ(shown[0].Kind, 3);
    EXPECT_EQ(shown[0].Title, "Map index refresh failed");
    EXPECT_EQ(shown[0].Text.rfind("map mirror refresh failed", 0), 0u) << shown[0].Text;

    // Asked for by the user, the same failure opens the dialog.
    w.FetchMapIndex();
    ASSERT_TRUE(lobbytest::PumpUntil(
        w, Pump::Frames, [&] { return w.dialogOpen; }, std::chrono::seconds(60)));
    EXPECT_EQ(w.dialogTitle, "Sync failed");
    EXPECT_EQ(w.dialogBody.rfind("map mirror refresh failed", 0), 0u) << w.dialogBody;
    // The dialog says it; no notice of the same words over it.
    shown = Shown();
    EXPECT_TRUE(shown.empty()) << Describe(shown);
    w.Shutdown();
}

}  // namespace
