// The program under Xvfb against the lobby server stand-in over TLS: with a
// stored account it logs in inside TLS by itself, pinning the server's
// certificate; a certificate other than the pinned one, and a server
// without TLS, stop it before the login with the trust dialog, whose button
// (found on the screen by its fill under the dialog's top edge) lets the login go on.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "lobby/core/Protocol.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/support/LobbyServerStandIn.h"
#include "tests/support/SelfSignedCertificate.h"

namespace {

using namespace std::chrono_literals;
using namespace programgui;

constexpr const char* kPassword = "tls-pw";
const Rgb kRed{255, 51, 31};

std::string Home() { return std::getenv("HOME"); }

// The account's settings, with fingerprints already pinned.
void WriteSettings(int port, const nlohmann::json& fingerprints) {
    const nlohmann::json settings = {{"server_host", "127.0.0.1"}, {"server_port", port},
                                     {"username", "alice"},        {"password", kPassword},
                                     {"map_mirror_url", ""},       {"server_fingerprints", fingerprints}};
    testsupport::WriteFile(Home() + "/.config/velloc/quenmar.json", settings.dump() + "\n");
}

nlohmann::json SavedSettings() {
    return nlohmann::json::parse(testsupport::ReadFile(Home() + "/.config/velloc/quenmar.json"), nullptr, false);
}

// The dialog over the dimmed frame: its red top edge across the middle of
// the screen's upper half. top gets the edge's row.
bool FindDialogTop(const Screenshot& s, int& top) {
    for (int y = 40; y < s.Height() / 2; ++y)
        if (Near(s.At(s.Width() / 4, y), kRed, 30) && Near(s.At(s.Width() / 2, y), kRed, 30)) {
            top = y;
            return true;
        }
    return false;
}

bool ShowsDialogEdge(const Screenshot& s) {
    int top = 0;
    return FindDialogTop(s, top);
}

// A button's fill, plain and under the pointer.
const Rgb kButton{14, 23, 33}, kButtonHover{23, 41, 54};
bool ButtonFill(Rgb c) { return Near(c, kButton, 4) || Near(c, kButtonHover, 4); }

// The middle of the right end of the dialog's go-on button: of the buttons
// below the dialog's top edge, the lowest and, on its lowest row, the
// rightmost (side by side it is right of the other, stacked below it). The
// point lies right of its label, from its top line to its bottom line.
bool FindGoOnButton(const Screenshot& s, int& x, int& y) {
    int top = 0;
    if (!FindDialogTop(s, top)) return false;
    // The box's sides: where its top edge ends.
    int boxLeft = s.Width() / 2, boxRight = s.Width() / 2;
    while (boxLeft > 0 && Near(s.At(boxLeft - 1, top), kRed, 40)) --boxLeft;
    while (boxRight + 1 < s.Width() && Near(s.At(boxRight + 1, top), kRed, 40)) ++boxRight;
    for (int lowest = s.Height() - 1; lowest > top; --lowest) {
        int right = -1;
        for (int px = boxRight; px >= boxLeft && right < 0; --px)
            if (ButtonFill(s.At(px, lowest))) right = px;
        if (right < 0) continue;
        // The run of fill on this row: a button, not a stray pixel.
        int left = right;
        while (left > boxLeft && ButtonFill(s.At(left - 1, lowest))) --left;
        if (right - left < 20) continue;
        x = right - 4;
        int upper = lowest;
        while (upper > top && ButtonFill(s.At(x, upper - 1))) --upper;
        if (lowest - upper < 6) continue;
        y = (upper + lowest) / 2;
        return true;
    }
    return false;
}

// Clicks the dialog's go-on button until the dialog has gone (a click in a
// frame held up by a loaded machine can go unseen).
bool ClickGoOn() {
    for (int attempt = 0; attempt < 5; ++attempt) {
        Screenshot shot;
        int x = 0, y = 0;
        if (!ShotUntil(shot, [&](const Screenshot& s) { return FindGoOnButton(s, x, y); })) return false;
        ClickAt(x, y);
        for (int look = 0; look < 40; ++look) {
            std::string error;
            if (shot.Take(&error) && !ShowsDialogEdge(shot)) return true;
            std::this_thread::sleep_for(250ms);
        }
    }
    return false;
}

class TrustProgram : public ProgramTest {};

TEST_F(TrustProgram, LogsInOverTlsWithNoClickBeyondTheUsual) {
    testsupport::LobbyServerStandIn server;
    server.AddAccount("alice", springlobby::PasswordDigest(kPassword));
    WriteSettings(server.Port(), nlohmann::json::object());
    Start();
    ASSERT_TRUE(server.ExpectLine(springlobby::BuildLoginCommand("alice", kPassword), 90s));
    EXPECT_TRUE(server.ClientSecure());
    const std::string fingerprint = testsupport::StandInCertificate().fingerprint;
    const std::string key = "127.0.0.1:" + std::to_string(server.Port());
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] TLS with 127\\.0\\.0\\.1:" + std::to_string(server.Port()) +
                           ", first connection: its certificate is trusted from now on, SHA-256 " + fingerprint + "$"));
    std::string title;
    EXPECT_TRUE(WaitForTitle("Quenmar | connected | logged in", &title)) << title;
    EXPECT_EQ(SavedSettings()["server_fingerprints"][key], fingerprint);
    EXPECT_EQ(server.RawReceived().find(springlobby::PasswordDigest(kPassword)), std::string::npos);
    EXPECT_EQ(Log().find(springlobby::PasswordDigest(kPassword)), std::string::npos);
    Stop();
}

TEST_F(TrustProgram, AChangedCertificateWaitsForTheUserToTrustIt) {
    testsupport::LobbyServerStandIn server;
    server.AddAccount("alice", springlobby::PasswordDigest(kPassword));
    testsupport::TempDir dir;
    const testsupport::SelfSignedCertificate earlier = testsupport::MakeSelfSignedCertificate(dir.Path(), "earlier");
    const std::string key = "127.0.0.1:" + std::to_string(server.Port());
    WriteSettings(server.Port(), {{key, earlier.fingerprint}});
    Start();
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] TLS with .* stopped before the login: the server's certificate changed"));
    Screenshot shot;
    EXPECT_TRUE(ShotUntil(shot, ShowsDialogEdge));
    EXPECT_EQ(server.Lines(), std::vector<std::string>{"STLS"});
    ASSERT_TRUE(ClickGoOn());
    ASSERT_TRUE(server.ExpectLine(springlobby::BuildLoginCommand("alice", kPassword), 90s));
    EXPECT_TRUE(server.ClientSecure());
    std::string title;
    EXPECT_TRUE(WaitForTitle("Quenmar | connected | logged in", &title)) << title;
    EXPECT_EQ(SavedSettings()["server_fingerprints"][key], testsupport::StandInCertificate().fingerprint);
    EXPECT_TRUE(ShotUntil(shot, [](const Screenshot& s) { return !ShowsDialogEdge(s); }));
    Stop();
}

// In a smaller window: the dialog of a server without TLS.
TEST_F(TrustProgram, AServerWithoutTlsWaitsForTheUserToGoOnWithoutIt) {
    testsupport::LobbyServerStandIn server;
    server.SetTlsOffered(false);
    server.AddAccount("alice", springlobby::PasswordDigest(kPassword));
    WriteSettings(server.Port(), nlohmann::json::object());
    WriteWindowSize(1024, 640);
    Start();
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] login to .* stopped: the server offers no TLS"));
    Screenshot shot;
    EXPECT_TRUE(ShotUntil(shot, ShowsDialogEdge));
    EXPECT_EQ(server.Lines(), std::vector<std::string>{"STLS"});
    ASSERT_TRUE(ClickGoOn());
    ASSERT_TRUE(server.ExpectLine(springlobby::BuildLoginCommand("alice", kPassword), 90s));
    EXPECT_FALSE(server.ClientSecure());
    EXPECT_EQ(SavedSettings()["plain_login_servers"]["127.0.0.1:" + std::to_string(server.Port())], true);
    Stop();
}

}  // namespace
