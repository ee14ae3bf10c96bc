// The program on a busy server, in a window as large as the screen it runs
// on (one ctest test per screen size users have): 1,338 users online, 22
// private conversations, 1,000 battles whose hosts share a clan tag and
// whose engine versions differ in their middle. The 20th private
// conversation and the 500th online user's are opened by the mouse (the
// wheel over their list, then a click on the row), and a click on a Private
// message notice opens its conversation; each is checked by a line typed
// there reaching its user as SAYPRIVATE. Where the rows are comes from the
// page's own layout (ProgramLayout.h). With QUENMAR_KEEP_SHOTS set, the
// Chat, Battles and Sync pages are kept as screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "lobby/core/Protocol.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/lobby/views/ProgramLayout.h"
#include "tests/support/LobbyServerStandIn.h"

namespace {

using namespace programgui;
using programlayout::Frame;

constexpr const char* kPassword = "pw-busy";
constexpr int kUsers = 1338, kBattles = 1000, kPrivates = 22;

std::string Numbered(const char* stem, int i, int digits, const char* end = "") {
    std::ostringstream name;
    name << stem << std::setfill('0') << std::setw(digits) << i << end;
    return name.str();
}
// The battles' hosts share a clan tag and differ in their middle; the
// other users are players whose names differ only in their middle.
std::string Host(int i) { return Numbered("[ABCDEFGH]Host", i, 4, "Lo"); }
std::string Player(int i) { return Numbered("Plyr", i, 3, "LongName"); }
std::string User(int i) { return i < kBattles ? Host(i) : Player(i - kBattles); }
const char* const kVersions[2] = {"105.1.1-2590-gb9462a0 BAR105", "105.1.1-2449-gc7a2a0f BAR105"};
// Maps and games of real length that share their first letters, and some
// more than that.
const char* const kMaps[5] = {"Tangerine Dream Archipelago Quest v2", "Tangerine Dream Archipelago Remastered",
                              "Throne of the Desert Kings 1.4", "Throne of the Desert Kings Remake",
                              "Taiga Valley Crossing"};
const char* const kGames[4] = {"Beyond All Reason test-27015-4a2b9c1", "Beyond All Reason test-27029-abcdef0",
                               "Balanced Annihilation V12.1", "Balanced Annihilation V9.46"};

// The users the server lists, in its order, and its battles.
std::vector<std::string> LoginLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < kUsers; ++i) lines.push_back("ADDUSER " + User(i) + " ?? " + std::to_string(100 + i) + " Lobby");
    for (int b = 0; b < kBattles; ++b)
        lines.push_back("BATTLEOPENED " + std::to_string(100 + b) + " 0 0 " + Host(b) + " 10.0.0." +
                        std::to_string(b % 250) + " 8452 16 0 0 " + std::to_string(100000 + b) + " recoil\t" +
                        kVersions[b % 2] + "\t" + kMaps[b % 5] + "\tTeam battle " + std::to_string(b) + "\t" +
                        kGames[b % 4]);
    return lines;
}

// The screen's size: the program's window is made as large.
std::pair<int, int> ScreenSize() {
    const std::string out =
        testsupport::RunShell("xdpyinfo 2>/dev/null | awk '/dimensions:/ {print $2; exit}'").output;
    int w = 0, h = 0;
    if (std::sscanf(out.c_str(), "%dx%d", &w, &h) != 2) return {kW, kH};
    return {w, h};
}

class BusyServer : public ProgramTest {
protected:
    void SetUp() override { std::tie(w_, h_) = ScreenSize(); }

    int X(double x) const { return static_cast<int>(std::lround((x + 1) / 2 * w_)); }
    int Y(double y) const { return static_cast<int>(std::lround((1 - y) / 2 * h_)); }
    std::string Size() const { return std::to_string(w_) + "x" + std::to_string(h_); }

    // The lobby as the program has it once the private messages came: its
    // users in the server's order, the private chats in theirs.
    void ProgramState(SpringLobbyWindow& w, int privates) const {
        w.HandleServerCommand("ADDUSER ChanServ ?? None ChanServ");
        w.HandleServerCommand("ADDUSER alice ?? 1 Quenmar");
        for (const std::string& line : LoginLines())
            if (line.rfind("ADDUSER", 0) == 0) w.HandleServerCommand(line);
        w.state.GetOrAddChannel("main");
        for (int i = 0; i < privates; ++i) w.state.GetOrAddChannel("pm:" + Player(i));
        w.state.currentChannel = "main";
    }

    // The Chat page's frame with the lists at the given positions.
    Frame ChatFrame(int privates, int privatePosition, int userPosition, const std::string& current) const {
        return programlayout::DrawnFrameOfSize(
            w_, h_, kTabChat,
            [&](SpringLobbyWindow& w) {
                ProgramState(w, privates);
                w.state.currentChannel = current;
            },
            [&](SpringLobbyView& v) {
                v.chatPrivateScroll.position = privatePosition;
                v.chatUserScroll.position = userPosition;
            });
    }

    // The click region of the action (with that text, when given).
    static const ClickRegion* Region(const Frame& frame, int action, const std::string& text = "") {
        for (const ClickRegion& r : frame.regions)
            if (r.action == action && (text.empty() || r.text == text)) return &r;
        return nullptr;
    }
    static int Count(const Frame& frame, const std::string& prefix) {
        return static_cast<int>(std::count_if(frame.regions.begin(), frame.regions.end(), [&](const ClickRegion& r) {
            return r.action == 26 && r.text.rfind(prefix, 0) == 0;
        }));
    }

    void ClickIn(const ClickRegion& r) {
        ClickAt(X((r.x0 + r.x1) / 2), Y((r.top + r.bottom) / 2), X(0.0), Y(-0.999));
    }
    // notches turns of the wheel (down where positive) over the region.
    void Wheel(const ClickRegion& r, int notches) {
        testsupport::GuiTest("xdo mousemove " + std::to_string(X(r.x0 + 0.02)) + " " +
                             std::to_string(Y((r.top + r.bottom) / 2)));
        for (int i = 0; i < std::abs(notches); ++i) testsupport::GuiTest(std::string("xdo click ") + (notches > 0 ? "5" : "4"));
    }
    // A line typed in the Chat page's message field (where it is whatever
    // the lists show) and sent with Enter reaches the server as a private
    // message to the user.
    void SayTo(const Frame& chat, const std::string& user, const std::string& text,
               testsupport::LobbyServerStandIn& server) {
        const ClickRegion* field = Region(chat, 28);
        ASSERT_NE(field, nullptr);
        ClickIn(*field);
        Type(text);
        Key("Return");
        EXPECT_TRUE(server.ExpectLine("SAYPRIVATE " + user + " " + text, std::chrono::seconds(60)))
            << "no private line to " << user;
        Key("Escape");
    }
    // Whether the page's tab shows active (its fill red) on the screen.
    bool TabActive(const Screenshot& s, int tab) const {
        const Frame frame = programlayout::DrawnFrameOfSize(w_, h_, tab, {});
        for (const ClickRegion& t : frame.regions)
            if (t.action == 1 && t.argument == tab) return Near(s.At(X(t.x1) - 6, Y(t.top) + 6), Rgb{204, 26, 26}, 10);
        return false;
    }
    bool ChatTabActive(const Screenshot& s) const { return TabActive(s, kTabChat); }
    // Waits for the page's tab to show active and keeps a look.
    void WaitForPage(int tab, const std::string& name) {
        Screenshot shot;
        EXPECT_TRUE(ShotUntil(shot, [&](const Screenshot& s) { return TabActive(s, tab); })) << name;
        KeepShot(shot, "busy-" + Size() + "-" + name);
    }

    // Each row of the Battles table holds its texts' descenders, read from
    // the screen alone (the layout's estimate of the font does not place
    // rows to the pixel): the rows' bounds are where the fill right of the
    // texts changes (rows alternate two fills, the selected one a third);
    // in each of the first rows under the selected one the lowest ink lies
    // within the row's fill, never on the line between the rows or under it,
    // and in some of them it lies under the baseline ("g", "p", "y" reach
    // down).
    void ExpectRowsHoldTheirDescenders(const Frame& battles) const {
        Screenshot shot;
        ASSERT_TRUE(shot.Take(nullptr));
        const ClickRegion* first = Region(battles, 25);
        ASSERT_NE(first, nullptr);
        const int fx = X(first->x1) - 3, x0 = X(first->x0) + 2, x1 = fx - 6;
        const auto same = [](Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
        const auto ink = [](Rgb p) { return std::max({p.r, p.g, p.b}) > 90; };
        // The selected row's fill, then the bounds where the fill changes.
        const Rgb selected{19, 40, 27};
        int y = Y(0.95);
        while (y < h_ && !Near(shot.At(fx, y), selected, 6)) ++y;
        ASSERT_LT(y, h_) << "no selected row at " << Size();
        while (y + 1 < h_ && same(shot.At(fx, y + 1), shot.At(fx, y))) ++y;
        std::vector<std::pair<int, int>> rows;  // the fill's first and last line
        while (rows.size() < 4 && y + 3 < h_) {
            // Past the line between the rows, then the row's fill to its end.
            int top = y + 1;
            while (top + 1 < h_ && !same(shot.At(fx, top), shot.At(fx, top + 1))) ++top;
            int bottom = top;
            while (bottom + 1 < h_ && same(shot.At(fx, bottom + 1), shot.At(fx, top))) ++bottom;
            if (bottom - top < 8) break;
            rows.emplace_back(top, bottom);
            y = bottom;
        }
        ASSERT_EQ(rows.size(), 4u) << Size();
        int descending = 0;
        for (const auto& [top, bottom] : rows) {
            std::vector<int> count(static_cast<std::size_t>(bottom - top + 3), 0);
            for (int yy = top; yy <= bottom + 2; ++yy)
                for (int x = x0; x <= x1; ++x)
                    if (ink(shot.At(x, yy))) ++count[static_cast<std::size_t>(yy - top)];
            const int most = *std::max_element(count.begin(), count.end());
            int baseline = -1, lowest = -1;
            for (int i = 0; i < static_cast<int>(count.size()); ++i) {
                if (count[static_cast<std::size_t>(i)] * 4 >= most) baseline = top + i;
                if (count[static_cast<std::size_t>(i)] > 0) lowest = top + i;
            }
            ASSERT_GT(most, 0) << "an empty row at " << Size();
            EXPECT_LE(lowest, bottom) << "a row's ink reaches past its fill at " << Size();
            if (lowest >= baseline + 2) ++descending;
        }
        EXPECT_GE(descending, 1) << "no descender seen at " << Size();
    }

    int w_ = kW, h_ = kH;
};

TEST_F(BusyServer, EveryConversationIsReachedByTheMouse) {
    testsupport::LobbyServerStandIn server;
    server.AddAccount("alice", springlobby::PasswordDigest(kPassword));
    for (const std::string& line : LoginLines()) server.AddLoginInfoLine(line);
    WriteAccountSettings(server.Port(), "alice", kPassword);
    const char* config = std::getenv("XDG_CONFIG_HOME");
    testsupport::WriteFile(std::string(config ? config : "") + "/Quenmar/quenmar.ini",
                           "[Quenmar]\nwindow_width=" + std::to_string(w_) + "\nwindow_height=" + std::to_string(h_) +
                               "\nrate=75\n");
    // The two engines the battles use, local (each a program of its own that
    // runs the Debian engine), for the Sync page's engine manager.
    for (const char* version : kVersions) {
        const std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / ".spring/engine" / version;
        std::filesystem::create_directories(folder);
        testsupport::WriteFile((folder / "spring").string(), "#!/bin/sh\nexec /usr/games/spring \"$@\"\n");
        std::filesystem::permissions(folder / "spring", std::filesystem::perms::owner_all);
    }
    Start({{"SDL_AUDIODRIVER", "dummy"}});
    ASSERT_TRUE(server.ExpectLine(springlobby::BuildLoginCommand("alice", kPassword), std::chrono::seconds(120)));
    std::string title;
    ASSERT_TRUE(WaitForTitle("Quenmar | connected | logged in | battles 1000 ", &title)) << title;
    for (int i = 0; i < kPrivates; ++i) server.Send("SAIDPRIVATE " + Player(i) + " hello from " + Player(i));
    ASSERT_TRUE(WaitForLog("< SAIDPRIVATE " + Player(kPrivates - 1) + " "));
    Key("3");
    WaitForPage(kTabChat, "chat-newest-private");

    // The 20th private conversation: the list to its first row, then down
    // by the wheel (three rows a turn) until it shows, and a click on it.
    const std::string twentieth = "pm:" + Player(19);
    Frame chat = ChatFrame(kPrivates, 0, 0, "main");
    const int privateRows = Count(chat, "pm:Plyr");
    ASSERT_GT(privateRows, 0);
    const ClickRegion firstPrivate = *Region(chat, 26, "pm:" + Player(0));
    Wheel(firstPrivate, -10);
    const int privateMax = kPrivates - privateRows;
    const int privateTurns = std::max(0, (20 - privateRows + 2) / 3);
    Wheel(firstPrivate, privateTurns);
    const int privatePosition = std::min(3 * privateTurns, privateMax);
    chat = ChatFrame(kPrivates, privatePosition, 0, "main");
    const ClickRegion* row = Region(chat, 26, twentieth);
    ASSERT_NE(row, nullptr) << privateRows << " private rows from " << privatePosition;
    ClickIn(*row);
    chat = ChatFrame(kPrivates, privatePosition, 0, twentieth);
    SayTo(chat, Player(19), "to the twentieth", server);
    if (HasFatalFailure()) return;

    // The 500th online user: down the online list (four rows a turn) and a
    // click on the user, which opens a conversation with him.
    SpringLobbyWindow model(1);
    ProgramState(model, kPrivates);
    const std::string user = model.state.users[499].name;
    const int userRows = Count(chat, "pm:") - privateRows;
    ASSERT_GT(userRows, 0);
    const int userTurns = (500 - userRows + 3) / 4;
    const ClickRegion firstUser = *Region(chat, 26, "pm:ChanServ");
    Wheel(firstUser, userTurns);
    chat = ChatFrame(kPrivates, privatePosition, 4 * userTurns, twentieth);
    row = Region(chat, 26, "pm:" + user);
    ASSERT_NE(row, nullptr) << userRows << " user rows from " << 4 * userTurns;
    ClickIn(*row);
    SayTo(chat, user, "to the five hundredth", server);
    WaitForPage(kTabChat, "chat-500th-user");
    if (HasFatalFailure()) return;

    // A private message while the Battles page shows: its notice, clicked,
    // opens the conversation on the Chat page. A notice lasts 7 seconds:
    // where a loaded machine's slow frames let it go before a screenshot
    // saw it or the click took it, another message comes.
    const Rgb accent{71, 158, 245};  // an information notice's bar
    bool seen = false, opened = false;
    for (int attempt = 0; attempt < 8 && !opened; ++attempt) {
        Key("4");
        WaitForPage(kTabBattles, "battles");
        server.Send("SAIDPRIVATE " + Player(30) + " are you there? " + std::to_string(attempt));
        int noticeX = -1, noticeY = -1;
        Screenshot shot;
        if (!testsupport::ShotWithin(shot, [&](const Screenshot& s) {
                for (int x = w_ / 2; x < w_ - 8; ++x)
                    for (int y = 20; y + 24 < h_; y += 4)
                        if (Near(s.At(x, y), accent, 6) && Near(s.At(x, y + 20), accent, 6) &&
                            Near(s.At(x + 1, y), accent, 6)) {
                            noticeX = x + 40;
                            noticeY = y + 10;
                            return true;
                        }
                return false;
            }, 30))
            continue;
        seen = true;
        KeepShot(shot, "busy-" + Size() + "-notice");
        ClickAt(noticeX, noticeY, X(0.0), Y(-0.999));
        opened = testsupport::ShotWithin(shot, [&](const Screenshot& s) { return ChatTabActive(s); }, 30);
    }
    ASSERT_TRUE(seen) << "no Private message notice";
    ASSERT_TRUE(opened) << "the notice's click did not open the Chat page";
    SayTo(chat, Player(30), "to the notice", server);

    // The Battles page with a battle selected (its host in the side panel)
    // and the Sync page, for the eye.
    Key("4");
    const Frame battles = programlayout::DrawnFrameOfSize(w_, h_, kTabBattles, [](SpringLobbyWindow& w) {
        w.state.loggedIn = true;
        for (const std::string& line : LoginLines())
            if (line.rfind("BATTLEOPENED", 0) == 0) w.HandleServerCommand(line);
        w.battleList.SetBattles(w.state.battles);
    });
    const ClickRegion* battle = Region(battles, 25);
    ASSERT_NE(battle, nullptr);
    ClickIn(*battle);
    WaitForPage(kTabBattles, "battles-selected");
    ExpectRowsHoldTheirDescenders(battles);
    Key("6");
    WaitForPage(kTabSync, "sync");

    // The server stops: the Battles page keeps the last connection's list
    // under its band, which has a row of its own above the headings.
    ASSERT_TRUE(server.SetDown(true));
    ASSERT_TRUE(WaitForTitleThat([](const std::string& t) { return t.find("logged in") == std::string::npos; }, &title))
        << title;
    Key("4");
    Screenshot shot;
    const Rgb band{43, 8, 6};  // the band's fill
    EXPECT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        return TabActive(s, kTabBattles) && Shows(s, X(-0.5), Y(0.9), X(-0.45), Y(0.5), band, 12);
    }));
    KeepShot(shot, "busy-" + Size() + "-battles-offline");
    Stop();
}

}  // namespace
