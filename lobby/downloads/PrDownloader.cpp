/*
 * Looks for the pr-downloader program and tests whether a given binary mentions the rapid master
 * variable. A search goes from the most specific place to the most general: the configured path,
 * the folders around the engine, the trees below the install roots and content paths, and last the
 * folders where other tools are found. FindPrDownloader only gathers candidate folders;
 * FindInFolders from ToolDiscovery tries the names in them and settles which match wins. The
 * searches keep no state, while ReadsRapidMasterVariable shares a cache behind a mutex.
 */
#include "lobby/downloads/PrDownloader.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <tuple>

#include "app/util/RuntimeConfig.h"
#include "app/util/Text.h"
#include "lobby/content/FolderWalk.h"
#include "lobby/content/LocalContent.h"
#include "lobby/core/UserFolders.h"
#include "lobby/downloads/ToolDiscovery.h"

namespace fs = std::filesystem;

namespace springlobby {

namespace {

// A variable that is set but empty counts as unset; otherwise the roots built on it would become
// relative paths.
fs::path EnvPathOr(const char* name, const fs::path& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? fs::path(value) : fallback;
}

// Appends every folder at any depth below root (a link to a folder is
// listed but not entered); the walk ends at its first error.
void AppendFoldersBelow(const fs::path& root, std::vector<fs::path>& folders) {
    WalkFolderTree(root, [&folders](const fs::path& path, const fs::file_status& status) {
        if (fs::is_directory(status)) folders.push_back(path);
    });
}

bool Exists(const fs::path& path) {
    std::error_code ec;
    // The error_code form does not throw, so a root that cannot be examined is skipped like one
    // that is absent.
    const fs::file_status status = fs::status(path, ec);
    return !ec && fs::exists(status);
}

// FindInFolders takes a plain function pointer with exactly this signature.
bool IsEngineExecutablePath(const fs::path& path) { return IsEngineExecutable(path); }

}  // namespace

std::vector<fs::path> EngineInstallRoots() {
    if (!IsWindowsEngineMode()) {
        const fs::path h = UserProfileDir();
        return {h / ".spring" / "engine", h / ".config" / "spring" / "engine",
                h / ".local" / "share" / "spring" / "engine", h / ".local" / "share" / "Recoil" / "engine"};
    }
    const fs::path p = WindowsDataProfileDir();
    const fs::path l = EnvPathOr("LOCALAPPDATA", p / "AppData" / "Local");
    const fs::path f = EnvPathOr("PROGRAMFILES", p / "Program Files");
    // Without this variable x equals f, and the last two roots repeat the two before them. That
    // costs a second walk but cannot change which program is found first.
    const fs::path x = EnvPathOr("PROGRAMFILES(X86)", f);
    return {l / "Spring" / "engine",
            l / "Recoil" / "engine",
            p / "AppData" / "Roaming" / "Spring" / "engine",
            p / "AppData" / "Roaming" / "Recoil" / "engine",
            p / "Documents" / "My Games" / "Spring" / "engine",
            p / "Documents" / "My Games" / "Recoil" / "engine",
            p / "My Documents" / "My Games" / "Spring" / "engine",
            p / "My Documents" / "My Games" / "Recoil" / "engine",
            f / "Spring" / "engine",
            f / "Recoil" / "engine",
            x / "Spring" / "engine",
            x / "Recoil" / "engine"};
}

const std::vector<std::string>& PrDownloaderNames() {
    static const std::vector<std::string> names = {"pr-downloader", "pr-downloader-static"};
    return names;
}

std::string FindPrDownloader(const Settings& settings, const std::vector<std::string>& names) {
    const std::string& configured = settings.pr_downloader_executable;
    if (!configured.empty() && IsEngineExecutable(configured)) return configured;

    std::vector<fs::path> folders;
    if (!settings.engine_executable.empty()) {
        // For "/opt/e/spring" this adds "/opt/e", "/opt/e/bin" and "/opt". A bare "spring" has an
        // empty parent and gives "", "bin" and "", of which the empty ones are dropped below.
        const fs::path d = fs::path(settings.engine_executable).parent_path();
        folders.push_back(d);
        folders.push_back(d / "bin");
        folders.push_back(d.parent_path());
    }
    std::vector<fs::path> roots = EngineInstallRoots();
    for (const fs::path& content : settings.content_paths) {
        if (content.empty()) continue;
        const fs::path root = content / "engine";
        bool known = false;
        // Compares spelling only, without touching the disk: "/a/./engine" matches "/a/engine",
        // but a link to the same folder counts as another root and is walked as well.
        for (const fs::path& r : roots) known = known || r.lexically_normal() == root.lexically_normal();
        if (!known) roots.push_back(root);
    }
    for (const fs::path& root : roots) {
        if (Exists(root)) AppendFoldersBelow(root, folders);
    }
    // An empty folder joined with a name is the bare name, which would be looked up in the current
    // folder.
    std::vector<fs::path> nonEmpty;
    for (fs::path& folder : folders) {
        if (!folder.empty()) nonEmpty.push_back(std::move(folder));
    }
    const bool windows = IsWindowsEngineMode();
    std::string found = FindInFolders(nonEmpty, names, windows, IsEngineExecutablePath);
    if (!found.empty()) return found;
    // Then where every other tool is looked for.
    return FindInFolders(ToolSearchFolders(), names, windows, IsEngineExecutablePath);
}

bool ReadsRapidMasterVariable(const fs::path& program) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(program, ec);
    if (ec) return false;
    const fs::file_time_type time = fs::last_write_time(program, ec);
    if (ec) return false;
    using Key = std::tuple<std::string, std::uintmax_t, fs::file_time_type>;
    // Size and time belong to the key, so a program replaced by an update is read again under a
    // new key.
    static std::mutex mutex;
    static std::map<Key, bool> known;
    const Key key{program.string(), size, time};
    {
        // The lock is not held while the file is read, so a slow read does not hold up other
        // callers. Two threads may then read the same file at once, and both store their result
        // under the same key.
        std::lock_guard<std::mutex> lock(mutex);
        if (const auto it = known.find(key); it != known.end()) return it->second;
    }
    // Read in pieces, each searched with the end of the one before it.
    static const char kName[] = "PRD_RAPID_REPO_MASTER";
    // Leaves out the closing NUL, which gives 21 bytes.
    constexpr std::size_t kNameSize = sizeof kName - 1;
    std::ifstream in(program, std::ios::binary);
    bool reads = false;
    std::string window;
    std::vector<char> piece(1 << 16);
    while (in && !reads) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        // The last piece is usually short, which puts the stream in a failed state; its bytes
        // still count and are searched before the loop ends.
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        window.append(piece.data(), got);
        reads = window.find(kName) != std::string::npos;
        // Keeps the last 21 bytes so that a name split between two pieces is found, for example 10
        // bytes at the end of one and 11 at the start of the next. The window thus stays within
        // 65536 + 21 bytes.
        if (window.size() > kNameSize) window.erase(0, window.size() - kNameSize);
    }
    std::lock_guard<std::mutex> lock(mutex);
    known[key] = reads;
    return reads;
}

}  // namespace springlobby
