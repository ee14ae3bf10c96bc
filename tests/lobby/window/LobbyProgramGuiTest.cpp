// The program end to end under Xvfb against the lobby server stand-in on
// 127.0.0.1, driven by xdotool: with a stored account it connects and logs
// in by itself with the password masked in its log; the window title shows
// the connection summary; the map-mirror refresh at start, which nobody
// asked for, fails without a modal dialog; the tab bar shows every tab in the
// theme's colours and a click switches the page; a connection the server
// closes is made again two seconds later (and a little more), logged in, and the battle room
// is rejoined with the stored script password; a password given in the
// environment logs in and is gone from the program's environment.
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "lobby/core/Protocol.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/support/LobbyServerStandIn.h"

namespace {

using namespace std::chrono_literals;
using namespace programgui;

constexpr const char* kPassword = "s3cret-pw";

// The tab bar of the pages beside the side panel: from -0.966 to 0.526,
// 0.044 high from 0.962; tab i ends 0.004 before the next one begins.
double TabX0(int i) { return -0.966 + i * 0.1865; }
double TabX1(int i) { return TabX0(i + 1) - 0.004; }
// A point of tab i right of its label and above the active underline.
int TabFillX(int i) { return Px(TabX1(i) - 0.008); }
const int kTabFillY = Py(0.95);

const Rgb kActiveTab{204, 26, 26}, kIdleTab{128, 5, 5};
// The margin, the frame, and the panels (the page and the side panel).
const Rgb kBackground{3, 4, 6}, kPanel{6, 9, 12}, kPanelFill{3, 5, 8}, kAccent{31, 107, 143};
const Rgb kYellow{255, 242, 13}, kRed{255, 51, 31}, kButton{14, 23, 33};

// The seconds on the master timer of the first log line holding the text.
double LogTime(const std::string& text) {
    const std::string log = Log();
    const std::size_t at = log.find(text);
    if (at == std::string::npos) return -1;
    const std::size_t start = log.rfind('[', log.rfind("] [Quenmar]", at));
    return std::atof(log.c_str() + start + 1);
}

// The edges' yellow, drawn as smoothed lines: strong red and green, no blue.
bool Yellowish(Rgb c) { return c.r >= 200 && c.g >= 150 && c.b <= 60; }

class LobbyProgram : public ProgramTest {};

TEST_F(LobbyProgram, LogsInShowsItsFrameAndRejoinsAfterALostConnection) {
    testsupport::LobbyServerStandIn server;
    server.AddAccount("alice", springlobby::PasswordDigest(kPassword));
    server.AddBattle(7, "", "777", "bob");
    server.AddLoginInfoLine("ADDUSER bob ?? 3 SPADS");
    server.AddLoginInfoLine("BATTLEOPENED 7 0 0 bob 127.0.0.1 8452 8 0 0 0 spring\t105.0\tMap\tTitle\tGame");
    // A map mirror where nobody listens: its refresh fails at once.
    WriteAccountSettings(server.Port(), "alice", kPassword, "http://127.0.0.1:1/maps");
    Start();
    ASSERT_TRUE(WaitForLog("Core\\.MainLoop\\(\\)"));

    // Auto-login, with the password masked in the log.
    std::vector<std::string> before;
    ASSERT_TRUE(server.ExpectLine(springlobby::BuildLoginCommand("alice", kPassword), 60s, &before));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] > LOGIN alice \\*{8} 0 \\*$"));
    std::string log = Log();
    EXPECT_NE(log.find("[Quenmar] auto connecting as alice\n"), std::string::npos);
    EXPECT_EQ(log.find(kPassword), std::string::npos);
    EXPECT_EQ(log.find(springlobby::PasswordDigest(kPassword)), std::string::npos);
    std::string title;
    EXPECT_TRUE(WaitForTitle("Quenmar | connected | logged in | battles ", &title)) << title;

    // The failed map-mirror refresh at start opens no dialog over the frame
    // (no red top edge across the middle, nothing dimmed).
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] map mirror refresh failed"));
    Screenshot shot;
    const int dialogTop = Py(0.39);
    EXPECT_TRUE(ShotUntil(shot, [&](const Screenshot& s) { return Near(s.At(TabFillX(0), kTabFillY), kActiveTab, 8); }))
        << Show(shot.At(TabFillX(0), kTabFillY));
    EXPECT_FALSE(Shows(shot, 780, dialogTop - 2, 820, dialogTop + 2, kRed, 24));

    // The frame in the theme's colours: the background at the corner, the
    // inner frame's fill and its top line, the tab bar with the Login tab
    // active and the others idle, edged in yellow; the side panel's title
    // and the buttons of the battle it shows (the list's first battle). The
    // failure's notification covers the top right for a few seconds: wait
    // until it has gone.
    const auto joinButton = [](const Screenshot& s) {
        return Shows(s, Px(0.56), Py(-0.35), Px(0.63), Py(-0.6), kButton, 3);
    };
    // A notification (the map mirror cannot be reached here) may cover the
    // panel's title for its few seconds.
    EXPECT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        for (int i = 1; i < 8; ++i)
            if (!Near(s.At(TabFillX(i), kTabFillY), kIdleTab, 8)) return false;
        return joinButton(s) && Shows(s, Px(0.56), Py(0.96), Px(0.8), Py(0.945), kYellow, 40);
    }));
    EXPECT_TRUE(Near(shot.At(2, 2), kBackground, 2)) << Show(shot.At(2, 2));
    EXPECT_TRUE(Near(shot.At(Px(-0.981), 450), kPanel, 2)) << Show(shot.At(Px(-0.981), 450));
    // The page and the side panel in their fill, told apart by the frame
    // between them (and under the side panel, by the frame-rate box).
    const std::vector<std::pair<double, double>> panels = {{-0.5, -0.6}, {0.95, -0.85}};
    for (const auto& [x, y] : panels)
        EXPECT_TRUE(Near(shot.At(Px(x), Py(y)), kPanelFill, 1)) << x << "," << y << ": " << Show(shot.At(Px(x), Py(y)));
    for (const double y : {0.9, 0.0, -0.89})
        EXPECT_TRUE(Near(shot.At(Px(0.541), Py(y)), kPanel, 1)) << y << ": " << Show(shot.At(Px(0.541), Py(y)));
    EXPECT_TRUE(Shows(shot, 400, Py(0.986) - 1, 400, Py(0.986) + 1, kAccent, 6));
    for (int i = 1; i < 8; ++i)
        EXPECT_TRUE(Near(shot.At(TabFillX(i), kTabFillY), kIdleTab, 8)) << i << ": " << Show(shot.At(TabFillX(i), kTabFillY));
    for (int i = 0; i < 8; ++i) {
        bool edge = false;
        for (int y = Py(0.962) - 2; y <= Py(0.962) + 2; ++y) edge = edge || Yellowish(shot.At(TabFillX(i), y));
        EXPECT_TRUE(edge) << i;
    }
    EXPECT_TRUE(Shows(shot, Px(0.56), Py(0.96), Px(0.8), Py(0.945), kYellow, 40)) << "no panel title";
    EXPECT_TRUE(joinButton(shot));

    // A click on the Battles tab shows that page.
    ClickTab(3);
    EXPECT_TRUE(ShotUntil(shot, [&](const Screenshot& s) { return Near(s.At(TabFillX(3), kTabFillY), kActiveTab, 8); }))
        << Show(shot.At(TabFillX(3), kTabFillY));
    EXPECT_TRUE(Near(shot.At(TabFillX(0), kTabFillY), kIdleTab, 8)) << Show(shot.At(TabFillX(0), kTabFillY));

    // The server puts the user into battle 7 and hands over the script
    // password; the log shows it masked.
    ASSERT_TRUE(server.JoinClientToBattle(7, "a1b2c3d4"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] server-confirmed script password received for battle 7$"));
    EXPECT_TRUE(WaitForTitle("Quenmar | connected | logged in | room 7 | battles ", &title)) << title;
    log = Log();
    EXPECT_NE(log.find("[Quenmar] < JOINEDBATTLE 7 alice ********\n"), std::string::npos);
    EXPECT_EQ(log.find("a1b2c3d4"), std::string::npos);

    // The server closes the connection: the program reconnects two seconds
    // later, logs in again and rejoins the room with the stored password.
    server.CloseClient();
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] room state is stale; will rejoin room 7 after relogin$"));
    ASSERT_TRUE(server.WaitForConnections(2, 60s));
    EXPECT_TRUE(server.ExpectLine(springlobby::BuildLoginCommand("alice", kPassword), 60s));
    EXPECT_TRUE(server.ExpectLine("JOINBATTLE 7 * a1b2c3d4", 60s));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] auto reconnecting to rejoin battle 7$"));
    const double lost = LogTime("[Quenmar] DISCONNECTED server closed connection");
    const double again = LogTime("[Quenmar] auto reconnecting to rejoin battle 7");
    EXPECT_GT(lost, 0);
    EXPECT_GE(again - lost, 1.9);
    EXPECT_TRUE(WaitForTitle("Quenmar | connected | logged in | room 7 | battles ", &title)) << title;
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] > JOINBATTLE 7 \\* \\*{8}$"));
    log = Log();
    EXPECT_EQ(log.find("a1b2c3d4"), std::string::npos);
    EXPECT_EQ(log.find(kPassword), std::string::npos);

    Stop();
}

// A password given in the environment logs in, and the program's own
// environment no longer holds it once it has started: /proc/PID/environ,
// which shows the environment a process started with, has it wiped.
TEST_F(LobbyProgram, APasswordFromTheEnvironmentLogsInAndLeavesTheEnvironment) {
    const std::string envPassword = "env-only-pw-7";
    testsupport::LobbyServerStandIn server;
    server.AddAccount("alice", springlobby::PasswordDigest(envPassword));
    WriteAccountSettings(server.Port(), "alice", "");
    Start({{"SPRING_LOBBY_PASSWORD", envPassword}, {"QUENMAR_TEST_MARK", "kept"}});
    ASSERT_TRUE(server.ExpectLine(springlobby::BuildLoginCommand("alice", envPassword), 90s));
    const std::string startEnvironment = testsupport::ReadFile("/proc/" + std::to_string(pid_) + "/environ");
    EXPECT_NE(startEnvironment.find(std::string("QUENMAR_TEST_MARK=kept") + '\0'), std::string::npos);
    EXPECT_EQ(startEnvironment.find(envPassword), std::string::npos);
    EXPECT_EQ(startEnvironment.find("SPRING_LOBBY_PASSWORD"), std::string::npos);
    Stop();
}

}  // namespace
