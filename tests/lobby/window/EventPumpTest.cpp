// The lobby window's event pump without a display: events per connection
// number, the loss of a connection, the watchdog, the automatic reconnect
// with the rejoin of the battle room, and the masking of logged lines.
#include <gtest/gtest.h>

#include <thread>

#include "lobby/core/Protocol.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "tests/lobby/window/LobbyTestSupport.h"
#include "tests/support/LobbyServerStandIn.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using Kind = springlobby::LobbyEventKind;
using lobbytest::HasLine;
using lobbytest::HasLineContaining;
using lobbytest::Pump;
using testsupport::LobbyServerStandIn;

int Count(const SpringLobbyWindow& window, const std::string& prefix) {
    int n = 0;
    for (const springlobby::ChatMessage& m : window.state.console) n += m.text.rfind(prefix, 0) == 0;
    return n;
}

// Makes the client's current connection number n (connections to a port
// where nobody listens end at once).
void AdvanceConnections(springlobby::LobbyClient& client, std::uint64_t n) {
    while (client.ConnectionNumber() < n) client.Connect("127.0.0.1", 1);
    client.Disconnect();
    client.TakeEvents();
}

TEST(LobbyEventPump, EventsOfAnEndedConnectionChangeNothing) {
    SpringLobbyWindow window(1);
    window.settings.username = "alice";
    window.settings.password = "pw";
    AdvanceConnections(window.client, 2);
    const struct {
        std::uint64_t connection;
        Kind kind;
        const char* text;
        bool connected, loggedIn;
        const char* logged;  // the line the event logs, or null for none
    } steps[] = {
        {1, Kind::Connected, "old:1", false, false, nullptr},
        {1, Kind::LineReceived, "ACCEPTED alice", false, false, nullptr},
        {2, Kind::Connected, "host:2", true, false, "CONNECTED host:2"},
        {1, Kind::LineReceived, "ACCEPTED alice", true, false, nullptr},
        {1, Kind::Disconnected, "old ended", true, false, nullptr},
        {2, Kind::LineReceived, "TASSERVER unknown * 8201 0", true, false, "< TASSERVER unknown * 8201 0"},
        {2, Kind::LineReceived, "ACCEPTED alice", true, true, "< ACCEPTED alice"},
        {2, Kind::LineSent, "SAYBATTLE hi", true, true, "> SAYBATTLE hi"},
        {2, Kind::Error, "send failed: x", true, true, "ERROR send failed: x"},
        {2, Kind::Disconnected, "server closed connection", false, false, "DISCONNECTED server closed connection"},
        {2, Kind::Disconnected, "again", false, false, nullptr},
        {3, Kind::Connected, "host:3", true, false, "CONNECTED host:3"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.text);
        if (s.connection == 3) AdvanceConnections(window.client, 3);
        const std::size_t before = window.state.console.size();
        window.HandleClientEvent(springlobby::LobbyEvent{s.kind, s.text, s.connection});
        EXPECT_EQ(window.state.connected, s.connected);
        EXPECT_EQ(window.state.loggedIn, s.loggedIn);
        if (s.logged) {
            ASSERT_GT(window.state.console.size(), before);
            EXPECT_EQ(window.state.console[before].text, s.logged);
            EXPECT_EQ(window.state.console[before].fromServer, s.kind != Kind::LineSent);
        } else {
            EXPECT_EQ(window.state.console.size(), before);
        }
    }
    EXPECT_EQ(Count(window, "DISCONNECTED"), 1);
    EXPECT_EQ(window.state.userName, "alice");
}

TEST(LobbyEventPump, WatchdogReportsALossOnceAndOnlyWhenTheClientHasEnded) {
    SpringLobbyWindow window(1);
    AdvanceConnections(window.client, 1);
    window.state.connected = true;
    window.PumpEvents();
    EXPECT_FALSE(window.state.connected);
    EXPECT_TRUE(HasLine(window, "DISCONNECTED socket watchdog noticed closed connection"));
    // The client's own report of the same loss comes later: not a second one.
    window.HandleClientEvent(springlobby::LobbyEvent{Kind::Disconnected, "server closed connection", 1});
    EXPECT_EQ(Count(window, "DISCONNECTED"), 1);

    // While the client still runs (a connection being made), no watchdog.
    LobbyServerStandIn server;
    server.SetSilent(true);
    window.client.Connect("127.0.0.1", server.Port());
    window.state.connected = true;
    window.PumpEvents();
    EXPECT_TRUE(window.state.connected);
    EXPECT_EQ(Count(window, "DISCONNECTED"), 1);
}

TEST(LobbyEventPump, LossInARoomArmsOneReconnectThatRejoins) {
    lobbytest::FakeClock clock(20000);
    lobbytest::FixedReconnectJitter jitter;
    LobbyServerStandIn server;
    server.SetSilent(true);
    SpringLobbyWindow window(1);
    window.settings.server_host = "127.0.0.1";
    window.settings.server_port = server.Port();
    window.settings.username = "alice";
    window.settings.password = "pw";
    window.state.connected = window.state.loggedIn = true;
    window.roomBattleId = 7;
    window.restoreSavedStatus = window.teamAllyChangePending = window.awaitingRejoinAuthorization = true;
    window.authorizationDeadline = 30;
    window.OnDisconnected("server closed connection");
    EXPECT_FALSE(window.state.connected || window.state.loggedIn || window.handshakeReceived);
    EXPECT_FALSE(window.restoreSavedStatus || window.teamAllyChangePending || window.awaitingRejoinAuthorization);
    EXPECT_EQ(window.authorizationDeadline, 0);
    EXPECT_EQ(window.roomBattleId, 7);  // the Room page keeps the battle
    EXPECT_EQ(window.rejoinBattleId, 7);
    EXPECT_TRUE(window.roomRejoinPending);
    EXPECT_TRUE(window.autoLoginPending);
    EXPECT_DOUBLE_EQ(window.reconnectTime, 22.0);
    const std::size_t n = window.state.console.size();
    ASSERT_GE(n, 3u);
    EXPECT_EQ(window.state.console[n - 3].text, "DISCONNECTED server closed connection");
    EXPECT_EQ(window.state.console[n - 2].text, "room state is stale; will rejoin room 7 after relogin");
    EXPECT_EQ(window.state.console[n - 1].text, "reconnecting in 2 s (attempt 1)");

    clock.Advance(0.8);
    EXPECT_EQ(window.ConnectionSummary(), "reconnecting in 2 s (attempt 1) | will rejoin room 7");
    window.OnDisconnected("again");  // a second loss report does not move the time
    EXPECT_DOUBLE_EQ(window.reconnectTime, 22.0);

    clock.Set(21.99);
    window.Draw(0, 0);
    EXPECT_EQ(window.client.ConnectionNumber(), 0u);
    clock.Set(22.0);
    window.Draw(0, 0);
    EXPECT_TRUE(HasLine(window, "auto reconnecting to rejoin battle 7"));
    EXPECT_EQ(window.reconnectTime, 0);
    EXPECT_EQ(window.client.ConnectionNumber(), 1u);
    EXPECT_TRUE(server.WaitForConnections(1, 10s));
}

TEST(LobbyEventPump, ReconnectRules) {
    lobbytest::FakeClock clock(20000);
    SpringLobbyWindow window(1);
    window.settings.username = "alice";
    window.settings.password = "pw";
    // Connected but not logged in: only logged.
    window.state.connected = true;
    window.OnDisconnected("x");
    EXPECT_EQ(window.reconnectTime, 0);
    EXPECT_FALSE(window.autoLoginPending);
    // No stored password: only logged.
    window.settings.password.clear();
    window.state.connected = window.state.loggedIn = true;
    window.OnDisconnected("x");
    EXPECT_EQ(window.reconnectTime, 0);

    // A due reconnect waits while the state says connected, and then fires
    // without restarting a connection that is already being made.
    LobbyServerStandIn server;
    server.SetSilent(true);
    window.settings.server_host = "127.0.0.1";
    window.settings.server_port = server.Port();
    window.reconnectTime = 19.0;
    window.state.connected = true;
    window.RunReconnectTimer(LobbyClock());
    EXPECT_EQ(window.reconnectTime, 19.0);
    window.client.Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(server.WaitForConnections(1, 10s));
    window.state.connected = false;
    window.RunReconnectTimer(LobbyClock());
    EXPECT_EQ(window.reconnectTime, 0);
    EXPECT_TRUE(window.autoLoginPending);
    EXPECT_EQ(window.client.ConnectionNumber(), 1u);
    EXPECT_FALSE(HasLineContaining(window, "auto reconnecting"));
}

// A whole session against the stand-in: logged in, put into battle 7, the
// server drops the connection, the window reconnects two seconds later,
// logs in again and, once the new list shows bob's battle, rejoins battle 7
// with the script password it was given.
TEST(LobbyEventPump, SessionLossReconnectAndRejoin) {
    lobbytest::FakeClock clock(30000);
    lobbytest::FixedReconnectJitter jitter;
    LobbyServerStandIn server;
    server.AddAccount("alice", springlobby::PasswordDigest("pw"));
    server.AddBattle(7, "", "777", "bob");
    server.AddLoginInfoLine("ADDUSER bob ?? 3 SPADS");
    server.AddLoginInfoLine("BATTLEOPENED 7 0 0 bob 127.0.0.1 8452 8 0 0 0 spring\t105.0\tMap\tTitle\tGame");
    lobbytest::WriteSettings(
        {{"server_host", "127.0.0.1"}, {"server_port", server.Port()}, {"username", "alice"}, {"password", "pw"}});
    SpringLobbyWindow window(1);
    ASSERT_TRUE(window.Init());
    ASSERT_TRUE(lobbytest::PumpUntil(window, Pump::Frames, [&] { return HasLine(window, "< LOGININFOEND"); }));
    ASSERT_TRUE(server.JoinClientToBattle(7, "a1b2c3d4"));
    ASSERT_TRUE(
        lobbytest::PumpUntil(window, Pump::Frames, [&] { return HasLineContaining(window, "server-confirmed"); }));
    EXPECT_EQ(window.roomBattleId, 7);
    EXPECT_EQ(window.activeTab, kTabRoom);
    EXPECT_EQ(window.settings.last_battle_id, 7);
    EXPECT_EQ(window.settings.last_script_password, "a1b2c3d4");
    EXPECT_TRUE(HasLine(window, "< JOINEDBATTLE 7 alice ********"));
    EXPECT_TRUE(HasLine(window, "joined battle room 7"));
    EXPECT_FALSE(HasLineContaining(window, "a1b2c3d4"));
    EXPECT_EQ(window.ConnectionSummary(), "connected | logged in | room 7");

    server.CloseClient();
    ASSERT_TRUE(lobbytest::PumpUntil(window, Pump::Frames, [&] { return !window.state.connected; }));
    // Under load the loss can arrive as a reset rather than a clean close; either way it is logged.
    EXPECT_TRUE(HasLineContaining(window, "DISCONNECTED "));
    EXPECT_TRUE(HasLine(window, "room state is stale; will rejoin room 7 after relogin"));
    EXPECT_EQ(window.ConnectionSummary(), "reconnecting in 2 s (attempt 1) | will rejoin room 7");
    window.Draw(0, 0);
    EXPECT_EQ(server.ConnectionCount(), 1);
    clock.Advance(2.0);
    ASSERT_TRUE(lobbytest::PumpUntil(window, Pump::Frames, [&] { return window.state.loggedIn; }));
    EXPECT_EQ(server.ConnectionCount(), 2);
    EXPECT_TRUE(HasLine(window, "auto reconnecting to rejoin battle 7"));
    // The rejoin goes out once the new login's list shows bob's battle.
    ASSERT_TRUE(lobbytest::PumpUntil(window, Pump::Frames, [&] { return !window.roomRejoinPending; }));
    EXPECT_TRUE(server.ExpectLine("JOINBATTLE 7 * a1b2c3d4", 10s));
    EXPECT_EQ(window.roomBattleId, 7);
    EXPECT_EQ(window.rejoinBattleId, -1);
    EXPECT_TRUE(HasLine(window, "> JOINBATTLE 7 * ********"));
    EXPECT_EQ(window.ConnectionSummary(), "connected | logged in | room 7");
    EXPECT_EQ(Count(window, "DISCONNECTED"), 1);
    EXPECT_EQ(Count(window, "> LOGIN alice ******** 0 *"), 2);
}

// The pump hands the client's events over for at most its time budget a
// frame and the rest in later frames, in order; the watchdog waits until the
// last events of an ended connection are handled, so the loss is reported by
// the connection itself, after its lines. With time enough, one frame does all.
TEST(LobbyEventPump, HandlesEventsWithinItsBudgetAndTheRestInLaterFrames) {
    for (const bool tight : {true, false}) {
        SCOPED_TRACE(tight ? "no time" : "time enough");
        LobbyServerStandIn server;
        server.SetGreeting("");
        SpringLobbyWindow window(1);
        window.pumpBudget = tight ? std::chrono::nanoseconds(0) : std::chrono::nanoseconds(std::chrono::seconds(30));
        window.client.Connect("127.0.0.1", server.Port());
        ASSERT_TRUE(server.WaitForConnections(1, 60s));
        // The lines go inside TLS: closing before the handshake would drop them.
        const auto secured = std::chrono::steady_clock::now() + 60s;
        while (!server.ClientSecure() && std::chrono::steady_clock::now() < secured) std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(server.ClientSecure());
        constexpr int kLines = 40;
        for (int i = 0; i < kLines; ++i) server.Send("SAID main bob line " + std::to_string(i));
        server.CloseClient();
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (window.client.IsRunning() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        ASSERT_FALSE(window.client.IsRunning());

        int frames = 0;
        while (!HasLine(window, "DISCONNECTED server closed connection") && frames < 10 * kLines) {
            const int before = Count(window, "< SAID");
            window.PumpEvents();
            ++frames;
            if (tight) {
                EXPECT_LE(Count(window, "< SAID"), before + 1);
            }
        }
        EXPECT_EQ(frames, tight ? kLines + 4 : 1);  // Connected, "STLS" sent, Secured, the lines, Disconnected
        EXPECT_EQ(Count(window, "DISCONNECTED"), 1);
        std::vector<std::string> said;
        for (const springlobby::ChatMessage& m : window.state.console)
            if (m.text.rfind("< SAID", 0) == 0) said.push_back(m.text);
        ASSERT_EQ(said.size(), static_cast<std::size_t>(kLines));
        for (int i = 0; i < kLines; ++i) EXPECT_EQ(said[static_cast<std::size_t>(i)], "< SAID main bob line " + std::to_string(i));
    }
}

TEST(LobbyLogMasking, SentAndReceivedLines) {
    springlobby::Settings settings;
    settings.username = "stored";
    settings.registration_email = "s@example.org";
    const struct {
        const char* line;
        const char* sent;
    } sent[] = {
        {"LOGIN alice X03MO1qnZdYdgyfeuILPmQ== 0 * Quenmar 0.1\t0\tu sp", "> LOGIN alice ******** 0 *"},
        {"LOGIN alice", "> LOGIN stored ******** 0 *"},
        {"REGISTER bob pw b@example.org", "> REGISTER bob ******** b@example.org"},
        {"REGISTER  ", "> REGISTER stored ******** s@example.org"},
        {"REGISTERX a b c", "> REGISTERX a b c"},
        {"CONFIRMAGREEMENT", "> CONFIRMAGREEMENT"},
        {"CONFIRMAGREEMENT 4242", "> CONFIRMAGREEMENT ********"},
        {"JOINBATTLE 12 * a1b2c3d4", "> JOINBATTLE 12 * ********"},
        {"JOINBATTLE 12", "> JOINBATTLE 12"},
        {"SAYBATTLE hello", "> SAYBATTLE hello"},
    };
    for (const auto& c : sent) EXPECT_EQ(MaskSentLine(c.line, settings), c.sent) << c.line;
    EXPECT_EQ(MaskReceivedLine("JOINEDBATTLE 1 quenmar_d5 a1b2c3d4"), "< JOINEDBATTLE 1 quenmar_d5 ********");
    EXPECT_EQ(MaskReceivedLine("JOINEDBATTLE 1 quenmar_d5"), "< JOINEDBATTLE 1 quenmar_d5");
    EXPECT_EQ(MaskReceivedLine("SAID main bob JOINEDBATTLE 1 x y"), "< SAID main bob JOINEDBATTLE 1 x y");
}

}  // namespace
