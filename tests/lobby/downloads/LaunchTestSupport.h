// Helpers of the engine launch tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

namespace launchtest {

// How long a test waits for the real engine to start, join or end. It spends
// 5-9 s of processor time loading before it does anything; on a machine kept
// busy several times over that takes minutes.
constexpr double kRealEngineSeconds = 300;

// A file with the given mode (for the engine choice).
std::filesystem::path MakeEngine(const std::filesystem::path& path, unsigned mode);
// A copy of the fake engine program at path.
std::filesystem::path InstallFakeEngine(const std::filesystem::path& path);
// Polls the child without blocking, as the lobby window does each frame;
// the decoded status (128 + n for signal n), or -1000 when it did not end in
// time.
int PollUntilEnded(pid_t pid, double seconds);
// The "key=value" lines that the fake engine wrote into its log.
std::map<std::string, std::string> ReadRecord(const std::filesystem::path& log);
// Whether the file holds the text within the time (the engine writes its
// log a while after it acts).
bool WaitForFileText(const std::filesystem::path& file, const std::string& text, double seconds);

// A UDP socket on 127.0.0.1 at a free port, where a battle's host would
// listen; closed with the object.
class HostPort {
public:
    HostPort();
    ~HostPort();
    HostPort(const HostPort&) = delete;
    HostPort& operator=(const HostPort&) = delete;
    // The bound port; 0 when none could be bound.
    int Port() const { return port_; }
    // The first datagram that arrives within the time, else empty.
    std::string Receive(double seconds);

private:
    int sock_ = -1;
    int port_ = 0;
};

}  // namespace launchtest
