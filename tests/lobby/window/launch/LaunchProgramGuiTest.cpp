// The program under Xvfb against the lobby server stand-in, driven by
// xdotool: the server puts the clan-tagged user into a battle whose engine,
// map and game are on this machine (the Debian engine's spring-headless in a
// sandboxed engine folder, a map made by mapcompile, a game archive); the
// battle is chosen on the Battles page and the side panel's "Launch" starts
// the real engine, which joins the battle's host (a UDP port this test
// holds) under the player's name; the program notices when it ends.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "lobby/core/Protocol.h"
#include "tests/lobby/downloads/LaunchTestSupport.h"
#include "tests/lobby/downloads/MirrorFixture.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/support/LobbyServerStandIn.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace programgui;

constexpr const char* kUser = "[ABC]Bob";
constexpr const char* kPassword = "pw-of-bob";
const Rgb kButton{14, 23, 33}, kSelectedRow{19, 40, 27}, kReadyMark{26, 255, 61};

fs::path Home() { return fs::path(std::getenv("HOME")); }

// The Battles page's ready mark is a filled block; green text (the Room
// page's, seen while the keys that leave it are still on their way) has
// strokes too thin to fill one.
bool IsReadyMark(const Screenshot& s, int x, int y) {
    for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 8; ++dx)
            if (!Near(s.At(x + dx, y + dy), kReadyMark, 30)) return false;
    return true;
}

// Whether the battle row whose ready mark's corner is at x, y is drawn
// selected: most of its line right of the mark has the selected fill (its
// texts, wherever the columns put them, cover the rest).
bool RowSelected(const Screenshot& s, int x, int y) {
    int selected = 0, all = 0;
    for (int px = x + 12; px < x + 900; ++px, ++all)
        if (Near(s.At(px, y + 2), kSelectedRow, 6)) ++selected;
    return 2 * selected > all;
}

// Takes screenshots until find gives a point.
bool FindOnScreen(const std::function<bool(const Screenshot&, int&, int&)>& find, int& x, int& y) {
    Screenshot shot;
    return ShotUntil(shot, [&](const Screenshot& s) { return find(s, x, y); });
}

// A data folder as a player has it: the engine (linked in as "spring" of an
// engine folder named by its version), a map and a game.
void MakeContent() {
    const fs::path data = Home() / ".spring";
    fs::create_directories(data / "engine/106.0");
    fs::create_symlink("/usr/games/spring-headless", data / "engine/106.0/spring");
    std::string error;
    ASSERT_TRUE(downloadtest::MakeMapArchives(Home() / "map-work", data / "maps", error)) << error;
    const fs::path script = testsupport::SourceDir() / "tests/lobby/content/make-test-game.sh";
    const auto made = testsupport::RunShell(testsupport::ShellQuote(script.string()) + " " +
                                            testsupport::ShellQuote(data.string()) + " --no-library");
    ASSERT_EQ(made.status, 0) << made.output;
}

// Where the program puts the engine's output: beside its info log.
std::string EngineLog() { return (fs::path(InfoLog()).parent_path() / "engine.log").string(); }

// The program with the engine's working folder in the home; the engine it
// starts ends with the test, and a failure shows its log.
class LaunchProgram : public ProgramTest {
protected:
    void TearDown() override {
        if (enginePid_ > 0) kill(enginePid_, SIGKILL);
        ProgramTest::TearDown();
        if (HasFailure())
            std::fprintf(stderr, "--- engine log\n%s\n", testsupport::ReadFile(EngineLog()).c_str());
    }
    void Start() { ProgramTest::Start({{"SPRING_LOBBY_WORKDIR", (Home() / "work").string()}}); }
    pid_t enginePid_ = -1;
};

TEST_F(LaunchProgram, TheSidePanelsLaunchStartsTheEngineForTheRoomBattleAndItsEndIsNoticed) {
    MakeContent();
    launchtest::HostPort host;
    const int port = host.Port();
    ASSERT_GT(port, 0);
    testsupport::LobbyServerStandIn server;
    server.AddAccount(kUser, springlobby::PasswordDigest(kPassword));
    server.AddBattle(7, "", "777", "bob");
    server.AddLoginInfoLine("ADDUSER bob ?? 3 SPADS");
    server.AddLoginInfoLine("BATTLEOPENED 7 0 0 bob 127.0.0.1 " + std::to_string(port) +
                            " 8 0 0 0 spring\t106.0\tTiny Test v1\tBattle of the test\tTest Wars 1.0");
    WriteAccountSettings(server.Port(), kUser, kPassword);
    Start();
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] < LOGININFOEND$"));

    // The server puts the user into the battle with a script password.
    ASSERT_TRUE(server.JoinClientToBattle(7, "a1b2c3d4"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] server-confirmed script password received for battle 7$"));

    // Out of the battle chat's input, the Battles page by its key, then the
    // battle's row, marked as ready to play.
    Key("Escape");
    Key("4");
    int x = -1, y = -1;
    ASSERT_TRUE(FindOnScreen(
        [](const Screenshot& s, int& fx, int& fy) {
            for (int py = Py(0.8); py < Py(-0.9); ++py)
                for (int px = Px(-0.97); px < Px(-0.8); ++px)
                    if (IsReadyMark(s, px, py)) {
                        fx = px;
                        fy = py;
                        return true;
                    }
            return false;
        },
        x, y))
        << "no battle row marked ready";
    ClickAt(x + 200, y);
    ASSERT_TRUE(FindOnScreen([&](const Screenshot& s, int&, int&) { return RowSelected(s, x, y); },
                             x, y))
        << "the row was not selected";

    // The side panel's "Launch #7": the first button below the map preview
    // in a column through the panel's middle (the room's battle's first row
    // is "Leave #7", "Launch #7" and "Sync #7", each as wide as its label and
    // the row across the panel).
    const int column = Px(0.976 - 0.43 / 2);
    int launchTop = -1, unused = 0;
    ASSERT_TRUE(FindOnScreen(
        [&](const Screenshot& s, int&, int& fy) {
            for (int py = Py(-0.25); py < Py(-0.9); ++py)
                if (Near(s.At(column, py), kButton, 3)) {
                    fy = py;
                    return true;
                }
            return false;
        },
        unused, launchTop))
        << "no Launch button";
    ClickAt(column, launchTop + 8);

    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] launched .*/engine/106\\.0/spring to 127\\.0\\.0\\.1:" + std::to_string(port) +
                           " with .*/script-battle-7\\.txt data "));
    std::string log = Log();
    EXPECT_NE(log.find("[Quenmar] launch auth: using script password\n"), std::string::npos);
    EXPECT_EQ(log.find("a1b2c3d4"), std::string::npos) << "the script password is logged";

    // The engine joins the battle's host under the player's name.
    // A busy machine takes minutes to start the engine.
    EXPECT_NE(host.Receive(300).find(kUser), std::string::npos) << "no join packet from the engine";
    EXPECT_TRUE(launchtest::WaitForFileText(
        EngineLog(),
        "connecting to IP 127.0.0.1 on port " + std::to_string(port) + " using name [ABC]Bob\n", 300));

    // The engine is the program's child, beside the writer of its log; it
    // ends and the program says so.
    const auto children = testsupport::RunShell("pgrep -P " + std::to_string(pid_));
    pid_t writer = -1;
    std::istringstream pids(children.output);
    for (std::string line; std::getline(pids, line);) {
        const pid_t child = static_cast<pid_t>(std::atoi(line.c_str()));
        std::error_code ec;
        if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", ec) == "/usr/games/spring-headless")
            enginePid_ = child;
        else
            writer = child;
    }
    ASSERT_GT(enginePid_, 0) << children.output;
    ASSERT_GT(writer, 0) << children.output;
    // Its output went to the user's own log, private, not to the working
    // folder.
    EXPECT_EQ(fs::status(EngineLog()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(Home() / "work/engine.log"));
    ASSERT_EQ(kill(enginePid_, SIGKILL), 0);
    // The failure names where to look: that log and the engine's own.
    EXPECT_TRUE(WaitForLog("\\[Quenmar\\] engine process " + std::to_string(enginePid_) +
                           " exited signal 9; its output is in " + EngineLog() +
                           "; the engine's own log is .*/infolog\\.txt$"));
    enginePid_ = -1;
    // The log's writer ends with the engine's output, and the program
    // reaps it (no zombie is left).
    bool reaped = false;
    for (int i = 0; i < 600 && !reaped; ++i) {
        reaped = !fs::exists("/proc/" + std::to_string(writer));
        if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(reaped) << "the engine log's writer " << writer << " was not reaped";
    // The notice as the player sees it (kept for a look): its red accent.
    Screenshot notice;
    testsupport::ShotWithin(
        notice, [](const Screenshot& s) { return Shows(s, 0, 0, kW - 1, kH - 1, Rgb{235, 77, 77}, 12); }, 30);
    KeepShot(notice, "engine-failed-notice");

    Stop();
}

}  // namespace
