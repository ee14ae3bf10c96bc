#include "lobby/content/ContentCache.h"

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/util/JsonFile.h"
#include "app/util/SafeFile.h"
#include "lobby/content/SystemEngine.h"
#include "lobby/core/UserFolders.h"

namespace fs = std::filesystem;

namespace springlobby {

namespace {

// The cache holds this many engine binaries and map archives at most, and
// is not read past this size.
constexpr std::size_t kCachedEngines = 32;
constexpr std::size_t kCachedArchives = 8192;
constexpr std::size_t kCacheFileBytes = 4u << 20;
// Kept texts are short; a longer one is cut.
constexpr std::size_t kMaxKeptText = 512;

constexpr const char* kEngines = "engine_versions";
constexpr const char* kArchives = "archive_tests";

std::mutex& CacheMutex() {
    static std::mutex mutex;
    return mutex;
}

// The whole cache; an empty object when there is none to read (a cache
// nested too deep is one, and is written anew).
nlohmann::json ReadCache(const fs::path& cacheFile) {
    nlohmann::json root;
    if (ReadJsonFile(cacheFile.string(), kCacheFileBytes, root) != JsonFileRead::Parsed || !root.is_object())
        return nlohmann::json::object();
    return root;
}

// One list of the cache; empty when it is not a list.
nlohmann::json ListOf(const nlohmann::json& root, const char* name) {
    const auto it = root.find(name);
    return it != root.end() && it->is_array() ? *it : nlohmann::json::array();
}

bool WriteCache(const fs::path& cacheFile, const nlohmann::json& root) {
    // The cache folder as the downloads folder beside it is made: private,
    // and never a link (its mode is not set through one).
    if (!EnsurePrivateFolder(cacheFile.parent_path(), false).ok) return false;
    // A path or a tool's text that is not UTF-8 is kept with its odd bytes
    // replaced (it then matches nothing and is asked again).
    return WriteFileAtomic(cacheFile.string(),
                           root.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", 0600);
}

bool Matches(const nlohmann::json& entry, const FileStamp& stamp) {
    if (!entry.is_object()) return false;
    const auto path = entry.find("path"), size = entry.find("size"), modified = entry.find("modified");
    return path != entry.end() && path->is_string() && path->get<std::string>() == stamp.path &&
           size != entry.end() && size->is_number_unsigned() && size->get<std::uintmax_t>() == stamp.size &&
           modified != entry.end() && modified->is_number_integer() &&
           modified->get<std::int64_t>() == stamp.modified;
}

bool SamePath(const nlohmann::json& entry, const std::set<std::string>& paths) {
    if (!entry.is_object()) return false;
    const auto path = entry.find("path");
    return path != entry.end() && path->is_string() && paths.count(path->get<std::string>()) != 0;
}

// The list with the new entries in place of those of their paths, the
// oldest dropped beyond the cap.
nlohmann::json Replaced(const nlohmann::json& list, std::vector<nlohmann::json> added, std::size_t cap) {
    std::set<std::string> paths;
    for (const nlohmann::json& entry : added) paths.insert(entry["path"].get<std::string>());
    nlohmann::json kept = nlohmann::json::array();
    for (const nlohmann::json& entry : list)
        if (entry.is_object() && !SamePath(entry, paths)) kept.push_back(entry);
    for (nlohmann::json& entry : added) kept.push_back(std::move(entry));
    if (kept.size() > cap) kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kept.size() - cap));
    return kept;
}

nlohmann::json StampEntry(const FileStamp& stamp) {
    return {{"path", stamp.path}, {"size", stamp.size}, {"modified", stamp.modified}};
}

std::string Bounded(std::string text) {
    if (text.size() > kMaxKeptText) text.resize(kMaxKeptText);
    return text;
}

// A content hash as the scan makes it: 16 lower-case hexadecimal digits.
bool IsFileHash(const nlohmann::json& value) {
    if (!value.is_string()) return false;
    const std::string& text = value.get_ref<const std::string&>();
    return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// An archive test's answer in a record: "good", "tool" and "reason", with
// "answer" for the answers other than good or damaged (records without it
// are one of those two) and "seconds" for a test that ran out of time.
constexpr const char* kTooLarge = "too large";
constexpr const char* kTimedOut = "timed out";

bool ReadTest(const nlohmann::json& entry, KeptArchiveTest& test) {
    using Answer = KeptArchiveTest::Answer;
    const auto good = entry.find("good"), tool = entry.find("tool"), reason = entry.find("reason");
    if (good == entry.end() || !good->is_boolean() || tool == entry.end() || !tool->is_string() ||
        reason == entry.end() || !reason->is_string())
        return false;
    test.tool = Bounded(tool->get<std::string>());
    test.reason = Bounded(reason->get<std::string>());
    test.answer = good->get<bool>() ? Answer::Good : Answer::Damaged;
    if (const auto answer = entry.find("answer"); answer != entry.end()) {
        if (good->get<bool>() || !answer->is_string()) return false;
        if (answer->get<std::string>() == kTooLarge) {
            test.answer = Answer::TooLarge;
        } else if (answer->get<std::string>() == kTimedOut) {
            const auto seconds = entry.find("seconds");
            if (seconds == entry.end() || !seconds->is_number_integer() || seconds->get<std::int64_t>() <= 0 ||
                seconds->get<std::int64_t>() > 1000000)
                return false;
            test.answer = Answer::TimedOut;
            test.seconds = seconds->get<int>();
        } else {
            return false;
        }
    }
    // An archive that is not good says why.
    return test.answer == Answer::Good || !test.reason.empty();
}

void WriteTest(const KeptArchiveTest& test, nlohmann::json& entry) {
    using Answer = KeptArchiveTest::Answer;
    entry["good"] = test.answer == Answer::Good;
    entry["tool"] = Bounded(test.tool);
    entry["reason"] = Bounded(test.answer == Answer::Good ? std::string() : test.reason);
    if (test.answer == Answer::TooLarge) entry["answer"] = kTooLarge;
    if (test.answer == Answer::TimedOut) {
        entry["answer"] = kTimedOut;
        entry["seconds"] = test.seconds;
    }
}

}  // namespace

bool StampOf(const fs::path& file, FileStamp& stamp) {
    std::error_code ec;
    stamp.path = file.string();
    stamp.size = fs::file_size(file, ec);
    if (ec) return false;
    const fs::file_time_type time = fs::last_write_time(file, ec);
    if (ec) return false;
    stamp.modified = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    return true;
}

std::string CachedEngineVersion(const fs::path& cacheFile, const fs::path& executable, bool& found) {
    found = false;
    FileStamp stamp;
    if (!StampOf(executable, stamp)) return {};
    nlohmann::json root;
    {
        std::lock_guard<std::mutex> lock(CacheMutex());
        root = ReadCache(cacheFile);
    }
    for (const nlohmann::json& entry : ListOf(root, kEngines)) {
        if (!Matches(entry, stamp)) continue;
        const auto version = entry.find("version");
        if (version == entry.end() || !version->is_string()) return {};
        // Kept only as the probe gave it: a text that it could not have
        // given is no answer. Empty: the binary gave none.
        const std::string text = version->get<std::string>();
        if (!text.empty() && ParseEngineVersionOutput("x version " + text) != text) return {};
        found = true;
        return text;
    }
    return {};
}

bool KeepEngineVersion(const fs::path& cacheFile, const fs::path& executable, const std::string& version) {
    FileStamp stamp;
    if (!StampOf(executable, stamp)) return false;
    nlohmann::json entry = StampEntry(stamp);
    entry["version"] = version;
    std::lock_guard<std::mutex> lock(CacheMutex());
    nlohmann::json root = ReadCache(cacheFile);
    root[kEngines] = Replaced(ListOf(root, kEngines), {std::move(entry)}, kCachedEngines);
    return WriteCache(cacheFile, root);
}

std::vector<KeptArchive> CachedArchives(const fs::path& cacheFile, const std::vector<FileStamp>& stamps) {
    std::vector<KeptArchive> kept(stamps.size());
    if (stamps.empty()) return kept;
    nlohmann::json root;
    {
        std::lock_guard<std::mutex> lock(CacheMutex());
        root = ReadCache(cacheFile);
    }
    std::map<std::string, const nlohmann::json*> byPath;
    const nlohmann::json list = ListOf(root, kArchives);
    for (const nlohmann::json& entry : list) {
        if (!entry.is_object()) continue;
        const auto path = entry.find("path");
        if (path != entry.end() && path->is_string()) byPath[path->get<std::string>()] = &entry;
    }
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        const auto it = byPath.find(stamps[i].path);
        if (it == byPath.end() || !Matches(*it->second, stamps[i])) continue;
        const nlohmann::json& entry = *it->second;
        if (const auto hash = entry.find("hash"); hash != entry.end() && IsFileHash(*hash))
            kept[i].hash = hash->get<std::string>();
        kept[i].tested = ReadTest(entry, kept[i].test);
    }
    return kept;
}

bool KeepArchives(const fs::path& cacheFile, const std::vector<std::pair<FileStamp, KeptArchive>>& archives) {
    if (archives.empty()) return true;
    std::vector<nlohmann::json> added;
    added.reserve(archives.size());
    for (const auto& [stamp, archive] : archives) {
        nlohmann::json entry = StampEntry(stamp);
        if (!archive.hash.empty()) entry["hash"] = archive.hash;
        if (archive.tested) WriteTest(archive.test, entry);
        added.push_back(std::move(entry));
    }
    std::lock_guard<std::mutex> lock(CacheMutex());
    nlohmann::json root = ReadCache(cacheFile);
    root[kArchives] = Replaced(ListOf(root, kArchives), std::move(added), kCachedArchives);
    return WriteCache(cacheFile, root);
}

}  // namespace springlobby
