// The battle room of the program under Xvfb against the real open-source
// lobby server (../shared/lobby-server), with a raw peer as the battle's
// host: accounts registered before the host's, so that the battle (1) and
// its channel (named after the host's account, 4) have different numbers.
// The program joins the battle from its Battles page; the host's chat and a
// vote show in the room, and the host's "Launching game..." after the
// player's "!start" starts the engine (one that sleeps). Skipped, with the
// reason, where the server is not at hand.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/lobby/views/ProgramEngine.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/lobby/views/room/RoomGui.h"
#include "tests/support/RealLobbyServer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace programgui;
using testsupport::RawLobbyPeer;
using testsupport::RealLobbyServer;

constexpr const char* kPassword = "pw-real-room";
constexpr const char* kHostPassword = "pw-real-host";

fs::path Home() { return fs::path(std::getenv("HOME")); }

class RealServerProgram : public ProgramTest {
protected:
    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "--- lobby server log\n%s\n", server_.Log().c_str());
        ProgramTest::TearDown();
    }
    // Registers the account on a connection of its own.
    void Register(const std::string& user, const std::string& password) {
        RawLobbyPeer peer;
        std::string error;
        ASSERT_TRUE(peer.Connect(server_.Port(), error)) << error;
        ASSERT_TRUE(peer.Register(user, password, error)) << error;
    }

    RealLobbyServer server_;
};

TEST_F(RealServerProgram, ARawHostsBattleShowsItsChatAVoteAndItsLaunch) {
    std::string why;
    if (RealLobbyServer::Find(&why).empty()) GTEST_SKIP() << why;
    std::string error;
    ASSERT_TRUE(server_.Start(Home() / "lobby-server", error)) << error;

    // Accounts 1 and 2 first, then the player's (3) and the host's (4).
    for (const char* early : {"early_one", "early_two"}) Register(early, "pw-early");
    Register("alice", kPassword);
    Register("hostbot", kHostPassword);
    // The player's agreement is confirmed once, as a first login does; the
    // program then logs in as a returning player.
    {
        RawLobbyPeer first;
        ASSERT_TRUE(first.Connect(server_.Port(), error)) << error;
        ASSERT_TRUE(first.LogIn("alice", kPassword, "u sp", error)) << error;
    }
    // The host opens battle 1 (TLS, and a game hash other than 0).
    RawLobbyPeer host;
    ASSERT_TRUE(host.Connect(server_.Port(), error)) << error;
    ASSERT_TRUE(host.LogIn("hostbot", kHostPassword, "u sp", error)) << error;
    ASSERT_TRUE(host.Send("OPENBATTLE 0 0 * 8452 8 1234 0 5678 spring\t106.0\tTiny Test 1.0\tReal Room\tMini Game 1"));
    const std::optional<std::string> joined = host.WaitFor("JOINBATTLE ");
    ASSERT_TRUE(joined);
    EXPECT_EQ(*joined, "JOINBATTLE 1 1234 __battle__4");

    // The player's content is here; the engine is one that sleeps.
    const fs::path data = Home() / ".spring";
    const auto made = MakeContentWithSleepingEngine(data, Home() / "make");
    ASSERT_EQ(made.status, 0) << made.output;
    WriteAccountSettings(server_.Port(), "alice", kPassword);
    Start({{"FAKE_ENGINE_SLEEP", "600"}, {"SPRING_LOBBY_WORKDIR", (Home() / "work").string()}});
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] < LOGININFOEND$"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] local scan: engines=1 maps=2 games=1$", 120));

    // The Battles page's only battle, joined with its key.
    Key("Escape");
    Key("4");
    Key("j");
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] < JOINBATTLE 1 1234 __battle__4$"));
    ASSERT_TRUE(host.WaitFor("JOINEDBATTLE 1 alice "));
    // The room has settled once the program has sent its status.
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] > MYBATTLESTATUS "));

    // The host's chat and its vote, in the room.
    ASSERT_TRUE(host.Send("SAYBATTLE Hello alice, welcome to the real room"));
    ASSERT_TRUE(host.Send("SAYBATTLE Vote in progress: \"set map Tiny Test 1.0\" [!vote y, !vote n]"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] < SAID __battle__4 hostbot Vote in progress"));
    Screenshot shot;
    ASSERT_TRUE(ShotUntil(shot, roomgui::VoteButtonsShown)) << "vote buttons";
    std::string read;
    EXPECT_TRUE(ScreenSays("real-room", 0, 0, kW, kH, {"hello alice welcome to the real room", "vote yes"}, &read))
        << read;
    KeepShot(shot, "real-server-room");

    // The player asks for the start; the host launches it.
    Type("!start");
    Key("Return");
    ASSERT_TRUE(host.WaitFor("SAID __battle__4 alice !start"));
    ASSERT_TRUE(host.Send("SAYBATTLE Launching game..."));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] SPADS start confirmed: Launching game\\.\\.\\.$"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] launched .*/engine/106\\.0/spring to 127\\.0\\.0\\.1:8452 "));
    // The engine among the program's children, ended by the test.
    const pid_t engine = EngineChildOf(pid_, data);
    ASSERT_GT(engine, 0);
    kill(engine, SIGTERM);
    EXPECT_TRUE(WaitForLog("\\[Quenmar\\] engine process [0-9]+ exited signal 15(;|$)"));
    Stop();
}

}  // namespace
