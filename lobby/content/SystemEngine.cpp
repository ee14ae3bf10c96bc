#include "lobby/content/SystemEngine.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>

#include <nlohmann/json.hpp>

#include "app/util/ChildProcess.h"
#include "app/util/RuntimeConfig.h"
#include "app/util/SafeFile.h"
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
// The content cache holds the versions of this many binaries at most, and
// is not read past this size.
constexpr std::size_t kCachedEngines = 32;
constexpr std::size_t kCacheFileBytes = 256 * 1024;

// A binary as the cache knows it: its path, size and modification time
// (nanoseconds of the file clock); false when it cannot be looked at.
struct BinaryStamp {
    std::string path;
    std::uintmax_t size = 0;
    std::int64_t modified = 0;
};
bool StampOf(const fs::path& executable, BinaryStamp& stamp) {
    std::error_code ec;
    stamp.path = executable.string();
    stamp.size = fs::file_size(executable, ec);
    if (ec) return false;
    const fs::file_time_type time = fs::last_write_time(executable, ec);
    if (ec) return false;
    stamp.modified = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    return true;
}

// The cache's list of engine versions; empty when there is none to read.
nlohmann::json ReadEngineVersions(const fs::path& cacheFile) {
    std::string text;
    bool cut = false;
    if (!ReadRegularFile(cacheFile.string(), kCacheFileBytes, text, &cut) || cut) return nlohmann::json::array();
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (!root.is_object()) return nlohmann::json::array();
    const auto it = root.find("engine_versions");
    if (it == root.end() || !it->is_array()) return nlohmann::json::array();
    return *it;
}

bool Matches(const nlohmann::json& entry, const BinaryStamp& stamp) {
    if (!entry.is_object()) return false;
    const auto path = entry.find("path"), size = entry.find("size"), modified = entry.find("modified");
    return path != entry.end() && path->is_string() && path->get<std::string>() == stamp.path &&
           size != entry.end() && size->is_number_unsigned() && size->get<std::uintmax_t>() == stamp.size &&
           modified != entry.end() && modified->is_number_integer() &&
           modified->get<std::int64_t>() == stamp.modified;
}

// Runs "<executable> --version" and gives its output (at most a few KB);
// empty when it did not end in time or failed, or was stopped.
std::string RunVersion(const fs::path& executable, const std::atomic<bool>* stop) {
    ChildOptions options;
    options.args = {executable.string(), "--version"};
    ChildRunLimits limits;
    limits.seconds = kVersionSeconds;
    limits.outputBytes = kVersionOutputBytes;
    // The whole group: what the binary started goes with it.
    limits.endGroupOnExit = true;
    limits.stop = stop;
    const ChildRun run = RunChild(options, limits);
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

std::string CachedEngineVersion(const fs::path& cacheFile, const fs::path& executable, bool& found) {
    found = false;
    BinaryStamp stamp;
    if (!StampOf(executable, stamp)) return {};
    for (const nlohmann::json& entry : ReadEngineVersions(cacheFile)) {
        if (!Matches(entry, stamp)) continue;
        const auto version = entry.find("version");
        if (version == entry.end() || !version->is_string()) return {};
        // Kept only as the probe gave it: a text that it could not have
        // given is no answer.
        const std::string text = version->get<std::string>();
        if (ParseEngineVersionOutput("x version " + text) != text) return {};
        found = true;
        return text;
    }
    return {};
}

bool KeepEngineVersion(const fs::path& cacheFile, const fs::path& executable, const std::string& version) {
    BinaryStamp stamp;
    if (!StampOf(executable, stamp)) return false;
    nlohmann::json kept = nlohmann::json::array();
    for (const nlohmann::json& entry : ReadEngineVersions(cacheFile)) {
        const bool samePath = entry.is_object() && entry.contains("path") && entry["path"].is_string() &&
                              entry["path"].get<std::string>() == stamp.path;
        if (entry.is_object() && !samePath) kept.push_back(entry);
    }
    kept.push_back({{"path", stamp.path}, {"size", stamp.size}, {"modified", stamp.modified}, {"version", version}});
    while (kept.size() > kCachedEngines) kept.erase(kept.begin());
    const nlohmann::json root = {{"engine_versions", kept}};
    // The cache folder as the downloads folder beside it is made: private,
    // and never a link (its mode is not set through one).
    if (!EnsurePrivateFolder(cacheFile.parent_path(), false).ok) return false;
    return WriteFileAtomic(cacheFile.string(), root.dump(1) + "\n", 0600);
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
        version = ParseEngineVersionOutput(RunVersion(executable, stop));
        // A probe cut short tells nothing of the binary.
        if (stop != nullptr && stop->load()) return {};
        if (!version.empty()) KeepEngineVersion(cacheFile, executable, version);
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
