// The server's own answers on the Chat page of the program under Xvfb
// against the lobby server stand-in, read on the screen: a muted player's
// line comes back into the field with the server's words, which the channel
// shows too; a server message shows in the Server conversation, not in the
// channel on show; a channel that
// refuses the join says why in words, and a line typed there is refused
// with that reason; a channel whose join is on its way shows none of the
// other channels' lines; a private message to a user who is not online is
// not sent, and says so.
#include <chrono>
#include <string>
#include <vector>

#include "lobby/core/Protocol.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/lobby/views/chat/ChatGui.h"
#include "tests/support/LobbyServerStandIn.h"

namespace {

using namespace std::chrono_literals;
using namespace programgui;
using namespace chatgui;

// The Chat page (left of the side panel) read for the phrases.
bool PageSays(const std::string& name, const std::vector<std::string>& phrases, std::string* read) {
    return ScreenSays(name, Px(kX1) - 4, Py(kTop) - 4, Px(kX2) - Px(kX1) + 8, Py(kBottom) - Py(kTop) + 8, phrases, read);
}

bool Sent(const testsupport::LobbyServerStandIn& server, const std::string& prefix) {
    for (const std::string& line : server.Lines())
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

TEST_F(ChatProgram, TheServersOwnAnswersShowOnTheChatPage) {
    testsupport::LobbyServerStandIn server;
    server.AddChannel("moderator", {"mod"});
    server.AddChannel("newbies", {"bob", "carol"});
    server.AddChannel("slow", {"bob"});
    LogIn(server);
    ClickTab(2);
    // The channel list opened under its toggle: main, moderator, newbies
    // and slow as the server listed them.
    const auto channelRow = ChannelRowY;
    ASSERT_TRUE(OpenChannelList(3));
    Screenshot shot;

    // Muted in newbies: the line comes back, with the server's words.
    ClickAt(Px(kX1 + 0.05), Py(channelRow(2)));
    ASSERT_TRUE(server.ExpectLine("JOIN newbies", 90s));
    server.MuteInChannel("newbies", 9);
    ASSERT_TRUE(FocusMessageField());
    Type("can you hear me?");
    Key("Return");
    ASSERT_TRUE(server.ExpectLine("SAY newbies can you hear me?", 90s));
    ASSERT_TRUE(WaitForLog("chat line to #newbies refused: You are muted for 9 minutes\\.$"));
    std::string read;
    EXPECT_TRUE(PageSays("chat-muted", {"server: you are muted for 9 minutes", "can you hear me", "not sent to"}, &read))
        << read;
    // A server message: never in the channel on show, but in the Server
    // conversation, which heads the private chats from now on (a row above
    // the channels').
    ASSERT_TRUE(server.Send("SERVERMSG The server restarts in 5 minutes."));
    ASSERT_TRUE(WaitForLog("< SERVERMSG The server restarts in 5 minutes\\.$"));
    ASSERT_TRUE(PageSays("chat-server-row", {"server online 3"}, &read)) << read;
    EXPECT_EQ(read.find("restarts"), std::string::npos) << read;
    ClickAt(Px(kX1 + 0.05), Py(kTop - 0.012 - kLine));
    EXPECT_TRUE(PageSays("chat-server-message", {"the server restarts in 5 minutes"}, &read)) << read;
    EXPECT_EQ(read.find("muted"), std::string::npos) << read;
    ASSERT_TRUE(shot.Take(nullptr));
    KeepShot(shot, "chat-server-message");
    const auto rowUnderServer = [&](int i) { return channelRow(i) - kLine; };

    // moderator lets moderators in only: why, in words, where the hint was.
    ClickAt(Px(kX1 + 0.05), Py(rowUnderServer(1)));
    ASSERT_TRUE(server.ExpectLine("JOIN moderator", 90s));
    ASSERT_TRUE(WaitForLog("channel join refused: #moderator: Only moderators allowed in this channel! access=user$"));
    EXPECT_TRUE(PageSays("chat-refused-join", {"not joined", "could not join", "only moderators allowed"}, &read))
        << read;
    EXPECT_EQ(read.find("msg"), std::string::npos) << read;
    EXPECT_EQ(read.find("joining"), std::string::npos) << read;
    ASSERT_TRUE(shot.Take(nullptr));
    KeepShot(shot, "chat-refused-join");
    // A line typed there is refused with that reason and stays.
    ASSERT_TRUE(FocusMessageField());
    Erase(20);
    Type("let me in");
    Key("Return");
    ASSERT_TRUE(WaitForLog("chat line to #moderator not sent: the join was refused: Only moderators allowed"));
    EXPECT_FALSE(Sent(server, "SAY moderator"));
    EXPECT_TRUE(PageSays("chat-refused-line", {"let me in", "only moderators allowed"}, &read)) << read;

    // slow's join is on its way: none of the other channels' lines show.
    server.SetStopReading(true);
    ClickAt(Px(kX1 + 0.05), Py(rowUnderServer(3)));
    ASSERT_TRUE(server.Send("SAID main bob hello everyone in main"));
    ASSERT_TRUE(server.Send("SAID newbies carol hello newbies"));
    ASSERT_TRUE(WaitForLog("< SAID newbies carol hello newbies$"));
    EXPECT_TRUE(PageSays("chat-joining", {"slow joining"}, &read)) << read;
    EXPECT_EQ(read.find("hello"), std::string::npos) << read;
    server.SetStopReading(false);
    ASSERT_TRUE(server.ExpectLine("JOIN slow", 90s));

    // bob wrote privately, then left the server: a line to him is not sent.
    ASSERT_TRUE(server.Send("SAIDPRIVATE bob are you still there?"));
    ASSERT_TRUE(server.Send("REMOVEUSER bob"));
    ASSERT_TRUE(WaitForLog("< REMOVEUSER bob$"));
    ClickAt(Px(kX1 + 0.05), Py(kTop - 0.012 - 2 * kLine));
    ASSERT_TRUE(PageSays("chat-private", {"sends private message to bob"}, &read)) << read;
    ASSERT_TRUE(FocusMessageField());
    Erase(20);
    Type("bye bob");
    Key("Return");
    ASSERT_TRUE(WaitForLog("private message to bob not sent: not online$"));
    EXPECT_TRUE(PageSays("chat-not-online", {"bob is not online", "not sent", "bye bob"}, &read)) << read;
    EXPECT_FALSE(Sent(server, "SAYPRIVATE"));
    ASSERT_TRUE(shot.Take(nullptr));
    KeepShot(shot, "chat-not-online");
    Stop();
}

}  // namespace
