// Where the lobby keeps its files: the user's profile folder, the settings
// folder and file, and the cache folder that serves as the default working
// and script folder of the engine.
#pragma once

#include <filesystem>
#include <string>

namespace springlobby {

// The variable's value when it is set and not empty, else the fallback.
std::string GetEnvOr(const char* name, const std::string& fallback);

// A drive letter with a colon ("C:", "d:\\games") or a path that begins with
// two backslashes.
bool IsWindowsAbsolutePath(const std::filesystem::path& path);

// These compute a path from the environment alone; none of them creates or
// checks a folder, and nothing is cached.
std::filesystem::path UserProfileDir();
std::filesystem::path SettingsDir();
std::filesystem::path SettingsFilePath();       // SettingsDir() / "quenmar.json"
std::filesystem::path LegacySettingsFilePath();  // SettingsDir() / "spring_lobby.json"
std::filesystem::path CacheDir();
// The default folder of the start scripts, which hold a password: natively
// "velloc-spring-lobby" in $XDG_RUNTIME_DIR (the user's own runtime folder)
// when that is set to an absolute path, else in the user's cache folder
// ($XDG_CACHE_HOME when absolute, else $HOME/.cache); in Windows-engine mode
// CacheDir().
std::filesystem::path DefaultScriptDir();
// Where downloaded engine archives are kept: natively "velloc-spring-lobby/
// downloads" in the user's own cache folder ($XDG_CACHE_HOME when absolute,
// else $HOME/.cache), never the shared temporary folder; in Windows-engine
// mode CacheDir() / "downloads".
std::filesystem::path DownloadsDir();
// The content cache: what the content scan keeps from one run to the next
// (the versions engine binaries gave), "content-cache.json" beside the
// downloads folder in the user's own cache folder.
std::filesystem::path ContentCacheFile();

// Makes a folder ready to hold files only its user may read, or says why it
// is not. A folder of our own choosing (configured false) is created with
// mode 0700 (missing parents as usual); when it is there it must be a real
// folder (not a symbolic link) of this user, and one that others may enter
// is made private. A folder the user configured is created like that when
// missing; when it is there, it (links followed) must be a folder of this
// user that no one else may write to, and it is left as it is.
struct PrivateFolderCheck {
    bool ok = false;
    bool refused = false;  // not ok because of whose it is or who may write to it (else it could not be made)
    std::string error;     // when not ok: what is wrong, naming the folder
    std::string note;   // when ok: a line for the log when the folder was changed
};
PrivateFolderCheck EnsurePrivateFolder(const std::filesystem::path& dir, bool configured);

// The cache folder made ready for use as the working and script folder.
struct CacheDirChoice {
    std::filesystem::path path;  // the folder to use
    bool ok = false;             // the folder exists, is ours and is private
    std::string note;            // a line for the log when another folder was chosen or none works
};

// Natively the cache folder lies in the shared temporary folder, where other
// users can create names first. The folder is created with mode 0700; when
// the name exists as a symbolic link, as something that is not a folder or as
// a folder of another user, a per-user name (the folder's name, "-" and the
// user id) is used instead, and failing that a fresh private folder. A folder
// of ours that others may enter is made private. In Windows-engine mode the
// folder lies in the user's own profile and is only created.
CacheDirChoice PrepareCacheDir();
// The same for a given shared folder (the rule above, for tests and callers
// that choose their own base).
CacheDirChoice PrepareSharedDir(const std::filesystem::path& dir);

}  // namespace springlobby
