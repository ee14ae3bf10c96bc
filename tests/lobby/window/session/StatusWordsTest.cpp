// The statuses the window sends, read back at the lobby server stand-in:
// the sync state of the battle status follows the battle's content, the
// in-game bit of MYSTATUS follows the launched engine (the away bit kept),
// the side goes in the battle status (script tags only for a battle the
// user hosts), and the chosen team, ally and side outlast spectating, a
// rejoin and a reconnect.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "lobby/core/Protocol.h"
#include "tests/lobby/downloads/LaunchTestSupport.h"
#include "tests/lobby/window/LobbyTestSupport.h"
#include "tests/lobby/window/commands/LiveLobby.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lobbytest::LiveLobby;
using lobbytest::Logged;
using lobbytest::Pump;
using springlobby::BattleStatus;
using Lines = std::vector<std::string>;

fs::path Home() { return fs::path(std::getenv("HOME")); }

// alice on the stand-in, which echoes battle statuses; bob hosts battle 7 and
// alice herself battle 8 (opened before), both of the engine
// "recoil-2025.01", the map "Map" and the game "Game", whose sides the
// content library would give as Arm, Core and Legion.
struct Room {
    LiveLobby lobby;
    SpringLobbyWindow& w = lobby.window;

    Room() {
        for (const std::string& line : {std::string("ADDUSER bob ?? 3 SPADS"),
                                        Opened(7, "bob", "Seven"), Opened(8, "alice", "Eight")})
            lobby.server.AddLoginInfoLine(line);
        lobby.server.AddBattle(7, "", "777", "bob");
        lobby.server.AddBattle(8, "", "888", "alice");
        lobby.server.SetEchoBattleStatus(true);
        w.sideNamesGame = "Game";
        w.sideNamesCache = {"Arm", "Core", "Legion"};
        w.sideNamesValid = true;
    }
    static std::string Opened(int id, const std::string& founder, const std::string& title) {
        return "BATTLEOPENED " + std::to_string(id) + " 0 0 " + founder + " 127.0.0.1 8452 8 0 0 1 recoil\t" +
               "recoil-2025.01\tMap\t" + title + "\tGame";
    }
    // The engine (the fake one), the map and the game on this machine, or
    // the map taken away again.
    void HaveContent(bool map) {
        w.settings.script_directory = Home() / "scripts";
        w.settings.working_directory = Home() / "work";
        w.localContent.engines = {
            {"Recoil 2025.01", launchtest::InstallFakeEngine(Home() / ".spring/engine/Recoil 2025.01/spring"), 2}};
        w.localContent.maps.clear();
        if (map) w.localContent.maps = {{"Map", "Map.sd7", "", Home() / "data/maps/Map.sd7"}};
        w.localContent.games = {{"Game", "Game.sdz", "Game", "", Home() / "data/games/Game.sdz", {}}};
        w.RefreshBattleSyncStates();
    }
    // The lines the window sent for the action, its frames drawn meanwhile.
    Lines Sent(const std::function<void()>& action) { return lobby.SentFor(action, true); }
    // Joins the battle and waits until the server shows the status sent on
    // its request; that status.
    std::optional<BattleStatus> Join(int id) {
        for (std::size_t row = 0; row < w.battleList.battles.size(); ++row)
            if (w.battleList.battles[row].id == id) w.battleList.selected = static_cast<int>(row);
        const Lines sent = Sent([&] { w.JoinSelectedBattle(); });
        EXPECT_EQ(w.roomBattleId, id);
        EXPECT_TRUE(lobbytest::PumpUntil(w, Pump::Frames, [&] { return !w.restoreSavedStatus; }));
        return LastStatus(sent);
    }
    static std::optional<BattleStatus> LastStatus(const Lines& sent) {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->rfind("MYBATTLESTATUS ", 0) == 0)
                return BattleStatus::FromWord(static_cast<std::uint32_t>(std::stoul(it->substr(15))));
        return std::nullopt;
    }
    static int Count(const Lines& sent, const std::string& head) {
        int n = 0;
        for (const std::string& line : sent) n += line.rfind(head, 0) == 0;
        return n;
    }
};

TEST(SentStatus, TheSyncStateFollowsTheBattlesContent) {
    Room r;
    SpringLobbyWindow& w = r.w;
    ASSERT_TRUE(r.lobby.LogIn());
    std::optional<BattleStatus> status = r.Join(7);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->syncState, springlobby::kUnsynced);  // nothing of it is here

    // Everything arrives: the status goes again, synced, once.
    Lines sent = r.Sent([&] { r.HaveContent(true); });
    ASSERT_EQ(r.Count(sent, "MYBATTLESTATUS"), 1) << ::testing::PrintToString(sent);
    status = r.LastStatus(sent);
    EXPECT_EQ(status->syncState, springlobby::kSynced);
    EXPECT_FALSE(status->spectator);
    EXPECT_EQ(status->team, w.team);
    EXPECT_TRUE(Logged(w, "battle content is complete: battle status sent as synced"));
    EXPECT_EQ(r.Sent([&] {
                  for (int i = 0; i < 5; ++i) w.Draw(0, 0);
              }),
              Lines{});
    // Ready and such carry the sync state too.
    status = r.LastStatus(r.Sent([&] { w.ToggleReady(); }));
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->ready);
    EXPECT_EQ(status->syncState, springlobby::kSynced);

    // The map goes: unsynced again.
    status = r.LastStatus(r.Sent([&] { r.HaveContent(false); }));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->syncState, springlobby::kUnsynced);
    EXPECT_TRUE(Logged(w, "battle content is missing: battle status sent as unsynced"));

    // Outside a room the content changes without a status.
    r.Sent([&] { w.LeaveBattle(); });
    EXPECT_EQ(r.Count(r.Sent([&] { r.HaveContent(true); }), "MYBATTLESTATUS"), 0);
}

TEST(SentStatus, InGameWhileTheLaunchedEngineRunsWithTheAwayBitKept) {
    Room r;
    SpringLobbyWindow& w = r.w;
    ASSERT_TRUE(r.lobby.LogIn());
    EXPECT_EQ(r.lobby.NextSent("MYSTATUS"), "MYSTATUS 0");
    r.HaveContent(true);
    w.SelectBattleRow(0);
    ASSERT_EQ(w.SelectedBattle()->syncState, springlobby::BattleSyncState::Ready);
    {
        testsupport::ScopedEnv sleep("FAKE_ENGINE_SLEEP", "120");
        EXPECT_EQ(r.Sent([&] { w.LaunchBattle(); }), Lines{"MYSTATUS 1"});
    }
    const int pid = w.enginePid;
    ASSERT_GT(pid, 0);
    // The user is away meanwhile (the server tells): the engine's end clears
    // the in-game bit alone.
    ASSERT_TRUE(r.lobby.Feed({"CLIENTSTATUS alice 3"}));
    EXPECT_EQ(r.Sent([&] { w.Draw(0, 0); }), Lines{});
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    const Lines sent =
        r.Sent([&] { EXPECT_TRUE(lobbytest::PumpUntil(w, Pump::Frames, [&] { return w.enginePid < 0; })); });
    EXPECT_EQ(sent, Lines{"MYSTATUS 2"});
    EXPECT_TRUE(lobbytest::LoggedContaining(w, "engine process " + std::to_string(pid) + " exited signal 9"));
}

TEST(SentStatus, TheSideGoesInTheStatusAndInScriptTagsOnlyForTheHost) {
    Room r;
    SpringLobbyWindow& w = r.w;
    ASSERT_TRUE(r.lobby.LogIn());
    ASSERT_TRUE(r.Join(7));
    Lines sent = r.Sent([&] { w.SetLocalSide(2); });
    EXPECT_EQ(r.Count(sent, "SETSCRIPTTAGS"), 0) << ::testing::PrintToString(sent);
    ASSERT_TRUE(r.LastStatus(sent));
    EXPECT_EQ(r.LastStatus(sent)->side, 2);
    EXPECT_FALSE(w.pendingSide);  // the server showed it back
    EXPECT_FALSE(Logged(w, "< " + std::string(testsupport::LobbyServerStandIn::kNotHostRefusal)));

    // The stand-in refuses script tags from a player who is not the host, as
    // the real server does.
    r.Sent([&] { w.client.Send("SETSCRIPTTAGS game/players/alice/side=Arm"); });
    EXPECT_TRUE(Logged(w, "< " + std::string(testsupport::LobbyServerStandIn::kNotHostRefusal)));

    // In the battle alice hosts, the side's tag goes too and comes back.
    r.Sent([&] { w.LeaveBattle(); });
    ASSERT_TRUE(r.Join(8));
    sent = r.Sent([&] { w.SetLocalSide(1); });
    EXPECT_EQ(r.Count(sent, "SETSCRIPTTAGS game/players/alice/side=Core"), 1) << ::testing::PrintToString(sent);
    EXPECT_EQ(r.LastStatus(sent)->side, 1);
    EXPECT_TRUE(Logged(w, "local side/faction updated to Core"));
    EXPECT_EQ(w.state.battles.Find(8)->scriptTags.at("game/players/alice/side"), "Core");
}

TEST(SentStatus, TeamAllyAndSideOutlastSpectatingRejoiningAndReconnecting) {
    lobbytest::FakeClock clock(40000);
    lobbytest::FixedReconnectJitter jitter;
    Room r;
    SpringLobbyWindow& w = r.w;
    ASSERT_TRUE(r.lobby.LogIn());
    w.settings.last_spectator = false;
    ASSERT_TRUE(r.Join(7));
    r.Sent([&] { w.RequestTeam(3); });
    r.Sent([&] { w.RequestAlly(2); });
    r.Sent([&] { w.SetLocalSide(2); });
    ASSERT_EQ(w.team, 3);
    ASSERT_EQ(w.ally, 2);
    ASSERT_EQ(w.sideIndex, 2);
    const auto chosen = [](const std::optional<BattleStatus>& s, bool spectator) {
        ASSERT_TRUE(s);
        EXPECT_EQ(s->spectator, spectator);
        EXPECT_EQ(s->team, 3);
        EXPECT_EQ(s->allyTeam, 2);
        EXPECT_EQ(s->side, 2);
    };
    {
        SCOPED_TRACE("spectating and back");
        chosen(r.LastStatus(r.Sent([&] { w.SetSpectator(true); })), true);
        chosen(r.LastStatus(r.Sent([&] { w.SetSpectator(false); })), false);
    }
    {
        SCOPED_TRACE("leaving and joining again");
        r.Sent([&] { w.LeaveBattle(); });
        chosen(r.Join(7), false);
    }
    {
        SCOPED_TRACE("a reconnect");
        const std::size_t from = r.lobby.server.Lines().size();
        r.lobby.server.CloseClient();
        ASSERT_TRUE(lobbytest::PumpUntil(w, Pump::Frames, [&] { return !w.state.connected; }));
        clock.Advance(2);
        ASSERT_TRUE(lobbytest::PumpUntil(w, Pump::Frames, [&] { return w.roomBattleId == 7 && !w.roomRejoinPending; }));
        ASSERT_TRUE(lobbytest::PumpUntil(w, Pump::Frames, [&] { return !w.restoreSavedStatus; }));
        const Lines all = r.lobby.server.Lines();
        chosen(r.LastStatus(Lines(all.begin() + static_cast<std::ptrdiff_t>(from), all.end())), false);
        EXPECT_EQ(w.team, 3);
        EXPECT_EQ(w.ally, 2);
        EXPECT_EQ(w.sideIndex, 2);
    }
}

}  // namespace
