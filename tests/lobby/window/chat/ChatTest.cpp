// Chat through a running lobby window and the lobby server stand-in over a
// real socket: what a typed line goes out as in each place, the chat lines
// and private messages of another user, the ring, and received control
// bytes.
#include <gtest/gtest.h>

#include <algorithm>

#include "lobby/core/Settings.h"
#include "render/Velloc.h"
#include "tests/app/core/CoreFixture.h"
#include "tests/lobby/window/LobbyTestSupport.h"
#include "tests/lobby/window/commands/LiveLobby.h"

namespace {

using lobbytest::LiveLobby;
using lobbytest::Logged;
using lobbytest::LoggedContaining;
using lobbytest::Pump;

const char* const kSoundUnavailable = "private message sound unavailable: ";

// A lobby logged in as alice, with bob's battle 7 open.
struct Chat : ::testing::Test {
    lobbytest::FakeClock clock;
    LiveLobby lobby;
    SpringLobbyWindow& w = lobby.window;

    void SetUp() override {
        lobby.server.AddLoginInfoLine("ADDUSER bob ?? 4 Host 1.0");
        lobby.server.AddLoginInfoLine(
            "BATTLEOPENED 7 0 0 bob 10.0.0.7 8452 8 0 0 1234567 recoil\t2025.01.6\tComet Catcher Redux\tSeven\tBA");
        lobby.server.AddBattle(7, "", "7654321", "bob");
        ASSERT_TRUE(lobby.LogIn());
    }

    // Types the line and sends it; returns the next chat line the server got.
    std::string Say(const std::string& typed) {
        w.chatInput = typed;
        w.chatCursor = static_cast<int>(typed.size());
        w.SendChat();
        return lobby.NextSent("SAY");
    }

    const springlobby::ChatChannel* Channel(const std::string& name) const { return w.state.channels.Find(name); }

    std::size_t CountLogged(const std::string& prefix) const {
        return static_cast<std::size_t>(
            std::count_if(w.state.console.begin(), w.state.console.end(),
                          [&](const springlobby::ChatMessage& m) { return m.text.rfind(prefix, 0) == 0; }));
    }
};

TEST_F(Chat, TypedLinesGoWhereTheyAreTyped) {
    // The current channel; trailing blanks and tabs are not sent.
    w.SelectChatChannel("main");
    EXPECT_EQ(w.activeTab, kTabChat);
    EXPECT_EQ(Say("hello there \t "), "SAY main hello there");
    EXPECT_EQ(w.chatInput, "");
    EXPECT_EQ(w.chatCursor, 0);
    // The server's echo is the channel's line.
    ASSERT_TRUE(lobby.Feed({}));
    ASSERT_NE(Channel("main"), nullptr);
    ASSERT_FALSE(Channel("main")->messages.empty());
    EXPECT_EQ(Channel("main")->messages.back().text, "hello there");

    // Blanks only: nothing is sent and the field keeps them.
    w.chatInput = " \t ";
    w.SendChat();
    EXPECT_EQ(w.chatInput, " \t ");
    // The same line twice is in the history once.
    EXPECT_EQ(Say("hello there"), "SAY main hello there");
    EXPECT_EQ(w.chatHistory, std::vector<std::string>({"hello there"}));

    // A private conversation: sent as SAYPRIVATE and kept at once, without a tone.
    w.OpenPrivateMessages("bob");
    EXPECT_EQ(w.state.currentChannel, "pm:bob");
    EXPECT_EQ(Say("psst"), "SAYPRIVATE bob psst");
    ASSERT_NE(Channel("pm:bob"), nullptr);
    ASSERT_EQ(Channel("pm:bob")->messages.size(), 1u);
    EXPECT_EQ(Channel("pm:bob")->messages[0].sender, "alice");
    EXPECT_EQ(Channel("pm:bob")->messages[0].text, "psst");
    EXPECT_TRUE(std::any_of(w.chatLog.begin(), w.chatLog.end(), [](const springlobby::ChatMessage& m) {
        return m.channel == "pm:bob" && m.text == "psst";
    }));
    EXPECT_EQ(w.activeTab, kTabChat);
    EXPECT_EQ(CountLogged(kSoundUnavailable), 0u);
    EXPECT_FALSE(w.IsChatBlinkActive());

    // The Room page outside a room: blocked, nothing sent, text kept.
    w.SetActiveTab(kTabRoom);
    w.chatInput = "anyone?";
    w.SendChat();
    EXPECT_TRUE(Logged(w, "room chat blocked: not joined to a battle room yet"));
    EXPECT_EQ(w.chatInput, "anyone?");
    // A battle's channel is no conversation of the Chat page: choosing one
    // outside a room changes nothing.
    w.SetActiveTab(kTabChat);
    w.SelectChatChannel("battle");
    EXPECT_EQ(w.state.currentChannel, "pm:bob");
    EXPECT_EQ(w.activeTab, kTabChat);

    // In the room: battle chat from the Room page, also where a battle's
    // channel is chosen on the Chat page, never "SAY battle".
    w.SelectBattleRow(0);
    w.JoinSelectedBattle();
    ASSERT_TRUE(lobbytest::PumpUntil(lobby.window, Pump::Events, [&] { return w.roomBattleId == 7; }));
    EXPECT_EQ(w.activeTab, kTabRoom);
    EXPECT_EQ(w.chatInput, "anyone?");  // the room's own input
    EXPECT_EQ(Say("gl hf"), "SAYBATTLE gl hf");
    for (const std::string channel : {std::string("battle"), lobby.server.BattleChannel(7)}) {
        w.SetActiveTab(kTabChat);
        w.SelectChatChannel(channel);
        EXPECT_EQ(w.activeTab, kTabRoom) << channel;
        EXPECT_EQ(Say("from the chat page"), "SAYBATTLE from the chat page") << channel;
    }
    // A start command waits for the autohost.
    w.SetActiveTab(kTabRoom);
    EXPECT_EQ(Say("!start"), "SAYBATTLE !start");
    EXPECT_TRUE(Logged(w, "start command sent; waiting for SPADS start confirmation before launching"));
    EXPECT_TRUE(w.awaitingAutohostStart);
    for (const std::string& line : lobby.server.Lines()) EXPECT_NE(line.rfind("SAY battle", 0), 0u) << line;

    // Not logged in: blocked and kept.
    w.Logout();
    w.chatInput = "still here";
    w.SendChat();
    EXPECT_TRUE(Logged(w, "chat blocked: not connected"));
    EXPECT_EQ(w.chatInput, "still here");
}

TEST_F(Chat, LinesAndPrivateMessagesOfAnotherUser) {
    w.SelectChatChannel("main");
    ASSERT_TRUE(lobby.Feed({"SAID main bob hello all", "SAIDEX main bob waves"}));
    const springlobby::ChatChannel* main = Channel("main");
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(main->messages.size(), 2u);
    EXPECT_EQ(main->messages[0].sender, "bob");
    EXPECT_EQ(main->messages[0].text, "hello all");
    EXPECT_EQ(main->messages[1].text, "* waves");

    // A private message while another channel is shown: the conversation
    // opens in the background, the tab blinks, the tone is tried (there is
    // no audio output here).
    ASSERT_TRUE(lobby.Feed({"SAIDPRIVATE bob are you there?"}));
    ASSERT_NE(Channel("pm:bob"), nullptr);
    EXPECT_EQ(Channel("pm:bob")->messages.back().text, "are you there?");
    EXPECT_EQ(Channel("pm:bob")->messages.back().sender, "bob");
    EXPECT_EQ(w.state.currentChannel, "main");
    EXPECT_EQ(w.activeTab, kTabChat);
    EXPECT_TRUE(w.IsChatBlinkActive());
    EXPECT_EQ(CountLogged(kSoundUnavailable), 1u);
    clock.Advance(4.1);
    EXPECT_FALSE(w.IsChatBlinkActive());

    // The tone is throttled like the ring: one per 2 seconds.
    ASSERT_TRUE(lobby.Feed({"SAIDPRIVATE bob hello?"}));
    clock.Advance(1.0);
    ASSERT_TRUE(lobby.Feed({"SAIDPRIVATEEX bob knocks"}));
    EXPECT_EQ(CountLogged(kSoundUnavailable), 2u);
    EXPECT_EQ(Channel("pm:bob")->messages.back().text, "* knocks");
    clock.Advance(1.5);
    ASSERT_TRUE(lobby.Feed({"SAIDPRIVATE bob helloooo"}));
    EXPECT_EQ(CountLogged(kSoundUnavailable), 3u);

    // The conversation on show: no tone, no blink.
    clock.Advance(5);
    w.SelectChatChannel("pm:bob");
    ASSERT_TRUE(lobby.Feed({"SAIDPRIVATE bob there you are"}));
    EXPECT_EQ(CountLogged(kSoundUnavailable), 3u);
    EXPECT_FALSE(w.IsChatBlinkActive());
    EXPECT_EQ(Channel("pm:bob")->messages.size(), 5u);

    // The user's own private line echoed by the server is no tone either.
    w.activeTab = kTabBattles;
    clock.Advance(5);
    ASSERT_TRUE(lobby.Feed({"SAIDPRIVATE alice note to self"}));
    EXPECT_EQ(CountLogged(kSoundUnavailable), 3u);

    // Nobody opens a conversation with nobody or with themselves.
    w.OpenPrivateMessages("");
    w.OpenPrivateMessages("alice");
    w.SelectChatChannel("pm:alice");
    EXPECT_EQ(Channel("pm:alice")->messages.size(), 1u);
    EXPECT_EQ(w.activeTab, kTabChat);  // from the echo above
    EXPECT_EQ(w.state.currentChannel, "pm:alice");
}

// A private message not on show is announced by a notice that carries its
// conversation: a click on it (the framework hands the click over) opens
// the conversation on the Chat page, whatever page is shown.
TEST_F(Chat, APrivateMessagesNoticeOpensItsConversation) {
    CoreFixture core;
    core.core().velloc = new Velloc();
    Velloc& velloc = *core.core().velloc;
    w.activeTab = kTabBattles;
    ASSERT_TRUE(lobby.Feed({"SAIDPRIVATE bob are you there?"}));
    const auto found = std::find_if(velloc.Notifications.begin(), velloc.Notifications.end(),
                                    [](const Notification& n) { return n.Title == "Private message"; });
    ASSERT_NE(found, velloc.Notifications.end());
    const Notification& notice = *found;
    EXPECT_EQ(notice.Text, "bob: are you there?");
    EXPECT_EQ(notice.Action, "pm:bob");
    EXPECT_EQ(w.activeTab, kTabBattles);
    velloc.NotificationClicks.push_back(notice.Action);
    w.TakeNoticeClicks();
    EXPECT_EQ(w.activeTab, kTabChat);
    EXPECT_EQ(w.state.currentChannel, "pm:bob");
    // Taken once.
    w.activeTab = kTabBattles;
    w.TakeNoticeClicks();
    EXPECT_EQ(w.activeTab, kTabBattles);
}

// An action line in the battle chat carries one "* ", also when the
// autohost marks its lines so itself.
TEST_F(Chat, BattleActionLinesCarryOneMark) {
    ASSERT_TRUE(lobby.Feed({"SAIDBATTLEEX bob * Launching game...", "SAIDBATTLEEX bob waves",
                            "SAIDBATTLE bob * plain line"}));
    ASSERT_GE(w.chatLog.size(), 3u);
    const std::size_t n = w.chatLog.size();
    EXPECT_EQ(w.chatLog[n - 3].text, "* Launching game...");
    EXPECT_EQ(w.chatLog[n - 2].text, "* waves");
    EXPECT_EQ(w.chatLog[n - 1].text, "* plain line");
}

TEST_F(Chat, ControlBytesAreShownEscaped) {
    ASSERT_TRUE(lobby.Feed({"SAID main bob red\x1b[31malert\x07!", "SAIDPRIVATE bob x\x1b]0;owned\x07y",
                            "SAIDBATTLE bob tab\tstays \xc2\x9b" "c1"}));
    const springlobby::ChatChannel* main = Channel("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->messages.back().text, "red\\x1b[31malert\\x07!");
    EXPECT_EQ(Channel("pm:bob")->messages.back().text, "x\\x1b]0;owned\\x07y");
    EXPECT_EQ(w.chatLog.back().text, "tab\tstays \\xc2\\x9bc1");
    for (const springlobby::ChatMessage& m : w.chatLog)
        for (const char c : m.text) EXPECT_TRUE(c == '\t' || static_cast<unsigned char>(c) >= 0x20) << m.text;
    for (const springlobby::ChatMessage& m : w.state.console)
        for (const char c : m.text) EXPECT_TRUE(c == '\t' || static_cast<unsigned char>(c) >= 0x20) << m.text;
}

// For the user alice: which lines ring, and how often.
TEST_F(Chat, Ring) {
    const struct {
        const char* line;
        bool rings;
    } cases[] = {
        {"SAID main bob !ring alice", true},
        {"SAID main bob alice: rang?", true},
        {"SAID main bob ALICE RINGING", true},
        {"SAIDBATTLE bob rung,alice", true},
        {"SAID main bob ringtone alice", false},
        {"SAID main bob ring alicia", false},
        {"SAID main bob alice", false},
        {"SAID main alice ring alice", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        clock.Advance(3);
        const std::size_t before = CountLogged("ring notification from ");
        ASSERT_TRUE(lobby.Feed({c.line}));
        EXPECT_EQ(CountLogged("ring notification from ") - before, c.rings ? 1u : 0u);
    }
    EXPECT_TRUE(Logged(w, "ring notification from bob: !ring alice"));

    // A second ringing line within 2 seconds logs nothing.
    clock.Advance(3);
    ASSERT_TRUE(lobby.Feed({"SAID main bob ring alice"}));
    clock.Advance(1.5);
    ASSERT_TRUE(lobby.Feed({"SAID main bob ring alice again"}));
    EXPECT_FALSE(Logged(w, "ring notification from bob: ring alice again"));
    clock.Advance(1);
    ASSERT_TRUE(lobby.Feed({"SAID main bob ring alice once more"}));
    EXPECT_TRUE(Logged(w, "ring notification from bob: ring alice once more"));

    // The log and the notice hold the first 96 bytes of the line.
    clock.Advance(3);
    const std::string longLine = "ring alice " + std::string(120, 'x');
    ASSERT_TRUE(lobby.Feed({"SAID main bob " + longLine}));
    EXPECT_TRUE(Logged(w, "ring notification from bob: " + longLine.substr(0, 96)));
}

// Every conversation keeps its own input: a line refused (a private message
// to a user who is not online) stays in the conversation it was typed in,
// another page or conversation never shows it, and Enter there sends only
// that conversation's own text; each keeps its own sent lines too.
TEST_F(Chat, ALineGoesOnlyWhereItWasTyped) {
    const std::string secret = "my private phone number is 555-0100";
    w.OpenPrivateMessages("carol");  // not online
    w.chatInput = secret;
    w.SendChat();
    EXPECT_TRUE(Logged(w, "private message to carol not sent: not online"));
    EXPECT_EQ(w.chatInput, secret);

    // The Room page (outside a room and in one): its own, empty input.
    w.SetActiveTab(kTabRoom);
    EXPECT_EQ(w.chatInput, "");
    w.SendChat();
    w.SelectBattleRow(0);
    w.JoinSelectedBattle();
    ASSERT_TRUE(lobbytest::PumpUntil(lobby.window, Pump::Events, [&] { return w.roomBattleId == 7; }));
    EXPECT_EQ(w.activeTab, kTabRoom);
    EXPECT_EQ(w.chatInput, "");
    w.SendChat();  // nothing to send
    EXPECT_EQ(Say("gl hf"), "SAYBATTLE gl hf");

    // Channels have theirs; going back finds each text where it was typed.
    w.SelectChatChannel("main");
    EXPECT_EQ(w.chatInput, "");
    w.chatInput = "half a line for main";
    w.chatCursor = 4;
    w.OpenPrivateMessages("carol");
    EXPECT_EQ(w.chatInput, secret);
    w.SelectChatChannel("main");
    EXPECT_EQ(w.chatInput, "half a line for main");
    EXPECT_EQ(w.chatCursor, 4);
    w.SetActiveTab(kTabRoom);
    EXPECT_EQ(w.chatInput, "");
    // Each one's sent lines: Up in the room recalls the room's line only.
    w.StepChatHistory(-1);
    EXPECT_EQ(w.chatInput, "gl hf");
    w.StepChatHistory(-1);
    EXPECT_EQ(w.chatInput, "gl hf");
    w.StepChatHistory(1);
    EXPECT_EQ(w.chatInput, "");
    // A line being recalled is not what is put aside: the typed one is.
    w.SelectChatChannel("main");
    w.chatInput.clear();
    EXPECT_EQ(Say("for main"), "SAY main for main");
    w.chatInput = "typed";
    w.StepChatHistory(-1);
    EXPECT_EQ(w.chatInput, "for main");
    w.SetActiveTab(kTabRoom);
    w.SetActiveTab(kTabChat);
    EXPECT_EQ(w.chatInput, "typed");

    // A line the server refuses comes back to the input of its own
    // conversation, wherever the player went meanwhile.
    lobby.server.MuteInChannel("main", 5);
    w.chatInput = "muted line";
    w.SendChat();
    EXPECT_EQ(w.chatInput, "");
    w.SetActiveTab(kTabRoom);
    ASSERT_TRUE(lobbytest::PumpUntil(lobby.window, Pump::Events,
                                     [&] { return LoggedContaining(w, "chat line to #main refused: You are muted"); }));
    EXPECT_EQ(w.chatInput, "");
    w.SetActiveTab(kTabChat);
    EXPECT_EQ(w.chatInput, "muted line");

    // The private line never went anywhere; the battle got only its own.
    for (const std::string& line : lobby.server.Lines()) EXPECT_EQ(line.find("555-0100"), std::string::npos) << line;
}

// The server's own words (an admin's broadcast, a message box, a message to
// this user) are lines of their own "Server" conversation and notices,
// never lines of the channel or private chat on show; the box also opens
// the dialog. Nothing typed there is sent.
TEST_F(Chat, TheServersOwnWordsHaveTheirOwnConversation) {
    CoreFixture core;
    core.core().velloc = new Velloc();
    Velloc& velloc = *core.core().velloc;
    w.OpenPrivateMessages("carol");
    const std::string huge = "Maintenance " + std::string(1 << 20, 'x');
    ASSERT_TRUE(lobby.Feed({"BROADCAST Maintenance at 20:00", "SERVERMSG Admin broadcast: restart soon",
                            "SERVERMSGBOX You were kicked from the server (spamming)", "BROADCAST " + huge}));
    const std::string key(springlobby::kServerConversation);
    const springlobby::ChatChannel* server = Channel(key);
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(server->messages.size(), 4u);
    EXPECT_EQ(server->messages[0].sender, "broadcast");
    EXPECT_EQ(server->messages[0].text, "Maintenance at 20:00");
    EXPECT_EQ(server->messages[1].sender, "server");
    EXPECT_EQ(server->messages[1].text, "Admin broadcast: restart soon");
    EXPECT_EQ(server->messages[2].sender, "message box");
    EXPECT_LE(server->messages[3].text.size(), springlobby::kMaxMessageBytes + springlobby::kCutMarkRoom);
    // Not in the conversation on show, nor in any channel.
    EXPECT_TRUE(Channel("pm:carol")->messages.empty());
    for (const springlobby::ChatChannel& c : w.state.channels) {
        if (c.name == key) continue;
        for (const springlobby::ChatMessage& m : c.messages) EXPECT_EQ(m.text.find("Maintenance"), std::string::npos);
    }
    EXPECT_EQ(w.state.currentChannel, "pm:carol");
    // A notice each, that opens the conversation.
    std::vector<std::string> titles;
    for (const Notification& n : velloc.Notifications) {
        titles.push_back(n.Title);
        if (n.Title.rfind("Server", 0) == 0 || n.Title.rfind("Message box", 0) == 0) {
            EXPECT_EQ(n.Action, key);
            EXPECT_LE(n.Text.size(), springlobby::kMaxMessageBytes + springlobby::kCutMarkRoom);
        }
    }
    for (const char* title : {"Server broadcast", "Server message", "Message box from the server"})
        EXPECT_NE(std::find(titles.begin(), titles.end(), title), titles.end()) << title;
    velloc.NotificationClicks.push_back(key);
    w.TakeNoticeClicks();
    EXPECT_EQ(w.state.currentChannel, key);
    EXPECT_EQ(w.activeTab, kTabChat);
    // The box: a dialog the player closes.
    EXPECT_TRUE(w.dialogOpen);
    EXPECT_EQ(w.dialogTitle, "Message box from the server");
    EXPECT_EQ(w.dialogBody, "You were kicked from the server (spamming)");
    w.CloseDialog();
    EXPECT_FALSE(w.dialogOpen);
    // The Log page keeps the raw lines.
    EXPECT_TRUE(Logged(w, "< BROADCAST Maintenance at 20:00"));
    EXPECT_TRUE(Logged(w, "< SERVERMSGBOX You were kicked from the server (spamming)"));
    // Typed there: not sent, kept.
    w.chatInput = "hello server";
    const std::size_t before = lobby.server.Lines().size();
    w.SendChat();
    ASSERT_TRUE(lobby.Feed({}));
    EXPECT_EQ(w.chatInput, "hello server");
    EXPECT_TRUE(Logged(w, "chat line not sent: the server's messages take no answer"));
    const std::vector<std::string> after = lobby.server.Lines();
    for (std::size_t i = before; i < after.size(); ++i) EXPECT_EQ(after[i].find("hello server"), std::string::npos);
    // The server conversation is no channel to join, nor listed as one.
    for (const std::string& name : w.state.ListedChannels()) EXPECT_NE(name, key);
    for (const std::string& line : after) EXPECT_NE(line, "JOIN " + key);
}

// The Chat page lists only channels the player can talk in: never the
// battle room's chat or a battle's channel, joined or left (the room's chat
// is the Room page's), and choosing one of those opens no conversation.
TEST_F(Chat, OnlyChannelsToTalkInAreListed) {
    const std::string battleChannel = lobby.server.BattleChannel(7);
    w.SelectBattleRow(0);
    w.JoinSelectedBattle();
    ASSERT_TRUE(lobbytest::PumpUntil(lobby.window, Pump::Events, [&] { return w.roomBattleId == 7; }));
    ASSERT_TRUE(lobby.Feed({"SAID " + battleChannel + " bob hi all"}));
    ASSERT_NE(Channel("battle"), nullptr);
    const auto listed = [&] {
        return std::vector<std::string>(w.state.ListedChannels().begin(), w.state.ListedChannels().end());
    };
    EXPECT_EQ(listed(), std::vector<std::string>{"main"});
    // Chosen from elsewhere: the room's chat is the Room page.
    w.SetActiveTab(kTabChat);
    w.SelectChatChannel(battleChannel);
    EXPECT_EQ(w.activeTab, kTabRoom);
    EXPECT_EQ(w.state.currentChannel, "main");
    w.LeaveBattle();
    ASSERT_TRUE(lobby.Feed({}));
    EXPECT_EQ(listed(), std::vector<std::string>{"main"});
    w.SelectChatChannel("battle");
    w.SelectChatChannel(battleChannel);
    EXPECT_EQ(w.state.currentChannel, "main");
    EXPECT_EQ(w.activeTab, kTabBattles);
}

// A channel's refusal is whole in the conversation it concerns: a ban's
// reason with its remaining time, the moderators' channel's access words.
TEST_F(Chat, AChannelsRefusalIsWholeInItsConversation) {
    lobby.server.BanFromChannel("lounge", "spamming links", "2 days, 3 hours, 4 minutes");
    const struct {
        const char* channel;
        const char* line;
    } cases[] = {
        {"lounge", "Could not join #lounge: Cannot join channel 'lounge' (reason: spamming links, remaining: 2 days, "
                   "3 hours, 4 minutes)"},
        {"moderator", "Could not join #moderator: Only moderators allowed in this channel! access=user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        w.SelectChatChannel(c.channel);
        ASSERT_TRUE(lobbytest::PumpUntil(lobby.window, Pump::Events,
                                         [&] { return w.refusedChannels.count(c.channel) > 0; }));
        const springlobby::ChatChannel* channel = Channel(c.channel);
        ASSERT_NE(channel, nullptr);
        ASSERT_FALSE(channel->messages.empty());
        EXPECT_EQ(channel->messages.back().text, c.line);
        EXPECT_EQ(w.chatNotice, c.line);
    }
}

}  // namespace
