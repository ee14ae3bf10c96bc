// What the lobby knows of the engines, maps and games installed on this
// machine, and the scan that finds them in the Spring data folders.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "lobby/core/Settings.h"

namespace springlobby {

// The kind of an engine executable, stored as an int in LocalEngine.
enum class EnginePlatform : int {
    Unknown = 0,
    Windows = 1,  // a ".exe" engine, only in Windows-engine mode
    Linux = 2,    // a native executable, only outside Windows-engine mode
};

struct LocalEngine {
    std::string version;                // from the folder names above the executable
    std::filesystem::path executable;   // as found by the walk (not canonical)
    int platform = static_cast<int>(EnginePlatform::Unknown);
};

struct LocalMap {
    std::string name;                // file name without its last extension
    std::string fileName;            // file name with extension
    std::string hash;                // HashFile of an archive file; empty for a folder
    std::filesystem::path archive;   // the archive file or folder, as found
};

struct LocalGame {
    std::string name;                 // archive stem, or the rapid package's name
    std::string archiveName;          // archive file name, or the rapid tag
    std::string displayName;          // the same text as name
    std::string hash;                 // file hash (empty for a folder) or rapid hash
    std::filesystem::path location;   // archive file or folder, or the .sdp package file
    std::vector<std::string> sides;   // side names
};

// A map archive file that the scan found but cannot count as present: too
// small, of another kind than its name says, or cut short (a download that
// stopped half way). Its hash is not taken.
struct BrokenMap {
    LocalMap map;
    std::string reason;  // as a player reads it, e.g. "cut short (no zip end record)"
};

// The result of one scan; replaced whole by the next one.
struct LocalContentDatabase {
    std::vector<LocalEngine> engines;            // each executable once, sorted
    std::vector<LocalMap> maps;                  // in the order found
    std::vector<BrokenMap> brokenMaps;           // in the order found; not in maps
    std::vector<LocalGame> games;                // in the order found
    std::vector<std::filesystem::path> roots;    // data folders scanned, as listed
    std::vector<std::string> warnings;           // in the order they arose
    // Map archives in maps that could not be tested at all: no 7-Zip
    // program reads them (UncheckableMapsText says what to install).
    std::size_t uncheckableMaps = 0;
};

// One line for a player on the map archives that could not be tested, with
// what to install; empty when every one could be.
std::string UncheckableMapsText(const LocalContentDatabase& db);

// What a scan still looks for: each kind until it has been looked for
// everywhere (engines: also until the installed engine's version probe
// answered; maps and games: also until every archive file's hash, and
// every map archive's test, is known).
struct ContentLooking {
    bool engines = false, maps = false, games = false;
    bool Any() const { return engines || maps || games; }
    static ContentLooking All() { return {true, true, true}; }
};

// What a running scan has found so far, handed from its threads to the
// window: each map or game as soon as its own hash and test are known,
// engines once the probe answered, while the scan goes on with the rest.
// Any thread.
class ScanProgress {
public:
    void Publish(const LocalContentDatabase& db, ContentLooking looking);
    // The newest result when it is newer than seen (which it then becomes).
    bool TakeNewer(std::uint64_t& seen, LocalContentDatabase& db, ContentLooking& looking) const;

private:
    mutable std::mutex mutex_;
    std::uint64_t revision_ = 0;
    LocalContentDatabase db_;
    ContentLooking looking_;
};

// Walks the default data folders and the settings' content paths. Holds
// nothing; safe to run on a thread of its own with a private settings copy.
class LocalContentScanner {
public:
    // When stop is given and set (the program quits), the scan ends soon
    // with what it found so far. When progress is given, what is found is
    // published there as it is found (see ScanProgress); the result is the
    // last of it, with nothing looked for any more.
    LocalContentDatabase Scan(const Settings& settings, const std::atomic<bool>* stop = nullptr,
                              ScanProgress* progress = nullptr) const;
};

// The default data folders, existing or not, in search order.
std::vector<std::filesystem::path> CandidateDataRoots();

// The profile folder under which Windows-engine-mode data folders lie: the
// user's profile folder, except "." when no profile or Wine variable is set.
std::filesystem::path WindowsDataProfileDir();

// A regular file (links followed) with at least one execute bit, whoever may
// run it; in Windows-engine mode a regular file named "*.exe". Errors: false.
bool IsEngineExecutableFile(const std::filesystem::path& path);

// An EnginePlatform value for an executable path.
int EnginePlatformOf(const std::filesystem::path& path);

// The version text taken from the folders that hold an engine executable.
std::string EngineVersionFromPath(const std::filesystem::path& executable);

// The order of LocalContentDatabase::engines: lower-cased version, then path.
bool EngineRecordLess(const LocalEngine& a, const LocalEngine& b);

// "unknown", "windows" or "linux".
const char* EnginePlatformName(int platform);

// A copy without leading and trailing white space (isspace in the C locale).
std::string Trim(std::string text);

}  // namespace springlobby
