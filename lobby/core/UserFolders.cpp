/*
 * Chooses the folders for settings, cache, scripts and downloads from the environment, and creates
 * or checks those that must be private. The path functions only work out names and create nothing;
 * EnsurePrivateFolder, PrepareSharedDir and PrepareCacheDir are the calls that prepare a folder
 * for use. ClaimPrivateDir does the strict check for them, while a folder marked as configured
 * gets a milder one. Windows-engine mode switches the path functions to the AppData layout, inside
 * the Wine profile when no Windows variable is set.
 */
#include "lobby/core/UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "app/util/RuntimeConfig.h"

namespace fs = std::filesystem;

namespace springlobby {

namespace {

// User name of the Wine profile when neither USERNAME nor USER is set.
constexpr const char* kFallbackWineUser = "user";

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

fs::path SystemTempDir() {
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec || dir.empty()) {
        // The variable names something that is not a folder: use the usual one.
        return fs::path("/tmp");
    }
    return dir;
}

// Unsafe means that something is there which must not be used; Failed means that a system call
// went wrong or the mode could not be changed. PrepareSharedDir moves on from the shared name only
// after Unsafe.
enum class DirState { Created, Private, MadePrivate, Unsafe, Failed };

struct DirCheck {
    DirState state = DirState::Failed;
    std::string reason;
};

// Creates the folder with mode 0700, or checks the one that is there: it must
// be a real folder (not a symbolic link) that belongs to this user.
DirCheck ClaimPrivateDir(const fs::path& dir) {
    DirCheck result;
    // mkdir comes first because it creates or fails in one step; with a check beforehand, another
    // process could slip in between. It also fails with EEXIST on a symbolic link, even one that
    // leads nowhere.
    if (::mkdir(dir.c_str(), 0700) == 0) {
        result.state = DirState::Created;
        return result;
    }
    if (errno != EEXIST) {
        result.reason = std::strerror(errno);
        return result;
    }
    struct stat st {};
    // lstat looks at the link itself; stat would report the folder behind it, and the link test
    // below could not match.
    if (::lstat(dir.c_str(), &st) != 0) {
        result.reason = std::strerror(errno);
        return result;
    }
    if (S_ISLNK(st.st_mode)) {
        result.state = DirState::Unsafe;
        result.reason = "is a symbolic link";
        return result;
    }
    if (!S_ISDIR(st.st_mode)) {
        result.state = DirState::Unsafe;
        result.reason = "is not a folder";
        return result;
    }
    if (st.st_uid != ::geteuid()) {
        result.state = DirState::Unsafe;
        result.reason = "belongs to user id " + std::to_string(st.st_uid);
        return result;
    }
    // Any permission bit for group or others counts: 0755 & 077 is 055, so the mode is changed,
    // while 0700 gives 0 and ends as Private.
    if ((st.st_mode & 077) != 0) {
        // Through the folder itself, opened without following a link: a
        // link put in its place since the look above is not followed.
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            result.reason = std::string("cannot be made private: ") + std::strerror(errno);
            return result;
        }
        struct stat opened {};
        // Device and inode together identify a folder, so equal values show that the descriptor
        // refers to the one whose owner was checked above.
        const bool same = ::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino;
        const bool changed = same && ::fchmod(fd, 0700) == 0;
        // The error text is taken before close, which may change errno.
        const std::string why = !same ? "it was replaced meanwhile" : changed ? "" : std::strerror(errno);
        ::close(fd);
        if (!changed) {
            result.reason = "cannot be made private: " + why;
            return result;
        }
        result.state = DirState::MadePrivate;
        return result;
    }
    result.state = DirState::Private;
    return result;
}

bool Usable(DirState state) {
    return state == DirState::Created || state == DirState::Private ||
           state == DirState::MadePrivate;
}

}  // namespace

std::string GetEnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') {
        return fallback;
    }
    return value;
}

// A letter and ":" are enough, so "C:" passes as well as "D:\maps"; the other accepted form starts
// with two backslashes, as in "\\host\share". The letter ranges are compared directly, so the
// locale has no influence.
bool IsWindowsAbsolutePath(const fs::path& path) {
    const std::string& text = path.native();
    if (text.size() < 2) {
        return false;
    }
    const unsigned char first = static_cast<unsigned char>(text[0]);
    const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    if (letter && text[1] == ':') {
        return true;
    }
    return text[0] == '\\' && text[1] == '\\';
}

fs::path UserProfileDir() {
    if (!IsWindowsEngineMode()) {
        return fs::path(GetEnvOr("HOME", "."));
    }
    // SettingsDir and CacheDir test both AppData variables before they call this, so for them the
    // result is USERPROFILE or the Wine profile below, and their "AppData" part is not added to a
    // path that already ends in it.
    for (const char* name : {"USERPROFILE", "LOCALAPPDATA", "APPDATA"}) {
        if (IsSet(name)) {
            return fs::path(std::getenv(name));
        }
    }
    fs::path prefix;
    if (IsSet("WINEPREFIX")) {
        prefix = std::getenv("WINEPREFIX");
    } else if (IsSet("HOME")) {
        prefix = fs::path(std::getenv("HOME")) / ".wine";
    } else {
        prefix = ".wine";
    }
    const std::string user = GetEnvOr("USERNAME", GetEnvOr("USER", kFallbackWineUser));
    return prefix / "drive_c" / "users" / user;
}

fs::path SettingsDir() {
    if (!IsWindowsEngineMode()) {
        return UserProfileDir() / ".config" / "velloc";
    }
    if (IsSet("APPDATA")) {
        return fs::path(std::getenv("APPDATA")) / "Quenmar";
    }
    // LOCALAPPDATA comes second here but first in CacheDir. When only one of the two is set,
    // settings and cache share one folder.
    if (IsSet("LOCALAPPDATA")) {
        return fs::path(std::getenv("LOCALAPPDATA")) / "Quenmar";
    }
    return UserProfileDir() / "AppData" / "Roaming" / "Quenmar";
}

fs::path SettingsFilePath() { return SettingsDir() / "quenmar.json"; }

fs::path LegacySettingsFilePath() { return SettingsDir() / "spring_lobby.json"; }

fs::path CacheDir() {
    if (!IsWindowsEngineMode()) {
        return SystemTempDir() / "velloc-spring-lobby";
    }
    if (IsSet("LOCALAPPDATA")) {
        return fs::path(std::getenv("LOCALAPPDATA")) / "Quenmar";
    }
    if (IsSet("APPDATA")) {
        return fs::path(std::getenv("APPDATA")) / "Quenmar";
    }
    return UserProfileDir() / "AppData" / "Local" / "Quenmar";
}

fs::path DefaultScriptDir() {
    if (IsWindowsEngineMode()) {
        return CacheDir();
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute path is taken. An empty or relative value is passed over, since a relative
    // one would make the folder depend on the current directory.
    if (runtime != nullptr && runtime[0] == '/') {
        return fs::path(runtime) / "velloc-spring-lobby";
    }
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') {
        return fs::path(cache) / "velloc-spring-lobby";
    }
    return UserProfileDir() / ".cache" / "velloc-spring-lobby";
}

fs::path DownloadsDir() {
    if (IsWindowsEngineMode()) {
        return CacheDir() / "downloads";
    }
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const fs::path base = cache != nullptr && cache[0] == '/' ? fs::path(cache) : UserProfileDir() / ".cache";
    return base / "velloc-spring-lobby" / "downloads";
}

// The file sits beside the downloads folder, not in it: for example
// /home/u/.cache/velloc-spring-lobby/content-cache.json.
fs::path ContentCacheFile() { return DownloadsDir().parent_path() / "content-cache.json"; }

PrivateFolderCheck EnsurePrivateFolder(const fs::path& dir, bool configured) {
    PrivateFolderCheck result;
    if (dir.empty()) {
        result.error = "no folder given";
        return result;
    }
    // A bare name such as "scripts" has an empty parent, so there is nothing to create. Missing
    // parents get the default mode; only the last folder is made with 0700.
    const fs::path parent = dir.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) {
            result.error = "cannot create " + parent.string() + ": " + ec.message();
            return result;
        }
    }
    if (!configured) {
        const DirCheck check = ClaimPrivateDir(dir);
        result.ok = Usable(check.state);
        if (!result.ok) {
            // refused is set for a symbolic link or another owner, but not for a plain file in the
            // way. The comparison relies on the exact text that ClaimPrivateDir gives, so the two
            // must change together.
            result.refused = check.state == DirState::Unsafe && check.reason != "is not a folder";
            result.error = dir.string() + " " + (check.reason.empty() ? "is not usable" : check.reason);
        } else if (check.state == DirState::MadePrivate) {
            result.note = "folder " + dir.string() + " was open to other users; made it private";
        }
        return result;
    }
    if (::mkdir(dir.c_str(), 0700) == 0) {
        result.ok = true;
        return result;
    }
    if (errno != EEXIST) {
        result.error = "cannot create " + dir.string() + ": " + std::strerror(errno);
        return result;
    }
    struct stat st {};
    // stat follows links, so a configured folder may be a link to a real one, which the strict
    // check would reject.
    if (::stat(dir.c_str(), &st) != 0) {
        result.error = dir.string() + ": " + std::strerror(errno);
        return result;
    }
    if (!S_ISDIR(st.st_mode)) {
        result.error = dir.string() + " is not a folder";
    } else if (st.st_uid != ::geteuid()) {
        result.refused = true;
        result.error = dir.string() + " belongs to another user (user id " + std::to_string(st.st_uid) + ")";
    } else if ((st.st_mode & 022) != 0) {
        // Only write access by others counts for a configured folder, and its mode is left alone:
        // 0755 & 022 is 0 and passes, 0775 & 022 is 020 and is refused.
        result.refused = true;
        result.error = dir.string() + " is writable by other users";
    } else {
        result.ok = true;
    }
    return result;
}

CacheDirChoice PrepareSharedDir(const fs::path& dir) {
    CacheDirChoice choice;
    choice.path = dir;
    const DirCheck shared = ClaimPrivateDir(dir);
    if (Usable(shared.state)) {
        choice.ok = true;
        if (shared.state == DirState::MadePrivate) {
            choice.note = "cache folder " + dir.string() + " was open to other users; made it private";
        }
        return choice;
    }
    // A missing parent, for example, would defeat other names in the same place too, so Failed
    // ends the attempt here and choice.path stays the shared name.
    if (shared.state != DirState::Unsafe) {
        choice.note = "cannot create cache folder " + dir.string() + ": " + shared.reason;
        return choice;
    }

    // Someone else holds the shared name: take a name of our own.
    fs::path own = dir;
    // For user id 1000, /tmp/velloc-spring-lobby gives way to /tmp/velloc-spring-lobby-1000, a
    // name that the next run can find again.
    own += "-" + std::to_string(::geteuid());
    const DirCheck perUser = ClaimPrivateDir(own);
    if (Usable(perUser.state)) {
        choice.path = own;
        choice.ok = true;
        choice.note = "cache folder " + dir.string() + " " + shared.reason + "; using " + own.string();
        return choice;
    }

    // The per-user name is taken as well: a fresh folder with a random name.
    std::string pattern = own.string() + "-XXXXXX";
    // mkdtemp creates the folder with mode 0700 and overwrites the six X in place, so pattern then
    // holds the final name. That name differs from run to run, which is why it comes last.
    if (::mkdtemp(pattern.data()) != nullptr) {
        choice.path = pattern;
        choice.ok = true;
        choice.note = "cache folder " + dir.string() + " " + shared.reason + " and " + own.string() +
                      " " + (perUser.reason.empty() ? "is not usable" : perUser.reason) + "; using " +
                      pattern;
        return choice;
    }
    choice.note = "cannot create a private cache folder for " + dir.string() + ": " +
                  std::strerror(errno);
    return choice;
}

CacheDirChoice PrepareCacheDir() {
    if (IsWindowsEngineMode()) {
        // Nothing is created or checked in this mode; ok says only that a path was chosen.
        CacheDirChoice choice;
        choice.path = CacheDir();
        choice.ok = true;
        return choice;
    }
    return PrepareSharedDir(CacheDir());
}

}  // namespace springlobby
