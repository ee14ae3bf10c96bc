/*
 * Derives the per-user folders from environment variables and finds the program's own files by
 * walking up the folder tree. Each user folder has a chain of fallbacks that can end at the
 * current folder. Queries that may fail report through an error_code, so a failure leads to a
 * fallback instead of an exception.
 */
#include "app/util/Folders.h"

#include <cstdlib>

namespace fs = std::filesystem;

namespace {

const char* NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

}  // namespace

fs::path CurrentDirOrDot() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec || cwd.empty()) return fs::path(".");
    return cwd;
}

fs::path UserDataDir() {
    if (const char* xdg = NonEmptyEnv("XDG_DATA_HOME")) return fs::path(xdg) / "Quenmar";
    if (const char* home = NonEmptyEnv("HOME")) return fs::path(home) / ".local" / "share" / "Quenmar";
    return CurrentDirOrDot() / "Quenmar";
}

fs::path UserConfigDir() {
    if (const char* xdg = NonEmptyEnv("XDG_CONFIG_HOME")) return fs::path(xdg) / "Quenmar";
    if (const char* home = NonEmptyEnv("HOME")) return fs::path(home) / ".config" / "Quenmar";
    return UserDataDir();
}

fs::path ConfigIniPath() { return UserConfigDir() / "quenmar.ini"; }

fs::path CanonicalOrSelf(const fs::path& path) {
    std::error_code ec;
    fs::path result = fs::weakly_canonical(path, ec);
    if (ec) return path;
    return result;
}

fs::path FindProjectRoot(int argc, const char* const* argv) {
    fs::path exe;
    if (argc > 0 && argv && argv[0]) exe = argv[0];
    else exe = CurrentDirOrDot();
    if (!exe.has_root_directory()) exe = CurrentDirOrDot() / exe;
    exe = CanonicalOrSelf(exe);

    std::error_code ec;
    // Without argument 0 the path is already a folder and the walk starts there; a path to a file
    // starts at its parent.
    fs::path start = fs::is_directory(exe, ec) ? exe : exe.parent_path();
    while (!start.empty()) {
        std::error_code probe;
        // symlink_status does not follow links, so even a dangling link with this name ends the
        // search.
        if (fs::exists(fs::symlink_status(start / "assets", probe))) return CanonicalOrSelf(start);
        fs::path parent = start.parent_path();
        // The file system root is its own parent; without this test the loop would never end
        // there.
        if (parent == start) break;
        start = parent;
    }
    return CanonicalOrSelf(CurrentDirOrDot());
}
