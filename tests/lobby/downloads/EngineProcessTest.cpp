#include "lobby/downloads/EngineProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "lobby/downloads/StartScript.h"
#include "tests/lobby/downloads/LaunchTestSupport.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using springlobby::EngineStart;
using springlobby::StartEngineProcess;

namespace {

using launchtest::PollUntilEnded;
using launchtest::ReadRecord;

class FakeEngineLaunch : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    fs::path engine = dir / "engine/105.1.1/spring";
    fs::path work = dir / "work/nested";
    void SetUp() override {
        launchtest::InstallFakeEngine(engine);
    }
    EngineStart Start(const std::string& data) {
        return {engine, (dir / "scripts/script-battle-7.txt").string(), data, work.string(),
                (work / "engine.log").string()};
    }
};

TEST_F(FakeEngineLaunch, ExactCommandLineFolderAndEnvironment) {
    testsupport::ScopedEnv inherited("QUENMAR_INHERITED", "yes");
    testsupport::ScopedEnv oldData("SPRING_DATADIR", "/old/data");
    testsupport::ScopedEnv exitCode("FAKE_ENGINE_EXIT", "3");
    std::string error;
    pid_t pid = StartEngineProcess(Start((dir / "data dir").string()), error);
    ASSERT_GT(pid, 0) << error;
    EXPECT_EQ(PollUntilEnded(pid, 20), 3);

    auto record = ReadRecord(work / "engine.log");
    EXPECT_EQ(record["argc"], "2");
    EXPECT_EQ(record["argv[0]"], "spring");
    EXPECT_EQ(record["argv[1]"], (dir / "scripts/script-battle-7.txt").string());
    EXPECT_EQ(record["cwd"], fs::canonical(work).string());
    EXPECT_EQ(record["SPRING_DATADIR"], (dir / "data dir").string());
    EXPECT_EQ(record["SPRING_WRITEDIR"], (dir / "data dir").string());
    EXPECT_EQ(record["QUENMAR_INHERITED"], "yes");
    std::istringstream fds(record["fds"]);
    int fd;
    while (fds >> fd) EXPECT_LE(fd, 2) << "the engine inherited descriptor " << fd;
}

TEST_F(FakeEngineLaunch, EmptyDataArgumentKeepsInheritedVariablesAndLogAccumulates) {
    testsupport::ScopedEnv oldData("SPRING_DATADIR", "/old/data");
    testsupport::ScopedEnv noWrite("SPRING_WRITEDIR", nullptr);
    const mode_t oldMask = umask(022);
    for (int run = 0; run < 2; ++run) {
        std::string error;
        pid_t pid = StartEngineProcess(Start(""), error);
        ASSERT_GT(pid, 0) << error;
        EXPECT_EQ(PollUntilEnded(pid, 20), 0);
    }
    umask(oldMask);
    auto record = ReadRecord(work / "engine.log");
    EXPECT_EQ(record["SPRING_DATADIR"], "/old/data");
    EXPECT_EQ(record["SPRING_WRITEDIR"], "(unset)");
    std::string log = testsupport::ReadFile(work / "engine.log");
    EXPECT_NE(log.find("argc=2"), log.rfind("argc=2"));
    EXPECT_EQ(fs::status(work / "engine.log").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(FakeEngineLaunch, EngineKeepsNoPipeOfOursOpenAndIsReapedWhenKilled) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);  // without close-on-exec, like a careless owner
    testsupport::ScopedEnv sleepy("FAKE_ENGINE_SLEEP", "60");
    std::string error;
    pid_t pid = StartEngineProcess(Start(""), error);
    ASSERT_GT(pid, 0) << error;
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1) << "the engine holds our pipe's write end";
    char c;
    EXPECT_EQ(read(fds[0], &c, 1), 0);
    close(fds[0]);
    kill(pid, SIGKILL);
    EXPECT_EQ(PollUntilEnded(pid, 10), 128 + SIGKILL);
}

TEST_F(FakeEngineLaunch, EngineThatCannotBeExecutedExitsWith127) {
    std::string error;
    EngineStart start = Start("");
    start.engine = dir / "no/such/engine";
    pid_t pid = StartEngineProcess(start, error);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(PollUntilEnded(pid, 10), 127);
}

// The real engine, linked into a sandboxed engine folder, joins a battle
// host that is a UDP port this test holds.
TEST(RealEngineLaunch, HeadlessEngineConnectsToTheHostAndLogsIntoTheWorkingFolder) {
    const fs::path installed = "/usr/games/spring-headless";
    ASSERT_TRUE(fs::exists(installed)) << "scripts/install-deps.sh installs the engine";
    fs::path home = getenv("HOME");
    fs::path engine = home / ".spring/engine/106.0/spring-headless";
    fs::create_directories(engine.parent_path());
    fs::create_symlink(installed, engine);
    fs::path data = home / "data", work = home / "work";
    fs::create_directories(data);

    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);

    fs::path script = home / "script-battle-1.txt";
    testsupport::WriteFile(script, springlobby::StartScriptText("127.0.0.1", port, "QuenmarTester", "pw1"));
    std::string error;
    pid_t pid = StartEngineProcess({engine, script.string(), data.string(), work.string(),
                                    (work / "engine.log").string()},
                                   error);
    ASSERT_GT(pid, 0) << error;
    std::error_code ec;
    const auto logAtStart = fs::file_size(work / "engine.log", ec);

    pollfd p{sock, POLLIN, 0};
    int ready = poll(&p, 1, 60000);
    std::string packet;
    if (ready == 1) {
        char buf[2048];
        ssize_t n = recv(sock, buf, sizeof buf, 0);
        if (n > 0) packet.assign(buf, static_cast<size_t>(n));
    }
    close(sock);
    EXPECT_NE(packet.find("QuenmarTester"), std::string::npos) << "no join packet from the engine";

    std::string log = testsupport::ReadFile(work / "engine.log");
    EXPECT_NE(log.find("connecting to IP 127.0.0.1 on port " + std::to_string(port) + " using name QuenmarTester"),
              std::string::npos);
    EXPECT_NE(log.find("using read-write data directory: " + data.string() + "/"), std::string::npos);
    EXPECT_TRUE(fs::exists(data / "infolog.txt"));
    EXPECT_GT(log.size(), ec ? 0u : logAtStart) << "the engine log did not grow";

    ASSERT_EQ(PollUntilEnded(pid, 0.1), -1000) << "the engine ended early";
    kill(pid, SIGTERM);
    int status = PollUntilEnded(pid, 15);
    if (status == -1000) {
        kill(pid, SIGKILL);
        status = PollUntilEnded(pid, 10);
    }
    EXPECT_NE(status, -1000) << "the engine was not reaped";
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "the engine is still our child";
}

TEST(StartScriptText, GoldenBytes) {
    EXPECT_EQ(springlobby::StartScriptText("10.0.0.5", 8452, "Alice", ""),
              "[GAME]\n{\n\tHostIP=10.0.0.5;\n\tHostPort=8452;\n\tMyPlayerName=Alice;\n\tIsHost=0;\n"
              "\tCamMode=1;\n}\n");
    EXPECT_EQ(springlobby::StartScriptText("10.0.0.5", 8452, "", "s3cr3t"),
              "[GAME]\n{\n\tHostIP=10.0.0.5;\n\tHostPort=8452;\n\tMyPlayerName=;\n\tMyPasswd=s3cr3t;\n"
              "\tIsHost=0;\n\tCamMode=1;\n}\n");
}

TEST(StartScriptText, UnsafeValues) {
    for (std::string bad : std::vector<std::string>{"a;b", "a{", "}", "[GAME]", "x]", "a\rb", "a\nb", std::string("a\0b", 3)}) {
        EXPECT_FALSE(springlobby::IsSafeStartScriptValue(bad)) << bad;
    }
    for (std::string good : std::vector<std::string>{"", "Alice", "10.0.0.5", "p@ss w=rd!", "caf\xc3\xa9", "a\tb"}) {
        EXPECT_TRUE(springlobby::IsSafeStartScriptValue(good)) << good;
    }
}

}  // namespace
