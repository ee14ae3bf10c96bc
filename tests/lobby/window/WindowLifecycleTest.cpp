// The lobby window without a display: start-up, the frame update and its
// timers on the lobby clock, shut-down, the log, the rate step and the
// small queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "app/util/Utf8.h"
#include "lobby/core/Protocol.h"
#include "lobby/core/UserFolders.h"
#include "render/Velloc.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "tests/app/core/CoreFixture.h"
#include "tests/lobby/window/LobbyTestSupport.h"
#include "tests/support/LobbyServerStandIn.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using lobbytest::HasLine;
using lobbytest::HasLineContaining;
using lobbytest::Pump;
using testsupport::LobbyServerStandIn;

springlobby::BattleInfo Battle(int id, const std::string& founder) {
    springlobby::BattleInfo b;
    b.id = id;
    b.founder = founder;
    return b;
}

TEST(LobbyWindowStart, StoredAccountConnectsLogsInAndTitlesTheWindow) {
    LobbyServerStandIn server;
    server.AddAccount("alice", springlobby::PasswordDigest("secret"));
    server.AddLoginInfoLine("ADDUSER bob ?? 3 SPADS");
    server.AddLoginInfoLine("BATTLEOPENED 7 0 0 bob 127.0.0.1 8452 8 0 0 0 spring\t105.0\tMap\tTitle\tGame");
    lobbytest::WriteSettings({{"server_host", "127.0.0.1"},
                              {"server_port", server.Port()},
                              {"username", "alice"},
                              {"password", "secret"},
                              {"last_ready", true}});
    SpringLobbyWindow window(1);
    ASSERT_TRUE(window.Init());
    EXPECT_TRUE(HasLine(window, "auto connecting as alice"));
    // The line found above reads "connecting as", so it does not match this search; a separate
    // line announcing the host would.
    EXPECT_FALSE(HasLineContaining(window, "connecting to "));
    ASSERT_NE(window.view, nullptr);
    EXPECT_EQ(window.FindChild(kLobbyViewId), window.view);
    EXPECT_EQ(window.TitleText, "Quenmar: connect, login, scan local content, inspect battles, join/launch when synced.");
    EXPECT_TRUE(window.ready);  // from the settings
    EXPECT_EQ(window.state.host, "127.0.0.1");

    // ExpectLine collects here the lines it passes on its way to MYSTATUS, which lets the commands
    // sent before it be checked by position.
    std::vector<std::string> skipped;
    ASSERT_TRUE(lobbytest::PumpUntil(window, Pump::Frames, [&] { return HasLine(window, "< LOGININFOEND"); }));
    EXPECT_TRUE(window.state.loggedIn);
    ASSERT_TRUE(server.ExpectLine("MYSTATUS 0", 60s, &skipped));
    // TLS first, then the login inside it.
    ASSERT_GE(skipped.size(), 2u);
    EXPECT_EQ(skipped[0], "STLS");
    EXPECT_EQ(skipped[1], springlobby::BuildLoginCommand("alice", "secret"));
    EXPECT_TRUE(server.ClientSecure());
    // The password and its digest stay out of the log.
    const std::string console = lobbytest::Console(window);
    // The masked line is looked for first. Without it the two absence checks below would also pass
    // on a console that held no login line at all.
    EXPECT_NE(console.find("> LOGIN alice ******** 0 *"), std::string::npos) << console;
    EXPECT_EQ(console.find(springlobby::PasswordDigest("secret")), std::string::npos) << console;
    EXPECT_EQ(console.find("secret"), std::string::npos) << console;
    EXPECT_TRUE(HasLine(window, "CONNECTED 127.0.0.1:" + std::to_string(server.Port())));
    EXPECT_TRUE(HasLine(window, "< TASSERVER unknown * 8201 0"));
    EXPECT_TRUE(server.ExpectLine("JOIN main", 60s));
    EXPECT_TRUE(server.ExpectLine("CHANNELS", 60s));

    // The title still shows the start-up text until a frame rewrites it, and frames do so at
    // intervals, so the status text is waited for instead of being compared at once.
    ASSERT_TRUE(lobbytest::PumpUntil(window, Pump::Frames, [&] {
        return window.TitleText == "connected | logged in | battles 1 | engines 0 maps 0 games 0";
    })) << window.TitleText;
    // Called by hand, not left to the end of the scope, so that the fields can still be read
    // afterwards. The view pointer must become null together with the child list, since it points
    // to one of those children.
    window.Destroy();
    EXPECT_TRUE(window.shutDown);
    EXPECT_EQ(window.view, nullptr);
    EXPECT_TRUE(window.Children.empty());
    EXPECT_TRUE(server.WaitForClientGone(60s));
    window.Destroy();  // a second time: nothing more
}

// What the environment gives is used for the run and never saved: after a
// run that saved a change of the player's, the file still holds its own
// server, account and mirrors.
TEST(LobbyWindowStart, EnvironmentValuesAreUsedButNotSavedByTheRun) {
    const nlohmann::json file = {{"server_host", "file-host"},
                                 {"server_port", 8201},
                                 {"username", "file-user"},
                                 {"map_mirror_url", "https://file.invalid/maps"},
                                 {"engine_mirror_url", "https://file.invalid/engines"}};
    lobbytest::WriteSettings(file);
    // The five variables match the five keys of the file one for one, so each key compared at the
    // end is one that was overridden during the run.
    testsupport::ScopedEnv host("SPRING_LOBBY_HOST", "env-host.invalid");
    testsupport::ScopedEnv port("SPRING_LOBBY_PORT", "9301");
    testsupport::ScopedEnv user("SPRING_LOBBY_USER", "env-user");
    testsupport::ScopedEnv maps("SPRING_MAP_MIRROR_URL", "http://127.0.0.1:9/maps");
    testsupport::ScopedEnv engines("SPRING_ENGINE_MIRROR_URL", "http://127.0.0.1:9/engines");
    {
        // The inner scope ends the window before the file is read: a save may still be waiting in
        // the settings writer, and it is written at the latest when the window goes.
        SpringLobbyWindow window(1);
        ASSERT_TRUE(window.Init());
        EXPECT_EQ(window.state.host, "env-host.invalid");
        EXPECT_EQ(window.state.port, 9301);
        EXPECT_EQ(window.settings.username, "env-user");
        EXPECT_EQ(window.settings.map_mirror_url, "http://127.0.0.1:9/maps");
        EXPECT_EQ(window.settings.engine_mirror_url, "http://127.0.0.1:9/engines");
        // A real change, so that a save takes place. Without one the file would simply be
        // untouched, and comparing it would say nothing about the environment values.
        window.ToggleUnreadyOnGameEnd();
    }
    const nlohmann::json saved = nlohmann::json::parse(testsupport::ReadFile(springlobby::SettingsFilePath()));
    EXPECT_EQ(saved["unready_on_game_end"], true);
    for (const auto& [key, value] : file.items()) EXPECT_EQ(saved[key], value) << key;
}

TEST(LobbyWindowStart, WithoutAPasswordNobodyConnects) {
    // The account and server are known and only the password is absent, which alone is enough to
    // keep start-up from connecting.
    lobbytest::WriteSettings({{"server_host", "127.0.0.1"}, {"username", "alice"}});
    SpringLobbyWindow window(1);
    ASSERT_TRUE(window.Init());
    EXPECT_FALSE(HasLineContaining(window, "auto connecting"));
    EXPECT_FALSE(window.client.IsRunning());
    EXPECT_EQ(window.client.ConnectionNumber(), 0u);
    EXPECT_FALSE(window.autoLoginPending);
}

TEST(LobbyWindowStart, ASecondViewReplacesTheFirst) {
    lobbytest::WriteSettings({});
    SpringLobbyWindow window(1);
    ASSERT_TRUE(window.Init());
    // Kept for comparison only; after the second Init this pointer is not followed any more.
    SpringLobbyView* first = window.view;
    ASSERT_TRUE(window.Init());
    EXPECT_NE(window.view, first);
    // One child means that the first view has left the list, so a search by its id cannot come
    // upon the old one.
    EXPECT_EQ(window.Children.size(), 1u);
    EXPECT_EQ(window.FindChild(kLobbyViewId), window.view);
}

TEST(LobbyWindowStart, StandaloneModeFillsTheViewportWithoutFrame) {
    lobbytest::WriteSettings({});
    SpringLobbyWindow window(1);
    ASSERT_TRUE(window.Init());
    window.SetStandaloneMode(true);
    EXPECT_TRUE(window.standalone);
    EXPECT_TRUE(window.Opaque);
    EXPECT_FALSE(window.HasTitleBar || window.Movable || window.Resizable || window.FooterShown || window.BorderShown);
    // The corners are (-1, 1) and (1, -1), the whole viewport with y pointing up, which is why y1
    // is greater than y2.
    EXPECT_EQ(window.x1, -1);
    EXPECT_EQ(window.y1, 1);
    EXPECT_EQ(window.x2, 1);
    EXPECT_EQ(window.y2, -1);
    double cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
    // The view gets the same rectangle as its window: with title bar and footer off, no strip is
    // held back from it.
    window.GetChildRect(window.view, &cx1, &cy1, &cx2, &cy2);
    EXPECT_EQ(cx1, -1);
    EXPECT_EQ(cy1, 1);
    EXPECT_EQ(cx2, 1);
    EXPECT_EQ(cy2, -1);
}

// The title is rewritten only when more than half a second has passed.
TEST(LobbyClock, TitleRefreshEveryHalfSecond) {
    // The constructor takes milliseconds, while Advance and LobbyClock work in seconds: 10000
    // reads as 10.0, and the advances of 0.5 and 0.001 bring it to 10.501.
    lobbytest::FakeClock clock(10000);
    SpringLobbyWindow window(1);
    window.Draw(0, 0);
    EXPECT_EQ(window.TitleText, "disconnected | battles 0 | engines 0 maps 0 games 0");
    EXPECT_DOUBLE_EQ(window.lastTitleRefresh, 10.0);
    // A text the status line cannot produce, so its survival shows that the frame left the title
    // alone. At 10.5 exactly 0.5 has passed since the refresh at 10.0, which is not yet enough; at
    // 10.501 it is.
    window.TitleText = "x";
    clock.Advance(0.5);
    window.Draw(0, 0);
    EXPECT_EQ(window.TitleText, "x");
    clock.Advance(0.001);
    window.Draw(0, 0);
    EXPECT_EQ(window.TitleText, "disconnected | battles 0 | engines 0 maps 0 games 0");
    EXPECT_DOUBLE_EQ(LobbyClock(), 10.501);
}

TEST(LobbyClock, TimersOfTheFrame) {
    lobbytest::FakeClock clock(50000);
    SpringLobbyWindow window(1);
    // The timers are set by hand with different ends, counted from 50.0: blink 50.5, vote prompt
    // 51, vote suppression 52, authorization 58. Each later step of the clock can so show what has
    // ended and what is still running.
    window.awaitingRejoinAuthorization = window.rejoinAsSpectator = window.authorizedLaunchPending = true;
    window.authorizationDeadline = 58.0;
    window.votePromptShown = true;
    window.votePromptUntil = 51.0;
    window.votesSuppressedUntil = 52.0;
    window.chatBlinkUntil = 50.5;
    EXPECT_TRUE(window.IsChatBlinkActive());
    EXPECT_TRUE(window.IsVotePromptActive());
    window.Draw(0, 0);
    EXPECT_TRUE(window.votePromptShown);
    // The end time itself counts as over, unlike the title's half second, which must be exceeded.
    // The prompt loses both its flag and its time, while the suppression due at 52 stays as it
    // was.
    clock.Set(51.0);
    window.Draw(0, 0);
    EXPECT_FALSE(window.votePromptShown);
    EXPECT_EQ(window.votePromptUntil, 0);
    EXPECT_FALSE(window.IsChatBlinkActive());
    EXPECT_EQ(window.votesSuppressedUntil, 52.0);
    clock.Set(52.0);
    window.Draw(0, 0);
    EXPECT_EQ(window.votesSuppressedUntil, 0);
    EXPECT_TRUE(window.awaitingRejoinAuthorization);
    clock.Set(58.0);
    window.Draw(0, 0);
    // The three flags belong to one pending relaunch and are dropped together; a flag left behind
    // could let a later authorization act on a request already given up.
    EXPECT_FALSE(window.awaitingRejoinAuthorization || window.rejoinAsSpectator || window.authorizedLaunchPending);
    EXPECT_TRUE(HasLine(window, "reconnect launch cancelled: no SPADS authorization response received"));
}

TEST(LobbyLog, LinesGoToTheLogPageAndTheInfoLogWithControlBytesEscaped) {
    CoreFixture fixture;
    SpringLobbyWindow window(1);
    // Escape, carriage return and delete are to come out as visible \x text, while the tab stays a
    // tab. The second argument marks a line as the server's and decides the sender shown for it.
    window.LogLine("< SAID main bob hi\x1b[2J\tthere\r\x7f", true);
    window.LogLine("scan done", false);
    ASSERT_EQ(window.state.console.size(), 2u);
    EXPECT_EQ(window.state.console[0].text, "< SAID main bob hi\\x1b[2J\tthere\\x0d\\x7f");
    EXPECT_EQ(window.state.console[0].sender, "server");
    EXPECT_EQ(window.state.console[1].sender, "client");
    EXPECT_FALSE(window.state.console[1].fromServer);
    const std::string log = fixture.InfoLogText();
    EXPECT_NE(log.find("] [Quenmar] < SAID main bob hi\\x1b[2J\tthere\\x0d\\x7f\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] [Quenmar] scan done\n"), std::string::npos);
    EXPECT_EQ(log.find('\x1b'), std::string::npos);

    // Bytes that are no UTF-8 (a server's Latin-1, a broken character)
    // reach both escaped: the info log stays UTF-8 throughout.
    window.LogLine("< SAID main bob caf\xe9 \xff\xfe\xc3 ok \xc3\xa9", true);
    // A lone E9, FF, FE, and C3 before a space form no character, so each byte is escaped by
    // itself. C3 A9 at the end is a proper two-byte character and passes unchanged.
    EXPECT_EQ(window.state.console.back().text, "< SAID main bob caf\\xe9 \\xff\\xfe\\xc3 ok \xc3\xa9");
    const std::string escaped = fixture.InfoLogText();
    EXPECT_NE(escaped.find("] [Quenmar] < SAID main bob caf\\xe9 \\xff\\xfe\\xc3 ok \xc3\xa9\n"), std::string::npos)
        << escaped;
    // The loop moves by the length of each decoded character, so it has no step of its own. The
    // assertion ends the test at the first bad byte, before its length is used.
    for (std::size_t i = 0; i < escaped.size();) {
        const Utf8Character c = DecodeUtf8(escaped, i);
        ASSERT_TRUE(c.valid) << "byte " << i << " of the info log";
        i += c.length;
    }

    // A line longer than the cap reaches both cut, with a mark.
    const std::string huge = "< SAID main bob " + std::string(1 << 20, 'x');
    window.LogLine(huge, true);
    // Compared inside EXPECT_TRUE so that a failure does not print a megabyte of text. Taking the
    // expected value from CutLongText ties the window to that function's cap without repeating its
    // size here.
    EXPECT_TRUE(window.state.console.back().text == springlobby::CutLongText(huge));
    EXPECT_NE(fixture.InfoLogText().find("] [Quenmar] " + springlobby::CutLongText(huge) + "\n"), std::string::npos);
}

// A text of several lines (a failure with its reasons) is logged as its
// lines, never with escaped line feeds; a text of very many is cut.
TEST(LobbyLog, ATextOfSeveralLinesIsLoggedAsItsLines) {
    CoreFixture fixture;
    SpringLobbyWindow window(1);
    // The text holds a CR LF, an empty line and a closing line feed, yet three lines come out: the
    // CR goes with its line feed, and empty pieces make no line.
    window.HandleDownloadEvent({3, "sync failed\nnot a map archive (x)\r\n\nHTTP 404\n", false});
    std::vector<std::string> lines;
    for (const springlobby::ChatMessage& m : window.state.console) lines.push_back(m.text);
    EXPECT_EQ(lines, (std::vector<std::string>{"sync failed", "not a map archive (x)", "HTTP 404"}));
    const std::string log = fixture.InfoLogText();
    EXPECT_NE(log.find("] [Quenmar] sync failed\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] [Quenmar] HTTP 404\n"), std::string::npos) << log;
    // An escaped line feed or carriage return in the log would mean that the text was escaped
    // before it was split into lines.
    EXPECT_EQ(log.find("\\x0a"), std::string::npos) << log;
    EXPECT_EQ(log.find("\\x0d"), std::string::npos) << log;

    std::string many;
    for (int i = 0; i < kMaxLogLinesPerText + 10; ++i) many += "line " + std::to_string(i) + "\n";
    const std::size_t before = window.state.console.size();
    window.LogLine(many, false);
    // The first kMaxLogLinesPerText lines are kept and one mark stands for the rest. The line feed
    // that ends the text adds nothing to the count, so the mark says 10 and not 11.
    ASSERT_EQ(window.state.console.size(), before + kMaxLogLinesPerText + 1);
    EXPECT_EQ(window.state.console[before].text, "line 0");
    EXPECT_EQ(window.state.console.back().text, "[... 10 more lines cut]");
}

// A save that fails (here the settings folder's name is taken by a file,
// as a full disk would fail it) is said in the log each time and on screen
// at most once every few seconds; the next save that works says nothing.
TEST(LobbySettingsSave, AFailedSaveIsShownAndLogged) {
    testsupport::TempDir home;
    // HOME is redirected before the settings path is asked for, so the file that blocks the folder
    // is put into the temporary home.
    testsupport::ScopedEnv homeVar("HOME", home.Path().c_str());
    CoreFixture fixture;
    // Notices are put on the core's velloc, so one must exist before the first failing save. The
    // reference below follows its list as it grows.
    fixture.core().velloc = new Velloc();
    const std::vector<Notification>& shown = fixture.core().velloc->Notifications;
    lobbytest::FakeClock clock;
    SpringLobbyWindow window(1);
    // With a plain file standing under the folder's name, nothing can be created below it,
    // whatever rights the process has.
    testsupport::WriteFile(springlobby::SettingsDir(), "not a folder");
    const std::string line = "settings not saved: could not write " + springlobby::SettingsFilePath().string() +
                             " (full disk or no permission); the change is lost at the next start";
    const auto logged = [&] {
        return std::count_if(window.state.console.begin(), window.state.console.end(),
                             [&](const springlobby::ChatMessage& m) { return m.text == line; });
    };
    // Each row holds the seconds to advance, whether the save can work, and the running totals of
    // lines and notices. The second failure comes 2 seconds after the first and gets no notice;
    // the third, a full gap later, does. The last failure is again only 2 seconds after a notice
    // but shows one, because the working save in between starts the gap afresh.
    const struct {
        double advance;
        bool works;
        long lines;
        std::size_t notices;
    } steps[] = {{0, false, 1, 1}, {2, false, 2, 1}, {SpringLobbyWindow::kSettingsSaveNoticeGap, false, 3, 2},
                 {1, true, 3, 2}, {1, false, 4, 3}};
    for (const auto& s : steps) {
        clock.Advance(s.advance);
        if (s.works) std::filesystem::remove(springlobby::SettingsDir());
        window.SaveSettings();
        // SaveSettings leaves the writing to the settings writer's thread; the flush brings the
        // outcome back, so that the counts can be checked right after it.
        window.FlushSettings();
        EXPECT_EQ(logged(), s.lines);
        // Must stop the test when it fails, as back() below needs a notice to exist; each row
        // expects at least one.
        ASSERT_EQ(shown.size(), s.notices);
        EXPECT_EQ(shown.back().Kind, 3);
        EXPECT_EQ(shown.back().Title, "Settings not saved");
        EXPECT_EQ(shown.back().Text, line);
        // The working save has made a real folder with the file in it. It is removed with its
        // contents and the blocking file put back, so that the next step fails again.
        if (s.works) {
            EXPECT_TRUE(std::filesystem::is_regular_file(springlobby::SettingsFilePath()));
            std::filesystem::remove_all(springlobby::SettingsDir());
            testsupport::WriteFile(springlobby::SettingsDir(), "not a folder");
        }
    }
}

// A server repeating a line that changes a setting (a JOINEDBATTLE naming
// the player with a script password, thousands of times a second) asks for
// a save with each: the file is written at most once a second, by the
// settings writer's thread, and the last state is on disk when the program
// quits.
TEST(LobbySettingsSave, SavesAreCoalescedAndTheLastStateIsWrittenAtQuit) {
    testsupport::TempDir home;
    testsupport::ScopedEnv homeVar("HOME", home.Path().c_str());
    lobbytest::FakeClock clock;
    std::uint64_t writes = 0;
    {
        SpringLobbyWindow window(1);
        for (int i = 0; i < 3000; ++i) {
            window.settings.last_battle_id = 7;
            window.settings.last_script_password = "pw" + std::to_string(i);
            EXPECT_TRUE(window.SaveSettings());
            // Every 1000 saves, one second on the fake clock, the loop waits for the writer.
            // Otherwise the fake time could run through before the thread had its turn, and the
            // count of writes would show little.
            if (i % 1000 == 999) window.settingsWriter.Settle();
            clock.Advance(0.001);  // three seconds in all
        }
        window.settingsWriter.Settle();
        writes = window.settingsWriter.Writes();
        EXPECT_GE(writes, 1u);
        // Three seconds at one write a second allow one at the start and one at each full second,
        // four in all, against 3000 requests.
        EXPECT_LE(writes, 4u);
        // Quitting writes the last state.
    }
    const springlobby::Settings saved = springlobby::LoadSettings();
    EXPECT_EQ(saved.last_battle_id, 7);
    // The loop ends with i at 2999. An older password here would mean that closing the window had
    // dropped the save still waiting.
    EXPECT_EQ(saved.last_script_password, "pw2999");
}

TEST(LobbyRate, StepsAreKeptWithinOneToAThousand) {
    {
        // This window is gone before the fixture below sets up a core, so the call has no rate to
        // change and must not log one either.
        SpringLobbyWindow window(1);
        window.AdjustRate(1);  // no core: nothing at all
        EXPECT_TRUE(window.state.console.empty());
    }
    CoreFixture fixture;
    SpringLobbyWindow window(1);
    // A step past either end stays at that end: 1 - 1 gives 1, and 1000 + 1 gives 1000. Halves are
    // kept in the rate but rounded in the log, so 119.5 is logged as 120. These values are exact
    // as floats and can be compared directly.
    const struct {
        float rate, step, expected;
        const char* line;
    } cases[] = {{1, -1, 1, "rate set to 1"},
                 {1000, 1, 1000, "rate set to 1000"},
                 {75, 1, 76, "rate set to 76"},
                 {120.5f, -1, 119.5f, "rate set to 120"}};
    for (const auto& c : cases) {
        fixture.core().Rate = c.rate;
        window.AdjustRate(c.step);
        EXPECT_EQ(fixture.core().Rate, c.expected);
        EXPECT_EQ(window.state.console.back().text, c.line);
    }
}

TEST(LobbyQueries, BattleSelectionAndRoomBattle) {
    SpringLobbyWindow window(1);
    for (int id : {4, 5, 6}) window.state.UpsertBattle(Battle(id, "host" + std::to_string(id)));
    // Selection works on rows of this list, so it must be filled from the state first; ids 4, 5
    // and 6 become rows 0, 1 and 2.
    window.battleList.SetBattles(window.state.battles);
    // A row past the end is brought back to the last one, here row 2 with id 6, and selecting also
    // switches to the Battles page. A negative row means no selection, so the battle queries must
    // be ready to return null.
    window.SelectBattleRow(7);
    EXPECT_EQ(window.battleList.selected, 2);
    EXPECT_EQ(window.activeTab, kTabBattles);
    EXPECT_EQ(window.SelectedBattle()->id, 6);
    window.SelectBattleRow(-5);
    EXPECT_EQ(window.battleList.selected, -1);
    EXPECT_EQ(window.SelectedBattle(), nullptr);
    EXPECT_EQ(window.RoomOrSelectedBattle(), nullptr);
    // The room's battle comes first and needs no selected row: nothing is selected here, yet
    // battle 5 is returned.
    window.roomBattleId = 5;
    ASSERT_NE(window.RoomOrSelectedBattle(), nullptr);
    EXPECT_EQ(window.RoomOrSelectedBattle()->id, 5);
    window.roomBattleId = 9;  // not listed: the selected battle
    window.SelectBattleRow(0);
    EXPECT_EQ(window.RoomOrSelectedBattle()->id, 4);
    EXPECT_FALSE(window.IsBattleRunning());
    // Battle 4 is the one in question, and it counts as running once its founder is known to be in
    // a game. The first true in the user record says so; before that the founder is unknown and
    // the answer is no.
    window.state.UpsertUser(springlobby::LobbyUser{"host4", "", true, false, 0});
    EXPECT_TRUE(window.IsBattleRunning());

    SpringLobbyWindow empty(1);
    // With no rows there is no last one to fall back on, so the result is -1 and not 0.
    empty.SelectBattleRow(3);
    EXPECT_EQ(empty.battleList.selected, -1);
    // Page numbers are kept within 0 to 7: 12 becomes 7, and -2 becomes 0.
    empty.SetActiveTab(12);
    EXPECT_EQ(empty.activeTab, 7);
    empty.SetActiveTab(-2);
    EXPECT_EQ(empty.activeTab, 0);
}

TEST(LobbyQueries, FreeTeamsAndAllies) {
    SpringLobbyWindow window(1);
    // The player's own member entry is recognised by this name, which is what the argument true
    // below refers to.
    window.settings.username = "me";
    auto member = [](const std::string& name, int team, int ally, bool spectator) {
        springlobby::RoomMember m;
        m.name = name;
        m.team = team;
        m.ally = ally;
        m.spectator = spectator;
        return m;
    };
    window.state.UpsertRoomMember(member("me", 0, 0, false));
    window.state.UpsertRoomMember(member("bob", 1, 0, false));
    window.state.UpsertRoomMember(member("watcher", 2, 1, true));
    // With true the player's own place counts as free, so team 0 is offered; with false teams 0
    // and 1 are taken and 2 is next, since the spectator on it holds no place. Ally 0 is taken
    // either way because bob is in it too, so both calls give 1.
    EXPECT_EQ(window.FirstFreeTeam(true), 0);
    EXPECT_EQ(window.FirstFreeTeam(false), 2);
    EXPECT_EQ(window.FirstFreeAlly(true), 1);
    EXPECT_EQ(window.FirstFreeAlly(false), 1);
    window.state.roomMembers.clear();
    // All 16 numbers are now in use, so no free one can be found. The window's own value is
    // returned instead, brought into 0 to 15: team 22 gives 15, ally -3 gives 0.
    for (int t = 0; t < 16; ++t) window.state.UpsertRoomMember(member("p" + std::to_string(t), t, t, false));
    window.team = 22;
    window.ally = -3;
    EXPECT_EQ(window.FirstFreeTeam(false), 15);
    EXPECT_EQ(window.FirstFreeAlly(false), 0);
    EXPECT_FALSE(window.IsLocalUserInGame());
    window.state.UpsertUser(springlobby::LobbyUser{"me", "", true, false, 0});
    EXPECT_TRUE(window.IsLocalUserInGame());
}

TEST(LobbyText, SmallHelpers) {
    // A key needs a name behind the prefix; a text without the prefix gives an empty peer below.
    EXPECT_FALSE(IsPrivateMessageKey("pm:"));
    EXPECT_TRUE(IsPrivateMessageKey("pm:a"));
    EXPECT_EQ(PrivateMessagePeer("pm:bob"), "bob");
    EXPECT_EQ(PrivateMessagePeer("main"), "");
    EXPECT_TRUE(IsBattleChannel("__battle__"));
    EXPECT_TRUE(IsBattleChannel("battle"));
    // Anything that starts with the full "__battle__" counts, whereas "battle" must match exactly:
    // "battles" fails, as does "__battle_" with one underscore too few.
    EXPECT_TRUE(IsBattleChannel("__battle__12"));
    EXPECT_FALSE(IsBattleChannel("__battle_"));
    EXPECT_FALSE(IsBattleChannel("battles"));
    EXPECT_EQ(Trim(" \t\n x y \v\f\r"), "x y");
    const std::string now = CurrentTimeText();
    ASSERT_EQ(now.size(), 8u);
    EXPECT_TRUE(now[2] == ':' && now[5] == ':') << now;
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string p = NewScriptPassword();
        EXPECT_EQ(p.size(), 8u);
        EXPECT_EQ(p.find_first_not_of("0123456789abcdef"), std::string::npos) << p;
        seen.insert(p);
    }
    // Eight hex digits give about 4.3 billion values, so even one repeat among 200 is very
    // unlikely; the bound leaves room for chance but catches a generator that repeats itself.
    EXPECT_GT(seen.size(), 190u);
    // The length is passed because the text holds a zero byte that would otherwise end it after
    // "a". Line feeds are escaped here as well, so a text of several lines must be split before it
    // gets this far.
    EXPECT_EQ(EscapeControlBytes(std::string("a\0b\n\tc", 6)), "a\\x00b\\x0a\tc");
}

TEST(LobbyDialog, CloseAndConfirm) {
    SpringLobbyWindow window(1);
    // An empty reason is replaced by a general sentence, so the dialog is not shown with an empty
    // body.
    window.ShowSyncFailed("");
    EXPECT_TRUE(window.dialogOpen);
    EXPECT_EQ(window.dialogTitle, "Sync failed");
    EXPECT_EQ(window.dialogBody, "Unable to sync missing content.");
    window.CloseDialog();
    EXPECT_FALSE(window.dialogOpen);
    EXPECT_TRUE(window.dialogTitle.empty() && window.dialogBody.empty());
    window.dialogOpen = window.confirmationDialog = window.pendingCleanup = true;
    window.ConfirmDialog();  // runs the cleanup, which reports in the dialog
    // Both flags are cleared though the dialog itself is used again for the result; left set,
    // confirming the result would run the cleanup a second time.
    EXPECT_FALSE(window.confirmationDialog || window.pendingCleanup);
    EXPECT_EQ(window.dialogTitle, "Cleanup complete");
    // The line under the title tells what happened, not a sync failure.
    EXPECT_EQ(window.dialogSubtitle, "Removed 0 filesystem entries from the rapid, pool and cache folders.");
    EXPECT_TRUE(HasLine(window, "rapid/pool/cache cleanup removed 0 filesystem entries"));
    // The subtitle belongs to the cleanup result alone. The dialogs share their fields, so opening
    // another one has to clear it.
    window.ShowSyncFailed("x");
    EXPECT_TRUE(window.dialogSubtitle.empty());
    window.AskCleanRapidData();
    EXPECT_TRUE(window.confirmationDialog);
    EXPECT_TRUE(window.dialogSubtitle.empty());
    window.CloseDialog();
    EXPECT_TRUE(window.dialogSubtitle.empty());
}

TEST(LobbyDownloads, EventsDriveProgressAndTheFailureDialog) {
    SpringLobbyWindow window(1);
    // Reads the figure behind a given prefix, caps it at 100, and answers -1 both for a text
    // without a figure and for one with another prefix, so callers can tell "no figure" from 0.
    EXPECT_EQ(ParsePercentAfter("map download x.sd7: 45%", "map download "), 45);
    EXPECT_EQ(ParsePercentAfter("map download x.sd7: 150%", "map download "), 100);
    EXPECT_EQ(ParsePercentAfter("map download x.sd7", "map download "), -1);
    EXPECT_EQ(ParsePercentAfter("game download x: 12%", "map download "), -1);
    // The jobs' updates move the bars of what a job was taken for, and make
    // none.
    using springlobby::DownloadSubject;
    const DownloadSubject game{DownloadSubject::Kind::Game, "Foo", -1};
    // No fetch has been started yet, so this progress must not bring a bar to life. The same event
    // moves the bar to 12 once StartFetches has named Foo.
    window.HandleDownloadEvent(springlobby::SubjectProgress(game, 12, "game download Foo: 12%"));
    EXPECT_FALSE(window.fetches[ContentFetch::Game].Running());
    window.StartFetches({"105.0"}, {"Foo"}, {"x.sd7"});
    // Set by hand so that the next event, which has no figure, can be seen to leave a bar where it
    // stands instead of resetting it to 0.
    window.fetches[ContentFetch::Engine].percent = 30;
    window.HandleDownloadEvent({1, "engine download 105.0: starting", false});
    EXPECT_EQ(window.fetches[ContentFetch::Engine].percent, 30);
    window.HandleDownloadEvent(springlobby::SubjectProgress(game, 12, "game download Foo: 12%"));
    EXPECT_EQ(window.fetches[ContentFetch::Game].percent, 12);
    window.HandleDownloadEvent({1, "map download x.sd7 without a figure", false});
    EXPECT_EQ(window.fetches[ContentFetch::Map].percent, 0);
    EXPECT_FALSE(window.dialogOpen);
    // A map download is waiting for the mirror's index. When the index job ends in failure the
    // wait has to end too, and the dialog shows the full message, not just "no network".
    window.pendingMapDownload = true;
    window.pendingMapName = "x";
    window.HandleDownloadEvent(springlobby::SubjectEnded({DownloadSubject::Kind::Index, "", -1}, true, "no network",
                                                         "map mirror refresh failed: no network"));
    EXPECT_FALSE(window.pendingMapDownload);
    EXPECT_TRUE(window.dialogOpen);
    EXPECT_EQ(window.dialogBody, "map mirror refresh failed: no network");
    EXPECT_EQ(window.lastDownloadMessage, "map mirror refresh failed: no network");
    // The true in the third place reports the job as finished, and the text says it failed: a scan
    // is queued after a failed job as well.
    window.HandleDownloadEvent({3, "map download x.sd7 failed", true});
    EXPECT_TRUE(HasLine(window, "local scan queued"));  // the rescan after a finished job
}

}  // namespace
