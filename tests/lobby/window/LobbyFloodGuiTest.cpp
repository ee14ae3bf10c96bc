// The program under Xvfb while the lobby server stand-in floods it with
// chat at full speed for 30 seconds: it keeps answering keys, its memory
// and its info log stay bounded, and a SIGTERM ends it while the flood
// goes on. The times measured (key answers, SIGTERM to exit) are printed,
// not checked: they belong to the machine's load as much as to the program.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/lobby/window/FloodProgram.h"
#include "tests/support/XScreen.h"

namespace {

using namespace std::chrono_literals;
using namespace programgui;
using namespace floodprogram;

const std::string kFloodText(200, 'w');
std::string FloodLine(std::uint64_t n) { return "SAID main bob " + kFloodText + " " + std::to_string(n); }

using LobbyFlood = FloodProgramTest;

TEST_F(LobbyFlood, StaysAnsweringAndBoundedAndQuitsPromptly) {
    testsupport::LobbyServerStandIn server;
    StartLoggedIn(server);
    if (HasFatalFailure()) return;

    server.StartFlood(FloodLine, 30s);

    const std::filesystem::path logs = std::filesystem::path(InfoLog()).parent_path();
    std::uint64_t peakResident = 0, peakLogs = 0;
    double slowestKey = 0, totalKeys = 0;
    int keys = 0;
    const auto floodEnd = Clock::now() + 30s;
    while (Clock::now() < floodEnd && server.Flooding()) {
        // Keys 2 and 3 switch to the Log and Chat pages: the tab turns red.
        // Its pixel is read straight from the screen, every 5 ms.
        const int tab = 1 + keys % 2;
        const double answer = AnswerTabKey(tab);
        const bool seen = answer >= 0;
        const double took = seen ? answer : 20.0;
        EXPECT_TRUE(seen) << "key " << tab + 1 << " not answered";
        totalKeys += took;
        slowestKey = std::max(slowestKey, took);
        ++keys;
        peakResident = std::max(peakResident, ResidentBytes(pid_));
        peakLogs = std::max(peakLogs, SizeOf(logs / "infolog.txt") + SizeOf(logs / "infolog.old.txt"));
        EXPECT_LT(peakResident, 500ull << 20);
        EXPECT_LT(peakLogs, 64ull << 20);
        if (HasFailure()) break;
    }
    const std::uint64_t lines = server.FloodLinesSent();

    // Quitting while the flood still waits in the queues.
    server.StartFlood(FloodLine, 600s);
    std::this_thread::sleep_for(1s);
    const auto term = Clock::now();
    kill(pid_, SIGTERM);
    const double quit = WaitForExit(term).seconds;
    server.StopFlood();

    std::printf("flood: %llu lines sent in 30 s; %d keys, answered in %.3f s on average, the slowest in %.3f s; "
                "peak resident %.1f MiB; peak info log %.1f MiB; SIGTERM to exit %.2f s\n",
                static_cast<unsigned long long>(lines), keys, keys ? totalKeys / keys : 0.0, slowestKey,
                peakResident / 1048576.0, peakLogs / 1048576.0, quit);
}

// F10 and the window manager's close button end the program while a flood
// waits in its queues, as SIGTERM does. The times are printed.
TEST_F(LobbyFlood, QuitsByKeyAndByClosingTheWindowDuringAFlood) {
    const struct {
        const char* how;
        std::function<void()> quit;
    } ways[] = {
        {"F10", [] { Key("F10"); }},
        {"window closed",
         [] {
             const std::string id = testsupport::RunShell("xdotool search --name '^Quenmar' | head -n1").output;
             ASSERT_FALSE(id.empty());
             ASSERT_TRUE(testsupport::AskWindowToClose(std::stoul(id)));
         }},
    };
    std::string times;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        testsupport::LobbyServerStandIn server;
        StartLoggedIn(server);
        if (HasFatalFailure()) return;
        server.StartFlood(FloodLine, 600s);
        std::this_thread::sleep_for(2s);
        const auto asked = Clock::now();
        way.quit();
        const double took = WaitForExit(asked).seconds;
        server.StopFlood();
        if (HasFailure()) return;
        times += std::string(" ") + way.how + " to exit " + std::to_string(took).substr(0, 4) + " s;";
    }
    std::printf("flood:%s\n", times.c_str());
}

}  // namespace
