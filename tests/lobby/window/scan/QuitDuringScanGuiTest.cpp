// The program under Xvfb quits promptly on SIGTERM whatever its content scan
// is doing: asking a system engine that stalls for its version, or hashing
// an archive far too large to read in a test's time. Both would keep it for
// many minutes if quitting waited for them. The times from SIGTERM to
// the exit are printed; the check is only that it ends well within the
// fixture's limit, with status 0, and that the stalled engine's processes
// went with it.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "tests/lobby/window/FloodProgram.h"
#include "tests/support/HugeArchive.h"
#include "tests/support/ProcessWait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace floodprogram;

fs::path CaseTemp() {
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp ? tmp : "/tmp");
}

// Whether the process has the file open.
bool HasOpen(pid_t pid, const fs::path& file) {
    std::error_code ec;
    const fs::path target = fs::canonical(file, ec);
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code linkError;
        if (fs::read_symlink(it->path(), linkError) == target && !linkError) return true;
    }
    return false;
}

using QuitDuringScan = FloodProgramTest;

TEST_F(QuitDuringScan, WhileASystemEngineStallsOnItsVersion) {
    const fs::path games = CaseTemp() / "games";
    const fs::path engine = games / "spring";
    testsupport::WriteFile(engine,
                           "#!/bin/sh\n"
                           "sleep 600 & echo $! > \"$0.child\"\n"
                           "echo $$ > \"$0.pid\"\n"
                           "wait\n");
    fs::permissions(engine, fs::perms::owner_all);
    Start({{"QUENMAR_SYSTEM_ENGINE", games.string()}});
    const fs::path pidFile = games / "spring.pid";
    for (int i = 0; i < 1200 && testsupport::ReadFile(pidFile).empty(); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_FALSE(testsupport::ReadFile(pidFile).empty()) << "the engine was never asked for its version";
    const int shell = std::atoi(testsupport::ReadFile(pidFile).c_str());
    const int child = std::atoi(testsupport::ReadFile(games / "spring.child").c_str());

    const auto term = Clock::now();
    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    const double seconds = WaitForExit(term).seconds;
    std::printf("SIGTERM during the version probe to exit: %.2f s\n", seconds);
    EXPECT_TRUE(testsupport::ProcessEndsWithin(shell, 30));
    EXPECT_TRUE(testsupport::ProcessEndsWithin(child, 30));
}

TEST_F(QuitDuringScan, WhileItHashesAHugeArchive) {
    const fs::path data = CaseTemp() / "data";
    const fs::path huge = data / "maps/Huge.sd7";
    fs::create_directories(huge.parent_path());
    // Sparse: a terabyte that takes no room, whole at its ends.
    ASSERT_TRUE(testsupport::WriteHugeSevenZip(huge, 1ull << 40));
    Start({{"SPRING_CONTENT_PATH", data.string()}});
    bool open = false;
    for (int i = 0; i < 12000 && !(open = HasOpen(pid_, huge)); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(open) << "the archive was never opened";

    const auto term = Clock::now();
    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    const double seconds = WaitForExit(term).seconds;
    std::printf("SIGTERM while hashing a 1 TiB archive to exit: %.2f s\n", seconds);
}

}  // namespace
