// The program under Xvfb, logged in to the lobby server stand-in, for the
// tests that flood it: its resident memory and processor time read from
// /proc, and its exit awaited with the processor time the exit took.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "lobby/core/Protocol.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/support/LobbyServerStandIn.h"
#include "tests/support/XScreen.h"

namespace floodprogram {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The resident memory of a process in bytes (0 when it cannot be read).
inline std::uint64_t ResidentBytes(pid_t pid) {
    const std::string status = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::stoull(status.substr(at + 6)) * 1024;
}

// The processor time, user and system, in seconds of a process (all its
// threads) or, with a thread id, of one thread; -1 when it cannot be read.
// withChildren adds what its children that it waited for took (as the
// usage at its exit does).
inline double CpuSeconds(pid_t pid, pid_t thread = 0, bool withChildren = false) {
    const std::string path = "/proc/" + std::to_string(pid) + (thread > 0 ? "/task/" + std::to_string(thread) : "") + "/stat";
    const std::string stat = testsupport::ReadFile(path);
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long ticks = 0;
    // After the name: state (3) ... utime (14), stime (15), cutime (16),
    // cstime (17).
    for (int i = 3; i <= 17 && fields >> field; ++i) {
        if (i == 14 || i == 15 || (withChildren && (i == 16 || i == 17))) ticks += std::stoull(field);
    }
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

inline std::uint64_t SizeOf(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    return ec ? 0 : size;
}

constexpr const char* kPassword = "s3cret-pw";

// Tab i (0: Login) of the tab bar turns red while its page is on show; its
// pixel is read straight from the screen.
inline bool TabShown(int i) {
    const programgui::Rgb kActiveTab{204, 26, 26};
    const double x0 = -0.966 + (i + 1) * 0.1865;
    programgui::Rgb pixel;
    return testsupport::ReadScreenPixel(programgui::Px(x0 - 0.004 - 0.008), programgui::Py(0.95), &pixel) &&
           programgui::Near(pixel, kActiveTab, 8);
}

// Presses the key of tab i (its number + 1) and waits up to within for the
// tab to turn red, looking every 5 ms; the seconds it took, or -1.
inline double AnswerTabKey(int i, std::chrono::seconds within = std::chrono::seconds(20)) {
    programgui::Key(std::to_string(i + 1));
    const auto pressed = Clock::now();
    while (!TabShown(i)) {
        if (Clock::now() - pressed > within) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::chrono::duration<double>(Clock::now() - pressed).count();
}

class FloodProgramTest : public programgui::ProgramTest {
protected:
    // Starts the program with an account on the server and waits for its
    // login to be over; asanOptions are added to the sanitizer's options,
    // env's variables to its environment.
    void StartLoggedIn(testsupport::LobbyServerStandIn& server, const std::string& asanOptions = "",
                       std::map<std::string, std::string> env = {}) {
        server.AddAccount("alice", springlobby::PasswordDigest(kPassword));
        programgui::WriteAccountSettings(server.Port(), "alice", kPassword);
        // The leak checker's quarantine of freed memory (256 MB by default)
        // is not the program's own: kept small, so that the memory measured is.
        const char* asan = std::getenv("ASAN_OPTIONS");
        env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":quarantine_size_mb=16" + asanOptions;
        Start(env);
        ASSERT_TRUE(programgui::WaitForLog("Core\\.MainLoop\\(\\)"));
        ASSERT_TRUE(server.ExpectLine(springlobby::BuildLoginCommand("alice", kPassword), 60s));
        ASSERT_TRUE(programgui::WaitForLog("\\[Quenmar\\] < LOGININFOEND$"));
    }

    struct Exit {
        double seconds = 0;     // from since to the exit
        double cpuSeconds = 0;  // processor time the program spent after since
    };
    // Waits up to two minutes for the program to end (a busy machine draws
    // the last frames slowly; what it must not wait for takes far longer);
    // it must end with status 0. cpuAtSince is the program's processor time
    // at since, with its children's (CpuSeconds withChildren: the usage at
    // its exit counts what its children took).
    Exit WaitForExit(Clock::time_point since, double cpuAtSince = 0) {
        int status = 0;
        pid_t ended = 0;
        rusage usage{};
        while ((ended = ::wait4(pid_, &status, WNOHANG, &usage)) == 0 && Clock::now() - since < 120s)
            std::this_thread::sleep_for(20ms);
        Exit exit;
        exit.seconds = std::chrono::duration<double>(Clock::now() - since).count();
        EXPECT_EQ(ended, pid_) << "still running " << exit.seconds << " s after being asked to quit";
        if (ended != pid_) return exit;
        pid_ = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        exit.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime) - cpuAtSince;
        return exit;
    }
};

}  // namespace floodprogram
