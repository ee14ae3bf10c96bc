/*
 * Calls StartEngineProcess directly, without the launcher's choice of an engine, and checks what
 * the child process receives. The fixture opens the log and lends its descriptor to each start.
 * The fake engine prints its arguments, folder, variables and descriptors there, and the tests
 * wait for its end before they read the record. The other tests look at how a killed engine and
 * one that cannot be executed are reported.
 */
#include "lobby/downloads/EngineProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/util/LogFiles.h"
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
    // Built from dir, which must stay declared above it, since members are initialised in the
    // order of their declaration.
    fs::path engine = dir / "engine/105.1.1/spring";
    fs::path work = dir / "work/nested";
    int logFd = -1;
    void SetUp() override {
        launchtest::InstallFakeEngine(engine);
        fs::create_directories(work);
        // The work folder must exist by now, as the log lies in it. The fixture keeps this
        // descriptor open over all starts of a test and closes it in TearDown.
        logFd = OpenLogFile((work / "engine.log").string(), true);
        ASSERT_GE(logFd, 0);
    }
    void TearDown() override { ::close(logFd); }
    EngineStart Start(const std::string& data) {
        return {engine, (dir / "scripts/script-battle-7.txt").string(), data, work.string(), logFd};
    }
};

TEST_F(FakeEngineLaunch, ExactCommandLineFolderAndEnvironment) {
    testsupport::ScopedEnv inherited("QUENMAR_INHERITED", "yes");
    testsupport::ScopedEnv password("SPRING_LOBBY_PASSWORD", "hunter2");  // never passed on
    testsupport::ScopedEnv oldData("SPRING_DATADIR", "/old/data");
    // 3 differs from the fake engine's default of 0, so the status must have come through from its
    // own exit.
    testsupport::ScopedEnv exitCode("FAKE_ENGINE_EXIT", "3");
    std::string error;
    // The space in the folder's name would show up in the record if the value were split into
    // words.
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
    EXPECT_EQ(record["SPRING_LOBBY_PASSWORD"], "(unset)");
    // The fake engine leaves out the descriptor it reads the list with, so nothing above standard
    // error may appear.
    std::istringstream fds(record["fds"]);
    int fd;
    while (fds >> fd) EXPECT_LE(fd, 2) << "the engine inherited descriptor " << fd;
}

TEST_F(FakeEngineLaunch, EmptyDataArgumentKeepsInheritedVariablesAndTheGivenLogTakesEachRun) {
    testsupport::ScopedEnv oldData("SPRING_DATADIR", "/old/data");
    testsupport::ScopedEnv noWrite("SPRING_WRITEDIR", nullptr);
    for (int run = 0; run < 2; ++run) {
        std::string error;
        pid_t pid = StartEngineProcess(Start(""), error);
        ASSERT_GT(pid, 0) << error;
        EXPECT_EQ(PollUntilEnded(pid, 20), 0);
    }
    auto record = ReadRecord(work / "engine.log");
    EXPECT_EQ(record["SPRING_DATADIR"], "/old/data");
    EXPECT_EQ(record["SPRING_WRITEDIR"], "(unset)");
    std::string log = testsupport::ReadFile(work / "engine.log");
    // The two positions differ only when the text occurs more than once, so the second run added
    // to the log and did not replace it. The record above holds the second run's values, as later
    // lines win.
    EXPECT_NE(log.find("argc=2"), log.rfind("argc=2"));
}

TEST_F(FakeEngineLaunch, EngineKeepsNoPipeOfOursOpenAndIsReapedWhenKilled) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);  // without close-on-exec, like a careless owner
    // The engine must outlive the 5 second poll, or its exit would close an inherited write end
    // and hide the leak.
    testsupport::ScopedEnv sleepy("FAKE_ENGINE_SLEEP", "60");
    std::string error;
    pid_t pid = StartEngineProcess(Start(""), error);
    ASSERT_GT(pid, 0) << error;
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    // With our own write end closed, the read end reports end of file as soon as no other process
    // holds one: poll returns 1 and read gives 0.
    ASSERT_EQ(poll(&p, 1, 5000), 1) << "the engine holds our pipe's write end";
    char c;
    EXPECT_EQ(read(fds[0], &c, 1), 0);
    close(fds[0]);
    kill(pid, SIGKILL);
    // A death by signal is reported as 128 plus its number, here 128 + 9 = 137.
    EXPECT_EQ(PollUntilEnded(pid, 10), 128 + SIGKILL);
}

TEST_F(FakeEngineLaunch, EngineThatCannotBeExecutedExitsWith127) {
    std::string error;
    EngineStart start = Start("");
    start.engine = dir / "no/such/engine";
    pid_t pid = StartEngineProcess(start, error);
    // A pid comes back even though the program does not exist, so a caller learns of this failure
    // from the exit status.
    ASSERT_GT(pid, 0);
    EXPECT_EQ(PollUntilEnded(pid, 10), 127);
}

}  // namespace
