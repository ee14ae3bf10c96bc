// The Chat, Log and Room pages in the program under Xvfb against the lobby
// server stand-in: channel lines from another user wrapped in the Chat
// page's pane (read back through a selection copied to the X clipboard),
// their colours and a broken address in the link colour on screenshots, the
// scroll bar's thumb at the bottom for the newest lines and moved up by the
// wheel, the channel list opened by its toggle, the Log page's server and
// client lines in their colours, the battle chat drawn on the Room page, lines
// typed and sent to a channel and to a private conversation opened by a
// click, the rate keys typing nothing there, and a ring.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lobby/core/Protocol.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/lobby/views/chat/ChatGui.h"
#include "tests/support/LobbyServerStandIn.h"

namespace {

using namespace std::chrono_literals;
using namespace programgui;
using namespace chatgui;

// Whether the line's band between the two x shows the colour.
bool LineShows(const Screenshot& shot, double y, double x0, double x1, Rgb colour, int tolerance = 40) {
    return ShowsIn(shot, x0, y + 0.01, x1, y - 0.01, colour, tolerance);
}

void Drag(double x0, double y0, double x1, double y1) {
    const auto xdo = [](const std::string& args) { testsupport::GuiTest("xdo " + args); };
    xdo("mousemove " + std::to_string(Px(x0)) + " " + std::to_string(Py(y0)));
    std::this_thread::sleep_for(500ms);
    xdo("mousedown 1");
    std::this_thread::sleep_for(1500ms);
    xdo("mousemove " + std::to_string(Px(x1)) + " " + std::to_string(Py(y1)));
    std::this_thread::sleep_for(1500ms);
    xdo("mouseup 1");
    std::this_thread::sleep_for(500ms);
}

TEST_F(ChatProgram, ChatPageWrapsColoursAndScrollsChannelLines) {
    testsupport::LobbyServerStandIn server;
    LogIn(server);
    ASSERT_TRUE(server.Send("JOINED main bob"));
    for (int i = 0; i < 80; ++i) ASSERT_TRUE(server.Send("SAID main bob line " + std::to_string(i)));
    const std::string words =
        "this message is long enough to need more than one line of the pane so that the chat page has to "
        "wrap it at a blank between two words";
    ASSERT_TRUE(server.Send("SAID main bob " + words));
    const std::string url = "https://example.org/" + std::string(200, 'u');
    ASSERT_TRUE(server.Send("SAID main bob " + url));
    ASSERT_TRUE(WaitForLog("SAID main bob https://example.org/u"));
    ClickTab(2);

    // The address is wider than the pane: its broken pieces, its last one
    // too, are links drawn in the link colour; the lines before it in bright
    // green.
    Screenshot shot;
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        return LineShows(s, LineY(0), kTextX, kTextX + 0.05, kPurple) &&
               LineShows(s, LineY(1), kTextX, kX2 - 0.03, kPurple) &&
               LineShows(s, LineY(2), kTextX, kX2 - 0.03, kPurple) &&
               LineShows(s, LineY(8), kTextX, kX2 - 0.03, kBrightGreen);
    }));
    EXPECT_FALSE(LineShows(shot, LineY(8), kTextX, kX2 - 0.03, kPurple));
    // The title and the hint under the left column.
    EXPECT_TRUE(ShowsIn(shot, kTextX, kTop, kTextX + 0.2, kTop - 0.02, kYellow, 30));
    EXPECT_TRUE(ShowsIn(shot, kX1, kBottom + 0.03, kX1 + 0.2, kBottom + 0.01, kGreen, 30));
    // The newest lines are shown: the thumb sits at the bottom of the track.
    const double trackX0 = kX2 - 0.014, trackX1 = kX2 - 0.004;
    const double trackTop = kTop - 0.038, trackBottom = kBottom + 0.106;
    EXPECT_TRUE(ShowsIn(shot, trackX0, trackBottom + 0.01, trackX1, trackBottom + 0.002, kYellow, 10));
    EXPECT_FALSE(ShowsIn(shot, trackX0, trackTop - 0.002, trackX1, trackTop - 0.01, kYellow, 10));

    // Every line shown, selected from the top one to the newest and copied:
    // a message's first line starts with the prefix, the lines after it go
    // on without it; the long message's lines give its words and the
    // address's lines the address.
    Drag(kTextX - 0.004, LineY(kVisible - 1), kX2 - 0.03, LineY(0));
    const std::string copied =
        CopyUntil([](const std::string& t) { return SplitLines(t).size() >= static_cast<std::size_t>(kVisible); });
    EXPECT_EQ(SplitLines(copied).size(), static_cast<std::size_t>(kVisible)) << copied;
    std::string message, address;
    bool inAddress = false;
    const std::vector<std::string> lines = SplitLines(copied);
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.front().rfind("[main] bob: ", 0), 0u) << lines.front();
    for (const std::string& line : lines) {
        const bool first = line.rfind("[main] bob: ", 0) == 0;
        const std::string text = first ? line.substr(12) : line;
        if (first) inAddress = text.rfind("https://", 0) == 0;
        if (first && text.rfind("line ", 0) == 0) continue;
        if (inAddress)
            address += text;
        else
            message += (message.empty() ? "" : " ") + text;
    }
    EXPECT_EQ(message, words);
    EXPECT_EQ(address, url);

    // The wheel over the pane goes back to the oldest lines: the thumb rises
    // to the top of the track.
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        testsupport::GuiTest("xdo mousemove " + std::to_string(Px(kTextX + 0.3)) + " " +
                             std::to_string(Py(LineY(10))) + " click --repeat 5 --delay 60 4");
        return ShowsIn(s, trackX0, trackTop - 0.002, trackX1, trackTop - 0.01, kYellow, 10);
    }));
    EXPECT_FALSE(ShowsIn(shot, trackX0, trackBottom + 0.01, trackX1, trackBottom + 0.002, kYellow, 10));

    // The channel list opens under its toggle, the current channel
    // highlighted: users ChanServ, alice and bob above it.
    const double u = kChannelToggleY;
    ClickAt(Px(kX1 + 0.1), Py(u));
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        return ShowsIn(s, kX1, u - kLine + 0.012, kXc - 0.02, u - kLine - 0.012, kRowHighlight, 6) &&
               ShowsIn(s, kX1, u - kLine + 0.012, kXc - 0.02, u - kLine - 0.012, kYellow, 40);
    }));
    Stop();
}

TEST_F(ChatProgram, LogPageLinesAndRoomBattleChat) {
    testsupport::LobbyServerStandIn server;
    LogIn(server);

    // The Log page: the newest lines that fit, the server's in bright green,
    // the client's own in yellow.
    ClickTab(1);
    Screenshot shot;
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        bool server = false, client = false;
        for (int row = 0; row < 38; ++row) {
            const double y = kTop - kLine * row;
            server = server || ShowsIn(s, kX1, y + 0.008, kX1 + 0.3, y - 0.008, kBrightGreen, 30);
            client = client || ShowsIn(s, kX1, y + 0.008, kX1 + 0.3, y - 0.008, kYellow, 30);
        }
        return server && client;
    }));

    // The Room page's battle chat: the time in blue, the founder's line in
    // yellow, another member's in bright green, the local user's name in red.
    ASSERT_TRUE(server.JoinClientToBattle(7, "a1b2c3d4"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] joined battle room 7$"));
    ASSERT_TRUE(server.Send("JOINEDBATTLE 7 carol"));
    // The battle's chat channel, named after bob's account.
    const std::string room = server.BattleChannel(7);
    ASSERT_TRUE(server.Send("SAID " + room + " bob welcome to the room"));
    ASSERT_TRUE(server.Send("SAID " + room + " carol hello from carol"));
    ASSERT_TRUE(server.Send("SAID " + room + " alice my own line"));
    ASSERT_TRUE(WaitForLog("SAID " + room + " alice my own line"));
    constexpr double kRoomX1 = -0.956;
    constexpr double kR = 0.956 - 0.62 - 0.014;
    const auto roomLine = [&](int i) { return RoomChatLineY(i); };
    const double textX = kRoomX1 + 0.008;
    // "[hh:mm:ss] " is 11 cells; the sender follows.
    const double cell = 2.0 * 12 / kW;
    const double body = textX + cell * (11 + 7);
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        return ShowsIn(s, textX, roomLine(2) + 0.01, textX + cell * 10, roomLine(2) - 0.01, kBlue, 40) &&
               ShowsIn(s, body, roomLine(0) + 0.01, kR - 0.03, roomLine(0) - 0.01, kYellow, 40) &&
               ShowsIn(s, body, roomLine(1) + 0.01, kR - 0.03, roomLine(1) - 0.01, kBrightGreen, 40) &&
               ShowsIn(s, textX + cell * 11, roomLine(2) + 0.01, textX + cell * 16, roomLine(2) - 0.01, kRed, 40);
    }));
    EXPECT_FALSE(ShowsIn(shot, body, roomLine(0) + 0.01, kR - 0.03, roomLine(0) - 0.01, kBrightGreen, 30));
    EXPECT_FALSE(ShowsIn(shot, textX + cell * 11, roomLine(1) + 0.01, textX + cell * 16, roomLine(1) - 0.01, kRed, 40));
    Stop();
}

TEST_F(ChatProgram, TypedLinesGoToTheChannelAndToAPrivateConversation) {
    testsupport::LobbyServerStandIn server;
    LogIn(server);
    ClickTab(2);
    // Typed into the Message field and sent by the Send button: a line to
    // the current channel.
    const auto send = [](const std::string& text) {
        ClickAt(Px(kTextX + 0.2), Py(kBottom + 0.058));
        Type(text);
        ClickAt(Px(kX2 - 0.05), Py(kBottom + 0.058));
    };
    send("hello everyone");
    ASSERT_TRUE(server.ExpectLine("SAY main hello everyone", 90s));
    // A private message from bob lists his conversation under Private; a
    // click opens it, and what is typed there goes to bob alone.
    ASSERT_TRUE(server.Send("SAIDPRIVATE bob psst alice"));
    ASSERT_TRUE(WaitForLog("SAIDPRIVATE bob psst alice"));
    Screenshot shot;
    const double privateRow = kTop - 0.012 - kLine;
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        return ShowsIn(s, kX1, privateRow + 0.01, kX1 + 0.1, privateRow - 0.01, kBrightGreen, 40) ||
               ShowsIn(s, kX1, privateRow + 0.01, kX1 + 0.1, privateRow - 0.01, kYellow, 40);
    }));
    ClickAt(Px(kX1 + 0.05), Py(privateRow));
    send("hi bob");
    ASSERT_TRUE(server.ExpectLine("SAYPRIVATE bob hi bob", 90s));
    // bob rings.
    ASSERT_TRUE(server.Send("RING bob"));
    EXPECT_TRUE(WaitForLog("ring notification from bob"));
    Stop();
}

// Ctrl+= and Ctrl+- step the frame rate also while the Message field has
// the focus, and their characters are not typed into it: the line sent is
// what was typed around them.
TEST_F(ChatProgram, RateKeysTypeNothingIntoTheMessageField) {
    testsupport::LobbyServerStandIn server;
    LogIn(server);
    ClickTab(2);
    ClickAt(Px(kTextX + 0.2), Py(kBottom + 0.058));
    Type("one");
    Key("ctrl+equal");
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] rate set to "));
    Type("two");
    Key("ctrl+minus");
    Type("three");
    Key("Return");
    EXPECT_TRUE(server.ExpectLine("SAY main onetwothree", 90s));
    Stop();
}

// A user whose name holds a NUL byte, beside a user named as the byte would
// cut it: his private message shows his name whole with its escape, and an
// answer goes to him under his name as the server sent it.
TEST_F(ChatProgram, ANameWithANulShowsWholeAndAnAnswerReachesIt) {
    const std::string name("nul\0user", 8);
    testsupport::LobbyServerStandIn server;
    server.AddLoginInfoLine("ADDUSER nul ?? 8 lookalike");
    server.AddLoginInfoLine("ADDUSER " + name + " ?? 9 x");
    LogIn(server);
    ASSERT_TRUE(server.Send("SAIDPRIVATE " + name + " psst from the real one"));
    ASSERT_TRUE(WaitForLog("psst from the real one$"));
    ClickTab(2);
    const double privateRow = kTop - 0.012 - kLine;
    Screenshot shot;
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        return ShowsIn(s, kX1, privateRow + 0.01, kX1 + 0.1, privateRow - 0.01, kBrightGreen, 40);
    }));
    ClickAt(Px(kX1 + 0.05), Py(privateRow));
    ASSERT_TRUE(ShotUntil(
        shot, [&](const Screenshot& s) { return LineShows(s, LineY(0), kTextX, kTextX + 0.1, kBrightGreen); }));
    Drag(kTextX - 0.004, LineY(0), kX2 - 0.03, LineY(0));
    const std::string copied = CopyUntil([](const std::string& t) { return t.find("psst") != std::string::npos; });
    EXPECT_NE(copied.find("[PM] nul\\x00user: psst from the real one"), std::string::npos) << copied;
    const auto send = [](const std::string& text) {
        ClickAt(Px(kTextX + 0.2), Py(kBottom + 0.058));
        Type(text);
        Key("Return");
    };
    send("hi");
    EXPECT_TRUE(server.ExpectLine("SAYPRIVATE " + name + " hi", 90s));
    Stop();
}

}  // namespace
