// Logging in, registering and confirming an account against the stand-in,
// requests queued until the connection or the greeting, logging out, and
// the server address field.
#include <gtest/gtest.h>

#include "lobby/core/Protocol.h"
#include "tests/lobby/window/commands/LiveLobby.h"

namespace {

using namespace std::chrono_literals;
using lobbytest::LiveLobby;
using lobbytest::Logged;
using lobbytest::Pump;

// Every row leaves exactly one needed field empty, so the logged reason can only come from that
// field. One window serves all rows, which also shows that a blocked request leaves nothing
// pending for the next.
TEST(LoginFlow, RequestsWithoutWhatTheyNeedAreBlockedAndStartNothing) {
    LiveLobby lobby;
    SpringLobbyWindow& w = lobby.window;
    const struct {
        const char* user;
        const char* password;
        const char* email;
        // A pointer to member lets one loop run both kinds of request.
        void (SpringLobbyWindow::*request)();
        const char* logged;
    } cases[] = {
        {"", "pw", "a@b", &SpringLobbyWindow::Login, "login blocked: username is empty"},
        {"", "pw", "a@b", &SpringLobbyWindow::RequestRegistration, "registration blocked: username is empty"},
        {"bob", "", "a@b", &SpringLobbyWindow::RequestRegistration, "registration blocked: password is empty"},
        {"bob", "pw", "", &SpringLobbyWindow::RequestRegistration, "registration blocked: email is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        // All three settings are written again for each row, so none keeps a value from the row
        // before.
        w.settings.username = c.user;
        w.settings.password = c.password;
        w.settings.registration_email = c.email;
        (w.*c.request)();
        // The reason must be the very last log line: a request that logged it and then went on to
        // connect would show here.
        EXPECT_EQ(w.state.console.back().text, c.logged);
        EXPECT_FALSE(w.client.IsRunning());
        EXPECT_FALSE(w.registrationPending || w.confirmationPending || w.autoLoginPending);
    }
    EXPECT_EQ(lobby.server.ConnectionCount(), 0);
}

TEST(LoginFlow, RegistrationAgreementAndConfirmationEndToEnd) {
    LiveLobby lobby("newbie", "pw");
    SpringLobbyWindow& w = lobby.window;
    w.settings.username = "newcomer";  // no account yet
    w.settings.registration_email = "newcomer@example.org";
    // Long enough that the first confirmation below surely comes too early.
    lobby.server.SetAgreementReadTime(60s);
    w.RequestRegistration();
    EXPECT_TRUE(Logged(w, "registration queued until connected"));
    // NextSent pumps the window, and that is what carries the queued request through connecting
    // and greeting. REGISTER has to be asked for before LOGIN, since lines that do not match are
    // dropped.
    EXPECT_EQ(lobby.NextSent("REGISTER"), springlobby::BuildRegisterCommand(w.settings));
    EXPECT_EQ(lobby.NextSent("LOGIN"), springlobby::BuildLoginCommand(w.settings));
    ASSERT_TRUE(lobbytest::PumpUntil(lobby.window, Pump::Events, [&] { return Logged(w, "< AGREEMENTEND"); }));
    EXPECT_FALSE(w.registrationPending);
    EXPECT_FALSE(w.state.loggedIn);
    // The terms open in the dialog; this server says that it e-mailed a code.
    EXPECT_TRUE(w.agreementOpen);
    // The whole text is compared, so the code notice must come first, followed by the terms.
    EXPECT_EQ(w.agreementText, std::string(testsupport::LobbyServerStandIn::kCodeSentLine) +
                                   "\nBy using this server you accept its terms.\n");
    EXPECT_EQ(w.focusedField, 7);
    // Each refusal shows in the dialog, which stays open: too soon after the
    // agreement, then (after a reading time) without the code.
    const struct {
        // The reading time is set before each try. With 60s even the right code is refused as too
        // early; with 0ms the time is no obstacle and the empty code is what fails.
        std::chrono::milliseconds readTime;
        const char* code;
        const char* sent;
        const char* refusal;
    } tries[] = {
        {60s, "4242", "CONFIRMAGREEMENT 4242", "Please take at least a few seconds to read our terms of service!"},
        {0ms, "", "CONFIRMAGREEMENT", "Invalid verification code"},
    };
    for (const auto& t : tries) {
        SCOPED_TRACE(t.sent);
        lobby.server.SetAgreementReadTime(t.readTime);
        w.verificationCode = t.code;
        w.RequestConfirmation();
        // With an empty code the command goes out as the bare word, without a trailing space.
        EXPECT_EQ(lobby.NextSent("CONFIRMAGREEMENT"), t.sent);
        // The two refusals differ in text, so the second wait cannot be met by the error left over
        // from the first try.
        ASSERT_TRUE(lobbytest::PumpUntil(lobby.window, Pump::Events, [&] { return w.agreementError == t.refusal; }))
            << w.agreementError;
        EXPECT_TRUE(Logged(w, std::string("login/confirmation denied: ") + t.refusal));
        EXPECT_TRUE(w.agreementOpen);
        EXPECT_FALSE(w.state.loggedIn);
    }
    // The reading time is still 0ms from the last try, so the code alone decides now.
    w.verificationCode = testsupport::LobbyServerStandIn::kNewAccountCode;
    w.RequestConfirmation();
    EXPECT_EQ(lobby.NextSent("CONFIRMAGREEMENT"), "CONFIRMAGREEMENT 4242");
    ASSERT_TRUE(lobbytest::PumpUntil(lobby.window, Pump::Events, [&] { return w.state.loggedIn; }));
    EXPECT_FALSE(w.agreementOpen);
    EXPECT_EQ(w.agreementError, "");
    EXPECT_EQ(w.state.userName, "newcomer");
    // The server received the code in full, while the log shows it masked.
    EXPECT_TRUE(Logged(w, "> CONFIRMAGREEMENT ********"));
    w.Login();
    // A login during a session is answered in the log only, and the message carries the name of
    // the user logged in.
    EXPECT_EQ(w.state.console.back().text, "login ignored: already logged in as newcomer");
}

// A server that verifies no e-mail sends its terms without a code and
// takes the confirmation with the code field left empty; declining the
// terms leaves the server.
TEST(LoginFlow, TermsWithoutACodeAreAcceptedWithAnEmptyCodeOrDeclined) {
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accept" : "decline");
        // A fresh lobby for each choice, so the accepted terms of the first round cannot affect
        // the second.
        LiveLobby lobby;
        SpringLobbyWindow& w = lobby.window;
        // The constructor has already entered alice. This second entry makes the server answer her
        // login with the terms instead of completing it.
        lobby.server.AddAccount("alice", springlobby::PasswordDigest("secret"), "", true);
        // Without this the immediate confirmation below could be refused as too early.
        lobby.server.SetAgreementReadTime(0ms);
        w.Connect();
        ASSERT_TRUE(lobbytest::PumpUntil(lobby.window, Pump::Events, [&] { return w.agreementOpen; }));
        EXPECT_EQ(w.agreementText.find("code"), std::string::npos) << w.agreementText;
        EXPECT_FALSE(w.state.loggedIn);
        if (accept) {
            w.RequestConfirmation();
            EXPECT_EQ(lobby.NextSent("CONFIRMAGREEMENT"), "CONFIRMAGREEMENT");
            ASSERT_TRUE(lobbytest::PumpUntil(lobby.window, Pump::Events, [&] { return w.state.loggedIn; }));
            EXPECT_FALSE(w.agreementOpen);
            // Logged compares whole lines, so this also shows that no masked code is logged when
            // none was given.
            EXPECT_TRUE(Logged(w, "> CONFIRMAGREEMENT"));
        } else {
            w.DeclineAgreement();
            EXPECT_FALSE(w.agreementOpen);
            EXPECT_TRUE(Logged(w, "agreement declined"));
            EXPECT_EQ(w.state.console.back().text, "logged out");
            // Once the client is gone no further line can arrive, so the search below sees
            // everything the window sent.
            EXPECT_TRUE(lobby.server.WaitForClientGone(10s));
            for (const std::string& line : lobby.server.Lines()) EXPECT_NE(line.rfind("CONFIRMAGREEMENT", 0), 0u);
        }
    }
}

// Connect and the three requests compete for the greeting. The confirmation replaces the queued
// registration, and the login stays queued beside it. The first greeting releases CONFIRMAGREEMENT
// 777, the second releases LOGIN, and REGISTER is never sent.
TEST(LoginFlow, TheGreetingServesOneQueuedRequestRegistrationFirst) {
    LiveLobby lobby;
    SpringLobbyWindow& w = lobby.window;
    lobby.server.SetGreeting("");
    lobby.server.SetSilent(true);
    w.settings.registration_email = "alice@example.org";
    w.Connect();
    EXPECT_TRUE(Logged(w, "connecting to 127.0.0.1:" + std::to_string(lobby.server.Port())));
    // Connect alone already arms a login, without a call to Login.
    EXPECT_TRUE(w.autoLoginPending);
    ASSERT_TRUE(lobbytest::PumpUntil(lobby.window, Pump::Events, [&] { return w.state.connected; }));
    EXPECT_EQ(w.ConnectionSummary(), "connected | waiting for login handshake");
    w.RequestRegistration();
    EXPECT_TRUE(Logged(w, "registration queued until server handshake"));
    w.verificationCode = "777";
    w.RequestConfirmation();  // replaces the queued registration
    EXPECT_TRUE(Logged(w, "confirmation queued until server handshake"));
    EXPECT_FALSE(w.registrationPending);
    w.Login();
    EXPECT_TRUE(Logged(w, "login queued until server handshake"));
    // Feed returns only after the window has handled the greeting, so the pending flags can be
    // checked right away.
    ASSERT_TRUE(lobby.Feed({"TASSERVER unknown * 8201 0"}));
    EXPECT_EQ(lobby.NextSent("CONFIRMAGREEMENT"), "CONFIRMAGREEMENT 777");
    EXPECT_FALSE(w.confirmationPending);
    EXPECT_TRUE(w.autoLoginPending);  // the login waits for the next greeting
    ASSERT_TRUE(lobby.Feed({"TASSERVER unknown * 8201 0"}));
    EXPECT_EQ(lobby.NextSent("LOGIN"), springlobby::BuildLoginCommand(w.settings));
    EXPECT_FALSE(w.autoLoginPending);
    for (const std::string& line : lobby.server.Lines()) EXPECT_NE(line.rfind("REGISTER", 0), 0u) << line;
}

// A pending login reaches the server as soon as its greeting is read,
// before the window has handled a single event (no frame has run); the
// window then logs it once, after the greeting, and does not send it again.
TEST(LoginFlow, ThePendingLoginGoesOutWithTheGreetingWithoutAFrame) {
    LiveLobby lobby;
    SpringLobbyWindow& w = lobby.window;
    w.Connect();
    ASSERT_TRUE(w.autoLoginPending);
    // Built before the wait, from the same settings the window uses, to have the exact line to
    // expect.
    const std::string login = springlobby::BuildLoginCommand(w.settings);
    // This waits on the server's side without pumping the window, so the login cannot have been
    // sent by its event handling.
    ASSERT_TRUE(lobby.server.ExpectLine(login, 10s));
    EXPECT_FALSE(w.state.connected);  // no event of the client was taken yet
    ASSERT_TRUE(lobbytest::PumpUntil(lobby.window, Pump::Events, [&] { return w.state.loggedIn; }));
    EXPECT_FALSE(w.autoLoginPending);
    EXPECT_TRUE(w.handshakeReceived);
    int logins = 0;
    // Adds 1 for each line that starts with the word; the space in the prefix keeps out longer
    // words that begin the same way.
    for (const std::string& line : lobby.server.Lines()) logins += line.rfind("LOGIN ", 0) == 0;
    EXPECT_EQ(logins, 1);
    const std::string log = lobbytest::LogSince(w, 0);
    const std::size_t greeting = log.find("< TASSERVER");
    ASSERT_NE(greeting, std::string::npos);
    // The search starts at the greeting, so a login logged before it would not be found. The
    // password is masked in the log.
    EXPECT_NE(log.find("> LOGIN alice ******** 0 *", greeting), std::string::npos) << log;
}

TEST(LoginFlow, LogoutLeavesTheRoomAndArmsNoReconnect) {
    LiveLobby lobby;
    SpringLobbyWindow& w = lobby.window;
    ASSERT_TRUE(lobby.LogIn());
    // The server opens battle 3, founded by bob, and then puts the window into it. The same 3
    // shows up as the room in the summary below.
    ASSERT_TRUE(lobby.Feed({"ADDUSER bob", "BATTLEOPENED 3 0 0 bob 1.2.3.4 8452 4 0 0 1 recoil\tv\tm\tt\tg",
                            "JOINBATTLE 3 0"}));
    ASSERT_EQ(w.ConnectionSummary(), "connected | logged in | room 3");
    w.Logout();
    EXPECT_EQ(w.state.console.back().text, "logged out");
    // The value -1 stands for being in no room.
    EXPECT_EQ(w.roomBattleId, -1);
    EXPECT_TRUE(w.state.roomMembers.empty());
    EXPECT_EQ(w.ConnectionSummary(), "disconnected");
    // Nobody is online, and no channel or chat is left of the session.
    EXPECT_TRUE(w.state.users.empty());
    EXPECT_TRUE(w.state.channels.empty());
    // The battles were the server's: no list and no side panel shows one.
    EXPECT_TRUE(w.state.battles.empty());
    EXPECT_TRUE(w.battleList.battles.empty());
    EXPECT_EQ(w.SelectedBattle(), nullptr);
    EXPECT_EQ(w.RoomOrSelectedBattle(), nullptr);
    // Gives the window a chance to handle events left over from the closed connection. A logout
    // must not be taken for a lost connection, which would arm a reconnect.
    lobby.window.PumpEvents();
    EXPECT_EQ(w.reconnectTime, 0);
    EXPECT_FALSE(w.autoLoginPending);
    EXPECT_TRUE(lobby.server.WaitForClientGone(10s));
}

// Needs no server, as the address is only parsed and stored.
TEST(LoginFlow, ServerAddressField) {
    SpringLobbyWindow w;
    const struct {
        const char* text;
        const char* host;
        int port;
    } cases[] = {
        {"  lobby://myhost:8300/some/path \t", "myhost", 8300},
        {"myhost:", "myhost:", 8200},
        {"myhost:82a0", "myhost:82a0", 8200},
        {"myhost:99999", "myhost", 65535},
        {"myhost:99999999999", "myhost", 8200},
        {"[::1]:8201", "::1", 8201},
        {"fe80::1", "fe80::1", 8200},
        {"plainhost", "plainhost", 8200},
        {"x://", "", 8200},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The host starts as a value no row expects, so an empty result proves that it was
        // overwritten. The port starts at 8200, which is how a row shows that its port was kept.
        w.settings.server_host = "before";
        w.settings.server_port = 8200;
        w.ApplyServerAddress(c.text);
        EXPECT_EQ(w.settings.server_host, c.host);
        EXPECT_EQ(w.settings.server_port, c.port);
        // The parsed address must reach the lobby state as well as the settings.
        EXPECT_EQ(w.state.host, c.host);
        EXPECT_EQ(w.state.port, c.port);
    }
    w.SelectLobbySource(1);
    EXPECT_EQ(w.ServerAddress(), LobbySourceAddress(1));
    EXPECT_EQ(w.state.console.back().text, "lobby source set to " + LobbySourceAddress(1));
    // Index 5 ends at the default server with port 8200, replacing the source chosen just before.
    w.SelectLobbySource(5);
    EXPECT_EQ(w.ServerAddress(), std::string(springlobby::kDefaultServerHost) + ":8200");
}

}  // namespace
