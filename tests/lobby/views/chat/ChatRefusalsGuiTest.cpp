// The Chat and Login pages of the program under Xvfb against the lobby
// server stand-in, where the server refuses: a channel joined by a click
// lists its members in the title; a line the server refuses shows its
// reason in red where the hint was, and Enter again joins the channel and
// sends it; logged out, the Chat page is empty and a typed line says why it
// stays; a denied login shows its reason on the Login page.
#include <chrono>
#include <string>

#include "lobby/core/Protocol.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/lobby/views/chat/ChatGui.h"
#include "tests/support/LobbyServerStandIn.h"

namespace {

using namespace std::chrono_literals;
using namespace programgui;
using namespace chatgui;

// The Login page's Logout button in the 1600 x 900 window: the first row
// of buttons 0.46 below the page's top, after "Connect (C)" and "Login (L)"
// (cells of 15 pixels, a margin of 0.016 and gaps of 0.012).
constexpr double kLogoutX = kX1 + (11 * kCell + 0.016) + 0.012 + (9 * kCell + 0.016) + 0.012 + 3 * kCell;
constexpr double kLogoutY = kTop - 0.46 - 0.0225;

TEST_F(ChatProgram, ChannelsJoinedLinesRefusedAndLoggedOutOnScreen) {
    testsupport::LobbyServerStandIn server;
    server.AddChannel("newbies", {"bob", "carol"});
    server.AddChannel("quiet", {"dan"});
    LogIn(server);
    ClickTab(2);
    // The channel list opened under its toggle: main, newbies and quiet as
    // the server listed them.
    const auto channelRow = ChannelRowY;
    ASSERT_TRUE(OpenChannelList(2));
    Screenshot shot;

    // A click on newbies joins it; the title lists its members: yellow far
    // right of where "Channel #newbies" alone would end.
    ClickAt(Px(kX1 + 0.05), Py(channelRow(1)));
    ASSERT_TRUE(server.ExpectLine("JOIN newbies", 90s));
    const double titleY = kTop - 0.01;
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        return ShowsIn(s, kTextX + 30 * kCell, titleY + 0.012, kTextX + 36 * kCell, titleY - 0.012, kYellow, 40);
    }));

    // A channel the lobby wrongly takes itself to be in: the server refuses
    // the line, the reason shows in red where the hint was.
    ASSERT_TRUE(server.Send("JOIN quiet"));
    ASSERT_TRUE(WaitForLog("< JOIN quiet$"));
    ClickAt(Px(kX1 + 0.05), Py(channelRow(2)));
    ASSERT_TRUE(FocusMessageField());
    Type("anyone here?");
    Key("Return");
    ASSERT_TRUE(server.ExpectLine("SAY quiet anyone here?", 90s));
    ASSERT_TRUE(WaitForLog("chat line to #quiet refused: Not present in channel quiet"));
    const double hintY = kBottom + 0.02;
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        return ShowsIn(s, kX1, hintY + 0.012, kX1 + 0.5, hintY - 0.012, kRed, 40);
    }));
    // Enter again joins first and sends the line kept in the field.
    Key("Return");
    ASSERT_TRUE(server.ExpectLine("JOIN quiet", 90s));
    ASSERT_TRUE(server.ExpectLine("SAY quiet anyone here?", 90s));
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        return !ShowsIn(s, kX1, hintY + 0.012, kX1 + 0.5, hintY - 0.012, kRed, 40);
    }));

    // Logged out: nobody online, no channels; a line typed says why it
    // stays.
    ClickTab(0);
    ClickAt(Px(kLogoutX), Py(kLogoutY));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] logged out$"));
    ClickTab(2);
    const double firstUser = kTop - 0.012 - kLine - 0.012 - kLine;
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        return !ShowsIn(s, kX1, firstUser + 0.012, kXc - 0.02, channelRow(2) - 0.012, kBrightGreen, 40);
    }));
    ASSERT_TRUE(FocusMessageField());
    Type("still here");
    Key("Return");
    ASSERT_TRUE(WaitForLog("chat blocked: not connected$"));
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        return ShowsIn(s, kX1, hintY + 0.012, kX1 + 0.5, hintY - 0.012, kRed, 40);
    }));
    Stop();
}

TEST_F(ChatProgram, LoginDeniedShowsItsReasonOnTheLoginPage) {
    testsupport::LobbyServerStandIn server;
    server.SetLoginDenial("This address is blocked from logging in (ban reason: tests)");
    server.AddAccount("alice", springlobby::PasswordDigest(kPassword));
    WriteAccountSettings(server.Port(), "alice", kPassword);
    Start();
    ASSERT_TRUE(WaitForLog("login/confirmation denied: This address is blocked"));
    // Red under the buttons; the status above them, connected, is not red.
    const double noticeY = kTop - 0.619;
    Screenshot shot;
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        return ShowsIn(s, kX1, noticeY + 0.012, kX1 + 0.5, noticeY - 0.012, kRed, 40);
    }));
    EXPECT_FALSE(ShowsIn(shot, kX1, kTop - 0.404 + 0.012, kX1 + 0.5, kTop - 0.404 - 0.012, kRed, 40));
    Stop();
}

}  // namespace
