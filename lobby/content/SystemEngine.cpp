#include "lobby/content/SystemEngine.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>

#include "app/util/RuntimeConfig.h"
#include "lobby/downloads/ProcessRunner.h"

namespace fs = std::filesystem;

namespace springlobby {

namespace {

// A binary that has not answered by then is not an engine worth waiting for.
constexpr int kVersionSeconds = 60;
constexpr std::size_t kVersionOutputBytes = 4096;

// Runs "<executable> --version" and gives its output (at most a few KB);
// empty when it did not end in time or failed.
std::string RunVersion(const fs::path& executable) {
    SpawnedChild child = SpawnWithPipe({executable.string(), "--version"}, {});
    if (child.pid <= 0) return {};
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kVersionSeconds);
    bool timedOut = false;
    while (child.readFd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{child.readFd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready <= 0) continue;
        char buffer[1024];
        const long n = ReadRetrying(child.readFd, buffer, sizeof buffer);
        if (n <= 0) break;
        if (output.size() < kVersionOutputBytes) output.append(buffer, static_cast<std::size_t>(n));
    }
    close(child.readFd);
    // The whole group: what the binary started goes with it.
    kill(-child.pid, SIGKILL);
    const int status = WaitForChild(child.pid);
    if (timedOut || (status != 0 && output.empty())) return {};
    return output;
}

}  // namespace

bool SystemEngineEnabled() {
    const char* value = std::getenv("QUENMAR_SYSTEM_ENGINE");
    return value == nullptr || std::string(value) != "off";
}

const std::vector<fs::path>& SystemEngineFolders() {
    static const std::vector<fs::path> folders = {"/usr/games", "/usr/local/games", "/usr/bin", "/usr/local/bin"};
    return folders;
}

std::string ParseEngineVersionOutput(const std::string& output) {
    const std::string firstLine = output.substr(0, output.find('\n'));
    const std::string marker = " version ";
    const std::size_t at = firstLine.find(marker);
    if (at == std::string::npos) return {};
    const std::size_t begin = at + marker.size();
    std::size_t end = begin;
    while (end < firstLine.size() && firstLine[end] != ' ' && firstLine[end] != '\r' && firstLine[end] != '\t') ++end;
    std::string version = firstLine.substr(begin, end - begin);
    for (char c : version) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                        c == '-' || c == '_' || c == '+';
        if (!ok) return {};
    }
    return version.size() <= 64 ? version : std::string();
}

std::string EngineVersionFromBinary(const fs::path& executable) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(executable, ec);
    if (ec) return {};
    const fs::file_time_type time = fs::last_write_time(executable, ec);
    if (ec) return {};
    using Key = std::tuple<std::string, std::uintmax_t, fs::file_time_type>;
    static std::mutex mutex;
    static std::map<Key, std::string> known;
    const Key key{executable.string(), size, time};
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (const auto it = known.find(key); it != known.end()) return it->second;
    }
    const std::string version = ParseEngineVersionOutput(RunVersion(executable));
    std::lock_guard<std::mutex> lock(mutex);
    known[key] = version;
    return version;
}

void AddSystemEngines(LocalContentDatabase& db) {
    if (IsWindowsEngineMode() || !SystemEngineEnabled()) return;
    for (const fs::path& folder : SystemEngineFolders()) {
        for (const char* name : {"spring", "spring-headless"}) {
            const fs::path executable = folder / name;
            if (!IsEngineExecutableFile(executable)) continue;
            const std::string version = EngineVersionFromBinary(executable);
            if (version.empty()) continue;
            db.engines.push_back(LocalEngine{version, executable, EnginePlatformOf(executable)});
            break;
        }
    }
}

}  // namespace springlobby
