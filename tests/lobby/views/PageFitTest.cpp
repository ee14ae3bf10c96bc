// Every page and dialog keeps its texts readable in the windows users have,
// without a display: drawn through the page recorder at each window size, no
// two texts run into each other, no text passes its control, its page or the
// window, no control runs into another, and each control's caption lies
// within the region a click on it hits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lobby/downloads/MapMirror.h"
#include <SDL2/SDL_keycode.h>

#include "app/util/Text.h"
#include "lobby/views/RoomLayout.h"
#include "lobby/views/SpringLobbyView.h"
#include "render/Notifications.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "tests/lobby/views/TextFitChecks.h"
#include "tests/lobby/views/ViewFixture.h"
#include "tests/support/TestSupport.h"

namespace {

// The frame of a view drawn over the whole window (-1..1): the content
// area, and the page left of the side panel.
constexpr double kContentX0 = -0.976, kContentTop = 0.974, kContentX1 = 0.976, kContentBottom = -0.974;
constexpr double kPanelWidth = 0.43;
constexpr double kPageX0 = kContentX0 + 0.02, kPageX1 = kContentX1 - kPanelWidth - 0.01 - 0.02;
constexpr double kPageBottom = kContentBottom + 0.018;

// The sizes of the pages' table: the windows users have (and, for each, the
// width at which the stand-in cell is the font's, see TextFitChecks.h).
const std::vector<std::pair<int, int>>& PageSizes() {
    static const std::vector<std::pair<int, int>> sizes = {{1024, 640}, {683, 640},   {1280, 720},  {853, 720},
                                                           {1600, 900}, {1067, 900},  {1920, 1080}, {1280, 1080},
                                                           {2560, 1440}, {1707, 1440}};
    return sizes;
}

void AddEngine(SpringLobbyWindow& w, const std::string& version, const std::string& executable, int platform) {
    springlobby::LocalEngine engine;
    engine.version = version;
    engine.executable = executable;
    engine.platform = platform;
    w.localContent.engines.push_back(engine);
}

void SelectBattleWithMissingContent(SpringLobbyWindow& w) {
    springlobby::BattleInfo battle;
    battle.id = 4;
    battle.title = "A battle";
    battle.founder = "bob";
    battle.map = "Comet Catcher Redux";
    battle.engineVersion = "2025.01.6";
    battle.engineLocal = false;
    battle.missing = {"engine: recoil 2025.01.6", "map: Comet Catcher Redux with a rather long name v2",
                      "game/mod: Some Game test-29876-abcdef"};
    w.state.UpsertBattle(battle);
    w.battleList.SetBattles(w.state.battles);
    w.SelectBattleRow(0);
    w.lastDownloadMessage = "map download started: Comet Catcher Redux with a rather long name v2 from the mirror";
}

void AddJob(SpringLobbyWindow& w) {
    w.downloadManager.AddJob("map", "Comet Catcher Redux with a rather long name v2");
    for (int i = 0; i < 6; ++i)
        w.downloadManager.UpdateCurrentJob(
            {springlobby::DownloadState::Running, "downloading part " + std::to_string(i) + " of the archive 40%"});
}

// A battle of 16 members joined by the local user "tester", with options,
// start boxes and a battle chat of long lines and a link.
void JoinFullBattle(SpringLobbyWindow& w) {
    w.settings.username = "tester";
    w.state.userName = "tester";
    w.HandleServerCommand(
        "BATTLEOPENED 7 0 0 host_with_a_long_name 1.2.3.4 8452 16 0 0 1 recoil\t2025.01.6\tComet Catcher Redux "
        "with a rather long name v2\tA battle with a title that goes on for quite a while\tSome Game test-29876-abcdef");
    w.HandleServerCommand("JOINBATTLE 7 0 __battle__7");
    w.HandleServerCommand("JOINEDBATTLE 7 tester");
    for (int i = 0; i < 14; ++i) {
        const std::string name = "player_with_a_long_name_" + std::to_string(i);
        w.HandleServerCommand("JOINEDBATTLE 7 " + name);
        const int status = 0x400402 | ((i % 8) << 2) | ((i % 2) << 6);
        w.HandleServerCommand("CLIENTBATTLESTATUS " + name + " " + std::to_string(status) + " " +
                              std::to_string(0x3050a0 + i * 4000));
    }
    w.HandleServerCommand("CLIENTBATTLESTATUS host_with_a_long_name 4195330 255");
    w.HandleServerCommand("CLIENTBATTLESTATUS tester 4195334 0");
    w.HandleServerCommand(
        "SETSCRIPTTAGS game/startpostype=2\tgame/modoptions/maxunits=500\tgame/mapoptions/windspeed=5\t"
        "game/mapoptions/gravity=130\tgame/modoptions/metal=1.5");
    for (int i = 0; i < 4; ++i)
        w.HandleServerCommand("ADDSTARTRECT " + std::to_string(i) + " " + std::to_string(i * 50) + " 0 " +
                              std::to_string(i * 50 + 40) + " 200");
    for (int i = 0; i < 12; ++i)
        w.HandleServerCommand("SAIDBATTLE player_with_a_long_name_" + std::to_string(i) + " line " +
                              std::to_string(i) +
                              ": a long message with many words so that the battle chat wraps it at the width of "
                              "its pane, see https://example.org/a/rather/long/address/to/a/page for more");
}

// The names of a room as the lobby's players have them: seven that differ
// only at their end, and names of 20 characters, the most a server allows.
const std::vector<std::string>& ClanNames() {
    static const std::vector<std::string> names = {"[CLANTAG]LongName01", "[CLANTAG]LongName02", "[CLANTAG]LongName03",
                                                   "[CLANTAG]LongName04", "[CLANTAG]LongName05", "[CLANTAG]LongName06",
                                                   "[CLANTAG]LongName07"};
    return names;
}
const std::string kLongHost = "[T0]LongHostName0000";
const std::string kTwenty = "TwentyCharacterName1";
const std::string kLongGame = "Drennic Wars test-27029";
const std::string kLongMap = "Altair Crossing Remastered Extended v4.2";
const std::string kLongEngine = "2025.01.6";
const std::string kLongTitle = "A battle with a title that goes on for quite a while, as players write them";

// The long values the pages show, each whole or cut with "...".
std::vector<std::string> LongValues() {
    std::vector<std::string> values = ClanNames();
    values.insert(values.end(), {kLongHost, kTwenty, kLongGame, kLongMap, kLongEngine, "24x24 (huge)", "Legionnaires",
                                 "TwentyCharacterName2"});
    return values;
}

// 1,000 battles of hosts with names of 20 characters, long titles, maps and
// games, selected the first, and the local user "tester" in the first one's
// room of 16: its host, the seven clan names, a name of 20 characters and
// six more; with options, a long map size and a battle chat of its players.
// Fifty battles of one game, in the list.
void FiftyBattles(SpringLobbyWindow& w) {
    for (int i = 0; i < 50; ++i)
        w.HandleServerCommand("BATTLEOPENED " + std::to_string(100 + i) + " 0 0 host" + std::to_string(i) +
                              " 1.2.3.4 8452 16 0 0 1 recoil\t2025.01.6\tComet Catcher Redux\tBattle " +
                              std::to_string(i) + "\tSome Game test-29876-abcdef");
    w.battleList.SetBattles(w.state.battles);
}

void LongNameRoomAndThousandBattles(SpringLobbyWindow& w) {
    w.settings.username = "tester";
    w.state.userName = "tester";
    w.state.loggedIn = true;
    for (int i = 0; i < 1000; ++i) {
        char host[32];
        std::snprintf(host, sizeof host, "[T0]LongHostName%04d", i);
        w.HandleServerCommand("BATTLEOPENED " + std::to_string(7 + i) + " 0 0 " + host + " 1.2.3.4 8452 16 0 0 1 " +
                              "recoil\t" + kLongEngine + "\t" + kLongMap + "\t" + kLongTitle + " " +
                              std::to_string(i) + "\t" + kLongGame);
    }
    w.HandleServerCommand("JOINBATTLE 7 0 __battle__7");
    std::vector<std::string> members = ClanNames();
    members.insert(members.end(), {kTwenty, "tester", "player_09", "player_10", "player_11", "player_12", "player_13",
                                   "player_14"});
    int i = 0;
    for (const std::string& name : members) {
        w.HandleServerCommand("ADDUSER " + name + " ?? " + std::to_string(100 + i) + " Lobby");
        w.HandleServerCommand("JOINEDBATTLE 7 " + name);
        const int status = 0x400400 | ((i % 16) << 2) | ((i % 2) << 6) | ((i % 3 == 0) << 1);  // synced player
        w.HandleServerCommand("CLIENTBATTLESTATUS " + name + " " + std::to_string(status) + " " +
                              std::to_string(0x3050a0 + i * 4000));
        ++i;
    }
    w.HandleServerCommand("CLIENTBATTLESTATUS " + kLongHost + " 4195330 255");
    w.HandleServerCommand(
        "SETSCRIPTTAGS game/mapoptions/size=24x24 (huge)\tgame/modoptions/maxunits=2000\t"
        "game/mapoptions/windspeed=12-25\tgame/mapoptions/gravity=130\tgame/modoptions/startenergy=1000\t"
        "game/modoptions/startmetal=1000\tgame/modoptions/mo_final_boss_spawn_minutes=45");
    for (int k = 0; k < 12; ++k)
        w.HandleServerCommand("SAIDBATTLE " + ClanNames()[static_cast<std::size_t>(k % 7)] + " message " +
                              std::to_string(k) + " in the battle chat");
    w.HandleServerCommand("SAIDBATTLE " + kTwenty + " the last message");
    w.sideNamesGame = kLongGame;
    w.sideNamesCache = {"Armada", "Cortex", "Legionnaires"};
    w.sideNamesValid = true;
    w.sideIndex = 2;
    w.battleList.SetBattles(w.state.battles);
    w.SelectBattleRow(0);
}

struct Page {
    std::string name;
    int tab;
    std::function<void(SpringLobbyWindow&)> setUp;
    std::vector<std::string> captions;  // texts each drawn whole
    std::vector<std::string> values = {};  // names and values each drawn whole or cut with "..."
    std::vector<std::string> names = {};   // drawn whole where the window has room (1600 px and up)
};

class PageFit : public ViewFixture {
protected:
    PageFit() : ViewFixture({.mouse = true}) {
        PointAt(5, 5);
        SetPageDrawRecorder(&drawn_);
    }
    ~PageFit() override { SetPageDrawRecorder(nullptr); }

    void PointAt(double x, double y) {
        core().mouse->normX = x;
        core().mouse->normY = y;
    }

    // The active page's content alone, beside the side panel, at the window
    // size, what it drew recorded afresh.
    void DrawPageBesidePanelAt(int width, int height) {
        SetWindowSize(width, height);
        drawn_.clear();
        view_->clickRegions.clear();
        view_->DrawTabContent(kContentX0, kContentTop, kContentX1 - kPanelWidth - 0.01, kContentBottom);
    }

    // Checks what was drawn inside a box: texts and controls in it and apart,
    // each caption within its control.
    void ExpectFitted(double x0, double top, double x1, double bottom) {
        const double e = 1e-9;
        for (const DrawnItem& t : drawn_)
            EXPECT_TRUE(x0 - e <= t.x0 && t.x1 <= x1 + e && bottom - e <= t.bottom && t.top <= top + e)
                << textfit::Describe(t);
        for (const ClickRegion& r : view_->clickRegions)
            EXPECT_TRUE(x0 - e <= r.x0 && r.x1 <= x1 + e && bottom - e <= r.bottom && r.top <= top + e)
                << "the control of action " << r.action << " " << r.x0 << ".." << r.x1 << " / " << r.top << ".."
                << r.bottom;
        textfit::ExpectApart(drawn_);
        textfit::ExpectOffControls(drawn_, view_->clickRegions);
        textfit::ExpectControlsApart(view_->clickRegions);
    }

    // The lobby's notifications, long ones, laid out where the view's last
    // frame puts them: none over the tab bar or a control of that frame,
    // each in the window, its lines inside its box and whole (wrapped).
    void ExpectNotificationsClear(int width, int height) {
        const std::string longName = "[CLANTAG]LongName01";
        const std::string message =
            "hello there, this is a private message long enough to be wrapped over several lines of a notification "
            "at any window size, with https://example.org/a/rather/long/address/to/a/page/of/the/chat in it";
        const std::string sync =
            "map: Comet Catcher Redux could not be found on any of the mirrors that were tried one after the other\n"
            "game: Some Game test-12345 is not in any rapid repository that is known to this lobby";
        std::vector<Notification> list;
        const auto add = [&](int kind, const std::string& title, const std::string& text) {
            Notification n;
            n.Kind = kind;
            n.Title = title;
            n.Text = text;
            n.Start = 0;
            n.Duration = 8000;
            list.push_back(n);
        };
        add(0, "Server message", "The server will restart in ten minutes for an update of its software.");
        add(3, "Sync failed", sync);
        add(0, "Private message from " + longName, message);
        add(0, "Mentioned in #main by " + longName, message);
        NotificationMetrics metrics;
        metrics.titleCell = 13;  // the font's cells at the notifications' sizes
        metrics.bodyCell = 11;
        const std::vector<NotificationBox> boxes =
            LayoutNotifications(list, width, height, 1000, metrics, view_->notificationArea);
        ASSERT_FALSE(boxes.empty());
        EXPECT_FALSE(boxes.front().lines.empty());
        for (const NotificationBox& b : boxes) {
            const UiRect box{2 * b.x / width - 1, 2 * b.top / height - 1, 2 * b.right / width - 1,
                             2 * b.y / height - 1};
            SCOPED_TRACE("the notification '" + b.title + "'");
            EXPECT_TRUE(-1 <= box.x0 && box.x1 <= 1 && -1 <= box.bottom && box.top <= 1)
                << box.x0 << ".." << box.x1 << " / " << box.top << ".." << box.bottom;
            for (const ClickRegion& r : view_->clickRegions)
                EXPECT_FALSE(textfit::Overlap(box, r)) << "over the control of action " << r.action << " "
                                                       << r.x0 << ".." << r.x1 << " / " << r.top << ".." << r.bottom;
            for (const std::string& line : b.titleLines)
                EXPECT_LE(b.textX + static_cast<double>(line.size()) * b.titleCell, b.right) << line;
            // Only where the newest is higher than the room there is, its
            // last line shown ends in "...".
            for (std::size_t i = 0; i < b.lines.size(); ++i) {
                const std::string& line = b.lines[i];
                EXPECT_LE(b.textX + static_cast<double>(line.size()) * b.bodyCell, b.right) << line;
                if (&b != &boxes.front() || i + 1 < b.lines.size()) {
                    EXPECT_EQ(line.find("..."), std::string::npos) << line;
                }
            }
        }
    }

    std::vector<DrawnItem> drawn_;
};

TEST_F(PageFit, EveryPageAtEveryWindowSize) {
    const std::vector<Page> pages = {
        {"Login, empty fields",
         kTabLogin,
         [](SpringLobbyWindow& w) {
             w.settings.server_host = "lobby.springrts.com";
             w.settings.username.clear();
             w.settings.password.clear();
             w.settings.registration_email.clear();
         },
         {"Lobby", "Host", "Port", "User", "Password", "Email", "Code", "Status", "Connect (C)", "Login (L)",
          "Logout", "Scan Local (S)", "Register", "Confirm Code", "(click to edit)", LobbySourceAddress(0),
          LobbySourceAddress(1)}},
        {"Login, long values",
         kTabLogin,
         [](SpringLobbyWindow& w) {
             w.settings.server_host = "a-lobby-server-with-a-rather-long-host-name.example.org";
             w.settings.username = "someone_with_a_long_user_name_here";
             w.settings.password = "secretsecretsecretsecretsecret";
             w.settings.registration_email = "someone.with.a.long.address@example.org";
             w.verificationCode = "123456";
         },
         {"Connect (C)", "Login (L)", "Logout", "Scan Local (S)", "Register", "Confirm Code"}},
        {"Login, the server's refusal under the status",
         kTabLogin,
         [](SpringLobbyWindow& w) {
             w.loginNotice =
                 "Login denied: This address is blocked from logging in for a while (ban reason: too many failed "
                 "attempts from it; ask a moderator)";
         },
         {"Status", "Connect (C)", "Login (L)", "Logout", "Scan Local (S)", "Register", "Confirm Code"}},
        {"Settings",
         kTabSettings,
         [](SpringLobbyWindow& w) {
             w.settings.pr_downloader_executable = "/opt/a/folder/with/a/long/name/for/the/tools/bin/pr-downloader";
             w.settings.engine_mirror_url = "https://github.com/beyond-all-reason/RecoilEngine/releases/download";
         },
         {"Settings", "Server:", "Username:", "Spring binary:", "pr-downloader binary:", "Script directory:",
          "Map mirror:", "Engine mirror:", "Rapid repo:", "Rapid env:", "SpringRTS", "Fennow", "Unready on game end",
          "Tabs", "SpringRTS default", "(default pr-downloader repo)"}},
        {"Sync, two engines, a battle with missing content and a job",
         kTabSync,
         [](SpringLobbyWindow& w) {
             AddEngine(w, "2025.01.6-long-version-name", "/opt/engines/2025.01.6/spring", 2);
             AddEngine(w, "105.1.1-2511-g747f18b", "/home/someone/.local/share/spring/engine/105.1.1/spring", 1);
             w.settings.engine_executable = "/opt/engines/2025.01.6/spring";
             SelectBattleWithMissingContent(w);
             AddJob(w);
         },
         {"Local content", "Rescan", "Sync missing", "Delete rapid/pool/cache", "Engine manager", "Version",
          "Executable", "Default", "Use", "Download engine"}},
        {"Sync, no engines", kTabSync, [](SpringLobbyWindow&) {},
         {"Local content", "Rescan", "Sync missing", "Delete rapid/pool/cache", "Engine manager", "Default: (auto)"}},
        {"Downloads, 200 maps and a job",
         kTabDownloads,
         [](SpringLobbyWindow& w) {
             std::vector<std::string> names;
             for (int i = 0; i < 200; ++i)
                 names.push_back("a_map_with_a_rather_long_archive_name_number_" + std::to_string(i) + "_v1.2.sd7");
             w.downloadManager.FinishIndexRefresh(true, springlobby::BuildMirrorIndex(names, "http://127.0.0.1:1"));
             w.selectedMirrorRows = {1, 2, 3};
             AddJob(w);
         },
         {"Tamsel map downloads", "Refresh index", "Download 3", "Battle map", "Missing", "Search", "Map archive",
          "Local", "Source", "3 selected", "Sync log", "Tamsel", "no"}},
        {"Downloads, no index and no job", kTabDownloads, [](SpringLobbyWindow&) {},
         {"Refresh index", "Download", "Battle map", "Missing", "Search", "Sync log", "No download jobs yet."}},
        {"Battles, 50 battles",
         kTabBattles,
         [](SpringLobbyWindow& w) {
             w.state.loggedIn = true;
             FiftyBattles(w);
         },
         {"Join", "Sync Missing", "Launch", "Synced", "Joinable", "Sort: host", "Open battles: 50  Showing: 50",
          "Host", "Map", "Game/mod", "Engine", "Sync"}},
        // Not logged in: the last connection's list says so where its
        // headings are.
        {"Battles, the last connection's 50", kTabBattles, FiftyBattles,
         {"Join", "Sync Missing", "Launch", "Open battles: 50  Showing: 50", "Not connected"}},
        {"Room, no battle", kTabRoom, [](SpringLobbyWindow&) {},
         {"Not in a battle room.", "Join a battle in the Battles tab."}},
        // A join its host has not answered yet, and Leave to take it back.
        {"Room, a join waiting for its host", kTabRoom,
         [](SpringLobbyWindow& w) {
             w.HandleServerCommand("BATTLEOPENED 8 0 0 carol 1.2.3.4 8452 8 0 0 1 recoil\t2025.01.6\tComet Catcher "
                                   "Redux\tCarols Room\tSome Game");
             w.rejoinBattleId = 8;
         },
         {"Joining battle 8: Carols Room", "waiting for carol to let you in", "Leave"}},
        // A selected battle that was not joined is not shown as a room.
        {"Room, a join refused",
         kTabRoom,
         [](SpringLobbyWindow& w) {
             w.HandleServerCommand(
                 "BATTLEOPENED 9 0 0 host_with_a_long_name 1.2.3.4 8452 16 0 0 1 recoil\t2025.01.6\tComet Catcher "
                 "Redux\tA battle\tSome Game test-29876-abcdef");
             w.battleList.SetBattles(w.state.battles);
             w.SelectBattleRow(0);
             w.HandleServerCommand("JOINBATTLEFAILED The host denied your join request because it is full of "
                                   "players who have rather long names");
         },
         {"Not in a battle room.", "Join a battle in the Battles tab."}},
        {"Room, its battle closed",
         kTabRoom,
         [](SpringLobbyWindow& w) {
             JoinFullBattle(w);
             w.HandleServerCommand("BATTLECLOSED 7");
         },
         {"Not in a battle room.", "Join a battle in the Battles tab."}},
        {"Room, a battle of 16 with options, start boxes and chat",
         kTabRoom,
         JoinFullBattle,
         {"Battle chat", "Start", "Send"}},
        {"Log, long lines",
         kTabLog,
         [](SpringLobbyWindow& w) {
             for (int i = 0; i < 60; ++i)
                 w.LogLine("< SAID main someone this is line " + std::to_string(i) +
                               " of the log with a text long enough to need more than one line at any window size "
                               "we have, and then https://example.org/a/rather/long/address/for/the/log/page/too",
                           i % 2 == 0);
             w.LogLine("the last line", false);
         },
         {"the last line"}},
        {"Chat, a channel of long lines, users and private chats",
         kTabChat,
         [](SpringLobbyWindow& w) {
             w.settings.username = "tester";
             w.state.userName = "tester";
             for (int i = 0; i < 30; ++i)
                 w.HandleServerCommand("ADDUSER user_with_a_long_name_" + std::to_string(i) + " ?? " +
                                       std::to_string(100 + i) + " Lobby");
             w.HandleServerCommand("JOIN main");
             w.HandleServerCommand("CLIENTS main tester user_with_a_long_name_0 user_with_a_long_name_1");
             for (int i = 0; i < 30; ++i)
                 w.HandleServerCommand("SAID main user_with_a_long_name_" + std::to_string(i % 3) + " line " +
                                       std::to_string(i) +
                                       " with a fairly long text that must wrap at the pane's width somewhere, see "
                                       "https://example.org/a/rather/long/address/to/a/page/of/the/chat for more");
             w.HandleServerCommand("SAIDPRIVATE user_with_a_long_name_4 hello there");
             w.state.currentChannel = "main";
         },
         {"Channel #main", "Send", "Private", "Message"}},
        {"Chat, a refused line and a channel joined with many members",
         kTabChat,
         [](SpringLobbyWindow& w) {
             w.settings.username = "tester";
             w.HandleServerCommand("ACCEPTED tester");
             w.HandleServerCommand("JOIN main");
             std::string clients = "CLIENTS main tester";
             for (int i = 0; i < 40; ++i) clients += " user_with_a_long_name_" + std::to_string(i);
             w.HandleServerCommand(clients);
             w.chatNotice = "Not sent to #main: Not present in channel main (the line: a line typed while the "
                            "server no longer had the client in the channel)";
             w.chatNoticeChannel = "main";
         },
         {"Send", "Private", "Message"}},

        {"Settings, the other rapid source",
         kTabSettings,
         [](SpringLobbyWindow& w) { w.settings.rapid_repo_source = springlobby::kRapidSourceAlternative; },
         {"SpringRTS", "Fennow", "Rapid env:"}},
        {"Room, the long-name room",
         kTabRoom,
         LongNameRoomAndThousandBattles,
         {"Battle chat", "Start", "Send", "Team", "Ally", "Side"},
         LongValues(),
         {ClanNames()[0], ClanNames()[6], kTwenty}},
        {"Battles, 1,000 battles and the long-name room",
         kTabBattles,
         LongNameRoomAndThousandBattles,
         {"Join", "Sync Missing", "Launch", "Synced", "Joinable", "Sort: host", "Host", "Map", "Game/mod"},
         [] {
             std::vector<std::string> values = LongValues();
             for (int i = 1; i < 60; ++i) {
                 char host[32];
                 std::snprintf(host, sizeof host, "[T0]LongHostName%04d", i);
                 values.push_back(host);
             }
             return values;
         }(),
         {kLongHost, "[T0]LongHostName0001", ClanNames()[0]}},
        {"Chat, the long-name room's players",
         kTabChat,
         [](SpringLobbyWindow& w) {
             LongNameRoomAndThousandBattles(w);
             w.HandleServerCommand("JOIN main");
             w.HandleServerCommand("CLIENTS main tester " + ClanNames()[0] + " " + kTwenty);
             for (int i = 0; i < 7; ++i)
                 w.HandleServerCommand("SAID main " + ClanNames()[static_cast<std::size_t>(i)] + " hello " +
                                       std::to_string(i));
             w.HandleServerCommand("SAIDPRIVATE " + ClanNames()[2] + " hello there");
             w.state.currentChannel = "main";
         },
         {"Channel #main", "Send", "Private", "Message"},
         LongValues(),
         {ClanNames()[0], ClanNames()[6]}},
        {"Downloads, map archives that differ at their end",
         kTabDownloads,
         [](SpringLobbyWindow& w) {
             std::vector<std::string> names;
             for (int i = 0; i < 40; ++i)
                 names.push_back("altair_crossing_remastered_extended_beta_" + std::to_string(i) + ".sd7");
             w.downloadManager.FinishIndexRefresh(true, springlobby::BuildMirrorIndex(names, "http://127.0.0.1:1"));
         },
         {"Refresh index", "Download", "Battle map", "Missing", "Search", "Map archive"},
         [] {
             std::vector<std::string> names;
             for (int i = 0; i < 40; ++i)
                 names.push_back("altair_crossing_remastered_extended_beta_" + std::to_string(i) + ".sd7");
             return names;
         }()},
        {"Sync, long versions",
         kTabSync,
         [](SpringLobbyWindow& w) {
             AddEngine(w, "105.1.1-2511-g747f18b BAR105", "/opt/engines/105.1.1-2511-g747f18b/spring", 2);
             AddEngine(w, "105.1.1-2590-gb9462a0 BAR105", "/opt/engines/105.1.1-2590-gb9462a0/spring", 2);
             LongNameRoomAndThousandBattles(w);
         },
         {"Local content", "Rescan", "Engine manager", "Version", "Executable"},
         {"105.1.1-2511-g747f18b", "105.1.1-2590-gb9462a0", kLongHost, kLongGame}},
    };
    // The tab bar of the first page at each size: every page has it there.
    std::map<std::pair<int, int>, std::vector<ClickRegion>> bars;
    for (const Page& page : pages) {
        NewWindow();
        page.setUp(window_);
        window_.activeTab = page.tab;
        const bool room = page.tab == kTabRoom;
        const double pageX1 = room ? kContentX1 - 0.02 : kPageX1;
        for (const auto& size : PageSizes()) {
            const auto [width, height] = size;
            SCOPED_TRACE(page.name + " at " + std::to_string(width) + " x " + std::to_string(height));
            SetWindowSize(width, height);
            // A whole frame first, as the program draws it, with its
            // frame-rate box: nothing of the page or the side panel under it.
            window_.standalone = true;
            drawn_.clear();
            view_->Draw(-1, 1, 1, -1, 0, 0);
            const UiRect fps = FpsOverlayBox(0.986, -0.986, view_->FpsLabel());
            for (const DrawnItem& t : drawn_) EXPECT_FALSE(textfit::Overlap(t, fps)) << textfit::Describe(t);
            // Notifications over this frame leave its tab bar and controls free.
            ExpectNotificationsClear(width, height);
            // Names and values, with the side panel: whole, or cut with "..."
            // so that those that differ still read differently; where the
            // window has room (900 px high, 1600 or more wide, or the cells
            // of such a window), the names whole.
            textfit::ExpectCutsMarked(drawn_, page.values);
            textfit::ExpectCutsApart(drawn_, page.values);
            if (height >= 900)
                for (const std::string& name : page.names) {
                    EXPECT_TRUE(textfit::DrawnWhole(drawn_, name)) << name;
                    for (const DrawnItem& t : drawn_) EXPECT_NE(t.whole, name) << textfit::Describe(t);
                }
            // Then the page alone, which must stay off the side panel.
            const auto drawPage = [&] {
                drawn_.clear();
                view_->clickRegions.clear();
                view_->DrawTabContent(kContentX0, kContentTop, room ? kContentX1 : kContentX1 - kPanelWidth - 0.01,
                                      kContentBottom);
            };
            drawPage();
            // The tab bar: its tabs apart and in the bar's place, each
            // caption in its tab; the page below it.
            std::vector<ClickRegion> tabs;
            std::erase_if(view_->clickRegions, [&](const ClickRegion& r) {
                if (r.action != 1) return false;
                tabs.push_back(r);
                return true;
            });
            ASSERT_EQ(tabs.size(), 8u);
            textfit::ExpectControlsApart(tabs);
            double barBottom = kContentTop;
            for (const ClickRegion& tab : tabs) {
                EXPECT_GE(tab.x0, kContentX0);
                EXPECT_LE(tab.x1, kPageX1 + 0.01 + 1e-9);
                barBottom = std::min(barBottom, tab.bottom);
            }
            auto [known, first] = bars.emplace(size, tabs);
            if (!first)
                for (std::size_t i = 0; i < 8; ++i) {
                    EXPECT_NEAR(tabs[i].x0, known->second[i].x0, 1e-9) << "tab " << i;
                    EXPECT_NEAR(tabs[i].x1, known->second[i].x1, 1e-9) << "tab " << i;
                    EXPECT_NEAR(tabs[i].top, known->second[i].top, 1e-9) << "tab " << i;
                }
            std::vector<DrawnItem> captions;
            std::erase_if(drawn_, [&](const DrawnItem& t) {
                if (t.top <= barBottom - 1e-9) return false;
                captions.push_back(t);
                return true;
            });
            EXPECT_EQ(captions.size(), 8u);
            textfit::ExpectOffControls(captions, tabs);
            textfit::ExpectApart(captions);
            for (const DrawnItem& caption : captions) {
                bool inTab = false;
                for (const ClickRegion& tab : tabs) inTab = inTab || textfit::Inside(caption, tab);
                EXPECT_TRUE(inTab) << textfit::Describe(caption);
            }
            for (const char* caption : {"Login", "Log", "Chat", "Battles", "Room", "Sync", "Downloads", "Settings"})
                EXPECT_TRUE(textfit::DrawnWhole(captions, caption)) << caption;

            ExpectFitted(kPageX0, barBottom, pageX1, kPageBottom);
            // A caption is drawn whole, or begins its row's text, which is
            // whole or marked as cut (the rapid repo row says more where the
            // machine's pr-downloader ignores the switch).
            for (const std::string& caption : page.captions)
                EXPECT_TRUE(textfit::DrawnWhole(drawn_, caption) ||
                            std::any_of(drawn_.begin(), drawn_.end(),
                                        [&](const DrawnItem& t) {
                                            return t.text.rfind(caption + " ", 0) == 0 ||
                                                   (t.whole.rfind(caption + " ", 0) == 0 &&
                                                    t.text.find("...") != std::string::npos);
                                        }))
                    << caption;
            // The Players heading (where the headings show) and cells are whole.
            if (page.tab == kTabBattles) {
                if (window_.state.loggedIn) EXPECT_TRUE(textfit::DrawnWhole(drawn_, "Players"));
                EXPECT_TRUE(textfit::DrawnWhole(drawn_, "1/16"));
            }
        }
    }
}

// The Room page's member table and battle chat at every size, for the
// long-name room and for the room of long chat lines: each column heading
// whole or its short form (never "..."), a name of 20 characters showing
// most of itself even in the narrowest window, the chat's lines broken at
// spaces (a word split only where it is longer than a line) and each line
// whole inside the pane's clip; while the room's state is stale, its band a
// gap under the header's content badges.
TEST_F(PageFit, TheRoomTableAndChatAtEveryWindowSize) {
    struct Room {
        std::string name;
        std::function<void(SpringLobbyWindow&)> setUp;
    };
    const std::vector<Room> rooms = {
        {"the long-name room", LongNameRoomAndThousandBattles},
        {"a room of long chat lines", JoinFullBattle},
        {"the long-name room, its state stale",
         [](SpringLobbyWindow& w) {
             LongNameRoomAndThousandBattles(w);
             w.roomRejoinPending = true;
         }},
    };
    for (const Room& room : rooms) {
        NewWindow();
        room.setUp(window_);
        window_.activeTab = kTabRoom;
        // The words the battle chat's lines may hold.
        std::vector<std::string> words;
        if (const springlobby::ChatChannel* chat = window_.state.channels.Find("battle"))
            for (std::size_t i = 0; i < chat->messages.size(); ++i) {
                std::istringstream in(chat->messages[i].text);
                for (std::string word; in >> word;) words.push_back(word);
                words.push_back(ShownName(chat->messages[i].sender) + ":");
            }
        ASSERT_FALSE(words.empty());
        for (const auto& [width, height] : PageSizes()) {
            SCOPED_TRACE(room.name + " at " + std::to_string(width) + " x " + std::to_string(height));
            SetWindowSize(width, height);
            drawn_.clear();
            view_->clickRegions.clear();
            view_->DrawTabContent(kContentX0, kContentTop, kContentX1, kContentBottom);

            // The headings: the texts on the line of the Nickname column's.
            const auto name = std::find_if(drawn_.begin(), drawn_.end(), [](const DrawnItem& t) {
                return t.text == "Nickname" || t.text == "Name";
            });
            if (!window_.roomRejoinPending) {
                ASSERT_NE(name, drawn_.end());
                std::vector<DrawnItem> headings;
                for (const DrawnItem& t : drawn_)
                    if (std::abs(t.top - name->top) < 1e-9 && std::abs(t.bottom - name->bottom) < 1e-9)
                        headings.push_back(t);
                std::sort(headings.begin(), headings.end(),
                          [](const DrawnItem& a, const DrawnItem& b) { return a.x0 < b.x0; });
                ASSERT_EQ(headings.size(), kRoomHeadings.size());
                for (std::size_t i = 0; i < headings.size(); ++i)
                    EXPECT_TRUE(headings[i].text == kRoomHeadings[i].whole || headings[i].text == kRoomHeadings[i].brief)
                        << textfit::Describe(headings[i]) << " for " << kRoomHeadings[i].whole;
            } else {
                // The band a gap under the badges, its text inside it.
                const UiRect band = view_->roomStaleBand;
                ASSERT_GT(band.top, band.bottom);
                int badges = 0;
                for (const DrawnItem& t : drawn_) {
                    if ((t.text == "Eng" || t.text == "Mod" || t.text == "Map") && t.x1 <= band.x1) {
                        ++badges;
                        EXPECT_GE(t.bottom - band.top, 0.004 - 1e-9) << textfit::Describe(t);
                    }
                    if (t.text.rfind("Room state stale", 0) == 0)
                        EXPECT_TRUE(band.x0 <= t.x0 && t.x1 <= band.x1 && band.bottom <= t.bottom && t.top <= band.top)
                            << textfit::Describe(t);
                }
                EXPECT_GT(badges, 0);
            }
            // The header's texts, their descenders included, and its badges
            // a gap inside its box.
            const UiRect header = view_->roomHeaderRect;
            const double descent = 0.25 * UiTextLineHeight(12);
            for (const DrawnItem& t : drawn_)
                if (t.x0 >= header.x0 && t.x1 <= header.x1 && t.top <= header.top + 1e-9 && t.top > header.bottom) {
                    const bool badge = t.text == "Eng" || t.text == "Mod" || t.text == "Map";
                    EXPECT_GE((badge ? t.bottom : t.bottom - descent) - header.bottom, 0.004 - 1e-9)
                        << textfit::Describe(t);
                    EXPECT_LE(t.x1, header.x1 - 0.004 + 1e-9) << textfit::Describe(t);
                }
            // Most of a name of 20 characters in the narrowest window: at
            // least half its characters beside the "...".
            for (const DrawnItem& t : drawn_)
                if (t.whole == kTwenty || t.whole == ClanNames()[0])
                    EXPECT_GE(t.text.size(), 13u) << textfit::Describe(t);

            // Where the window has room, the members' sides by name beside
            // their badges.
            if (height >= 900 && room.name.rfind("the long-name room", 0) == 0) {
                EXPECT_TRUE(textfit::DrawnWhole(drawn_, "Armada") || textfit::DrawnWhole(drawn_, "Cortex"));
            }
            // The chat's lines: whole words, or pieces of a word longer
            // than a line; the time stamp and the sender whole.
            ASSERT_FALSE(view_->textRegions.empty());
            const std::size_t lineCells =
                static_cast<std::size_t>((view_->roomChatPane.x1 - view_->roomChatPane.x0) / MeasureUiText("M", 13).cell);
            for (const TextRegion& line : view_->textRegions) {
                std::istringstream in(line.text);
                for (std::string word; in >> word;) {
                    const bool stamp = word.size() == 10 && word.front() == '[' && word.back() == ']';
                    bool whole = stamp || std::find(words.begin(), words.end(), word) != words.end();
                    for (const std::string& w : words)
                        whole = whole || (w.size() > lineCells && w.find(word) != std::string::npos);
                    EXPECT_TRUE(whole) << "'" << word << "' in the chat line '" << line.text << "'";
                }
            }
            // Each line's letters, a quarter of the font's size above its
            // capitals (brackets, accents), inside the pane's clip.
            const UiRect pane = view_->roomChatPane;
            const double ascent = 0.25 * UiTextLineHeight(13);
            for (const DrawnItem& t : drawn_)
                if (t.x0 >= pane.x0 && t.x1 <= pane.x1 && t.bottom < pane.top && t.top > pane.bottom)
                    EXPECT_LE(t.top + ascent, pane.top + 1e-9) << textfit::Describe(t);
        }
    }
}

// Every dialog: its texts and buttons keep apart, in its box and in the
// window, each caption within its button, with bodies longer than fit.
struct Dialog {
    std::string name;
    std::function<void(SpringLobbyWindow&)> setUp;
    std::function<void(SpringLobbyView&)> draw;
    std::vector<std::string> captions;  // texts each drawn whole
    std::vector<std::string> texts = {};  // shown whole, on one line or more, scrolled to or not
};

TEST_F(PageFit, EveryDialogAtEveryWindowSize) {
    const auto modal = [](SpringLobbyView& v) { v.DrawModalDialog(-0.986, 0.986, 0.986, -0.986); };
    const auto trust = [](SpringLobbyView& v) { v.DrawTrustDialog(-0.986, 0.986, 0.986, -0.986); };
    const auto failed = [](SpringLobbyWindow& w) {
        w.dialogOpen = true;
        w.dialogTitle = "Sync failed";
        w.dialogBody =
            "map: Comet Catcher Redux could not be found on any of the mirrors that were tried one after the other\n"
            "game: Some Game test-12345 is not in any rapid repository that is known to this lobby at the moment\n"
            "engine: 2025.01.6 has no release archive for this platform\nsecond line\nthird line\nfourth line";
    };
    const std::string fingerprint =
        "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
    const std::string other =
        "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF";
    std::string terms;
    for (int i = 0; i < 40; ++i)
        terms += "Paragraph " + std::to_string(i) +
                 " of the terms, long enough to be wrapped over more than one line of the dialog's text area.\n";
    const std::string syncBody =
        "map: Comet Catcher Redux could not be found on any of the mirrors that were tried one after the other";
    const std::string refusal = "Refused: Please take at least a few seconds to read our terms of service!";
    const std::vector<Dialog> dialogs = {
        {"Sync failed",
         failed,
         modal,
         {"Sync failed", "OK"},
         {"The lobby could not sync one or more required content items.", syncBody, "fourth line"}},
        {"Sync failed, a body of many lines",
         [&](SpringLobbyWindow& w) {
             failed(w);
             for (int i = 0; i < 30; ++i)
                 w.dialogBody += "\nmap number " + std::to_string(i) + " is missing";
             w.dialogBody += "\nthe last line of the body";
         },
         modal,
         {"Sync failed", "OK"},
         {syncBody, "map number 17 is missing", "the last line of the body"}},
        {"a confirmation",
         [&](SpringLobbyWindow& w) {
             failed(w);
             w.confirmationDialog = true;
             w.dialogTitle = "Delete rapid/pool/cache?";
         },
         modal,
         {"Yes", "No"}},
        {"the cleanup's confirmation, its folders' paths long",
         [&](SpringLobbyWindow& w) {
             w.settings.content_paths = {
                 "/home/someone-with-a-long-name/.local/share/games/spring-data-with-a-long-folder-name"};
             w.AskCleanRapidData();
         },
         modal,
         {"Yes", "No"},
         {"Folders affected:"}},
        {"the agreement with a code and a refusal",
         [&](SpringLobbyWindow& w) {
             w.agreementOpen = true;
             w.agreementText = terms;
             w.verificationCode = "1234";
             w.agreementError = "Please take at least a few seconds to read our terms of service!";
         },
         [](SpringLobbyView& v) { v.DrawAgreementDialog(-0.986, 0.986, 0.986, -0.986); },
         {"Terms of the lobby server", "Accept", "Decline", "Code"},
         {refusal}},
        {"the agreement, its empty code field focused",
         [&](SpringLobbyWindow& w) {
             w.agreementOpen = true;
             w.agreementText = terms;
             w.verificationCode.clear();
             w.focusedField = 7;
             w.agreementError = "Invalid verification code: please check the e-mail the server sent and try again";
         },
         [](SpringLobbyView& v) { v.DrawAgreementDialog(-0.986, 0.986, 0.986, -0.986); },
         {"Terms of the lobby server", "Accept", "Decline", "Code", "(click to edit)"},
         {"Refused: Invalid verification code: please check the e-mail the server sent and try again"}},
        {"the trust dialog, a changed certificate",
         [&](SpringLobbyWindow& w) {
             w.trustPrompt = {SpringLobbyWindow::TrustPrompt::CertificateChanged, "lobby.springrts.com:8200",
                              fingerprint, other, ""};
         },
         trust,
         {"Server certificate changed", "Stay disconnected", "Trust the new certificate"},
         {"Trust the new certificate only when you know that it was renewed."}},
        {"the trust dialog, no TLS",
         [&](SpringLobbyWindow& w) {
             w.trustPrompt = {SpringLobbyWindow::TrustPrompt::NoTls, "lobby.springrts.com:8200", "", "",
                              "FAILED cmd=STLS msg=TLS is not offered here"};
         },
         trust,
         {"Server offers no TLS", "Stay disconnected", "Log in without TLS"}},
        {"the trust dialog, TLS no longer offered",
         [&](SpringLobbyWindow& w) {
             w.trustPrompt = {SpringLobbyWindow::TrustPrompt::NoTls, "lobby.springrts.com:8200", fingerprint, "", ""};
         },
         trust,
         {"Server no longer offers TLS", "Stay disconnected", "Log in without TLS once"}},
    };
    const auto withoutSpaces = [](std::string text) {
        std::erase(text, ' ');
        return text;
    };
    for (const Dialog& dialog : dialogs) {
        NewWindow();
        window_.view = view_.get();
        dialog.setUp(window_);
        for (const auto& [width, height] : PageSizes()) {
            SCOPED_TRACE(dialog.name + " at " + std::to_string(width) + " x " + std::to_string(height));
            SetWindowSize(width, height);
            view_->modalScroll.position = view_->trustScroll.position = 0;
            // At each place its lines scroll to (one line at a time, by the
            // keys), the texts shown, in the order they first show.
            std::string shown;
            std::vector<std::string> seen;
            for (int place = 0; place < 200; ++place) {
                drawn_.clear();
                view_->clickRegions.clear();
                dialog.draw(*view_);
                ASSERT_FALSE(view_->clickRegions.empty());
                // The dialog's own box holds its texts, every one of them
                // whole: a long line goes on on the next.
                UiRect box{-0.986, 0.986, 0.986, -0.986};
                std::erase_if(drawn_, [&](const DrawnItem& t) {
                    if (t.text != "trust dialog" && t.text != "modal dialog") return false;
                    box = UiRect{t.x0, t.top, t.x1, t.bottom};
                    return true;
                });
                ExpectFitted(box.x0, box.top, box.x1, box.bottom);
                for (const DrawnItem& t : drawn_) EXPECT_TRUE(t.whole.empty()) << textfit::Describe(t) << " cut from " << t.whole;
                // No line is a closing mark alone (a sentence's "." after a path).
                for (const DrawnItem& t : drawn_)
                    EXPECT_NE(t.text.find_first_not_of(".,;:!?)]} "), std::string::npos) << textfit::Describe(t);
                if (place == 0) {
                    for (const std::string& caption : dialog.captions)
                        EXPECT_TRUE(textfit::DrawnWhole(drawn_, caption)) << caption;
                }
                for (const DrawnItem& t : drawn_)
                    if (std::find(seen.begin(), seen.end(), t.text) == seen.end()) {
                        seen.push_back(t.text);
                        shown += withoutSpaces(t.text);
                    }
                const ScrollArea& s = window_.trustPrompt.Open() ? view_->trustScroll : view_->modalScroll;
                if (s.position >= s.maximum) break;
                window_.EventKey(SDLK_DOWN, false, false, false);
            }
            for (const std::string& text : dialog.texts)
                EXPECT_NE(shown.find(withoutSpaces(text)), std::string::npos) << text << " in " << shown;
        }
    }
}

// The warning that the Delete button of the Sync page shows while the
// pointer is over it: its texts apart and inside its box.
TEST_F(PageFit, TheCleanupWarningAtEveryWindowSize) {
    AddEngine(window_, "2025.01.6", "/opt/engines/2025.01.6/spring", 2);
    window_.activeTab = kTabSync;
    for (const auto& [width, height] : PageSizes()) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        SetWindowSize(width, height);
        PointAt(5, 5);
        view_->clickRegions.clear();
        view_->DrawTabContent(kContentX0, kContentTop, kContentX1 - kPanelWidth - 0.01, kContentBottom);
        for (const ClickRegion& r : view_->clickRegions)
            if (r.action == 42) PointAt((r.x0 + r.x1) / 2, (r.top + r.bottom) / 2);
        drawn_.clear();
        view_->clickRegions.clear();
        view_->DrawTabContent(kContentX0, kContentTop, kContentX1 - kPanelWidth - 0.01, kContentBottom);
        const auto box = std::find_if(drawn_.begin(), drawn_.end(),
                                      [](const DrawnItem& t) { return t.text == "cleanup warning"; });
        ASSERT_NE(box, drawn_.end());
        const std::vector<DrawnItem> inside(box + 1, drawn_.end());
        ASSERT_GE(inside.size(), 3u);
        for (const DrawnItem& t : inside)
            EXPECT_TRUE(box->x0 <= t.x0 + 1e-9 && t.x1 <= box->x1 + 1e-9 && box->bottom <= t.bottom + 1e-9 &&
                        t.top <= box->top + 1e-9)
                << textfit::Describe(t);
        textfit::ExpectApart(inside);
        EXPECT_TRUE(textfit::DrawnWhole(inside, "Delete rapid/pool/cache"));
        // Every line of its warning, to the body's last words.
        std::string joined;
        for (const DrawnItem& t : inside) joined += t.text;
        std::erase(joined, ' ');
        EXPECT_NE(joined.find("Foldersaffected:"), std::string::npos) << joined;
        EXPECT_TRUE(joined.ends_with("/cache.")) << joined;
        EXPECT_LE(box->x1, kPageX1 + 1e-9);
        EXPECT_GE(box->bottom, kPageBottom - 1e-9);
    }
}

// Under an open dialog the page shows nothing of the pointer: the cleanup
// warning of the button the dialog now covers is not drawn behind it.
TEST_F(PageFit, NoHoverUnderADialog) {
    window_.activeTab = kTabSync;
    SetWindowSize(1600, 900);
    PointAt(5, 5);
    view_->Draw(-1, 1, 1, -1, 0, 0);
    const auto cleanup = std::find_if(view_->clickRegions.begin(), view_->clickRegions.end(),
                                      [](const ClickRegion& r) { return r.action == 42; });
    ASSERT_NE(cleanup, view_->clickRegions.end());
    PointAt((cleanup->x0 + cleanup->x1) / 2, (cleanup->top + cleanup->bottom) / 2);
    const auto warned = [&] {
        drawn_.clear();
        view_->Draw(-1, 1, 1, -1, 0, 0);
        return std::any_of(drawn_.begin(), drawn_.end(), [](const DrawnItem& t) { return t.text == "cleanup warning"; });
    };
    EXPECT_TRUE(warned());
    window_.AskCleanRapidData();
    ASSERT_TRUE(window_.dialogOpen);
    EXPECT_FALSE(warned());
    window_.dialogOpen = false;
    EXPECT_TRUE(warned());
}

// A status line of the Downloads page's sync log too long for the pane at
// any size: drawn cut with "...", and with the pointer over it, whole in a
// tooltip that wraps to stay in the window.
TEST_F(PageFit, ACutTextIsWholeInItsTooltipAtEveryWindowSize) {
    const std::string status =
        "map mirror refresh failed: no archive links found at "
        "https://files.springrts.com/files/springrts/maps/and/then/a/rather/long/path/for/a/mirror/index/page "
        "(the server answered with a page of its own instead of the folder listing the lobby asked it for)";
    window_.downloadManager.AddJob("Map index", "https://files.springrts.com/files/springrts/maps");
    window_.downloadManager.UpdateCurrentJob({springlobby::DownloadState::Failed, status});
    window_.activeTab = kTabDownloads;
    const std::string whole = "Status: " + status;
    for (const auto& [width, height] : PageSizes()) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        SetWindowSize(width, height);
        PointAt(5, 5);
        drawn_.clear();
        view_->Draw(-1, 1, 1, -1, 0, 0);
        const auto line = std::find_if(drawn_.begin(), drawn_.end(),
                                       [](const DrawnItem& t) { return t.text.rfind("Status: ", 0) == 0; });
        ASSERT_NE(line, drawn_.end());
        EXPECT_TRUE(line->text.ends_with("...")) << line->text;
        EXPECT_LE(line->x1, kPageX1 + 1e-9);
        EXPECT_FALSE(view_->cutTooltipPending);

        PointAt((line->x0 + line->x1) / 2, (line->top + line->bottom) / 2);
        view_->Draw(-1, 1, 1, -1, 0, 0);
        ASSERT_TRUE(view_->cutTooltipPending);
        EXPECT_EQ(view_->cutTooltipText, whole);
        drawn_.clear();
        DrawTooltip(view_->cutTooltipText, view_->cutTooltipX, view_->cutTooltipY);
        ASSERT_FALSE(drawn_.empty());
        // The lines hold the whole text: broken at spaces, a word longer
        // than a line (the address) broken where the line ends.
        std::string joined;
        for (const DrawnItem& t : drawn_) {
            EXPECT_TRUE(-0.98 - 1e-9 <= t.x0 && t.x1 <= 0.98 + 1e-9 && -0.98 - 1e-9 <= t.bottom && t.top <= 0.98 + 1e-9)
                << textfit::Describe(t);
            joined += t.text;
        }
        const auto withoutSpaces = [](std::string text) {
            std::erase(text, ' ');
            return text;
        };
        EXPECT_EQ(withoutSpaces(joined), withoutSpaces(whole));
        EXPECT_GE(drawn_.size(), width <= 1280 ? 2u : 1u);
        textfit::ExpectApart(drawn_);
    }
}

// Columns that share a page's width by their contents: the Battles page's
// host, map and game names, and the Downloads page's headings.

// On the Battles page no name keeps more of the table than the others need:
// a cut map or game name is as wide as the host name beside it (a cell
// less at most), or twelve characters wide where the host name is whole,
// and a cut host name as wide as a cut map or game; the engine version
// whole at every size, the sync state ("missing all": nothing of these
// battles is here) wherever the host names have more than their least eight
// characters.
TEST_F(PageFit, BattlesNamesShareTheTable) {
    LongNameRoomAndThousandBattles(window_);
    window_.activeTab = kTabBattles;
    for (const auto& [width, height] : PageSizes()) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        DrawPageBesidePanelAt(width, height);
        const auto first = [&](const std::string& value) -> const DrawnItem* {
            for (const DrawnItem& t : drawn_)
                if (t.text == value || t.whole == value) return &t;
            return nullptr;
        };
        const DrawnItem* host = first(kLongHost);
        const DrawnItem* map = first(kLongMap);
        const DrawnItem* game = first(kLongGame);
        ASSERT_TRUE(host && map && game);
        EXPECT_TRUE(textfit::DrawnWhole(drawn_, kLongEngine));
        const double cell = CurrentPageMetrics().cell;
        const auto wide = [](const DrawnItem* t) { return t->x1 - t->x0; };
        if (wide(host) > 8 * cell + 1e-9) EXPECT_TRUE(textfit::DrawnWhole(drawn_, "missing all"));
        const double fair = host->whole.empty() ? std::min(wide(host), 12 * cell) : wide(host);
        for (const DrawnItem* cut : {map, game}) {
            if (!cut->whole.empty()) {
                EXPECT_GE(wide(cut) + cell + 1e-9, fair) << textfit::Describe(*cut);
            }
        }
        if (!host->whole.empty()) {
            for (const DrawnItem* other : {map, game}) {
                if (!other->whole.empty()) {
                    EXPECT_GE(wide(host) + cell + 1e-9, wide(other)) << textfit::Describe(*host);
                }
            }
        }
    }
}

// The Battles table tells its rows apart: lists of names that differ only in
// their middle (TextFitChecks.h), put in the host, map, game and engine
// column in turn, each battle shows a text of its own in that column at
// every window size, whichever rows are on show (the table scrolled page by
// page), cut with "..." where it is cut.
TEST_F(PageFit, BattlesRowsToldApartAtEveryWindowSize) {
    const std::vector<std::pair<std::string, std::string springlobby::BattleInfo::*>> columns = {
        {"host", &springlobby::BattleInfo::founder},
        {"map", &springlobby::BattleInfo::map},
        {"game", &springlobby::BattleInfo::game},
        {"engine", &springlobby::BattleInfo::engineVersion}};
    for (const textfit::NameSet& set : textfit::MiddleDifferingNames()) {
        for (const auto& [column, field] : columns) {
            NewWindow();
            for (std::size_t i = 0; i < set.names.size(); ++i) {
                springlobby::BattleInfo b;
                b.id = static_cast<int>(10 + i);
                b.founder = "host" + std::to_string(i);
                b.map = kLongMap;
                b.game = kLongGame;
                b.engineVersion = kLongEngine;
                b.maxPlayers = 16;
                b.*field = set.names[i];
                window_.state.UpsertBattle(b);
            }
            window_.battleList.SetBattles(window_.state.battles);
            window_.activeTab = kTabBattles;
            for (const auto& [width, height] : PageSizes()) {
                SCOPED_TRACE(set.name + " as the " + column + " at " + std::to_string(width) + " x " +
                             std::to_string(height));
                std::map<std::string, std::string> shownFor;  // a shown text -> the name it shows
                std::set<std::string> seen;
                for (int page = 0; page < 100 && seen.size() < set.names.size(); ++page) {
                    view_->battlesScroll.position = page * std::max(1, view_->battlesVisibleRows);
                    DrawPageBesidePanelAt(width, height);
                    ASSERT_GT(view_->battlesVisibleRows, 0);
                    textfit::ExpectCutsMarked(drawn_, set.names);
                    for (const DrawnItem& t : drawn_) {
                        const std::string& name = t.whole.empty() ? t.text : t.whole;
                        if (std::find(set.names.begin(), set.names.end(), name) == set.names.end()) continue;
                        seen.insert(name);
                        const auto [known, added] = shownFor.emplace(t.text, name);
                        EXPECT_TRUE(added || known->second == name)
                            << "'" << name << "' and '" << known->second << "' both read '" << t.text << "'";
                    }
                }
                EXPECT_EQ(seen.size(), set.names.size());
            }
        }
    }
}

// While not connected, the Battles page's band has a row of its own above
// the headings, which stay, at every size: its lines read its whole
// sentence, the countdown with it, none cut; they lie inside the band.
TEST_F(PageFit, TheOfflineBandKeepsItsWordsAndTheHeadings) {
    FiftyBattles(window_);
    window_.restoringSession = true;
    window_.reconnectTime = LobbyClock() + 42.4;
    window_.reconnectAttempt = 2;
    window_.activeTab = kTabBattles;
    for (const auto& [width, height] : PageSizes()) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        DrawPageBesidePanelAt(width, height);
        const UiRect band = view_->battlesStaleBand;
        ASSERT_GT(band.top, band.bottom);
        std::vector<DrawnItem> lines;
        for (const DrawnItem& t : drawn_)
            if (t.bottom > band.bottom && t.top < band.top) lines.push_back(t);
        std::string read;
        for (const DrawnItem& line : lines) {
            EXPECT_EQ(line.text.find("..."), std::string::npos) << textfit::Describe(line);
            EXPECT_TRUE(band.x0 <= line.x0 && line.x1 <= band.x1 && band.bottom <= line.bottom && line.top <= band.top)
                << textfit::Describe(line);
            read += (read.empty() ? "" : " ") + line.text;
        }
        EXPECT_TRUE(read.rfind("Not connected - the last connection's battles - reconnecting in ", 0) == 0 &&
                    read.find(" s (attempt 3)") != std::string::npos)
            << read;
        for (const char* heading : {"Map", "Players", "Sync"}) {
            const auto found = std::find_if(drawn_.begin(), drawn_.end(),
                                            [&](const DrawnItem& t) { return t.text == heading && t.top < band.top; });
            ASSERT_NE(found, drawn_.end()) << heading;
            EXPECT_LT(found->top, band.bottom) << heading;
        }
        textfit::ExpectApart(drawn_);
    }
}

// Each row of the Battles table holds its texts' ascent and descent at the
// size they are drawn (a "g" whole above the next row's fill), at every
// window size and so at every size of the table's text.
TEST_F(PageFit, BattlesRowsHoldTheirTextsAscentAndDescent) {
    LongNameRoomAndThousandBattles(window_);
    window_.activeTab = kTabBattles;
    for (const auto& [width, height] : PageSizes()) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        DrawPageBesidePanelAt(width, height);
        int rows = 0;
        for (const ClickRegion* row : Regions(25)) {
            ++rows;
            int texts = 0;
            for (const DrawnItem& t : drawn_) {
                const double middle = (t.top + t.bottom) / 2;
                if (middle > row->top || middle < row->bottom || t.x0 < row->x0 || t.x1 > row->x1) continue;
                ++texts;
                // The font's pixel size from its capitals (three quarters of
                // it): the ascent and descent a quarter of it past them.
                const double em = (t.top - t.bottom) / 0.75;
                EXPECT_LE(t.top + 0.25 * em, row->top + 1e-9) << textfit::Describe(t);
                EXPECT_GE(t.bottom - 0.25 * em, row->bottom - 1e-9) << textfit::Describe(t);
            }
            EXPECT_GE(texts, 6);
        }
        EXPECT_GT(rows, 5);
    }
}

// One battle of short names, its content here: the columns are sized by
// what their cells hold, so the host, map and game are whole at every size
// (a heading wider than its cells in its short form where the window is
// that narrow, whole under the pointer), and so are the version, the
// players, the sync state and the Players and Sync headings.
TEST_F(PageFit, BattlesShortNamesWhole) {
    window_.state.loggedIn = true;
    window_.HandleServerCommand("BATTLEOPENED 7 0 0 bob 1.2.3.4 8452 8 0 0 1 recoil\t106.0\tTiny Test v1\tA test "
                                "battle\tTest Wars 1.0");
    window_.battleList.SetBattles(window_.state.battles);
    springlobby::BattleInfo& battle = window_.battleList.battles.front();
    battle.syncState = springlobby::BattleSyncState::Ready;
    battle.engineLocal = battle.mapLocal = battle.gameLocal = true;
    window_.activeTab = kTabBattles;
    for (const auto& [width, height] : PageSizes()) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        DrawPageBesidePanelAt(width, height);
        for (const char* text : {"bob", "Tiny Test v1", "Test Wars 1.0", "106.0", "1/8", "ready", "Map", "Players",
                                 "Sync"})
            EXPECT_TRUE(textfit::DrawnWhole(drawn_, text)) << text;
        for (const auto& [whole, brief] : {std::pair{"Host", "Hst"}, {"Game/mod", "Game"}, {"Engine", "Eng"}})
            EXPECT_TRUE(textfit::DrawnWhole(drawn_, whole) || (width < 1024 && textfit::DrawnWhole(drawn_, brief)))
                << whole;
        for (const DrawnItem& t : drawn_) EXPECT_EQ(t.text.find("..."), std::string::npos) << textfit::Describe(t);
        textfit::ExpectApart(drawn_);
    }
}

// The Chat page's message pane ends a pad above the message field, and its
// newest line, Hebrew and Arabic in it, keeps its descenders inside the
// pane: off the field at every size.
TEST_F(PageFit, ChatLastLineClearsTheField) {
    window_.settings.username = "tester";
    window_.state.userName = "tester";
    window_.HandleServerCommand("JOIN main");
    window_.HandleServerCommand("CLIENTS main tester someone");
    for (int i = 0; i < 20; ++i)
        window_.HandleServerCommand("SAID main someone message " + std::to_string(i) + " in the channel");
    window_.HandleServerCommand("SAID main someone 2025 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d and "
                                "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 gg");
    window_.state.currentChannel = "main";
    window_.activeTab = kTabChat;
    for (const auto& [width, height] : PageSizes()) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        DrawPageBesidePanelAt(width, height);
        const double descent = UiTextBottom(0, 13) - UiTextLowest(0, 13);
        const std::vector<const ClickRegion*> fields = Regions(28);
        ASSERT_FALSE(fields.empty());
        const double fieldTop = fields.front()->top;
        const UiRect pane = view_->chatMessagePane;
        EXPECT_GE(pane.bottom, fieldTop + CurrentPageMetrics().pad - 1e-9);
        const DrawnItem* newest = nullptr;
        for (const DrawnItem& t : drawn_)
            if (t.x0 >= pane.x0 && t.top <= pane.top && t.bottom >= fieldTop && (!newest || t.bottom < newest->bottom))
                newest = &t;
        ASSERT_NE(newest, nullptr);
        EXPECT_NE(newest->text.find("gg"), std::string::npos) << textfit::Describe(*newest);
        EXPECT_GE(newest->bottom - descent, pane.bottom + 1e-9) << textfit::Describe(*newest);
    }
}

// The Sync page's engine manager keeps its headings over their own columns
// at every size, for short versions, long ones and versions that differ in
// their middle: "Version" starts where the versions do and "Executable"
// where the platforms and paths do, apart from each other; versions that
// differ read differently.
TEST_F(PageFit, SyncEngineHeadingsOverTheirColumns) {
    const std::vector<std::vector<std::string>> engineSets = {
        {"106.0"},
        {"105.1.1-2590-gb9462a0 BAR105", "105.1.1-2449-gc7a2a0f BAR105", "2025.01.6-long-version-name"},
        textfit::MiddleDifferingNames()[3].names};
    for (const std::vector<std::string>& versions : engineSets) {
        NewWindow();
        for (const std::string& version : versions)
            AddEngine(window_, version, "/home/someone/.local/share/spring/engine/" + version + "/spring", 2);
        window_.activeTab = kTabSync;
        for (const auto& [width, height] : PageSizes()) {
            SCOPED_TRACE(versions.front() + " at " + std::to_string(width) + " x " + std::to_string(height));
            DrawPageBesidePanelAt(width, height);
            const DrawnItem* version = nullptr;
            const DrawnItem* executable = nullptr;
            std::vector<const DrawnItem*> versionCells, executableCells;
            for (const DrawnItem& t : drawn_) {
                const std::string& whole = t.whole.empty() ? t.text : t.whole;
                if (t.text == "Version") version = &t;
                if (t.text == "Executable") executable = &t;
                if (std::find(versions.begin(), versions.end(), whole) != versions.end()) versionCells.push_back(&t);
                if (t.text == "linux") executableCells.push_back(&t);
            }
            ASSERT_TRUE(version && executable);
            // Where the platforms leave the paths no room, the paths alone.
            if (executableCells.empty())
                for (const DrawnItem& t : drawn_)
                    if ((t.whole.empty() ? t.text : t.whole).rfind("/home/", 0) == 0) executableCells.push_back(&t);
            ASSERT_FALSE(versionCells.empty());
            ASSERT_FALSE(executableCells.empty());
            EXPECT_FALSE(textfit::Overlap(*version, *executable));
            for (const DrawnItem* cell : versionCells) EXPECT_NEAR(cell->x0, version->x0, 1e-9) << textfit::Describe(*cell);
            for (const DrawnItem* cell : executableCells)
                EXPECT_NEAR(cell->x0, executable->x0, 1e-9) << textfit::Describe(*cell);
            textfit::ExpectCutsMarked(drawn_, versions);
            textfit::ExpectCutsApart(drawn_, versions);
            textfit::ExpectApart(drawn_);
            // The paths, in folders that differ in their middle: each keeps
            // its file name and reads apart from the others.
            std::vector<std::string> paths;
            for (const std::string& v : versions) paths.push_back("/home/someone/.local/share/spring/engine/" + v + "/spring");
            int shown = 0;
            for (const DrawnItem& t : drawn_) {
                const std::string& whole = t.whole.empty() ? t.text : t.whole;
                if (std::find(paths.begin(), paths.end(), whole) == paths.end()) continue;
                ++shown;
                EXPECT_TRUE(t.text.size() >= 7 && t.text.compare(t.text.size() - 7, 7, "/spring") == 0)
                    << textfit::Describe(t);
            }
            EXPECT_GT(shown, 0);
            textfit::ExpectCutsApart(drawn_, paths);
        }
    }
}

// Every list of names by one cut: the Chat page's Online and Private
// lists, the room's member table, the side panel's room users and the Room
// header's host, with names that differ only in their middle (clan hosts
// numbered in the middle, users whose names differ in their middle), at
// every size: each name whole or cut with "..." and read apart from the
// others; a user's state ("game", "away") drawn whole beside the name; the
// header's "Host" label whole.
TEST_F(PageFit, EveryListOfNamesToldApartAtEveryWindowSize) {
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        char host[32], user[32];
        std::snprintf(host, sizeof host, "[ABCDEFGH]Host%04dLo", i * 5);
        std::snprintf(user, sizeof user, "Longname%02dPlayerX", i);
        names.push_back(host);
        names.push_back(user);
    }
    window_.settings.username = "tester";
    window_.state.userName = "tester";
    window_.state.loggedIn = true;
    window_.HandleServerCommand("ADDUSER tester ?? 1 Quenmar");
    for (std::size_t i = 0; i < names.size(); ++i) {
        window_.HandleServerCommand("ADDUSER " + names[i] + " ?? " + std::to_string(100 + i) + " Lobby");
        // In game, away, both or neither.
        window_.HandleServerCommand("CLIENTSTATUS " + names[i] + " " + std::to_string(i % 4));
    }
    window_.HandleServerCommand("BATTLEOPENED 7 0 0 " + names[0] +
                                " 1.2.3.4 8452 16 0 0 1 recoil\t2025.01.6\tComet Catcher Redux\tA battle\tSome Game");
    window_.HandleServerCommand("BATTLEOPENED 8 0 0 " + names[2] +
                                " 1.2.3.4 8452 16 0 0 1 recoil\t2025.01.6\tComet Catcher Redux\tA battle\tSome Game");
    window_.HandleServerCommand("JOINBATTLE 7 0 __battle__7");
    for (std::size_t i = 1; i < 10; ++i) window_.HandleServerCommand("JOINEDBATTLE 7 " + names[i]);
    window_.HandleServerCommand("JOINEDBATTLE 7 tester");
    for (std::size_t i = 3; i < 9; ++i) window_.HandleServerCommand("SAIDPRIVATE " + names[i] + " hello");
    window_.battleList.SetBattles(window_.state.battles);
    window_.SelectBattleRow(0);
    for (const int tab : {kTabChat, kTabRoom}) {
        window_.activeTab = tab;
        for (const auto& [width, height] : PageSizes()) {
            SCOPED_TRACE(std::string(tab == kTabChat ? "Chat" : "Room") + " at " + std::to_string(width) + " x " +
                         std::to_string(height));
            SetWindowSize(width, height);
            drawn_.clear();
            view_->Draw(-1, 1, 1, -1, 0, 0);
            textfit::ExpectCutsMarked(drawn_, names);
            textfit::ExpectCutsApart(drawn_, names);
            std::vector<std::string> marked;
            for (const std::string& name : names) marked.push_back("@" + name);
            textfit::ExpectCutsApart(drawn_, marked);
            if (tab == kTabChat) {
                // The states in words, or in letters where the words would
                // leave a name too little.
                for (const auto& [words, letters] : {std::pair{" game", " G"}, {" away", " A"}, {" game away", " G A"}})
                    EXPECT_TRUE(textfit::DrawnWhole(drawn_, words) || textfit::DrawnWhole(drawn_, letters)) << words;
                if (width >= 1280) EXPECT_TRUE(textfit::DrawnWhole(drawn_, " game away"));
                // No state in a name's place: each name's text shows its start.
                for (const DrawnItem& t : drawn_)
                    if (std::find(names.begin(), names.end(), t.whole) != names.end())
                        EXPECT_EQ(t.text.compare(0, 2, t.whole, 0, 2), 0) << textfit::Describe(t);
            } else {
                EXPECT_TRUE(textfit::DrawnWhole(drawn_, "Host "));
            }
        }
    }
}

// The Downloads page's columns (archive names, Local, Source), headings and
// cells, more than a blank apart at every size: two of the page's gaps.
TEST_F(PageFit, DownloadsColumnsKeepAGap) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("altair_crossing_remastered_extended_beta_" + std::to_string(i) + ".sd7");
    window_.downloadManager.FinishIndexRefresh(true, springlobby::BuildMirrorIndex(names, "http://127.0.0.1:1"));
    window_.activeTab = kTabDownloads;
    for (const auto& [width, height] : PageSizes()) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        DrawPageBesidePanelAt(width, height);
        const double gap = 2 * CurrentPageMetrics().gap;
        std::vector<const DrawnItem*> local, source, archive;
        for (const DrawnItem& t : drawn_) {
            if (t.text == "Local" || t.text == "no") local.push_back(&t);
            if (t.text == "Source" || t.text == "Tamsel") source.push_back(&t);
            if (t.text == "Map archive" || t.text.rfind("altair", 0) == 0) archive.push_back(&t);
        }
        ASSERT_GE(local.size(), 2u);
        ASSERT_GE(source.size(), 2u);
        const auto apart = [&](const std::vector<const DrawnItem*>& left, const std::vector<const DrawnItem*>& right) {
            for (const DrawnItem* a : left) {
                for (const DrawnItem* b : right) {
                    if (a->top > b->bottom && b->top > a->bottom) {
                        EXPECT_GE(b->x0 - a->x1 + 1e-9, gap) << textfit::Describe(*a) << " and " << textfit::Describe(*b);
                    }
                }
            }
        };
        apart(local, source);
        apart(archive, local);
    }
}

// The Login page's field boxes end at one edge at every size, and the
// Settings page's tab captions field runs to the page's edge: its value
// (the captions of all eight tabs) whole where the page has room for it.
TEST_F(PageFit, FieldsEndAtOneEdgeAndShowWhatTheyHaveRoomFor) {
    window_.topButtonsText = "Login, Log, Chat, Battles, Room, Sync, Downloads, Settings";
    for (const auto& [width, height] : PageSizes()) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        window_.activeTab = kTabLogin;
        DrawPageBesidePanelAt(width, height);
        const std::vector<const ClickRegion*> fields = Regions(28);
        ASSERT_EQ(fields.size(), 7u);
        for (const ClickRegion* field : fields) EXPECT_NEAR(field->x1, fields.front()->x1, 1e-9) << field->argument;
        window_.activeTab = kTabSettings;
        DrawPageBesidePanelAt(width, height);
        ASSERT_EQ(Regions(28).size(), 1u);
        const ClickRegion& tabs = *Regions(28).front();
        EXPECT_NEAR(tabs.x1, kPageX1, 1e-9);
        const double room = tabs.x1 - 0.014 - (tabs.x0 + 0.008);
        if (MeasureUiText(window_.topButtonsText, 15).width <= room)
            EXPECT_TRUE(textfit::DrawnWhole(drawn_, window_.topButtonsText));
    }
}

// The top of the Settings page's rapid source selector (its options'
// action), -2 where the page drew none.
double SourceSelectorTop(const std::vector<ClickRegion>& regions) {
    double top = -2;
    for (const ClickRegion& r : regions)
        if (r.action == 22) top = std::max(top, r.top);
    return top;
}

// The Settings page's source selector stays below the descenders of the
// "Rapid repo:" row above it ("SpringRTS default").
TEST_F(PageFit, SettingsSelectorClearsTheRowAbove) {
    window_.activeTab = kTabSettings;
    const double descent = UiTextBottom(0, 20) - UiTextLowest(0, 20);
    for (const auto& [width, height] : PageSizes()) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        DrawPageBesidePanelAt(width, height);
        const double selectorTop = SourceSelectorTop(view_->clickRegions);
        ASSERT_GT(selectorTop, -2);
        const auto value = std::find_if(drawn_.begin(), drawn_.end(), [&](const DrawnItem& t) {
            return (t.text.rfind("SpringRTS default", 0) == 0 || t.whole.rfind("SpringRTS default", 0) == 0) &&
                   t.bottom > selectorTop;
        });
        ASSERT_NE(value, drawn_.end());
        EXPECT_LE(selectorTop, value->bottom - descent + 1e-9) << textfit::Describe(*value);
    }
}

// With a pr-downloader that ignores the rapid source, the "Rapid repo:"
// row says so in a sentence wrapped at the page's edge: its lines read the
// whole sentence, none cut, and the selector stays below the last.
TEST_F(PageFit, TheRapidSourceRowWrapsItsSentenceAtEveryWindowSize) {
    testsupport::TempDir dir;
    const std::filesystem::path tool = dir / "pr-downloader";
    testsupport::WriteFile(tool, "#!/bin/sh\necho 'a pr-downloader with its own repository list'\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    window_.settings.pr_downloader_executable = tool.string();
    window_.activeTab = kTabSettings;
    const std::string sentence = "SpringRTS default - no effect: the pr-downloader found ignores PRD_RAPID_REPO_MASTER";
    const double descent = UiTextBottom(0, 20) - UiTextLowest(0, 20);
    for (const auto& [width, height] : PageSizes()) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        DrawPageBesidePanelAt(width, height);
        const double selectorTop = SourceSelectorTop(view_->clickRegions);
        const auto first = std::find_if(drawn_.begin(), drawn_.end(),
                                        [](const DrawnItem& t) { return t.text.rfind("SpringRTS default", 0) == 0; });
        ASSERT_NE(first, drawn_.end());
        // The row's lines: at the value's place, from its first line down
        // to the selector.
        std::vector<DrawnItem> lines;
        for (const DrawnItem& t : drawn_)
            if (std::abs(t.x0 - first->x0) < 1e-9 && t.top <= first->top + 1e-9 && t.top > selectorTop)
                lines.push_back(t);
        std::sort(lines.begin(), lines.end(), [](const DrawnItem& a, const DrawnItem& b) { return a.top > b.top; });
        std::string read;
        for (const DrawnItem& line : lines) {
            EXPECT_EQ(line.text.find("..."), std::string::npos) << textfit::Describe(line);
            read += (read.empty() ? "" : " ") + line.text;
        }
        EXPECT_EQ(read, sentence);
        ASSERT_FALSE(lines.empty());
        EXPECT_LE(selectorTop, lines.back().bottom - descent + 1e-9) << textfit::Describe(lines.back());
        textfit::ExpectApart(lines);
    }
}

}  // namespace
