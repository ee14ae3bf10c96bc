#include "tests/lobby/downloads/LaunchTestSupport.h"

#include <sys/wait.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace launchtest {

fs::path MakeEngine(const fs::path& path, unsigned mode) {
    testsupport::WriteFile(path, "#!/bin/sh\nexit 0\n");
    fs::permissions(path, static_cast<fs::perms>(mode));
    return path;
}

fs::path InstallFakeEngine(const fs::path& path) {
    fs::create_directories(path.parent_path());
    fs::copy_file(QUENMAR_FAKE_ENGINE, path, fs::copy_options::overwrite_existing);
    return path;
}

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
        size_t eq = line.find('=');
        if (eq != std::string::npos) record[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return record;
}

}  // namespace launchtest
