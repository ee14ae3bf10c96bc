// The lobby window over TLS against the lobby server stand-in: the first
// certificate of a server is pinned in the settings, a changed one and a
// server without TLS stop the connection before the login until the user
// answers the trust dialog.
#include <SDL2/SDL_keycode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "lobby/core/Protocol.h"
#include "lobby/core/Settings.h"
#include "lobby/core/UserFolders.h"
#include "tests/lobby/window/commands/LiveLobby.h"
#include "tests/support/SelfSignedCertificate.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using lobbytest::LiveLobby;
using lobbytest::Logged;
using lobbytest::Pump;
using Prompt = SpringLobbyWindow::TrustPrompt;

// Each case with a home (and so a settings file) of its own.
class TlsTrust : public ::testing::Test {
protected:
    testsupport::TempDir home_;
    testsupport::ScopedEnv homeEnv_{"HOME", home_.Path().c_str()};
};

std::string ServerOf(const LiveLobby& lobby) { return "127.0.0.1:" + std::to_string(lobby.server.Port()); }

int LinesStartingWith(const SpringLobbyWindow& w, const std::string& prefix) {
    return static_cast<int>(std::count_if(w.state.console.begin(), w.state.console.end(),
                                          [&](const auto& m) { return m.text.rfind(prefix, 0) == 0; }));
}

// The lines the stand-in read after the first skip ones.
std::vector<std::string> LinesAfter(const LiveLobby& lobby, std::size_t skip) {
    const std::vector<std::string> all = lobby.server.Lines();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(skip, all.size())), all.end());
}

// Connects and waits for the trust dialog and for the connection's end.
bool ConnectUntilAsked(LiveLobby& lobby) {
    lobby.window.Connect();
    return lobbytest::PumpUntil(lobby.window, Pump::Events,
                                [&] { return lobby.window.trustPrompt.Open() && !lobby.window.client.IsRunning(); });
}

TEST_F(TlsTrust, TheFirstLoginPinsTheCertificateAndTheNextOnesShowIt) {
    LiveLobby lobby;
    SpringLobbyWindow& w = lobby.window;
    const std::string server = ServerOf(lobby);
    const std::string fingerprint = testsupport::StandInCertificate().fingerprint;
    ASSERT_TRUE(lobby.LogIn());
    EXPECT_TRUE(lobby.server.ClientSecure());
    EXPECT_EQ(w.settings.server_fingerprints[server], fingerprint);
    w.FlushSettings();
    EXPECT_EQ(springlobby::LoadSettings().server_fingerprints[server], fingerprint);
    EXPECT_TRUE(Logged(w, "> STLS"));
    EXPECT_TRUE(Logged(w, "TLS with " + server + ", first connection: its certificate is trusted from now on, SHA-256 " +
                              fingerprint));
    EXPECT_EQ(LinesStartingWith(w, "TLS with "), 1);
    // The login went inside TLS: the stand-in read it, the wire never held it.
    const std::string digest = springlobby::PasswordDigest("secret");
    EXPECT_TRUE(lobby.server.ExpectLine(springlobby::BuildLoginCommand(w.settings), 60s));
    EXPECT_EQ(lobby.server.RawReceived().find(digest), std::string::npos);

    // Each later connection checks the certificate and says so once.
    for (int round = 2; round <= 3; ++round) {
        w.Logout();
        ASSERT_TRUE(lobby.LogIn());
        EXPECT_EQ(LinesStartingWith(w, "TLS with " + server + ", certificate SHA-256 " + fingerprint), round - 1);
    }
    EXPECT_EQ(LinesStartingWith(w, "TLS with "), 3);
    EXPECT_EQ(lobby.server.RawReceived().find(digest), std::string::npos);
    EXPECT_FALSE(w.trustPrompt.Open());
}

TEST_F(TlsTrust, AChangedCertificateStopsBeforeTheLoginUntilTheUserTrustsIt) {
    LiveLobby lobby;
    SpringLobbyWindow& w = lobby.window;
    const std::string server = ServerOf(lobby);
    const std::string first = testsupport::StandInCertificate().fingerprint;
    ASSERT_TRUE(lobby.LogIn());
    testsupport::TempDir dir;
    const testsupport::SelfSignedCertificate renewed = testsupport::MakeSelfSignedCertificate(dir.Path(), "renewed");
    lobby.server.SetCertificate(renewed.certificate, renewed.key);
    w.Logout();

    for (const bool trust : {false, true}) {
        SCOPED_TRACE(trust ? "trusted" : "refused");
        const std::size_t read = lobby.server.Lines().size();
        ASSERT_TRUE(ConnectUntilAsked(lobby));
        EXPECT_EQ(w.trustPrompt.kind, Prompt::CertificateChanged);
        EXPECT_EQ(w.trustPrompt.server, server);
        EXPECT_EQ(w.trustPrompt.trusted, first);
        EXPECT_EQ(w.trustPrompt.shown, renewed.fingerprint);
        EXPECT_EQ(LinesAfter(lobby, read), std::vector<std::string>{"STLS"});  // no login
        EXPECT_FALSE(w.state.loggedIn);
        if (!trust) {
            EXPECT_TRUE(w.EventKey(SDLK_RETURN, false, false, false));  // no answer by Enter
            EXPECT_TRUE(w.trustPrompt.Open());
            EXPECT_TRUE(w.EventKey(SDLK_ESCAPE, false, false, false));
            EXPECT_FALSE(w.trustPrompt.Open());
            EXPECT_TRUE(Logged(w, "staying disconnected from " + server));
            EXPECT_EQ(w.settings.server_fingerprints[server], first);
            EXPECT_FALSE(w.client.IsRunning());
        } else {
            w.AnswerTrustPrompt(true);
            ASSERT_TRUE(lobbytest::PumpUntil(lobby.window, Pump::Events, [&] { return w.state.loggedIn; }));
            EXPECT_EQ(w.settings.server_fingerprints[server], renewed.fingerprint);
            w.FlushSettings();
            EXPECT_EQ(springlobby::LoadSettings().server_fingerprints[server], renewed.fingerprint);
            EXPECT_TRUE(lobby.server.ClientSecure());
        }
    }
}

TEST_F(TlsTrust, AServerWithoutTlsIsAskedAboutOnceAndTheAnswerKept) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        LiveLobby lobby;
        SpringLobbyWindow& w = lobby.window;
        const std::string server = ServerOf(lobby);
        lobby.server.SetTlsOffered(false, "FAILED cmd=STLS msg=not here");
        ASSERT_TRUE(ConnectUntilAsked(lobby));
        EXPECT_EQ(w.trustPrompt.kind, Prompt::NoTls);
        EXPECT_EQ(w.trustPrompt.trusted, "");
        EXPECT_EQ(w.trustPrompt.answer, "FAILED cmd=STLS msg=not here");
        EXPECT_EQ(lobby.server.Lines(), std::vector<std::string>{"STLS"});
        w.AnswerTrustPrompt(yes);
        EXPECT_FALSE(w.trustPrompt.Open());
        w.FlushSettings();
        EXPECT_EQ(springlobby::LoadSettings().plain_login_servers[server], yes);
        if (yes) {
            ASSERT_TRUE(lobbytest::PumpUntil(lobby.window, Pump::Events, [&] { return w.state.loggedIn; }));
            // As the user chose: the login crossed the wire in the clear.
            EXPECT_NE(lobby.server.RawReceived().find(springlobby::PasswordDigest("secret")), std::string::npos);
        }
        // The next connection goes as answered, without asking.
        w.Logout();
        const std::size_t read = lobby.server.Lines().size();
        w.Connect();
        if (yes) {
            ASSERT_TRUE(lobbytest::PumpUntil(lobby.window, Pump::Events, [&] { return w.state.loggedIn; }));
            EXPECT_TRUE(Logged(w, "no TLS with " + server +
                                      " (answer to STLS: FAILED cmd=STLS msg=not here): logging in without it, as "
                                      "allowed"));
        } else {
            ASSERT_TRUE(lobbytest::PumpUntil(lobby.window, Pump::Events,
                                             [&] { return !w.client.IsRunning() && !w.state.connected; }));
            EXPECT_TRUE(Logged(w, "login to " + server +
                                      " stopped: the server offers no TLS (answer to STLS: FAILED cmd=STLS msg=not "
                                      "here), and logging in there without it was declined"));
            EXPECT_EQ(LinesAfter(lobby, read), std::vector<std::string>{"STLS"});
        }
        EXPECT_FALSE(w.trustPrompt.Open());
    }
}

TEST_F(TlsTrust, AServerOnceSeenWithTlsNeverFallsBackSilently) {
    LiveLobby lobby;
    SpringLobbyWindow& w = lobby.window;
    const std::string server = ServerOf(lobby);
    ASSERT_TRUE(lobby.LogIn());
    w.Logout();
    lobby.server.SetTlsOffered(false);
    w.settings.plain_login_servers[server] = true;  // an old answer does not count for it
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const std::size_t read = lobby.server.Lines().size();
        ASSERT_TRUE(ConnectUntilAsked(lobby));
        EXPECT_EQ(w.trustPrompt.kind, Prompt::NoTls);
        EXPECT_EQ(w.trustPrompt.trusted, testsupport::StandInCertificate().fingerprint);
        EXPECT_EQ(LinesAfter(lobby, read), std::vector<std::string>{"STLS"});
        // Yes counts for this connection only: the next one asks again.
        w.AnswerTrustPrompt(true);
        ASSERT_TRUE(lobbytest::PumpUntil(lobby.window, Pump::Events, [&] { return w.state.loggedIn; }));
        EXPECT_FALSE(lobby.server.ClientSecure());
        w.Logout();
    }
}

// With the settings file unwritable (its folder's name taken by a file, as
// a full disk would fail it), what the user trusts holds for this run, and
// the log says so and that saving failed: never that it is kept from now on.
TEST_F(TlsTrust, AFailedSaveIsSaidAndNoLaterTrustClaimed) {
    const std::string trustedLater = "from now on";
    {
        LiveLobby lobby;
        SpringLobbyWindow& w = lobby.window;
        const std::string server = ServerOf(lobby);
        const std::string first = testsupport::StandInCertificate().fingerprint;
        testsupport::WriteFile(springlobby::SettingsDir(), "not a folder");
        ASSERT_TRUE(lobby.LogIn());
        EXPECT_TRUE(Logged(w, "TLS with " + server + ", first connection: certificate SHA-256 " + first +
                                  ", trusted for this run only: saving it failed"));
        EXPECT_TRUE(lobbytest::LoggedContaining(w, "settings not saved: could not write "));
        EXPECT_EQ(w.settings.server_fingerprints[server], first);

        // A renewed certificate trusted by the user: for this run too.
        testsupport::TempDir dir;
        const testsupport::SelfSignedCertificate renewed = testsupport::MakeSelfSignedCertificate(dir.Path(), "renewed");
        lobby.server.SetCertificate(renewed.certificate, renewed.key);
        w.Logout();
        ASSERT_TRUE(ConnectUntilAsked(lobby));
        w.AnswerTrustPrompt(true);
        ASSERT_TRUE(lobbytest::PumpUntil(lobby.window, Pump::Events, [&] { return w.state.loggedIn; }));
        EXPECT_TRUE(Logged(w, "the new certificate of " + server +
                                  " is trusted for this run only: saving it failed, SHA-256 " + renewed.fingerprint));
        EXPECT_FALSE(lobbytest::LoggedContaining(w, trustedLater));
    }
    {
        // A server without TLS, and the user's yes to logging in without it.
        LiveLobby lobby;
        SpringLobbyWindow& w = lobby.window;
        const std::string server = ServerOf(lobby);
        lobby.server.SetTlsOffered(false, "FAILED cmd=STLS msg=not here");
        ASSERT_TRUE(ConnectUntilAsked(lobby));
        w.AnswerTrustPrompt(true);
        ASSERT_TRUE(lobbytest::PumpUntil(lobby.window, Pump::Events, [&] { return w.state.loggedIn; }));
        EXPECT_TRUE(
            Logged(w, "logging in to " + server + " without TLS for this run only: saving the answer failed"));
        EXPECT_FALSE(lobbytest::LoggedContaining(w, "now and later"));
    }
}

}  // namespace
