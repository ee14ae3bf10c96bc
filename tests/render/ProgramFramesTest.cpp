// The real program under Xvfb: its loading screen shows the progress ring
// and bar, then the frame loop draws the lobby's frame.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/GuiProgram.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::Rgb;

std::string Program() { return (testsupport::BinaryDir() / "bin/QuenmarLinux").string(); }

std::string InfoLog() {
    const char* data = std::getenv("XDG_DATA_HOME");
    return std::string(data ? data : "") + "/Quenmar/logs/infolog.txt";
}

// The loading screen of a 1600 x 900 window: background (0.02, 0.03, 0.05),
// the ring's arc (0.2, 0.74, 1) between 0.62 and 0.92 of a radius that is
// the same in normalised units on both axes (162 pixels across, 91 up),
// the bar's fill (0.18, 0.78, 1) from x = 557 on, rows 612..632.
bool ArcPixelOnRing(const testsupport::Screenshot& shot) {
    for (int deg = 0; deg < 360; deg += 2) {
        const double a = deg * M_PI / 180.0;
        const int x = 800 + static_cast<int>(std::lround(125 * std::cos(a)));
        const int y = 450 - static_cast<int>(std::lround(125 * 450.0 / 800.0 * std::sin(a)));
        if (testsupport::Near(shot.At(x, y), Rgb{49, 178, 242}, 24)) return true;
    }
    return false;
}

// The title "Velloc" drawn from x = -0.6 at y = 0.18: left edge at pixel
// 320, centred on row 369.
bool TitleInkShown(const testsupport::Screenshot& shot) {
    for (int y = 360; y <= 378; ++y)
        for (int x = 320; x < 420; ++x)
            if (shot.At(x, y).r > 180 && shot.At(x, y).b > 180) return true;
    return false;
}

bool BarFillShown(const testsupport::Screenshot& shot) {
    return testsupport::Near(shot.At(562, 624), Rgb{44, 191, 245}, 24);
}

class ProgramFrames : public ::testing::Test {
protected:
    void TearDown() override { testsupport::KillGuiProgram(pid_); }
    pid_t pid_ = -1;
};

TEST_F(ProgramFrames, LoadingScreenThenTheFrame) {
    testsupport::TempDir dir;
    // No map mirror: no download runs and no dialog covers the frame.
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    testsupport::WriteFile(std::string(home) + "/.config/velloc/quenmar.json", "{\"map_mirror_url\": \"\"}\n");
    testsupport::GuiProgramOptions options;
    options.output = (dir / "stdout.txt").string();
    pid_ = testsupport::StartGuiProgram({Program()}, options);
    ASSERT_GE(pid_, 0);

    // Stop the program whenever its title shows loading progress, look, and
    // let it go on, until a look catches the ring and the bar. Between looks
    // it runs a quarter of the time the look held it, 150 to 500 ms: short
    // enough for looks to fall into the moments the ring is on screen, long
    // enough to draw a frame on a busy machine, where a look takes seconds.
    // The deadline counts only the time it ran: counted in time held too,
    // it ran out before the program had drawn a loading frame.
    using Clock = std::chrono::steady_clock;
    bool ring = false, bar = false;
    testsupport::Screenshot shot;
    testsupport::TempDir grabs;
    const std::string grab = (grabs / "screen.xwd").string();
    std::string error;
    Clock::duration ran{};
    while (!(ring && bar) && ran < std::chrono::seconds(60)) {
        const auto from = Clock::now();
        if (testsupport::RunShell("xdotool search --name '^Velloc - '").status != 0) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                FAIL() << "the program ended during start-up: " << testsupport::ReadFile(dir / "stdout.txt");
            }
            if (testsupport::ReadFile(InfoLog()).find("Core.MainLoop()") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ran += Clock::now() - from;
            continue;
        }
        const auto held = Clock::now();
        kill(pid_, SIGSTOP);
        const testsupport::CommandResult grabbed =
            testsupport::RunShell("xwd -root -silent -out " + testsupport::ShellQuote(grab));
        ASSERT_EQ(grabbed.status, 0) << grabbed.output;
        ASSERT_TRUE(shot.Load(grab, &error)) << error;
        ring = ring || ArcPixelOnRing(shot);
        bar = bar || BarFillShown(shot);
        kill(pid_, SIGCONT);
        const auto look = Clock::now() - held;
        if (ring && bar) testsupport::KeepShot(shot, "loading");
        std::this_thread::sleep_for(
            std::clamp<Clock::duration>(look / 4, std::chrono::milliseconds(150), std::chrono::milliseconds(500)));
        ran += Clock::now() - from - look;
    }
    EXPECT_TRUE(ring) << "no loading frame showed the ring's arc";
    EXPECT_TRUE(bar) << "no loading frame showed the bar's fill";

    ASSERT_EQ(testsupport::GuiTest("wait-for " + testsupport::ShellQuote(InfoLog()) + " 'Core.MainLoop\\(\\)' 60").status, 0)
        << testsupport::ReadFile(dir / "stdout.txt");
    // The first frames of the loop may still be on their way to the screen
    // on a busy machine: look until the lobby's frame shows, for at most 60
    // seconds. It shows the Login tab active: filled (0.8, 0.1, 0.1) right
    // of its label, at pixel (160, 30) of a 1600 x 900 window.
    Rgb tab;
    for (int i = 0; i < 120; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(shot.Take(&error)) << error;
        tab = shot.At(160, 30);
        if (testsupport::Near(tab, Rgb{204, 26, 26}, 6)) break;
    }
    testsupport::KeepShot(shot, "frame");
    // The loading screen is gone and the lobby's frame is drawn: the tab,
    // the background (0.01, 0.016, 0.024) in the corner, and no ring, bar or
    // title.
    EXPECT_TRUE(testsupport::Near(tab, Rgb{204, 26, 26}, 6)) << tab.r << "," << tab.g << "," << tab.b;
    const Rgb corner = shot.At(2, 2);
    EXPECT_TRUE(testsupport::Near(corner, Rgb{3, 4, 6}, 2)) << corner.r << "," << corner.g << "," << corner.b;
    EXPECT_FALSE(BarFillShown(shot));
    EXPECT_FALSE(ArcPixelOnRing(shot));
    EXPECT_FALSE(TitleInkShown(shot));
    const std::string log = testsupport::ReadFile(InfoLog());
    EXPECT_NE(log.find("Rend shader program in use: modern_ui (#version"), std::string::npos) << log;

    const int status = testsupport::StopGuiProgram(pid_);
    ASSERT_NE(status, -1);
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
