// The program under Xvfb for 240 seconds of each attack of a hostile lobby
// server stand-in or map mirror:
//  - on its Chat page, side by side (one line of each in turn): chat lines
//    just under the client's line limit, chat in ever new channels, private
//    messages from ever new users, CHANNELS lines of ever new names, users
//    with 1 MB of info each, and ever new names joining a channel;
//  - on its Battles page, battles opened by 100,000 founders, every eighth
//    with a map, title and game of 300 KB (then the first founders again);
//  - on its Downloads page, a map mirror whose index page has no end (or is
//    declared 1 TiB long), its index refreshed again and again.
// Every bound holds: resident memory stays under 400 MB and flat over the
// last 120 seconds, standard output stays small, frames keep coming (a frame
// costs the program less than a tenth of a second of processor time) and a
// SIGTERM ends it after less than 3 seconds of processor time.
//
// Processor time is checked rather than wall time, which a loaded machine
// stretches; the wall times (frames a second, seconds to exit) are printed.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "lobby/core/LobbyClient.h"
#include "tests/lobby/downloads/HttpTestServer.h"
#include "tests/lobby/views/ProgramLayout.h"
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

// Battles from ever new founders (100,000 of them, then the first again):
// every eighth line with a map, title and game of 300 KB each, the others
// short, so that the list reaches its cap early in the spray even on a busy
// machine (a client takes a few megabytes of lines a frame).
std::string BattleLine(std::uint64_t n) {
    static const std::string wide(300 * 1024, 'w');
    const std::string k = std::to_string(n % 100000);
    const std::string& field = n % 8 == 0 ? wide : k;
    return "BATTLEOPENED " + std::to_string(n + 1000) + " 0 0 founder" + k + " 1.2.3.4 8452 8 0 0 1 recoil\t2025.01.6\t" +
           k + "map" + field + "\t" + k + "title" + field + "\t" + k + "game" + field;
}

struct Sample {
    double at = 0;  // seconds into the flood
    std::uint64_t resident = 0;
    std::uint64_t frames = 0;
    double mainCpu = 0;  // the main thread's processor time
};

class HostileServer : public FloodProgramTest {
protected:
    // Takes a sample each second for 240 seconds, with each(seconds) called
    // after it, and asserts the bounds on them; then quits the program with
    // SIGTERM, asserts how long that took, and prints the figures under
    // what. spraying tells whether the attack still goes on.
    void HoldBoundsFor240Seconds(const char* what, const std::function<void(double)>& each,
                                 const std::function<bool()>& spraying) {
        const std::string window = testsupport::RunShell("xdotool search --name '^Quenmar' | head -n1").output;
        ASSERT_FALSE(window.empty());
        testsupport::PresentedFrames frames(std::stoul(window));
        ASSERT_TRUE(frames.Ok());
        const char* tmp = std::getenv("TMPDIR");
        const std::string stdoutFile = std::string(tmp ? tmp : "/tmp") + "/lobby-stdout.txt";
        const std::uint64_t stdoutBefore = SizeOf(stdoutFile);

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
            ASSERT_TRUE(spraying()) << "the attack ended at " << s.at << " s";
            each(s.at);
        }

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

        // Quitting while the attack goes on.
        const double cpuAtTerm = CpuSeconds(pid_, 0, true);
        const auto term = Clock::now();
        kill(pid_, SIGTERM);
        const Exit exit = WaitForExit(term, cpuAtTerm);
        EXPECT_LT(exit.cpuSeconds, 3.0) << "quitting took " << exit.cpuSeconds << " s of processor time";

        std::printf("%s: %.0f s; resident %.1f..%.1f MiB over the last 120 s (peak %.1f MiB); "
                    "%.1f frames a second, %.1f ms of processor time a frame; standard output %.1f MiB; "
                    "SIGTERM to exit %.2f s, %.2f s of processor time\n",
                    what, last.at, low / 1048576.0, high / 1048576.0,
                    std::max_element(samples.begin(), samples.end(),
                                     [](const Sample& a, const Sample& b) { return a.resident < b.resident; })
                            ->resident /
                        1048576.0,
                    shown / seconds, cpuPerFrame * 1000, printed / 1048576.0, exit.seconds, exit.cpuSeconds);
    }

    // The program logged in to the stand-in, on the page of key, while the
    // stand-in sends line after line: the bounds above, each called every
    // second. Returns how many lines were sent.
    std::uint64_t FloodFor240Seconds(const char* what, const char* key, std::function<std::string(std::uint64_t)> line,
                                     const std::function<void(double)>& each = [](double) {}) {
        testsupport::LobbyServerStandIn server;
        // The leak checker's scan of the heap at exit takes seconds of its
        // own: the time to quit measured is the program's (the other program
        // tests check for leaks).
        StartLoggedIn(server, ":detect_leaks=0");
        if (HasFatalFailure()) return 0;
        Key(key);
        server.StartFlood(std::move(line), kFloodTime + 60s);
        HoldBoundsFor240Seconds(what, each, [&] { return server.Flooding(); });
        const std::uint64_t lines = server.FloodLinesSent();
        server.StopFlood();
        return lines;
    }
};

TEST_F(HostileServer, BoundsHoldFor240SecondsOfEverySpray) {
    const std::uint64_t lines = FloodFor240Seconds("hostile server", "3", HostileLine);  // the Chat page
    std::printf("hostile server: %llu lines\n", static_cast<unsigned long long>(lines));
}

TEST_F(HostileServer, BoundsHoldFor240SecondsOfBattlesFromEverNewFounders) {
    // How many battles the program lists, as its window's title says.
    std::size_t most = 0;
    const auto count = [&](double) {
        const std::string title = programgui::WindowTitle();
        const std::size_t at = title.find("| battles ");
        if (at != std::string::npos) most = std::max<std::size_t>(most, std::stoul(title.substr(at + 10)));
    };
    const std::uint64_t lines = FloodFor240Seconds("battles from ever new founders", "4", BattleLine, count);  // Battles
    std::printf("battles from ever new founders: %llu lines (%llu founders, %llu lines with fields of 300 KB)\n",
                static_cast<unsigned long long>(lines), static_cast<unsigned long long>(std::min<std::uint64_t>(lines, 100000)),
                static_cast<unsigned long long>((lines + 7) / 8));
    // The list filled up to its cap, and no further.
    EXPECT_EQ(most, springlobby::kMaxBattles);
}

// A map mirror whose index page has no end, or one declared 1 TiB long:
// every refresh ends at the size cap and says so on the Downloads page, and
// is asked for again (a click on "Refresh index", the failure's dialog
// closed) as soon as it ended.
TEST_F(HostileServer, BoundsHoldFor240SecondsOfAnIndexWithoutEnd) {
    for (const char* path : {"/endless/maps", "/declared/maps"}) {
        SCOPED_TRACE(path);
        HttpTestServer mirror(1, 1, 0);
        ASSERT_TRUE(mirror.Running());
        testsupport::LobbyServerStandIn server;
        const std::string url = mirror.Url(path);
        StartLoggedIn(server, ":detect_leaks=0", {{"SPRING_MAP_MIRROR_URL", url}});
        if (HasFatalFailure()) return;
        const std::string failed = "map mirror refresh failed: the index is larger than 64 MiB at " + url;
        ASSERT_TRUE(programgui::WaitForLog("\\[Quenmar\\] " + failed, 120));
        Key("7");  // the Downloads page
        const auto refresh = programlayout::ControlOf(programlayout::DrawnFrame(kTabDownloads), "Refresh index");
        ASSERT_TRUE(refresh);
        int asked = 0;
        const auto count = [&] {
            const std::string log = programgui::Log();
            int n = 0;
            for (std::size_t at = log.find(failed); at != std::string::npos; at = log.find(failed, at + 1)) ++n;
            return n;
        };
        HoldBoundsFor240Seconds(
            path,
            [&](double) {
                // The last refresh has ended: its dialog closed, another asked for.
                if (count() <= asked) return;
                Key("Escape");
                programgui::ClickAt(programgui::Px(refresh->X()), programgui::Py(refresh->Y()));
                ++asked;
            },
            [] { return true; });
        std::printf("%s: %d refreshes asked for, each ended with \"%s\"\n", path, asked, failed.c_str());
        EXPECT_GE(asked, 10) << "the refreshes did not end";
    }
}

}  // namespace
