/*
 * Holds the rules the content scan builds on: where data folders may lie, what counts as an engine
 * executable, and how its version is read from its path. Many of them depend on
 * IsWindowsEngineMode, which changes the folder list and the test for an executable together.
 * ScanProgress passes whole snapshots from the scan to a reader under one mutex, and
 * LocalContentScanner hands its work on to RunContentScan.
 */
#include "lobby/content/LocalContent.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <system_error>

#include "app/util/Folders.h"
#include "app/util/RuntimeConfig.h"
#include "app/util/Text.h"
#include "lobby/content/ContentScan.h"
#include "lobby/core/UserFolders.h"

namespace fs = std::filesystem;

namespace springlobby {
namespace {

// A variable set to an empty text counts as not set, so no folder is built from an empty base.
const char* EnvOrNull(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// The file name from its last "." on, lower-cased, is ".exe".
bool HasExeExtension(const fs::path& path) {
    // Works on the text of the name because path::extension() is empty for a file named just
    // ".exe", which counts here.
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && ToLower(name.substr(dot)) == ".exe";
}

}  // namespace

fs::path WindowsDataProfileDir() {
    if (!EnvOrNull("USERPROFILE") && !EnvOrNull("LOCALAPPDATA") && !EnvOrNull("APPDATA") &&
        !EnvOrNull("WINEPREFIX") && !EnvOrNull("HOME"))
        return fs::path(".");
    return UserProfileDir();
}

// Outside Windows-engine mode this gives four folders below HOME, or below the current folder when
// HOME is not set. In that mode it gives twelve: four below the documents folders, four below
// AppData and four engine folders below the program folders. Nothing is checked on disk, so
// callers must expect folders that do not exist.
std::vector<fs::path> CandidateDataRoots() {
    std::vector<fs::path> roots;
    if (!IsWindowsEngineMode()) {
        const char* home = EnvOrNull("HOME");
        const fs::path base = home ? fs::path(home) : fs::path(".");
        roots.push_back(base / ".spring");
        roots.push_back(base / ".config" / "spring");
        roots.push_back(base / ".local" / "share" / "spring");
        roots.push_back(base / ".local" / "share" / "Recoil");
        return roots;
    }
    const fs::path base = WindowsDataProfileDir();
    for (const char* docs : {"Documents", "My Documents"})
        for (const char* name : {"Spring", "Recoil"}) roots.push_back(base / docs / "My Games" / name);
    for (const char* appData : {"Local", "Roaming"})
        for (const char* name : {"Spring", "Recoil"}) roots.push_back(base / "AppData" / appData / name);
    for (const char* programs : {"Program Files", "Program Files (x86)"})
        for (const char* name : {"Spring", "Recoil"}) roots.push_back(base / programs / name / "engine");
    return roots;
}

bool IsEngineExecutableFile(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::status(path, ec)) || ec) return false;
    if (IsWindowsEngineMode()) return HasExeExtension(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // One execute bit of owner, group or others is enough: mode 0755 passes, 0644 does not.
    return (st.st_mode & 0111) != 0;
}

// In Windows-engine mode only the name is looked at, so the file need not exist. Otherwise the
// file is examined on disk, and a missing one gives Unknown.
int EnginePlatformOf(const fs::path& path) {
    if (IsWindowsEngineMode())
        return static_cast<int>(HasExeExtension(path) ? EnginePlatform::Windows : EnginePlatform::Unknown);
    return static_cast<int>(IsEngineExecutableFile(path) ? EnginePlatform::Linux : EnginePlatform::Unknown);
}

// Steps over one architecture or "bin" folder, then drops a known prefix: ".../spring
// 105.0/bin/spring" gives "105.0", and ".../recoil_2025.01/recoil" gives "2025.01". The folder is
// compared without regard to case, but the prefixes must be lower-case, so "Spring 105.0" stays
// whole.
std::string EngineVersionFromPath(const fs::path& executable) {
    fs::path folder = executable.parent_path();
    const std::string inner = ToLower(folder.filename().string());
    if (inner == "bin" || inner == "x64" || inner == "x86" || inner == "win64" || inner == "windows")
        folder = folder.parent_path();
    std::string version = folder.filename().string();
    if (version.size() >= 7 && version.compare(0, 7, "spring ") == 0) version.erase(0, 7);
    if (version.size() >= 7 && version.compare(0, 7, "recoil_") == 0) version.erase(0, 7);
    return version;
}

// Versions are compared as text, not as numbers, so "105.0" sorts before "98.0". The path settles
// versions that differ only in case, which keeps the order the same from scan to scan.
bool EngineRecordLess(const LocalEngine& a, const LocalEngine& b) {
    const std::string va = ToLower(a.version);
    const std::string vb = ToLower(b.version);
    if (va != vb) return va < vb;
    return a.executable.string() < b.executable.string();
}

std::string UncheckableMapsText(const LocalContentDatabase& db) {
    if (db.uncheckableMaps == 0) return {};
    const bool one = db.uncheckableMaps == 1;
    return std::to_string(db.uncheckableMaps) + (one ? " map archive cannot" : " map archives cannot") +
           " be checked: install p7zip-full (7-Zip)";
}

// Takes the stored int, so a value outside the enum also gives "unknown".
const char* EnginePlatformName(int platform) {
    switch (platform) {
    case static_cast<int>(EnginePlatform::Windows): return "windows";
    case static_cast<int>(EnginePlatform::Linux): return "linux";
    default: return "unknown";
    }
}

std::string Trim(std::string text) {
    // The cast is needed: isspace is undefined for a negative char, which bytes of UTF-8 text can
    // be.
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t end = text.size();
    while (end > 0 && space(text[end - 1])) --end;
    // Bounded by the end found above, so a text of nothing but white space gives an empty one.
    std::size_t begin = 0;
    while (begin < end && space(text[begin])) ++begin;
    return text.substr(begin, end - begin);
}

// Stores a full copy, so the scan can go on changing its own database afterwards. Data, state and
// revision change under one lock, so a reader cannot see them mixed.
void ScanProgress::Publish(const LocalContentDatabase& db, ContentLooking looking) {
    std::lock_guard<std::mutex> lock(mutex_);
    db_ = db;
    looking_ = looking;
    ++revision_;
}

// Each reader keeps its own seen number. Starting from 0, it gets nothing until the first Publish;
// after three publishes it gets only the latest, in one call. On false the outputs are left
// untouched.
bool ScanProgress::TakeNewer(std::uint64_t& seen, LocalContentDatabase& db, ContentLooking& looking) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (revision_ == seen) return false;
    seen = revision_;
    db = db_;
    looking = looking_;
    return true;
}

LocalContentDatabase LocalContentScanner::Scan(const Settings& settings, const std::atomic<bool>* stop,
                                               ScanProgress* progress) const {
    return RunContentScan(settings, stop, progress);
}

}  // namespace springlobby
