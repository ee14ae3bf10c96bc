// The Chat and Login pages of a lobby that talks to the lobby server
// stand-in over a real socket, seen from the outside: the lines the lobby
// sends, and the texts the pages draw (without a display). Choosing a
// channel joins it and shows its members; a line the server refuses comes
// back into the field with the reason; a line typed while logged out says
// why it was not sent; logging out empties the Chat page; the Login page
// tells why the server refused a login or a registration.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/CoreSDL.h"
#include "lobby/core/Protocol.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "tests/app/core/CoreFixture.h"
#include "tests/lobby/window/commands/LiveLobby.h"

namespace {

using lobbytest::Logged;
using lobbytest::Pump;

// The page's rectangle beside the side panel of a 1600 x 900 window.
constexpr double kX1 = -0.956, kTop = 0.899, kX2 = 0.516, kBottom = -0.898;

// alice on the stand-in, with bob online and bob's battle 7 open; the
// server has the channel newbies with bob and carol in it.
class ServerPages : public ::testing::Test {
protected:
    ServerPages() {
        core_.core().coreSDL = new CoreSDL();
        core_.core().coreSDL->width = 1600;
        core_.core().coreSDL->height = 900;
        lobby_.server.AddLoginInfoLine("ADDUSER bob ?? 3 SPADS");
        lobby_.server.AddLoginInfoLine("ADDUSER carol ?? 4 SPADS");
        lobby_.server.AddLoginInfoLine(
            "BATTLEOPENED 7 0 0 bob 127.0.0.1 8452 8 0 0 0 spring\t105.0\tMap\tTitle\tGame");
        lobby_.server.AddBattle(7, "", "777", "bob");
        lobby_.server.AddChannel("newbies", {"bob", "carol"});
        view_.chatChannelsCollapsed = false;
        SetPageDrawRecorder(&drawn_);
    }
    ~ServerPages() override { SetPageDrawRecorder(nullptr); }

    // Logged in, with the server's channel list handled.
    void LogIn() {
        const std::size_t from = w.state.console.size();
        ASSERT_TRUE(lobby_.LogIn());
        ASSERT_TRUE(lobbytest::PumpUntil(lobby_.window, Pump::Events, [&] {
            return lobbytest::LogSince(w, from).find("< ENDOFCHANNELS\n") != std::string::npos;
        }));
    }

    // The texts the page draws now.
    std::vector<std::string> DrawChat() {
        view_.clickRegions.clear();
        drawn_.clear();
        view_.DrawChatTab(kX1, kTop, kX2, kBottom);
        return Texts();
    }
    std::vector<std::string> DrawLogin() {
        view_.clickRegions.clear();
        drawn_.clear();
        view_.DrawLoginTab(kX1, kTop, kX2);
        return Texts();
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const DrawnItem& item : drawn_) texts.push_back(item.text);
        return texts;
    }
    static bool Has(const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    static bool HasStart(const std::vector<std::string>& texts, const std::string& start) {
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(start, 0) == 0; });
    }
    static std::string Joined(const std::vector<std::string>& texts) {
        std::string all;
        for (const std::string& t : texts) all += t + "\n";
        return all;
    }

    // A click on the Chat page's row that carries the key, as the mouse does.
    bool ClickRow(const std::string& key) {
        DrawChat();
        for (const ClickRegion& r : view_.clickRegions)
            if (r.action == 26 && r.text == key) {
                view_.RunAction(r);
                return true;
            }
        return false;
    }

    // Typed into the chat field and sent with Enter.
    void TypeAndSend(const std::string& text) {
        w.FocusTextField(9);
        for (const char c : text) w.TypeCharacter(static_cast<unsigned char>(c));
        w.EventKey(SDLK_RETURN, false, false, false);
    }

    // The lines the lobby sent from now until the server's answers to them
    // are handled.
    std::vector<std::string> SentFor(const std::function<void()>& action) { return lobby_.SentFor(action); }

    CoreFixture core_;
    lobbytest::LiveLobby lobby_;
    SpringLobbyWindow& w = lobby_.window;
    SpringLobbyView view_{kLobbyViewId, &lobby_.window};
    std::vector<DrawnItem> drawn_;
};

TEST_F(ServerPages, ChosenChannelIsJoinedAndShowsItsMembers) {
    LogIn();
    // Listed, not joined: the server's count of its users, nothing sent.
    std::vector<std::string> texts = DrawChat();
    EXPECT_TRUE(Has(texts, "#newbies (2)")) << Joined(texts);
    EXPECT_TRUE(Has(texts, "#main (1)")) << Joined(texts);

    // Chosen: joined, and its members as the server sent them.
    EXPECT_EQ(SentFor([&] { ASSERT_TRUE(ClickRow("newbies")); }), std::vector<std::string>{"JOIN newbies"});
    texts = DrawChat();
    EXPECT_TRUE(Has(texts, "Channel #newbies (3): alice, bob, carol")) << Joined(texts);
    EXPECT_TRUE(Has(texts, "#newbies (3)")) << Joined(texts);
    EXPECT_TRUE(Has(texts, "Enter sends to #newbies.")) << Joined(texts);
    // Members come and go as the server says.
    ASSERT_TRUE(lobby_.Feed({"JOINED newbies dave", "LEFT newbies bob"}));
    EXPECT_TRUE(Has(DrawChat(), "Channel #newbies (3): alice, carol, dave"));

    // Chosen again: nothing more to join. A line goes to it and is shown.
    EXPECT_EQ(SentFor([&] { ASSERT_TRUE(ClickRow("newbies")); }), std::vector<std::string>{});
    EXPECT_EQ(SentFor([&] { TypeAndSend("hello newbies"); }), std::vector<std::string>{"SAY newbies hello newbies"});
    EXPECT_EQ(w.chatInput, "");
    texts = DrawChat();
    EXPECT_TRUE(HasStart(texts, "[newbies] alice: hello newbies")) << Joined(texts);

    // Another user's channel chosen before the answer comes says so.
    lobby_.server.AddChannel("slow", {"bob"});
    lobby_.server.SetStopReading(true);
    w.SelectChatChannel("slow");
    EXPECT_TRUE(Has(DrawChat(), "Channel #slow (joining...)"));
    lobby_.server.SetStopReading(false);
    ASSERT_TRUE(lobbytest::PumpUntil(lobby_.window, Pump::Events,
                                     [&] { return w.state.channels.Find("slow")->members.size() == 2; }));
    EXPECT_TRUE(Has(DrawChat(), "Channel #slow (2): alice, bob"));
}

TEST_F(ServerPages, RefusedLineComesBackWithTheReason) {
    LogIn();
    // The lobby takes itself to be in a channel the server has not put it in.
    lobby_.server.AddChannel("quiet", {"dan"});
    ASSERT_TRUE(lobby_.Feed({"JOIN quiet"}));
    ASSERT_TRUE(ClickRow("quiet"));
    EXPECT_TRUE(Has(DrawChat(), "Channel #quiet (0)")) << Joined(Texts());
    // Refused: the line back in the field, the reason where the hint was.
    EXPECT_EQ(SentFor([&] { TypeAndSend("anyone here?"); }), std::vector<std::string>{"SAY quiet anyone here?"});
    EXPECT_EQ(w.chatInput, "anyone here?");
    std::vector<std::string> texts = DrawChat();
    EXPECT_TRUE(Has(texts, "Not sent to #quiet: Not present in channel quiet")) << Joined(texts);
    EXPECT_FALSE(Has(texts, "Enter sends to #quiet."));
    EXPECT_TRUE(Logged(w, "chat line to #quiet refused: Not present in channel quiet"));

    // Enter again: the channel is joined first and the line taken.
    EXPECT_EQ(SentFor([&] { w.EventKey(SDLK_RETURN, false, false, false); }),
              (std::vector<std::string>{"JOIN quiet", "SAY quiet anyone here?"}));
    EXPECT_EQ(w.chatInput, "");
    texts = DrawChat();
    EXPECT_TRUE(Has(texts, "Enter sends to #quiet.")) << Joined(texts);
    EXPECT_TRUE(HasStart(texts, "[quiet] alice: anyone here?")) << Joined(texts);

    // A refusal that finds the field typed in again keeps the new text and
    // names the refused line.
    lobby_.server.AddChannel("hushed", {"dan"});
    ASSERT_TRUE(lobby_.Feed({"JOIN hushed"}));
    ASSERT_TRUE(ClickRow("hushed"));
    lobby_.server.SetStopReading(true);
    TypeAndSend("first");
    w.chatInput = "being typed";
    lobby_.server.SetStopReading(false);
    ASSERT_TRUE(lobbytest::PumpUntil(lobby_.window, Pump::Events, [&] { return !w.chatNotice.empty(); }));
    EXPECT_EQ(w.chatInput, "being typed");
    EXPECT_EQ(w.chatNotice, "Not sent to #hushed: Not present in channel hushed (the line: first)");
    EXPECT_TRUE(HasStart(DrawChat(), "Not sent to #hushed: Not present in channel hushed"));
    // The reason belongs to that channel; chosen again, the channel is
    // joined.
    ASSERT_TRUE(ClickRow("main"));
    EXPECT_TRUE(Has(DrawChat(), "Enter sends to #main."));
    EXPECT_EQ(SentFor([&] { ASSERT_TRUE(ClickRow("hushed")); }), std::vector<std::string>{"JOIN hushed"});
    EXPECT_TRUE(HasStart(DrawChat(), "Not sent to #hushed: Not present in channel hushed"));
}

TEST_F(ServerPages, ChannelThatRefusesTheJoin) {
    lobby_.server.AddChannel("secret", {"dan"}, "letmein");
    LogIn();
    EXPECT_EQ(SentFor([&] { ASSERT_TRUE(ClickRow("secret")); }), std::vector<std::string>{"JOIN secret"});
    const std::vector<std::string> texts = DrawChat();
    EXPECT_TRUE(Has(texts, "Could not join #secret: Invalid key")) << Joined(texts);
    EXPECT_TRUE(Has(texts, "Channel #secret (not joined)")) << Joined(texts);
    EXPECT_TRUE(Has(texts, "#secret (1)")) << Joined(texts);
    EXPECT_TRUE(Logged(w, "channel join refused: #secret: Invalid key"));
}

TEST_F(ServerPages, LineTypedWhileLoggedOutSaysWhyAndStays) {
    const struct {
        const char* name;
        std::function<void(lobbytest::LiveLobby&)> leave;
        std::string reason;
    } cases[] = {
        {"logged out", [](lobbytest::LiveLobby& l) { l.window.Logout(); }, "not connected"},
        {"connection lost",
         [](lobbytest::LiveLobby& l) {
             l.server.CloseClient();
             ASSERT_TRUE(lobbytest::PumpUntil(l.window, Pump::Events, [&] { return !l.window.state.connected; }));
         },
         "lobby is reconnecting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!w.state.loggedIn) LogIn();
        ASSERT_TRUE(ClickRow("main"));
        c.leave(lobby_);
        const std::size_t sent = lobby_.server.Lines().size();
        TypeAndSend("still here");
        EXPECT_EQ(w.chatInput, "still here");
        EXPECT_TRUE(Logged(w, "chat blocked: " + c.reason));
        EXPECT_TRUE(Has(DrawChat(), "Not sent: " + c.reason + ".")) << Joined(Texts());
        const std::vector<std::string> lines = lobby_.server.Lines();
        for (std::size_t i = sent; i < lines.size(); ++i) EXPECT_NE(lines[i].rfind("SAY", 0), 0u) << lines[i];
        // Logged in again, the line goes out.
        w.Logout();
        w.chatInput.clear();
    }
}

TEST_F(ServerPages, LogoutEmptiesTheChatPage) {
    LogIn();
    ASSERT_TRUE(lobby_.server.JoinClientToBattle(7, "sp"));
    ASSERT_TRUE(lobby_.Feed({"SAIDPRIVATE bob psst", "SAID main bob hello all"}));
    ASSERT_TRUE(ClickRow("main"));
    std::vector<std::string> texts = DrawChat();
    ASSERT_TRUE(Has(texts, "Online 4")) << Joined(texts);
    // The battle's channel, named after bob's account: the Room page's chat,
    // not a channel of this page.
    const std::string battle = "#" + lobby_.server.BattleChannel(7) + " (2)";
    ASSERT_EQ(battle, "#__battle__3 (2)");
    ASSERT_FALSE(Has(texts, battle)) << Joined(texts);
    ASSERT_TRUE(Has(texts, "@bob")) << Joined(texts);

    w.Logout();
    texts = DrawChat();
    EXPECT_TRUE(Has(texts, "Online 0")) << Joined(texts);
    EXPECT_TRUE(Has(texts, "Channels 0")) << Joined(texts);
    for (const std::string& gone : {std::string("bob"), std::string("carol"), std::string("@bob"),
                                    std::string("#main (1)"), std::string("#newbies (2)"), battle})
        EXPECT_FALSE(Has(texts, gone)) << gone;
    EXPECT_FALSE(HasStart(texts, "[main] bob")) << Joined(texts);
    for (const ClickRegion& r : view_.clickRegions) EXPECT_NE(r.action, 26) << r.text;
    EXPECT_TRUE(view_.textRegions.empty());

    // A new login starts from what the server says then.
    LogIn();
    texts = DrawChat();
    EXPECT_TRUE(Has(texts, "Online 4")) << Joined(texts);
    EXPECT_FALSE(Has(texts, "@bob")) << Joined(texts);
}

TEST_F(ServerPages, LostSessionJoinsItsChannelsAgain) {
    LogIn();
    ASSERT_TRUE(ClickRow("newbies"));
    ASSERT_TRUE(
        lobbytest::PumpUntil(lobby_.window, Pump::Events, [&] { return w.state.channels.Find("newbies")->joined; }));
    lobby_.server.CloseClient();
    ASSERT_TRUE(lobbytest::PumpUntil(lobby_.window, Pump::Events, [&] { return !w.state.connected; }));
    while (lobby_.server.NextLine(std::chrono::milliseconds(0))) {
    }
    w.Connect();
    EXPECT_EQ(lobby_.NextSent("JOIN"), "JOIN main");
    EXPECT_EQ(lobby_.NextSent("JOIN"), "JOIN newbies");
    ASSERT_TRUE(lobbytest::PumpUntil(lobby_.window, Pump::Events,
                                     [&] { return w.state.channels.Find("newbies")->members.size() == 3; }));
    EXPECT_TRUE(Has(DrawChat(), "Channel #newbies (3): alice, bob, carol"));
}

TEST_F(ServerPages, LoginPageTellsWhyTheServerRefused) {
    const struct {
        const char* name;
        std::function<void(SpringLobbyWindow&)> ask;
        std::string shown;
    } cases[] = {
        {"login", [](SpringLobbyWindow& win) { win.Login(); },
         "Login denied: This address is blocked from logging in (ban reason: tests)"},
        {"registration",
         [](SpringLobbyWindow& win) {
             win.settings.registration_email = "alice@example.org";
             win.RequestRegistration();
         },
         "Registration denied: Username already exists"},
    };
    lobby_.server.SetLoginDenial("This address is blocked from logging in (ban reason: tests)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t from = w.state.console.size();
        c.ask(w);
        ASSERT_TRUE(lobbytest::PumpUntil(lobby_.window, Pump::Events, [&] {
            const std::string log = lobbytest::LogSince(w, from);
            return log.find("< DENIED") != std::string::npos || log.find("< REGISTRATIONDENIED") != std::string::npos;
        }));
        const std::vector<std::string> texts = DrawLogin();
        // The reason whole, wrapped under the status: its lines one after
        // the other.
        const auto first = std::find_if(texts.begin(), texts.end(),
                                         [&](const std::string& t) { return t.rfind(c.shown.substr(0, 12), 0) == 0; });
        std::string shown;
        for (auto it = first; it != texts.end() && shown.size() < c.shown.size(); ++it)
            shown += (shown.empty() ? "" : " ") + *it;
        EXPECT_EQ(shown, c.shown) << Joined(texts);
        EXPECT_TRUE(Has(texts, "connected | not logged in")) << Joined(texts);
    }
    // Accepted: the reason goes.
    lobby_.server.SetLoginDenial("");
    w.Login();
    ASSERT_TRUE(lobbytest::PumpUntil(lobby_.window, Pump::Events, [&] { return w.state.loggedIn; }));
    const std::vector<std::string> texts = DrawLogin();
    EXPECT_FALSE(HasStart(texts, "Login denied")) << Joined(texts);
    EXPECT_FALSE(HasStart(texts, "Registration denied")) << Joined(texts);
}

// What the server answers instead of taking a line, on the Chat page where
// the player looks: a muted player's line comes back with the server's
// words, which the channel shows too; a server message shows in the
// channel on show; a refused join says why in words, is pinned on the
// channel asked for, refuses lines typed there and is not asked for again
// at the next login.
TEST_F(ServerPages, TheServersOwnAnswersShowWhereThePlayerLooks) {
    LogIn();
    ASSERT_TRUE(ClickRow("newbies"));
    ASSERT_TRUE(
        lobbytest::PumpUntil(lobby_.window, Pump::Events, [&] { return w.state.channels.Find("newbies")->joined; }));
    lobby_.server.MuteInChannel("newbies", 9);
    EXPECT_EQ(SentFor([&] { TypeAndSend("can you hear me?"); }), std::vector<std::string>{"SAY newbies can you hear me?"});
    EXPECT_EQ(w.chatInput, "can you hear me?");
    std::vector<std::string> texts = DrawChat();
    EXPECT_TRUE(Has(texts, "Not sent to #newbies: You are muted for 9 minutes.")) << Joined(texts);
    EXPECT_TRUE(HasStart(texts, "[newbies] server: You are muted for 9 minutes.")) << Joined(texts);
    EXPECT_FALSE(HasStart(texts, "[newbies] alice: can you hear me?")) << Joined(texts);

    // A server message: not in the channel on show, in the Server
    // conversation, which heads the private chats.
    ASSERT_TRUE(lobby_.Feed({"SERVERMSG The server restarts in 5 minutes."}));
    EXPECT_FALSE(HasStart(DrawChat(), "[newbies] server: The server restarts in 5 minutes.")) << Joined(Texts());
    EXPECT_TRUE(Has(Texts(), "Server")) << Joined(Texts());
    ASSERT_TRUE(ClickRow(std::string(springlobby::kServerConversation)));
    texts = DrawChat();
    EXPECT_TRUE(Has(texts, "Server")) << Joined(texts);
    EXPECT_TRUE(HasStart(texts, "[Server] server: The server restarts in 5 minutes.")) << Joined(texts);
    EXPECT_TRUE(Has(texts, "The server's broadcasts and messages; nothing typed here is sent.")) << Joined(texts);
    ASSERT_TRUE(ClickRow("newbies"));

    // A channel that lets moderators in only.
    lobby_.server.AddChannel("moderator", {"mod"});
    ASSERT_TRUE(lobby_.Feed({"CHANNEL moderator 1 "}));
    EXPECT_EQ(SentFor([&] { ASSERT_TRUE(ClickRow("moderator")); }), std::vector<std::string>{"JOIN moderator"});
    texts = DrawChat();
    EXPECT_TRUE(Has(texts, "Channel #moderator (not joined)")) << Joined(texts);
    EXPECT_TRUE(Has(texts, "Could not join #moderator: Only moderators allowed in this channel! access=user"))
        << Joined(texts);
    EXPECT_FALSE(HasStart(texts, "msg=")) << Joined(texts);
    EXPECT_TRUE(Logged(w, "channel join refused: #moderator: Only moderators allowed in this channel! access=user"));
    // Shown on the channel it was for, not on the others.
    ASSERT_TRUE(ClickRow("newbies"));
    EXPECT_FALSE(HasStart(DrawChat(), "Could not join #moderator")) << Joined(Texts());
    w.SelectChatChannel("moderator");
    lobby_.SentFor([] {});
    // A line typed there is refused with that reason, and stays.
    w.chatInput.clear();
    EXPECT_EQ(SentFor([&] { TypeAndSend("let me in"); }), std::vector<std::string>{});
    EXPECT_EQ(w.chatInput, "let me in");
    EXPECT_TRUE(Has(DrawChat(), "Not sent to #moderator: Only moderators allowed in this channel! access=user"))
        << Joined(Texts());

    // The next login asks for the channels it was in, not for this one.
    w.state.currentChannel = "newbies";
    lobby_.server.CloseClient();
    ASSERT_TRUE(lobbytest::PumpUntil(lobby_.window, Pump::Events, [&] { return !w.state.connected; }));
    while (lobby_.server.NextLine(std::chrono::milliseconds(0))) {
    }
    const std::size_t from = lobby_.server.Lines().size();
    w.Connect();
    EXPECT_EQ(lobby_.NextSent("JOIN newbies"), "JOIN newbies");
    lobby_.SentFor([] {});
    const std::vector<std::string> lines = lobby_.server.Lines();
    for (std::size_t i = from; i < lines.size(); ++i) EXPECT_NE(lines[i], "JOIN moderator");
}

// The server drops a private message to a user who is not online without a
// word: the lobby says so and keeps the text, and shows nothing as sent.
TEST_F(ServerPages, APrivateMessageToAUserWhoIsNotOnlineIsNotSent) {
    LogIn();
    w.OpenPrivateMessages("erin");
    EXPECT_EQ(SentFor([&] { TypeAndSend("are you there?"); }), std::vector<std::string>{});
    EXPECT_EQ(w.chatInput, "are you there?");
    std::vector<std::string> texts = DrawChat();
    EXPECT_TRUE(Has(texts, "erin is not online; not sent")) << Joined(texts);
    EXPECT_FALSE(HasStart(texts, "[PM] alice: are you there?")) << Joined(texts);
    EXPECT_TRUE(Logged(w, "private message to erin not sent: not online"));
    // bob leaves the server: the same for him.
    ASSERT_TRUE(lobby_.Feed({"REMOVEUSER bob"}));
    w.OpenPrivateMessages("bob");
    w.chatInput.clear();
    EXPECT_EQ(SentFor([&] { TypeAndSend("bye"); }), std::vector<std::string>{});
    EXPECT_TRUE(Has(DrawChat(), "bob is not online; not sent")) << Joined(Texts());
    // carol is online: sent, and shown.
    w.OpenPrivateMessages("carol");
    w.chatInput.clear();
    EXPECT_EQ(SentFor([&] { TypeAndSend("hi carol"); }), std::vector<std::string>{"SAYPRIVATE carol hi carol"});
    EXPECT_EQ(w.chatInput, "");
    EXPECT_TRUE(HasStart(DrawChat(), "[PM] alice: hi carol")) << Joined(Texts());
}

// A channel the client is not in (its join on the way, or refused) shows
// its own lines only, never every channel's.
TEST_F(ServerPages, AChannelNotJoinedShowsOnlyItsOwnLines) {
    LogIn();
    ASSERT_TRUE(lobby_.server.JoinClientToBattle(7, "sp"));
    lobby_.server.AddChannel("slow", {"bob"});
    lobby_.server.SetStopReading(true);
    w.SelectChatChannel("slow");
    ASSERT_TRUE(lobby_.Feed({"SAID main bob hello main", "SAID " + lobby_.server.BattleChannel(7) + " bob in the battle",
                             "SAIDPRIVATE carol psst"}));
    std::vector<std::string> texts = DrawChat();
    EXPECT_TRUE(Has(texts, "Channel #slow (joining...)")) << Joined(texts);
    for (const std::string& other : {"hello main", "in the battle", "psst"})
        for (const std::string& text : texts) EXPECT_EQ(text.find(other), std::string::npos) << text;
    lobby_.server.SetStopReading(false);
    ASSERT_TRUE(lobbytest::PumpUntil(lobby_.window, Pump::Events,
                                     [&] { return w.state.channels.Find("slow")->members.size() == 2; }));
    EXPECT_TRUE(Has(DrawChat(), "Channel #slow (2): alice, bob"));

    // Refused: still only its own lines.
    lobby_.server.AddChannel("moderator", {"mod"});
    w.SelectChatChannel("moderator");
    ASSERT_TRUE(lobby_.Feed({"SAID main bob more for main"}));
    ASSERT_TRUE(lobbytest::PumpUntil(lobby_.window, Pump::Events, [&] { return w.refusedChannels.count("moderator"); }));
    texts = DrawChat();
    EXPECT_TRUE(Has(texts, "Channel #moderator (not joined)")) << Joined(texts);
    for (const std::string& text : texts) EXPECT_EQ(text.find("more for main"), std::string::npos) << text;
}

}  // namespace
