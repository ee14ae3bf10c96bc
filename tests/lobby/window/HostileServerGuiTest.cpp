// The program under Xvfb, on its Chat page, while a hostile lobby server
// stand-in sends for 240 seconds, side by side (one line of each in turn):
// chat lines just under the client's line limit, chat in ever new channels,
// private messages from ever new users, CHANNELS lines of ever new names,
// users with 1 MB of info each, and ever new names joining a channel. Every
// bound holds: resident memory stays under 400 MB and flat over the last
// 120 seconds, standard output stays small, frames keep coming (a frame
// costs the program less than a tenth of a second of processor time) and a
// SIGTERM ends it after less than 3 seconds of processor time.
//
// Processor time is checked rather than wall time, which a loaded machine
// stretches; the wall times (frames a second, seconds to exit) are printed.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "lobby/core/LobbyClient.h"
#include "tests/lobby/window/FloodProgram.h"
#include "tests/support/XScreen.h"

namespace {

using namespace programgui;
using namespace floodprogram;

constexpr auto kFloodTime = 240s;
constexpr auto kFlatTime = 120s;
constexpr std::uint64_t kMostResident = 400ull << 20;
// How much the resident memory's peak may rise from one minute to the next
// over the last 120 seconds: what the allocator keeps around the megabyte
// lines in flight.
constexpr std::uint64_t kFlatMargin = 48ull << 20;

// The sprays, one line of each in turn.
std::string HostileLine(std::uint64_t n) {
    static const std::string nearCap(springlobby::LobbyClient::kMaxLineBytes - 256, 'x');
    static const std::string megabyte(1000000, 'i');
    const std::string k = std::to_string(n / 6);
    switch (n % 6) {
    case 0: return "SAID main flooder " + nearCap + " " + k;
    case 1: return "SAID spray" + k + " flooder line " + k;
    case 2: return "SAIDPRIVATE whisperer" + k + " psst " + k;
    case 3: {
        std::string line = "CHANNELS";
        for (int i = 0; i < 200; ++i) line += " listed" + k + "_" + std::to_string(i);
        return line;
    }
    case 4: return "ADDUSER newcomer" + k + " XX 0 " + megabyte;
    default: return "JOINED main joiner" + k;
    }
}

struct Sample {
    double at = 0;  // seconds into the flood
    std::uint64_t resident = 0;
    std::uint64_t frames = 0;
    double mainCpu = 0;  // the main thread's processor time
};

using HostileServer = FloodProgramTest;

TEST_F(HostileServer, BoundsHoldFor240SecondsOfEverySpray) {
    testsupport::LobbyServerStandIn server;
    // The leak checker's scan of the heap at exit takes seconds of its own:
    // the time to quit measured is the program's (the other program tests
    // check for leaks).
    StartLoggedIn(server, ":detect_leaks=0");
    if (HasFatalFailure()) return;
    const std::string window = testsupport::RunShell("xdotool search --name '^Quenmar' | head -n1").output;
    ASSERT_FALSE(window.empty());
    testsupport::PresentedFrames frames(std::stoul(window));
    ASSERT_TRUE(frames.Ok());
    Key("3");  // the Chat page
    const char* tmp = std::getenv("TMPDIR");
    const std::string stdoutFile = std::string(tmp ? tmp : "/tmp") + "/lobby-stdout.txt";
    const std::uint64_t stdoutBefore = SizeOf(stdoutFile);

    server.StartFlood(HostileLine, kFloodTime + 60s);
    const auto start = Clock::now();
    std::vector<Sample> samples;
    while (Clock::now() - start < kFloodTime) {
        std::this_thread::sleep_for(1s);
        Sample s;
        s.at = std::chrono::duration<double>(Clock::now() - start).count();
        s.resident = ResidentBytes(pid_);
        s.frames = frames.Count();
        s.mainCpu = CpuSeconds(pid_, pid_);
        samples.push_back(s);
        ASSERT_LT(s.resident, kMostResident) << "at " << s.at << " s";
        ASSERT_TRUE(server.Flooding()) << "the flood ended at " << s.at << " s";
    }
    const std::uint64_t lines = server.FloodLinesSent();

    // The last 120 seconds: no growth past the margin, frames at a cost.
    // Growth is read from peak to peak (the last minute's against the one
    // before): the low points only show how many megabyte lines happened
    // to be in flight when a sample was taken.
    const auto flatStart = std::find_if(samples.begin(), samples.end(), [](const Sample& s) {
        return s.at >= std::chrono::duration<double>(kFloodTime - kFlatTime).count();
    });
    ASSERT_NE(flatStart, samples.end());
    const double halfway = std::chrono::duration<double>(kFloodTime - kFlatTime / 2).count();
    std::uint64_t low = flatStart->resident, high = flatStart->resident, firstPeak = 0, lastPeak = 0;
    for (auto it = flatStart; it != samples.end(); ++it) {
        low = std::min(low, it->resident);
        high = std::max(high, it->resident);
        std::uint64_t& peak = it->at < halfway ? firstPeak : lastPeak;
        peak = std::max(peak, it->resident);
    }
    EXPECT_LT(lastPeak, firstPeak + kFlatMargin)
        << "resident memory peaked at " << firstPeak / 1048576.0 << " MiB in the minute before the last and at "
        << lastPeak / 1048576.0 << " MiB in the last";
    const Sample& last = samples.back();
    const double seconds = last.at - flatStart->at;
    const double shown = static_cast<double>(last.frames - flatStart->frames);
    const double cpuPerFrame = (last.mainCpu - flatStart->mainCpu) / std::max(shown, 1.0);
    EXPECT_GT(shown, 0) << "no frame in the last 120 s";
    EXPECT_LT(cpuPerFrame, 0.1) << "a frame costs " << cpuPerFrame << " s of processor time";
    // Standard output is rate-capped: a burst and 64 KiB a second at most.
    const std::uint64_t printed = SizeOf(stdoutFile) - stdoutBefore;
    EXPECT_LT(printed, (1ull << 20) + (64ull << 10) * 300);

    // Quitting while the flood goes on.
    const double cpuAtTerm = CpuSeconds(pid_);
    const auto term = Clock::now();
    kill(pid_, SIGTERM);
    const Exit exit = WaitForExit(term, cpuAtTerm);
    server.StopFlood();
    EXPECT_LT(exit.cpuSeconds, 3.0) << "quitting took " << exit.cpuSeconds << " s of processor time";

    std::printf("hostile server: %llu lines in %.0f s; resident %.1f..%.1f MiB over the last 120 s; "
                "%.1f frames a second, %.1f ms of processor time a frame; standard output %.1f MiB; "
                "SIGTERM to exit %.2f s, %.2f s of processor time\n",
                static_cast<unsigned long long>(lines), last.at, low / 1048576.0, high / 1048576.0, shown / seconds,
                cpuPerFrame * 1000, printed / 1048576.0, exit.seconds, exit.cpuSeconds);
}

}  // namespace
