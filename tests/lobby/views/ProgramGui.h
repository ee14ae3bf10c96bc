// Helpers for tests that run the program under Xvfb (guitest.sh run) against
// the lobby server stand-in and look at its 1600 x 900 window: points in
// normalised units, the info log, the title, clicks and screenshots.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/TestSupport.h"

namespace programgui {

using testsupport::Near;
using testsupport::Rgb;
using testsupport::Screenshot;

constexpr int kW = 1600, kH = 900;

// The pixel of a point in normalised units.
inline int Px(double x) { return static_cast<int>(std::lround((x + 1) / 2 * kW)); }
inline int Py(double y) { return static_cast<int>(std::lround((1 - y) / 2 * kH)); }

inline std::string InfoLog() {
    const char* data = std::getenv("XDG_DATA_HOME");
    return std::string(data ? data : "") + "/Quenmar/logs/infolog.txt";
}

inline bool WaitForLog(const std::string& regex, int seconds = 90) {
    return testsupport::GuiTest("wait-for " + testsupport::ShellQuote(InfoLog()) + " " +
                                testsupport::ShellQuote(regex) + " " + std::to_string(seconds))
               .status == 0;
}

inline std::string WindowTitle() {
    std::string title = testsupport::RunShell("xdotool search --name '^Quenmar' getwindowname %@ | head -n1").output;
    while (!title.empty() && (title.back() == '\n' || title.back() == '\r')) title.pop_back();
    return title;
}

// Waits up to 90 seconds for a title that starts with the prefix.
inline bool WaitForTitle(const std::string& prefix, std::string* last) {
    for (int i = 0; i < 360; ++i) {
        *last = WindowTitle();
        if (last->rfind(prefix, 0) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
}

// A click, after which the pointer leaves for a place without hover colours.
inline void ClickAt(int x, int y) {
    testsupport::GuiTest("click " + std::to_string(x) + " " + std::to_string(y));
    testsupport::GuiTest("xdo mousemove 800 880");
}

// The tab bar beside the side panel: tab i's middle.
inline void ClickTab(int i) { ClickAt(Px(-0.966 + (i + 0.5) * 0.1865), Py(0.94)); }

// Takes screenshots until the check holds, for at most a minute.
inline bool ShotUntil(Screenshot& shot, const std::function<bool(const Screenshot&)>& check) {
    std::string error;
    for (int i = 0; i < 120; ++i) {
        if (shot.Take(&error) && check(shot)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
}

// Whether any pixel of the box is near the colour.
inline bool Shows(const Screenshot& shot, int x0, int y0, int x1, int y1, Rgb colour, int tolerance) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (Near(shot.At(x, y), colour, tolerance)) return true;
    return false;
}

inline std::string Show(Rgb c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// Writes the lobby settings with an account on the stand-in and no map mirror.
inline void WriteAccountSettings(int port, const std::string& user, const std::string& password) {
    const char* home = std::getenv("HOME");
    testsupport::WriteFile(std::string(home ? home : "") + "/.config/velloc/quenmar.json",
                           "{\"server_host\": \"127.0.0.1\", \"server_port\": " + std::to_string(port) +
                               ", \"username\": \"" + user + "\", \"password\": \"" + password +
                               "\", \"map_mirror_url\": \"\"}\n");
}

// Runs the program for one test: started by Start, killed at the end unless
// Stop ended it; a failing test keeps a screenshot (QUENMAR_KEEP_SHOTS) and
// prints the info log.
class ProgramTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (HasFailure()) {
            Screenshot shot;
            std::string error;
            if (const char* keep = std::getenv("QUENMAR_KEEP_SHOTS"); keep && shot.Take(&error))
                shot.SaveAs(std::string(keep) + "/" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
            std::fprintf(stderr, "--- info log\n%s\n", testsupport::ReadFile(InfoLog()).c_str());
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void Start() {
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            const std::string out = std::string(std::getenv("TMPDIR")) + "/lobby-stdout.txt";
            if (!std::freopen(out.c_str(), "w", stdout)) _exit(126);
            const std::string program = (testsupport::BinaryDir() / "bin/QuenmarLinux").string();
            execl(QUENMAR_GUITEST_SCRIPT, QUENMAR_GUITEST_SCRIPT, "gl-exec", program.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // Ends the program as a window close does; it must exit with status 0.
    void Stop() {
        kill(pid_, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
        pid_ = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    pid_t pid_ = -1;
};

}  // namespace programgui
