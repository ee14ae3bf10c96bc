// What the Chat page registers when it draws, without a display: the left
// column's rows and their overflow, the channel list and its toggle, the
// message lines with their prefixes, wrapping, links and scrolling, the wrap
// cache that keeps them between frames, and that its texts and controls do
// not run into each other in the windows users have. Its places are checked
// in a window where its texts fit them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/CoreSDL.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "tests/lobby/views/ViewFixture.h"
#include "tests/lobby/views/TextFitChecks.h"

namespace {

// The page's rectangle in the lobby frame of a full window beside the side
// panel.
constexpr double kX1 = -0.936, kTop = 0.824, kX2 = 0.1, kBottom = -0.924;
// The left column: its usual share, or as wide as its heading, or as a
// name of 20 characters, " game away" and the scroll bar within two fifths
// of the page.
double Xc() {
    return kX1 + std::max({std::clamp(0.26 * (kX2 - kX1), 0.22, 0.34), 0.046 + MeasureUiText("Channels 999", 15).width,
                           std::min(0.4 * (kX2 - kX1), 0.038 + MeasureUiText("12345678901234567890 game away", 20).width)});
}
double TextX() { return Xc() + 0.026; }

class ChatPage : public ViewFixture {
protected:
    ChatPage() {
        SetWindowSize(3840, 2160);
        window_.settings.username = "alice";
        window_.activeTab = kTabChat;
        Server("ACCEPTED alice");
    }

    void Server(const std::string& line) { window_.HandleServerCommand(line); }

    void Draw(double x2 = kX2, double bottom = kBottom) {
        view_->clickRegions.clear();
        view_->DrawChatTab(kX1, kTop, x2, bottom);
    }

    std::vector<std::string> RowKeys() const {
        std::vector<std::string> keys;
        for (const ClickRegion* r : Regions(26)) keys.push_back(r->text);
        return keys;
    }

    std::vector<std::string> LineTexts() const {
        std::vector<std::string> texts;
        for (const TextRegion& r : view_->textRegions) texts.push_back(r.text);
        return texts;
    }

    // Lines the pane has room for.
    static int Visible(double bottom = kBottom) {
        return std::max(0, static_cast<int>((kTop - 0.042 - (bottom + 0.112)) / 0.03) + 1);
    }
};

// The left column's lists show every row where there is room; where there
// is not, the private chats and the channels up to a third of the rows each,
// the online users the rest, and each list scrolls to its last row; the
// newest private chat is in view when it arrives, and so is a private chat
// opened from elsewhere (a notice).
TEST_F(ChatPage, LeftColumnListsReachEveryRow) {
    for (int i = 0; i < 7; ++i) window_.state.GetOrAddChannel("pm:peer" + std::to_string(i));
    for (int i = 0; i < 11; ++i) Server("ADDUSER user" + std::to_string(i) + " ?? " + std::to_string(i) + " x");
    Server("JOIN main");
    Draw();
    std::vector<std::string> keys = RowKeys();
    // Every private chat and every user, no channel rows while the list is
    // collapsed.
    ASSERT_EQ(keys.size(), 18u);
    EXPECT_EQ(keys[0], "pm:peer0");
    EXPECT_EQ(keys[6], "pm:peer6");
    EXPECT_EQ(keys[7], "pm:user0");
    EXPECT_EQ(keys[17], "pm:user10");
    EXPECT_EQ(view_->chatPrivateScroll.maximum, 0);
    EXPECT_EQ(view_->chatUserScroll.maximum, 0);
    // Rows reach 0.015 over their line, or halfway to the next row's text
    // where that is less, and end short of the column's edge.
    EXPECT_NEAR(Regions(26)[0]->top, kTop - 0.044 + 0.015, 0.003);
    EXPECT_NEAR(Regions(26)[0]->x1, Xc() - 0.012, 1e-9);
    for (std::size_t i = 1; i < Regions(26).size(); ++i)
        EXPECT_LE(Regions(26)[i]->top, Regions(26)[i - 1]->bottom + 1e-9) << i;
    ASSERT_EQ(Regions(27).size(), 1u);
    EXPECT_LT(Regions(27)[0]->top, Regions(26).back()->bottom);

    // A busy server: 40 private chats, 1,338 users, 60 channels listed.
    for (int i = 7; i < 40; ++i) window_.state.GetOrAddChannel("pm:peer" + std::to_string(i));
    for (int i = 11; i < 1338; ++i) Server("ADDUSER user" + std::to_string(i) + " ?? " + std::to_string(i) + " x");
    for (int i = 0; i < 60; ++i) Server("CHANNEL chan" + std::to_string(i) + " 3");
    view_->chatChannelsCollapsed = false;
    const auto count = [&](const char* prefix) {
        const std::vector<std::string> k = RowKeys();
        return std::count_if(k.begin(), k.end(), [&](const std::string& key) { return key.rfind(prefix, 0) == 0; });
    };
    // The newest private chat is in view: the list went to its end.
    Draw();
    EXPECT_EQ(view_->chatPrivateScroll.position, view_->chatPrivateScroll.maximum);
    EXPECT_EQ(RowKeys()[static_cast<std::size_t>(count("pm:peer") - 1)], "pm:peer39");
    for (const double bottom : {kBottom, kTop - 0.9, kTop - 0.5}) {
        SCOPED_TRACE("page bottom " + std::to_string(bottom));
        Draw(kX2, bottom);
        const long privates = count("pm:peer"), users = count("pm:user"), channels = count("chan");
        const long third = std::max(1L, (privates + users + channels) / 3);
        EXPECT_GE(privates, 1);
        EXPECT_GE(users, third);
        EXPECT_LE(privates, third + 1) << users << " " << channels;
        EXPECT_LE(channels, third + 1) << users << " " << privates;
        for (const ClickRegion* r : Regions(26)) EXPECT_GE(r->bottom, bottom) << r->text;
        // Each list scrolls to its last row and back to its first.
        for (ScrollArea* s : {&view_->chatPrivateScroll, &view_->chatUserScroll, &view_->chatChannelScroll}) {
            EXPECT_GT(s->maximum, 0);
            s->position = 100000;
        }
        Draw(kX2, bottom);
        keys = RowKeys();
        EXPECT_NE(std::find(keys.begin(), keys.end(), "pm:user1337"), keys.end());
        EXPECT_NE(std::find(keys.begin(), keys.end(), "chan59"), keys.end());
        for (ScrollArea* s : {&view_->chatPrivateScroll, &view_->chatUserScroll, &view_->chatChannelScroll})
            s->position = 0;
        Draw(kX2, bottom);
        keys = RowKeys();
        EXPECT_EQ(keys.front(), "pm:peer0");
        EXPECT_NE(std::find(keys.begin(), keys.end(), "pm:user0"), keys.end());
        EXPECT_NE(std::find(keys.begin(), keys.end(), "chan0"), keys.end());
    }
    // A new private chat comes into view, and so does one made current
    // elsewhere while the list shows others.
    view_->chatPrivateScroll.position = 0;
    window_.state.GetOrAddChannel("pm:newcomer");
    Draw();
    keys = RowKeys();
    EXPECT_NE(std::find(keys.begin(), keys.end(), "pm:newcomer"), keys.end());
    window_.SelectChatChannel("pm:peer3");
    Draw();
    keys = RowKeys();
    EXPECT_NE(std::find(keys.begin(), keys.end(), "pm:peer3"), keys.end());
}

TEST_F(ChatPage, ChannelListExpandsScrollsAndSelects) {
    for (int i = 0; i < 60; ++i) Server("JOIN chan" + std::to_string(i));
    Server("CLIENTS chan0 alice bob");
    window_.state.GetOrAddChannel("pm:bob");
    Draw();
    EXPECT_EQ(RowKeys().size(), 1u);  // the private chat only

    // A click on the toggle row expands the list.
    const ClickRegion toggle = *Regions(27)[0];
    view_->RunAction(toggle);
    EXPECT_FALSE(view_->chatChannelsCollapsed);
    Draw();
    std::vector<std::string> keys = RowKeys();
    ASSERT_GT(keys.size(), 2u);
    EXPECT_EQ(keys[1], "chan0");
    const int shown = static_cast<int>(keys.size()) - 1;
    ScrollArea& s = view_->chatChannelScroll;
    EXPECT_EQ(s.maximum, 60 - shown);
    // With a scroll bar the rows end short of it.
    EXPECT_NEAR(Regions(26)[1]->x1, Xc() - 0.032, 1e-9);
    EXPECT_NEAR(s.thumbTop, s.trackTop, 1e-9);
    EXPECT_TRUE(view_->chatChannelRect.Contains(kX1 + 0.05, Regions(26)[1]->top - 0.015));

    s.position = 1000;
    Draw();
    EXPECT_EQ(s.position, s.maximum);
    EXPECT_NEAR(s.thumbBottom, s.trackBottom, 1e-9);
    EXPECT_EQ(RowKeys().back(), "chan59");

    view_->RunAction(*Regions(27)[0]);
    Draw();
    EXPECT_EQ(RowKeys().size(), 1u);
    EXPECT_EQ(s.position, 0);
    EXPECT_EQ(s.maximum, 0);
}

TEST_F(ChatPage, MessagesOfTheCurrentChannelWithTheirPrefixes) {
    Server("ADDUSER bob ?? 1 x");
    Server("JOIN main");
    Server("JOIN dev");
    Server("SAID main bob hello main");
    Server("SAIDEX main bob waves");
    Server("SAID dev bob hello dev");
    window_.state.currentChannel = "main";
    Draw();
    EXPECT_EQ(LineTexts(), (std::vector<std::string>{"[main] bob: hello main", "[main] bob: * waves"}));
    // The newest line at the pane's bottom, the one before a line above it;
    // the pane ends a pad above the message field, at least 0.1 up.
    ASSERT_EQ(view_->textRegions.size(), 2u);
    const double paneBottom = view_->chatMessagePane.bottom;
    EXPECT_GE(paneBottom, kBottom + 0.1 - 1e-9);
    EXPECT_GT(view_->textRegions[1].top, paneBottom + 0.012 + 0.014 - 1e-9);
    EXPECT_LT(view_->textRegions[1].top, paneBottom + 0.05);
    EXPECT_NEAR(view_->textRegions[0].top - view_->textRegions[1].top, 0.03, 1e-9);
    EXPECT_NEAR(view_->textRegions[0].textX, TextX(), 1e-9);
    EXPECT_NEAR(view_->textRegions[0].x1, kX2 - 0.018, 1e-9);

    // A private chat's lines say [PM].
    window_.state.currentChannel = "pm:bob";
    springlobby::ChatMessage pm{"pm:bob", "bob", "psst", false, "10:00:00"};
    window_.state.AddChannelMessage(pm);
    Draw();
    EXPECT_EQ(LineTexts(), std::vector<std::string>{"[PM] bob: psst"});

    // A current channel without a record (its join on the way) shows its
    // own lines only: none yet, never every channel's.
    window_.state.currentChannel = "nowhere";
    Draw();
    EXPECT_EQ(LineTexts(), std::vector<std::string>{});

    // The input and its button.
    ASSERT_EQ(Regions(28).size(), 1u);
    EXPECT_EQ(Regions(28)[0]->argument, 9);
    EXPECT_NEAR(Regions(28)[0]->x1, kX2 - 0.11, 1e-9);
    ASSERT_EQ(Regions(24).size(), 1u);
    EXPECT_NEAR(Regions(24)[0]->x0, kX2 - 0.1, 1e-9);
    EXPECT_NEAR(Regions(24)[0]->bottom, kBottom + 0.036, 1e-9);
}

TEST_F(ChatPage, LongMessagesWrapAndBrokenLinksStayClickable) {
    SetWindowSize(1600, 900);
    Server("JOIN main");
    const std::string url = "https://example.org/" + std::string(150, 'a');
    Server("SAID main bob " + std::string(40, 'x') + " " + std::string(60, 'y') + " see " + url + " end");
    Draw();
    const std::vector<std::string> texts = LineTexts();
    ASSERT_GE(texts.size(), 4u);
    const double width = kX2 - 0.022 - TextX();
    // The prefix opens the first line; every line fits the pane.
    EXPECT_EQ(texts.front().rfind("[main] bob: ", 0), 0u) << texts.front();
    for (const std::string& t : texts) EXPECT_LE(MeasureUiText(t, 13).width, width + 1e-9) << t;
    // Every piece of the broken address carries the whole address.
    const std::vector<const ClickRegion*> links = Regions(29);
    ASSERT_GE(links.size(), 2u);
    for (const ClickRegion* r : links) {
        EXPECT_EQ(r->text, url);
        EXPECT_NEAR(r->x0, TextX(), 1e-9);
    }
    // The address's last piece fits a line: it is plain text, and the next
    // word follows it there.
    const std::string& last = texts.back();
    EXPECT_TRUE(last == "end" || (last.size() > 4 && last.substr(last.size() - 4) == " end" &&
                                  url.substr(url.size() - (last.size() - 4)) == last.substr(0, last.size() - 4)))
        << last;

    // An address that may not be opened is text on every line it is broken
    // over, though its first piece alone would pass as one.
    Server("SAID main bob " + url + "\xc3\xbc");
    Draw();
    for (const ClickRegion* r : Regions(29)) EXPECT_EQ(r->text, url);
    EXPECT_EQ(Regions(29).size(), links.size());
}

// A message that begins with an address too long for a line: its first line
// holds the prefix and the address's first piece; only the piece is the
// link (drawn in the link colour, underlined under its base line), the
// prefix before it is plain text.
TEST_F(ChatPage, ABrokenAddressBesideThePrefixIsTheOnlyLink) {
    SetWindowSize(1600, 900);
    Server("JOIN main");
    const std::string url = "https://example.org/" + std::string(150, 'a');
    Server("SAID main bob " + url);
    std::vector<DrawnItem> drawn;
    SetPageDrawRecorder(&drawn);
    Draw();
    SetPageDrawRecorder(nullptr);
    const std::vector<std::string> texts = LineTexts();
    ASSERT_GE(texts.size(), 2u);
    const std::string prefix = "[main] bob: ";
    EXPECT_EQ(texts.front().rfind(prefix + "https://", 0), 0u) << texts.front();
    const std::vector<const ClickRegion*> links = Regions(29);
    ASSERT_EQ(links.size(), texts.size());
    EXPECT_NEAR(links.front()->x0, TextX() + MeasureUiText(prefix, 13).width, 1e-9);
    EXPECT_TRUE(textfit::DrawnWhole(drawn, prefix));
    // Each underline lies under its piece's letters.
    for (const DrawnItem& line : drawn) {
        if (line.text != "link underline") continue;
        bool under = false;
        for (const DrawnItem& t : drawn)
            under = under || ((t.text.rfind("https://", 0) == 0 || t.text.find("aaaa") != std::string::npos) &&
                              std::abs(t.x0 - line.x0) < 1e-9 && line.top < t.bottom);
        EXPECT_TRUE(under) << textfit::Describe(line);
    }
}

// Scroll position 0 shows the newest lines with the thumb at the bottom of
// the track, as in the Room page's battle chat; the largest position shows
// the oldest with the thumb at the top.
TEST_F(ChatPage, ScrollingFromTheNewestLineWithTheThumbLikeTheBattleChat) {
    Server("JOIN main");
    const int n = Visible() + 20;
    for (int i = 0; i < n; ++i) Server("SAID main bob line " + std::to_string(i));
    Draw();
    ScrollArea& s = view_->chatMessageScroll;
    EXPECT_EQ(s.maximum, 20);
    EXPECT_EQ(LineTexts().back(), "[main] bob: line " + std::to_string(n - 1));
    EXPECT_EQ(static_cast<int>(LineTexts().size()), Visible());
    EXPECT_NEAR(s.thumbBottom, s.trackBottom, 1e-9);
    EXPECT_NEAR(s.trackTop, kTop - 0.03, 1e-9);
    EXPECT_NEAR(s.trackX0, kX2 - 0.014, 1e-9);

    s.position = 1000;
    Draw();
    EXPECT_EQ(s.position, 20);
    EXPECT_EQ(LineTexts().front(), "[main] bob: line 0");
    EXPECT_NEAR(s.thumbTop, s.trackTop, 1e-9);

    // Further back, the thumb rises.
    s.position = 5;
    Draw();
    EXPECT_EQ(LineTexts().back(), "[main] bob: line " + std::to_string(n - 6));
    const double thumbAt5 = s.thumbTop;
    s.position = 10;
    Draw();
    EXPECT_GT(s.thumbTop, thumbAt5);

    // Few lines: no thumb to drag, position 0.
    window_.state.currentChannel = "quiet";
    window_.state.GetOrAddChannel("quiet");
    Draw();
    EXPECT_EQ(s.maximum, 0);
    EXPECT_EQ(s.position, 0);
    EXPECT_TRUE(view_->textRegions.empty());
}

// Past its cap a channel drops its oldest messages: their wrapped lines go
// with them, new messages are wrapped onto the end, and the lines of the
// messages kept are not wrapped again.
TEST_F(ChatPage, DroppedMessagesTakeTheirLinesAlong) {
    Server("JOIN main");
    for (std::size_t i = 0; i < springlobby::kChatMessageLimit; ++i) Server("SAID main bob m" + std::to_string(i));
    Draw();
    ChatWrapCache& cache = view_->chatWrap;
    ASSERT_EQ(cache.lineCount, springlobby::kChatMessageLimit);
    EXPECT_EQ(cache.Lines(0, 0).at(0).text, "[main] bob: m0");
    const std::uint64_t wraps = cache.wraps;
    Server("SAID main bob new one");
    Server("SAID main bob new two");
    Draw();
    EXPECT_EQ(cache.wraps, wraps + 2);  // only the new ones
    EXPECT_EQ(cache.messageCount, springlobby::kChatMessageLimit);
    ASSERT_EQ(cache.lineCount, springlobby::kChatMessageLimit);
    const std::vector<WrappedLine> ends = cache.Lines(cache.lineCount - 3, cache.lineCount - 1);
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(cache.Lines(0, 0).at(0).text, "[main] bob: m2");
    EXPECT_EQ(ends[0].text, "[main] bob: m" + std::to_string(springlobby::kChatMessageLimit - 1));
    EXPECT_EQ(ends[2].text, "[main] bob: new two");
}

// The page wraps each message once: later frames reuse the lines, a new
// message is wrapped onto the end, and another width, font size or list
// wraps them all again, with the same result as a fresh wrap; any range of
// the lines kept reads as the same range of all of them.
TEST_F(ChatPage, WrappedLinesAreCachedUntilTextWidthOrFontSizeChange) {
    Server("JOIN main");
    for (int i = 0; i < 30; ++i) Server("SAID main bob message " + std::to_string(i) + " " + std::string(i * 7, 'w'));
    Server("SAID main bob see https://example.com/" + std::string(300, 'p') + " there");
    Draw();
    ChatWrapCache& cache = view_->chatWrap;
    ASSERT_GT(cache.lineCount, 31u);
    std::uint64_t wraps = cache.wraps;
    Draw();
    EXPECT_EQ(cache.wraps, wraps);  // kept

    Server("SAID main bob one more");
    Draw();
    EXPECT_EQ(cache.wraps, wraps + 1);  // only the new one wrapped
    EXPECT_EQ(cache.Lines(cache.lineCount - 1, cache.lineCount - 1).at(0).text, "[main] bob: one more");
    EXPECT_EQ(cache.messageCount, 32u);

    const auto texts = [](const ChatWrapCache& c, std::size_t first, std::size_t last) {
        std::vector<std::string> out;
        for (const WrappedLine& l : c.Lines(first, last)) out.push_back(l.text + "|" + l.link);
        return out;
    };
    const auto freshWrap = [&](double x2) {
        SpringLobbyView fresh(52001, &window_);
        fresh.DrawChatTab(kX1, kTop, x2, kBottom);
        return texts(fresh.chatWrap, 0, fresh.chatWrap.lineCount - 1);
    };
    const auto cached = [&] { return texts(cache, 0, cache.lineCount - 1); };
    // Ranges across message borders read as the whole does; the broken
    // address keeps its URL on each of its lines.
    const std::vector<std::string> all = cached();
    for (const auto& [first, last] : std::vector<std::pair<std::size_t, std::size_t>>{
             {0, 0}, {3, 17}, {all.size() - 9, all.size() - 1}, {all.size() / 2, all.size() / 2}})
        EXPECT_EQ(texts(cache, first, last),
                  std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(first),
                                           all.begin() + static_cast<std::ptrdiff_t>(last) + 1));
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& t) {
        return t.find("|https://example.com/" + std::string(300, 'p')) != std::string::npos;
    }));

    // Another width.
    wraps = cache.wraps;
    Draw(kX2 - 0.2);
    EXPECT_GT(cache.wraps, wraps);
    EXPECT_EQ(cached(), freshWrap(kX2 - 0.2));
    // Another font size (the window is wider in pixels: a narrower cell).
    wraps = cache.wraps;
    core().coreSDL->width = 1920;  // from 3840
    Draw(kX2 - 0.2);
    EXPECT_GT(cache.wraps, wraps);
    EXPECT_EQ(cached(), freshWrap(kX2 - 0.2));
    // Another list.
    window_.state.currentChannel = "other";
    window_.state.GetOrAddChannel("other");
    Draw(kX2 - 0.2);
    EXPECT_EQ(cache.lineCount, 0u);
    EXPECT_TRUE(cache.messages.empty());
}

// Lobby text keeps its pixel size whatever the window's size. In the windows
// users have, with every list full, no text runs into another, none into a
// control unless it is the control's own, no control into another; the left
// column's texts end at its edge, the rest (the hint under both) at the
// page's; the headings and the input's label and button show whole.
TEST_F(ChatPage, NothingRunsIntoAnythingElseInTheWindowsOfUsers) {
    for (int i = 0; i < 7; ++i) window_.state.GetOrAddChannel("pm:averyveryverylongpeername" + std::to_string(i));
    for (int i = 0; i < 11; ++i) Server("ADDUSER averyveryverylongusername" + std::to_string(i) + " ?? 1 x");
    Server("CLIENTSTATUS averyveryverylongusername0 3");  // in game and away
    for (int i = 0; i < 60; ++i) Server("JOIN averyveryverylongchannelname" + std::to_string(i));
    for (int i = 0; i < 40; ++i) Server("SAID averyveryverylongchannelname0 bob line " + std::to_string(i));
    Server("SAID averyveryverylongchannelname0 bob " + std::string(300, 'w'));
    window_.state.currentChannel = "averyveryverylongchannelname0";
    window_.chatInput = std::string(200, 'm');
    view_->chatChannelsCollapsed = false;
    view_->chatChannelScroll.position = 3;
    std::vector<DrawnItem> drawn;
    SetPageDrawRecorder(&drawn);
    for (const auto& [width, height] : textfit::WindowSizes()) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        SetWindowSize(width, height);
        // The hint line, and in its place a refusal that runs under the
        // input and the Send button.
        for (const bool notice : {false, true}) {
            window_.chatNotice = notice ? "Not sent to #averyveryverylongchannelname0: Not present in channel "
                                          "averyveryverylongchannelname0 (the line: " +
                                              std::string(80, 'x') + ")"
                                        : "";
            for (const double bottom : {kBottom, kTop - 1.0}) {
                drawn.clear();
                Draw(kX2, bottom);
                ASSERT_GT(drawn.size(), 20u);
                ASSERT_FALSE(view_->textRegions.empty());
                const double xc = view_->textRegions[0].x0 - 0.02;  // the message pane starts 0.02 right of the column
                for (const DrawnItem& t : drawn) {
                    // The hint runs under both.
                    const bool hint = t.text.rfind("Enter sends", 0) == 0 || t.text.rfind("Not sent", 0) == 0;
                    EXPECT_LE(t.x1, (t.x0 < xc && !hint ? xc - 0.012 : kX2) + 1e-9) << textfit::Describe(t);
                }
                textfit::ExpectApart(drawn);
                textfit::ExpectOffControls(drawn, view_->clickRegions);
                textfit::ExpectControlsApart(view_->clickRegions);
                for (const char* text : {"Private", "Online 11", "Channels 60", "Message", "Send"})
                    EXPECT_TRUE(textfit::DrawnWhole(drawn, text)) << text;
            }
        }
    }
    SetPageDrawRecorder(nullptr);
}

}  // namespace
