// The program under Xvfb against the lobby server stand-in: logged in and in
// a battle room, it keeps trying while the server is down for 15 seconds,
// says so in its title and on the Room page, and logs in again and rejoins
// once the server is back, with no click; in a battle whose map is missing
// its battle status says unsynced until the map has come from the map
// mirror, then synced; while the engine it started runs (a stand-in that
// sleeps), its MYSTATUS says in game, and not once the engine has ended.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "lobby/core/Protocol.h"
#include "tests/lobby/downloads/HttpTestServer.h"
#include "tests/lobby/views/ProgramEngine.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/lobby/views/room/RoomGui.h"
#include "tests/support/LobbyServerStandIn.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace programgui;
using roomgui::NextStatus;

constexpr const char* kPassword = "pw-session";

fs::path Home() { return fs::path(std::getenv("HOME")); }

// How many log lines match the regular expression.
int CountLog(const std::string& regex) {
    const auto r = testsupport::RunShell("grep -cE " + testsupport::ShellQuote(regex) + " " +
                                         testsupport::ShellQuote(InfoLog()));
    return std::atoi(r.output.c_str());
}

// The player's content (the Debian engine, the map "Tiny Test 1.0" twice,
// the game "Mini Game 1"); settings with the account on the stand-in.
void WriteSettings(int port, const std::string& mirror = "") {
    testsupport::WriteFile(Home() / ".config/velloc/quenmar.json",
                           "{\"server_host\": \"127.0.0.1\", \"server_port\": " + std::to_string(port) +
                               ", \"username\": \"alice\", \"password\": \"" + kPassword +
                               "\", \"map_mirror_url\": \"" + mirror + "\", \"content_paths\": [\"" +
                               (Home() / ".spring").string() + "\"]}\n");
}

void AddBattle(testsupport::LobbyServerStandIn& server, const std::string& map) {
    server.AddAccount("alice", springlobby::PasswordDigest(kPassword));
    server.AddBattle(7, "", "777", "bob");
    server.SetEchoBattleStatus(true);
    server.AddLoginInfoLine("ADDUSER bob ?? 3 SPADS");
    server.AddLoginInfoLine("BATTLEOPENED 7 0 0 bob 127.0.0.1 8452 8 0 0 0 spring\t106.0\t" + map +
                            "\tBattle of the test\tMini Game 1");
}

// Each case with its own home and XDG folders (the program's settings, info
// log and content), made fresh under the sandbox's.
class SessionProgram : public ProgramTest {
protected:
    void SetUp() override {
        for (const char* sub : {"home", "data", "config", "cache", "run"})
            fs::create_directories(root_ / sub);
        fs::permissions(root_ / "run", fs::perms::owner_all);
    }

    testsupport::TempDir root_;
    testsupport::ScopedEnv home_{"HOME", (root_ / "home").c_str()};
    testsupport::ScopedEnv data_{"XDG_DATA_HOME", (root_ / "data").c_str()};
    testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", (root_ / "config").c_str()};
    testsupport::ScopedEnv cache_{"XDG_CACHE_HOME", (root_ / "cache").c_str()};
    testsupport::ScopedEnv run_{"XDG_RUNTIME_DIR", (root_ / "run").c_str()};
};

TEST_F(SessionProgram, KeepsTryingWhileTheServerIsDownAndLogsInAgainOnceItIsBack) {
    testsupport::LobbyServerStandIn server;
    AddBattle(server, "Tiny Test 1.0");
    WriteSettings(server.Port());
    Start();
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] < LOGININFOEND$"));
    ASSERT_TRUE(server.JoinClientToBattle(7, "a1b2c3d4"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] joined battle room 7$"));
    std::string title;
    ASSERT_TRUE(WaitForTitle("Quenmar | connected | logged in | room 7 | ", &title)) << title;

    // Down for 15 seconds.
    const auto down = std::chrono::steady_clock::now();
    ASSERT_TRUE(server.SetDown(true));
    // The first pause is 2 s and up to a quarter more.
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] reconnecting in [23] s \\(attempt 1\\)$"));
    EXPECT_TRUE(WaitForTitleThat(
        [](const std::string& t) {
            return t.rfind("Quenmar | reconnecting in ", 0) == 0 && t.find(" s (attempt ") != std::string::npos &&
                   t.find(" | will rejoin room 7 | ") != std::string::npos;
        },
        &title))
        << title;
    // The Room page says it too, where its member table's headings are.
    Screenshot shot;
    ASSERT_TRUE(ShotUntil(shot, [](const Screenshot& s) {
        return ShowsIn(s, -0.95, 0.79, -0.2, 0.755, Rgb{255, 242, 13}, 40);
    })) << "no banner";
    KeepShot(shot, "session-reconnecting-banner");
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] reconnecting in [0-9]+ s \\(attempt 3\\)$", 120));
    std::this_thread::sleep_until(down + 15s);
    const int refused = CountLog("\\[Quenmar\\] ERROR connect failed: Connection refused$");
    EXPECT_GE(refused, 2);
    EXPECT_EQ(server.ConnectionCount(), 1);

    // Back: the next attempt logs in and rejoins the room by itself.
    ASSERT_TRUE(server.SetDown(false));
    EXPECT_TRUE(server.WaitForConnections(2, 120s));
    EXPECT_TRUE(server.ExpectLine(springlobby::BuildLoginCommand("alice", kPassword), 120s));
    EXPECT_TRUE(server.ExpectLine("JOINBATTLE 7 * a1b2c3d4", 120s));
    EXPECT_TRUE(WaitForTitle("Quenmar | connected | logged in | room 7 | ", &title)) << title;
    EXPECT_GE(CountLog("\\[Quenmar\\] auto reconnecting to rejoin battle 7$"), refused + 1);
    Stop();
}

TEST_F(SessionProgram, TheBattleStatusSaysUnsyncedUntilTheMissingMapHasArrived) {
    const fs::path data = Home() / ".spring";
    const auto made = MakeSpringFolder(data.string(), (Home() / "make").string());
    ASSERT_EQ(made.status, 0) << made.output;
    // The battle's map is on the mirror only.
    const fs::path mirror = Home() / "mirror/maps";
    fs::create_directories(mirror);
    fs::copy_file(data / "maps/Tiny Test 1.0.sd7", mirror / "Other Map.sd7");
    testsupport::WriteFile(mirror / "index.html", "<html><body><a href=\"Other%20Map.sd7\">Other</a></body></html>\n");
    HttpTestServer http(Home() / "mirror", 64 * 1024, 0.05);
    ASSERT_TRUE(http.Running());

    testsupport::LobbyServerStandIn server;
    AddBattle(server, "Other Map");
    WriteSettings(server.Port(), http.Url("/slow/maps"));
    Start();
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] < LOGININFOEND$"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] local scan: engines=1 maps=2 games=1$", 120));
    ASSERT_TRUE(server.JoinClientToBattle(7, "a1b2c3d4"));
    std::optional<springlobby::BattleStatus> status = NextStatus(server);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->syncState, springlobby::kUnsynced);

    // Out of the battle chat's input; "y" syncs the room's battle: its map
    // comes from the mirror, the content is scanned again, and the status
    // goes again, synced.
    Key("Escape");
    Key("y");
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] sync queued for battle 7$"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] local scan: engines=1 maps=3 games=1$", 180));
    status = NextStatus(server);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->syncState, springlobby::kSynced);
    EXPECT_TRUE(fs::exists(data / "maps/Other Map.sd7"));
    EXPECT_TRUE(WaitForLog("\\[Quenmar\\] battle content is complete: battle status sent as synced$"));
    Screenshot shot;
    ASSERT_TRUE(shot.Take(nullptr));
    KeepShot(shot, "session-synced-room");
    Stop();
}

TEST_F(SessionProgram, SaysInGameWhileTheEngineItStartedRuns) {
    // An engine that sleeps in place of the Debian one.
    const fs::path data = Home() / ".spring";
    const auto made = MakeContentWithSleepingEngine(data, Home() / "make");
    ASSERT_EQ(made.status, 0) << made.output;

    testsupport::LobbyServerStandIn server;
    AddBattle(server, "Tiny Test 1.0");
    WriteSettings(server.Port());
    ProgramTest::Start({{"FAKE_ENGINE_SLEEP", "600"}, {"SPRING_LOBBY_WORKDIR", (Home() / "work").string()}});
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] < LOGININFOEND$"));
    EXPECT_TRUE(server.ExpectLine("MYSTATUS 0", 60s));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] local scan: engines=1 maps=2 games=1$", 120));
    ASSERT_TRUE(server.JoinClientToBattle(7, "a1b2c3d4"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] joined battle room 7$"));
    // The room has settled once the program has its own battle status; keys
    // sent before (a loaded machine opens the room slowly) may miss it.
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] assigned free player slot: "));

    // Out of the battle chat's input; Enter launches the room's battle.
    Key("Escape");
    Key("Return");
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] launched .*/engine/106\\.0/spring to 127\\.0\\.0\\.1:8452 "));
    EXPECT_TRUE(server.ExpectLine("MYSTATUS 1", 60s));
    // The engine among the program's children.
    const pid_t engine = EngineChildOf(pid_, data);
    ASSERT_GT(engine, 0);
    ASSERT_EQ(kill(engine, SIGTERM), 0);
    EXPECT_TRUE(WaitForLog("\\[Quenmar\\] engine process " + std::to_string(engine) + " exited signal 15(;|$)"));
    EXPECT_TRUE(server.ExpectLine("MYSTATUS 0", 60s));
    Stop();
}

}  // namespace
