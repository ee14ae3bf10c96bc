#include "lobby/content/SystemEngine.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>

#include "app/util/ChildProcess.h"
#include "app/util/RuntimeConfig.h"
#include "lobby/content/ContentCache.h"
#include "lobby/core/UserFolders.h"

namespace fs = std::filesystem;

namespace springlobby {

namespace {

// A binary that has not answered by then is not an engine worth waiting for.
// The engine loads for 5-9 s of processor time before it answers, which on a
// busy machine is more than a minute; the wait runs in the background and a
// quit stops it at once.
constexpr int kVersionSeconds = 300;
constexpr std::size_t kVersionOutputBytes = 4096;

// Runs "<executable> --version" and gives its output (at most a few KB);
// answered false when it did not end in time or could not run, or was
// stopped: then it told nothing of the binary.
std::string RunVersion(const fs::path& executable, const std::atomic<bool>* stop, bool& answered) {
    ChildOptions options;
    options.args = {executable.string(), "--version"};
    ChildRunLimits limits;
    limits.seconds = kVersionSeconds;
    limits.outputBytes = kVersionOutputBytes;
    // The whole group: what the binary started goes with it.
    limits.endGroupOnExit = true;
    limits.stop = stop;
    const ChildRun run = RunChild(options, limits);
    // 126 and 127: the shell or the loader could not run it at all.
    answered = run.end == ChildRun::End::Exited && run.exitCode != 126 && run.exitCode != 127;
    if (run.end != ChildRun::End::Exited || (run.exitCode != 0 && run.output.empty())) return {};
    return run.output;
}

}  // namespace

bool SystemEngineEnabled() {
    const char* value = std::getenv("QUENMAR_SYSTEM_ENGINE");
    return value == nullptr || std::string(value) != "off";
}

std::vector<fs::path> SystemEngineFolders() {
    const char* value = std::getenv("QUENMAR_SYSTEM_ENGINE");
    if (value != nullptr && value[0] == '/') return {fs::path(value)};
    return {"/usr/games", "/usr/local/games", "/usr/bin", "/usr/local/bin"};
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

std::string EngineVersionFromBinary(const fs::path& executable, const std::atomic<bool>* stop) {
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
    // What an earlier run learnt of this binary as it is now.
    const fs::path cacheFile = ContentCacheFile();
    bool cached = false;
    std::string version = CachedEngineVersion(cacheFile, executable, cached);
    if (!cached) {
        bool answered = false;
        version = ParseEngineVersionOutput(RunVersion(executable, stop, answered));
        // A probe cut short tells nothing of the binary; one that ran to its
        // end without a version is remembered as giving none, and is not run
        // again at every start.
        if (stop != nullptr && stop->load()) return {};
        if (answered) KeepEngineVersion(cacheFile, executable, version);
    }
    std::lock_guard<std::mutex> lock(mutex);
    known[key] = version;
    return version;
}

void AddSystemEngines(LocalContentDatabase& db, const std::atomic<bool>* stop) {
    if (IsWindowsEngineMode() || !SystemEngineEnabled()) return;
    for (const fs::path& folder : SystemEngineFolders()) {
        for (const char* name : {"spring", "spring-headless"}) {
            if (stop != nullptr && stop->load()) return;
            const fs::path executable = folder / name;
            if (!IsEngineExecutableFile(executable)) continue;
            const std::string version = EngineVersionFromBinary(executable, stop);
            if (version.empty()) continue;
            db.engines.push_back(LocalEngine{version, executable, EnginePlatformOf(executable)});
            break;
        }
    }
}

}  // namespace springlobby
