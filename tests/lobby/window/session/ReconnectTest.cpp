// Restoring a lost session against the lobby server stand-in: attempts with
// growing pauses while the server is down, until it is back and the window
// has logged in again and rejoined its room; pauses that keep growing for a
// server that drops every client after its login and start again from the
// first after a session that lasted a minute; no more attempts after a
// refused login, a logout or the answer "Stay disconnected" to a server
// whose certificate changed.
#include <SDL2/SDL_keycode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "lobby/core/Protocol.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "tests/lobby/window/LobbyTestSupport.h"
#include "tests/support/LobbyServerStandIn.h"
#include "tests/support/SelfSignedCertificate.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using lobbytest::HasLine;
using lobbytest::Pump;
using lobbytest::PumpUntil;
using testsupport::LobbyServerStandIn;

int Count(const SpringLobbyWindow& w, const std::string& line) {
    int n = 0;
    for (const springlobby::ChatMessage& m : w.state.console) n += m.text == line;
    return n;
}

TEST(ReconnectPause, GrowsToAMinuteWithSomeJitter) {
    const struct {
        int attempt;
        double unit, pause;
    } cases[] = {
        {1, 0, 2},   {1, 1, 2.5}, {2, 0, 4},     {3, 0, 8},     {4, 0.5, 18}, {5, 0, 32}, {5, 1, 40},
        {6, 0, 48},  {6, 1, 60},  {40, 0.5, 54}, {0, 0, 2},     {-3, 0, 2},   {1, -1, 2}, {1, 7, 2.5},
        {1, NAN, 2}, {1000000, 1, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.attempt) + " " + std::to_string(c.unit));
        EXPECT_DOUBLE_EQ(ReconnectDelay(c.attempt, c.unit), c.pause);
    }
    // Whatever the jitter, never below the pause before, never past a minute.
    for (int attempt = 1; attempt < 12; ++attempt)
        for (const double unit : {0.0, 0.37, 1.0}) {
            EXPECT_LE(ReconnectDelay(attempt, unit), 60.0);
            EXPECT_GE(ReconnectDelay(attempt + 1, unit), ReconnectDelay(attempt, 0.0) - 1e-9) << attempt;
        }
    for (int i = 0; i < 100; ++i) {
        const double unit = ReconnectJitterUnit();
        EXPECT_TRUE(unit >= 0 && unit <= 1) << unit;
    }
}

// A window logged in as alice on the stand-in (bob hosts battle 7), with a
// lobby clock the test moves and pauses without their random part.
struct Session {
    lobbytest::FakeClock clock{30000};
    lobbytest::FixedReconnectJitter jitter;
    LobbyServerStandIn server;
    SpringLobbyWindow w{1};

    Session() {
        server.AddAccount("alice", springlobby::PasswordDigest("pw"));
        server.AddBattle(7, "", "777", "bob");
        server.AddLoginInfoLine("ADDUSER bob ?? 3 SPADS");
        server.AddLoginInfoLine("BATTLEOPENED 7 0 0 bob 127.0.0.1 8452 8 0 0 0 spring\t105.0\tMap\tTitle\tGame");
        lobbytest::WriteSettings({{"server_host", "127.0.0.1"},
                                  {"server_port", server.Port()},
                                  {"username", "alice"},
                                  {"password", "pw"}});
    }
    ~Session() { w.Shutdown(); }

    bool Start() {
        return w.Init() && PumpUntil(w, Pump::Frames, [&] { return HasLine(w, "< LOGININFOEND"); });
    }
    bool Logged(const std::string& line) {
        return PumpUntil(w, Pump::Frames, [&] { return HasLine(w, line); });
    }
    // Minutes pass, more than the longest pause between attempts, a frame
    // drawn after each: no attempt starts.
    void ExpectNoAttempts() {
        const int connections = server.ConnectionCount();
        for (int i = 0; i < 4; ++i) {
            clock.Advance(70);
            w.Draw(0, 0);
            EXPECT_FALSE(w.client.IsRunning());
        }
        EXPECT_EQ(server.ConnectionCount(), connections);
    }
};

TEST(LostSession, RetriedWhileTheServerIsDownAndRestoredOnceItIsBack) {
    Session s;
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.server.JoinClientToBattle(7, "a1b2c3d4"));
    ASSERT_TRUE(
        PumpUntil(s.w, Pump::Frames, [&] { return s.w.roomBattleId == 7 && HasLine(s.w, "joined battle room 7"); }));

    ASSERT_TRUE(s.server.SetDown(true));
    ASSERT_TRUE(PumpUntil(s.w, Pump::Frames, [&] { return !s.w.state.connected; }));
    EXPECT_TRUE(HasLine(s.w, "reconnecting in 2 s (attempt 1)"));
    EXPECT_EQ(s.w.ConnectionSummary(), "reconnecting in 2 s (attempt 1) | will rejoin room 7");
    EXPECT_EQ(s.w.ReconnectStatus(), "reconnecting in 2 s (attempt 1)");

    // Each attempt is refused and arms the next one, a pause twice as long.
    const int pauses[] = {2, 4, 8, 16, 32, 48};
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k + 1);
        s.clock.Advance(pauses[k] - 0.01);
        s.w.Draw(0, 0);
        EXPECT_EQ(Count(s.w, "auto reconnecting to rejoin battle 7"), k) << "too early";
        s.clock.Advance(0.01);
        const std::string next =
            "reconnecting in " + std::to_string(pauses[k + 1]) + " s (attempt " + std::to_string(k + 2) + ")";
        ASSERT_TRUE(s.Logged(next)) << lobbytest::Console(s.w);
        EXPECT_EQ(Count(s.w, "auto reconnecting to rejoin battle 7"), k + 1);
        EXPECT_EQ(Count(s.w, "ERROR connect failed: Connection refused"), k + 1);
        EXPECT_EQ(s.w.ConnectionSummary(), next + " | will rejoin room 7");
    }
    EXPECT_EQ(s.server.ConnectionCount(), 1);

    // Back: the next attempt logs in and rejoins the room, with no click.
    ASSERT_TRUE(s.server.SetDown(false));
    s.clock.Advance(48);
    ASSERT_TRUE(PumpUntil(s.w, Pump::Frames, [&] { return s.w.state.loggedIn && !s.w.roomRejoinPending; }));
    EXPECT_TRUE(s.server.ExpectLine("JOINBATTLE 7 * a1b2c3d4", 10s));
    EXPECT_EQ(s.w.roomBattleId, 7);
    EXPECT_EQ(s.w.ConnectionSummary(), "connected | logged in | room 7");
    EXPECT_EQ(s.w.ReconnectStatus(), "");
    EXPECT_EQ(s.server.ConnectionCount(), 2);
}

TEST(LostSession, PausesGrowForAServerThatDropsEachLoginUntilASessionLastsAMinute) {
    Session s;
    ASSERT_TRUE(s.Start());
    s.server.SetDropAfterLogin(true);
    s.server.CloseClient();
    ASSERT_TRUE(s.Logged("reconnecting in 2 s (attempt 1)"));
    // Logged in and dropped at once: the pauses go on growing.
    s.clock.Advance(2);
    ASSERT_TRUE(s.Logged("reconnecting in 4 s (attempt 2)")) << lobbytest::Console(s.w);
    s.clock.Advance(4);
    ASSERT_TRUE(s.Logged("reconnecting in 8 s (attempt 3)"));
    EXPECT_EQ(Count(s.w, "< ACCEPTED alice"), 3);

    // A session that lasts a minute: its loss starts again from 2 s.
    s.server.SetDropAfterLogin(false);
    s.clock.Advance(8);
    // The fourth connection logged in (a dropped session's last lines may
    // be lost with the drop, so they are not counted).
    ASSERT_TRUE(PumpUntil(s.w, Pump::Frames, [&] { return s.w.state.loggedIn && s.server.ConnectionCount() == 4; }));
    s.clock.Advance(59);
    s.server.CloseClient();
    ASSERT_TRUE(s.Logged("reconnecting in 16 s (attempt 4)")) << "a session shorter than a minute";
    s.clock.Advance(16);
    ASSERT_TRUE(PumpUntil(s.w, Pump::Frames, [&] { return s.w.state.loggedIn && s.server.ConnectionCount() == 5; }));
    s.clock.Advance(61);
    s.server.CloseClient();
    ASSERT_TRUE(PumpUntil(s.w, Pump::Frames, [&] { return Count(s.w, "reconnecting in 2 s (attempt 1)") == 2; }))
        << lobbytest::Console(s.w);
}

TEST(LostSession, ARefusedLoginOrALogoutEndsTheAttempts) {
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "logout");
        Session s;
        ASSERT_TRUE(s.Start());
        if (refused) {
            // The password was changed meanwhile: the server says why.
            s.server.AddAccount("alice", springlobby::PasswordDigest("another"));
            s.server.CloseClient();
            ASSERT_TRUE(s.Logged("reconnecting in 2 s (attempt 1)"));
            s.clock.Advance(2);
            ASSERT_TRUE(s.Logged("reconnecting stopped: the server denied the login: Invalid username or password"))
                << lobbytest::Console(s.w);
            s.server.CloseClient();
            ASSERT_TRUE(PumpUntil(s.w, Pump::Frames, [&] { return !s.w.state.connected; }));
        } else {
            s.server.CloseClient();
            ASSERT_TRUE(s.Logged("reconnecting in 2 s (attempt 1)"));
            s.w.Logout();
        }
        EXPECT_FALSE(s.w.restoringSession);
        EXPECT_EQ(s.w.reconnectTime, 0);
        EXPECT_EQ(s.w.ReconnectStatus(), "");
        EXPECT_EQ(s.w.ConnectionSummary(), "disconnected");
        s.ExpectNoAttempts();
    }
}

TEST(LostSession, StayDisconnectedEndsTheAttemptsUntilTheUserConnects) {
    Session s;
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.server.JoinClientToBattle(7, "a1b2c3d4"));
    ASSERT_TRUE(PumpUntil(s.w, Pump::Frames, [&] { return s.w.roomBattleId == 7; }));
    // The server comes back with another certificate.
    testsupport::TempDir dir;
    const testsupport::SelfSignedCertificate renewed = testsupport::MakeSelfSignedCertificate(dir.Path(), "renewed");
    s.server.SetCertificate(renewed.certificate, renewed.key);
    s.server.CloseClient();
    ASSERT_TRUE(s.Logged("reconnecting in 2 s (attempt 1)"));
    s.clock.Advance(2);
    ASSERT_TRUE(PumpUntil(s.w, Pump::Frames, [&] {
        return s.w.trustPrompt.Open() && !s.w.client.IsRunning() && !s.w.state.connected;
    }));
    EXPECT_EQ(s.server.ConnectionCount(), 2);
    // While the dialog waits for the answer, no attempt starts.
    {
        SCOPED_TRACE("asking");
        s.ExpectNoAttempts();
    }
    EXPECT_TRUE(s.w.trustPrompt.Open());

    // "Stay disconnected" (Escape): no attempt any more, no room to restore.
    EXPECT_TRUE(s.w.EventKey(SDLK_ESCAPE, false, false, false));
    EXPECT_FALSE(s.w.trustPrompt.Open());
    EXPECT_TRUE(HasLine(s.w, "staying disconnected from 127.0.0.1:" + std::to_string(s.server.Port())));
    {
        SCOPED_TRACE("answered");
        s.ExpectNoAttempts();
    }
    EXPECT_FALSE(s.w.restoringSession);
    EXPECT_EQ(s.w.ReconnectStatus(), "");
    EXPECT_EQ(s.w.ConnectionSummary(), "disconnected");
    EXPECT_EQ(s.w.roomBattleId, -1);
    EXPECT_EQ(Count(s.w, "auto reconnecting to rejoin battle 7"), 1);

    // Until the user connects: asked again, and once trusted, logged in,
    // in no room.
    s.w.Connect();
    ASSERT_TRUE(PumpUntil(s.w, Pump::Frames, [&] { return s.w.trustPrompt.Open() && !s.w.client.IsRunning(); }));
    s.w.AnswerTrustPrompt(true);
    ASSERT_TRUE(PumpUntil(s.w, Pump::Frames, [&] { return Count(s.w, "< LOGININFOEND") == 2; }));
    EXPECT_EQ(s.w.ConnectionSummary(), "connected | logged in");
    // Everything the login sent has reached the server before the mark.
    s.w.client.Send("PING mark");
    ASSERT_TRUE(s.server.ExpectLine("PING mark", 30s));
    for (const std::string& line : s.server.Lines()) EXPECT_NE(line.rfind("JOINBATTLE", 0), 0u) << line;
}

// A restarted server numbers its battles from 1 again: the lost room is
// restored into the battle of the same founder and title, under its new id,
// with its ready flag and script password; never into another battle that
// now has the old id. The players' lobbies are usually back before the
// autohosts: the room waits up to 120 s after the login for its battle to
// reopen, ready again only once back in it. When it does not, the room ends
// and says so.
TEST(LostSession, TheRoomIsRestoredIntoTheSameBattleNotTheSameNumber) {
    const std::string bobsBattle = "BATTLEOPENED 1 0 0 bob 127.0.0.1 8452 8 0 0 0 spring\t105.0\tMap\tTitle\tGame";
    enum class Bob { BackBeforeTheLogin, ReopensAfterTheLogin, Gone };
    const auto restart = [&](LobbyServerStandIn& server, Bob bob) {
        EXPECT_TRUE(server.SetDown(true));
        server.ForgetBattles();
        // carol's battle has bob's old number, and is listed first.
        server.AddBattle(7, "", "7", "carol");
        server.AddLoginInfoLine("ADDUSER carol ?? 5 SPADS");
        server.AddLoginInfoLine("BATTLEOPENED 7 0 0 carol 127.0.0.1 8453 8 0 0 0 spring\t105.0\tMap\tOther\tGame");
        if (bob == Bob::BackBeforeTheLogin) {
            server.AddBattle(1, "", "777", "bob");
            server.AddLoginInfoLine(bobsBattle);
        }
        EXPECT_TRUE(server.SetDown(false));
    };
    for (const Bob bob : {Bob::BackBeforeTheLogin, Bob::ReopensAfterTheLogin, Bob::Gone}) {
        SCOPED_TRACE(bob == Bob::BackBeforeTheLogin     ? "bob's battle is back before the login"
                     : bob == Bob::ReopensAfterTheLogin ? "bob's battle reopens after the login"
                                                        : "bob's battle is gone");
        Session s;
        s.server.SetEchoBattleStatus(true);
        ASSERT_TRUE(s.Start());
        ASSERT_TRUE(s.server.JoinClientToBattle(7, "a1b2c3d4"));
        ASSERT_TRUE(PumpUntil(s.w, Pump::Frames, [&] { return s.w.roomBattleId == 7; }));
        s.w.SetLocalBattleStatus(true, false);
        ASSERT_TRUE(s.w.settings.last_ready);

        restart(s.server, bob);
        ASSERT_TRUE(PumpUntil(s.w, Pump::Frames, [&] { return !s.w.state.connected; }));
        // While it is down, the Room page shows bob's battle as it was.
        ASSERT_NE(s.w.RoomBattle(), nullptr);
        EXPECT_EQ(s.w.RoomBattle()->founder, "bob");
        s.clock.Advance(3);
        ASSERT_TRUE(PumpUntil(s.w, Pump::Frames, [&] { return Count(s.w, "< LOGININFOEND") == 2; }));
        if (bob != Bob::BackBeforeTheLogin) {
            // Not listed yet: the room waits, showing bob's battle, not ready.
            EXPECT_TRUE(HasLine(s.w, "battle 7 of bob is not open yet: waiting up to 120 s for it to reopen"));
            EXPECT_TRUE(s.w.roomRejoinPending);
            EXPECT_EQ(s.w.RejoinWaitStatus(), "waiting for bob's battle to reopen (120 s left)");
            ASSERT_NE(s.w.RoomBattle(), nullptr);
            EXPECT_EQ(s.w.RoomBattle()->founder, "bob");
            EXPECT_FALSE(s.w.ready);
            EXPECT_TRUE(s.w.settings.last_ready);
            s.clock.Advance(100);
            s.w.Draw(0, 0);
            EXPECT_EQ(s.w.RejoinWaitStatus(), "waiting for bob's battle to reopen (20 s left)");
            EXPECT_TRUE(s.w.roomRejoinPending);
            if (bob == Bob::ReopensAfterTheLogin) {
                s.server.AddBattle(1, "", "777", "bob");
                ASSERT_TRUE(s.server.Send(bobsBattle));
            } else {
                s.clock.Advance(20);
                s.w.Draw(0, 0);
            }
        }
        ASSERT_TRUE(PumpUntil(s.w, Pump::Frames, [&] { return !s.w.roomRejoinPending; }));
        const std::vector<std::string> lines = s.server.Lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "JOINBATTLE 7 * a1b2c3d4"), 0);
        if (bob != Bob::Gone) {
            EXPECT_TRUE(s.server.ExpectLine("JOINBATTLE 1 * a1b2c3d4", 10s));
            EXPECT_TRUE(HasLine(s.w, "battle 7 of bob is battle 1 now: rejoining it"));
            ASSERT_TRUE(PumpUntil(s.w, Pump::Frames, [&] { return s.w.roomBattleId == 1; }));
            EXPECT_EQ(s.w.RoomBattle()->founder, "bob");
            EXPECT_EQ(s.w.RoomChatChannel(), s.server.BattleChannel(1));
            EXPECT_EQ(s.w.RejoinWaitStatus(), "");
            // Ready as it was.
            EXPECT_TRUE(s.w.ready);
            EXPECT_EQ(s.w.settings.last_battle_id, 1);
            EXPECT_TRUE(s.w.settings.last_ready);
            EXPECT_EQ(s.w.ConnectionSummary(), "connected | logged in | room 1");
        } else {
            EXPECT_EQ(s.w.roomBattleId, -1);
            EXPECT_EQ(s.w.RoomBattle(), nullptr);
            EXPECT_EQ(s.w.roomEndNotice, "battle 7 hosted by bob is no longer open; its room was not restored");
            EXPECT_EQ(s.w.RejoinWaitStatus(), "");
            EXPECT_FALSE(s.w.settings.last_ready);
            EXPECT_EQ(s.w.ConnectionSummary(), "connected | logged in");
            // Its battle reopening later is not joined by itself.
            ASSERT_TRUE(s.server.Send(bobsBattle));
            ASSERT_TRUE(PumpUntil(s.w, Pump::Frames, [&] { return s.w.state.battles.Contains(1); }));
            // carol's battle 7, joined by hand, starts not ready.
            s.w.battleList.selected = 0;
            s.w.JoinSelectedBattle();
            ASSERT_TRUE(PumpUntil(s.w, Pump::Frames, [&] { return s.w.roomBattleId == 7; }));
            EXPECT_EQ(s.w.RoomBattle()->founder, "carol");
            EXPECT_FALSE(s.w.ready);
            for (const std::string& line : s.server.Lines()) EXPECT_NE(line.rfind("JOINBATTLE 1 ", 0), 0u) << line;
        }
    }
}

// Leave while the lost room waits for its battle: out of it at once, and
// the battle reopening later is not joined.
TEST(LostSession, LeaveEndsTheWaitForTheRoomsBattle) {
    Session s;
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.server.JoinClientToBattle(7, "a1b2c3d4"));
    ASSERT_TRUE(PumpUntil(s.w, Pump::Frames, [&] { return s.w.roomBattleId == 7; }));
    EXPECT_TRUE(s.server.SetDown(true));
    s.server.ForgetBattles();
    EXPECT_TRUE(s.server.SetDown(false));
    ASSERT_TRUE(PumpUntil(s.w, Pump::Frames, [&] { return !s.w.state.connected; }));
    s.clock.Advance(3);
    ASSERT_TRUE(PumpUntil(s.w, Pump::Frames, [&] { return Count(s.w, "< LOGININFOEND") == 2; }));
    ASSERT_NE(s.w.RejoinWaitStatus(), "");
    s.w.LeaveBattle();
    EXPECT_EQ(s.w.RejoinWaitStatus(), "");
    EXPECT_FALSE(s.w.roomRejoinPending);
    EXPECT_EQ(s.w.RoomBattle(), nullptr);
    EXPECT_EQ(s.w.activeTab, kTabBattles);
    s.server.AddBattle(1, "", "777", "bob");
    ASSERT_TRUE(s.server.Send("BATTLEOPENED 1 0 0 bob 127.0.0.1 8452 8 0 0 0 spring\t105.0\tMap\tTitle\tGame"));
    ASSERT_TRUE(PumpUntil(s.w, Pump::Frames, [&] { return s.w.state.battles.Contains(1); }));
    s.w.client.Send("PING mark");
    ASSERT_TRUE(s.server.ExpectLine("PING mark", 30s));
    for (const std::string& line : s.server.Lines()) EXPECT_NE(line.rfind("JOINBATTLE 1 ", 0), 0u) << line;
    EXPECT_EQ(s.w.roomBattleId, -1);
}

}  // namespace
