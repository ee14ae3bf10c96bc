/*
 * Helpers for the launch tests: they put engine files in place, wait for a child or a log text
 * with a time limit, read back the fake engine's record, and hold a UDP port in the role of a
 * battle host.
 */
#include "tests/lobby/downloads/LaunchTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace launchtest {

fs::path MakeEngine(const fs::path& path, unsigned mode) {
    testsupport::WriteFile(path, "#!/bin/sh\nexit 0\n");
    // Sets exactly these bits whatever the umask is, so 0644 gives a file that surely cannot be
    // executed.
    fs::permissions(path, static_cast<fs::perms>(mode));
    return path;
}

fs::path InstallFakeEngine(const fs::path& path) {
    fs::create_directories(path.parent_path());
    fs::copy_file(QUENMAR_FAKE_ENGINE, path, fs::copy_options::overwrite_existing);
    return path;
}

// Returns the exit status, 128 plus the signal for a killed child, or -1000 when the time ran out.
// A status other than -1000 means the child was reaped, so its pid must not be used again. The
// check comes before the deadline, so even 0 seconds looks once.
int PollUntilEnded(pid_t pid, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1000;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::map<std::string, std::string> ReadRecord(const fs::path& log) {
    std::map<std::string, std::string> record;
    std::istringstream in(testsupport::ReadFile(log));
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first "=", so a value may contain more of them. Lines without one are
        // skipped, and a repeated key keeps its last value.
        size_t eq = line.find('=');
        if (eq != std::string::npos) record[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return record;
}

bool WaitForFileText(const fs::path& file, const std::string& text, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (testsupport::ReadFile(file).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

HostPort::HostPort() {
    sock_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock_ < 0) return;
    // The port is left at 0, which makes the system pick a free one, and getsockname then reads it
    // back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port_ = ntohs(addr.sin_port);
}

HostPort::~HostPort() {
    if (sock_ >= 0) close(sock_);
}

std::string HostPort::Receive(double seconds) {
    pollfd p{sock_, POLLIN, 0};
    // An empty string stands for a timeout, an error or an empty packet alike. Only one packet is
    // read, and what exceeds the buffer is lost.
    if (sock_ < 0 || poll(&p, 1, static_cast<int>(seconds * 1000)) != 1) return {};
    char buf[2048];
    const ssize_t n = recv(sock_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace launchtest
