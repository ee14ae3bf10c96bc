// The program under Xvfb with a stand-in system engine that counts its runs
// and answers its version probe only once the test lets it. While the first
// start's probe waits, the Sync page says "scanning local content..."; once
// it answered, the engine is listed. A second start lists it from the
// content cache without running the probe. How long after the main loop's
// start the second start listed the engine is printed as a figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "tests/lobby/views/ProgramGui.h"

namespace {

namespace fs = std::filesystem;
using namespace programgui;

fs::path CaseTemp() {
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp ? tmp : "/tmp");
}

// The Sync page: its counts line under the "Local content" heading and the
// "Scanned paths" line.
constexpr double kPageX0 = -0.956, kCountsY = 0.899 - 0.04 - 0.035;
const Rgb kYellow{255, 242, 13}, kBrightGreen{26, 255, 61};
bool CountsLineShows(const Screenshot& s, Rgb colour) {
    return ShowsIn(s, kPageX0, kCountsY + 0.015, kPageX0 + 0.3, kCountsY - 0.015, colour, 30);
}

// The master-timer seconds of the first info-log line that matches.
double LoggedAt(const std::string& log, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(log, m, std::regex("\\[ *([0-9.]+)\\] [^\n]*" + pattern))) return -1;
    return std::stod(m[1].str());
}

int Runs(const fs::path& engine) {
    const std::string text = testsupport::ReadFile(engine.string() + ".runs");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class EngineCacheProgram : public ProgramTest {};

TEST_F(EngineCacheProgram, TheSecondStartListsTheSystemEngineWithoutAskingIt) {
    const fs::path games = CaseTemp() / "games";
    const fs::path engine = games / "spring";
    // Answers once the test has made "go" (no time of its own).
    testsupport::WriteFile(engine,
                           "#!/bin/sh\n"
                           "echo run >> \"$0.runs\"\n"
                           "while [ ! -e \"$0.go\" ]; do sleep 0.1; done\n"
                           "echo 'spring version 106.0 (stand-in)'\n");
    fs::permissions(engine, fs::perms::owner_all);
    // No password: the program does not connect.
    testsupport::WriteFile(fs::path(std::getenv("HOME")) / ".config/velloc/quenmar.json",
                           "{\"server_host\": \"127.0.0.1\", \"server_port\": 1, \"map_mirror_url\": \"\"}\n");
    const std::map<std::string, std::string> env = {{"QUENMAR_SYSTEM_ENGINE", games.string()}};

    // First start: the probe waits; the Sync page says the scan runs.
    Start(env);
    ASSERT_TRUE(WaitForLog("Core\\.MainLoop\\(\\)"));
    std::string title;
    ASSERT_TRUE(WaitForTitle("Quenmar", &title)) << title;
    Key("6");
    Screenshot shot;
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) { return Runs(engine) >= 1 && CountsLineShows(s, kYellow); }))
        << "no \"scanning local content...\" while the probe runs";
    KeepShot(shot, "sync-scanning");
    EXPECT_EQ(Log().find("local scan: engines="), std::string::npos);
    testsupport::WriteFile(engine.string() + ".go", "");
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] local scan: engines=1 "));
    ASSERT_TRUE(ShotUntil(shot, [](const Screenshot& s) { return CountsLineShows(s, kBrightGreen); }));
    KeepShot(shot, "sync-scanned");
    EXPECT_EQ(Runs(engine), 1);
    Stop();

    // Second start: the engine is listed from the cache; the binary is not
    // run (it would wait for "go" again, which is gone).
    fs::remove(engine.string() + ".go");
    // The first run's log goes, so that only the second run's lines count.
    fs::remove(InfoLog());
    Start(env);
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] local scan: engines=1 "));
    EXPECT_EQ(Runs(engine), 1) << "the probe ran again";
    const std::string log = Log();
    const double loop = LoggedAt(log, "Core\\.MainLoop\\(\\)"), listed = LoggedAt(log, "local scan: engines=1 ");
    ASSERT_GE(loop, 0);
    ASSERT_GE(listed, 0);
    std::printf("second start: engine listed %.3f s after the main loop started\n", listed - loop);
    Stop();
}

}  // namespace
