/*
 * Finds command-line programs by trying names in an ordered list of folders, and picks the Spring
 * data folder. FindTool tests the configured path first, then passes the folders of
 * ToolSearchFolders to FindInFolders, which takes the first candidate that passes the caller's
 * test. The environment and the engine mode are read anew on each call, so nothing found is
 * remembered here.
 */
#include "lobby/downloads/ToolDiscovery.h"

#include <cstdlib>

#include "app/util/RuntimeConfig.h"
#include "app/util/Text.h"
#include "lobby/content/LocalContent.h"
#include "lobby/content/SystemEngine.h"
#include "lobby/core/UserFolders.h"

namespace fs = std::filesystem;

namespace {

const char* EnvOrNull(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// "7z" becomes "7z.exe"; a name that already holds ".exe" is returned unchanged, and FindInFolders
// then merely tests the same path twice.
std::string ExeForm(const std::string& name) {
    return name.find(".exe") != std::string::npos ? name : name + ".exe";
}

// WINEPREFIX wins over the ".wine" folder in HOME; with neither set, the folders are relative to
// the current one. They are not checked for existence, since a missing folder simply yields no
// match.
std::vector<fs::path> WindowsToolFolders() {
    fs::path drive;
    if (const char* prefix = EnvOrNull("WINEPREFIX"))
        drive = fs::path(prefix) / "drive_c";
    else if (const char* home = EnvOrNull("HOME"))
        drive = fs::path(home) / ".wine" / "drive_c";
    else
        drive = fs::path(".wine") / "drive_c";
    return {
        drive / "Program Files" / "Git" / "mingw64" / "bin",
        drive / "Program Files" / "Git" / "usr" / "bin",
        drive / "Program Files" / "Git" / "bin",
        drive / "Program Files (x86)" / "Git" / "mingw64" / "bin",
        drive / "Program Files (x86)" / "Git" / "usr" / "bin",
        drive / "Program Files" / "7-Zip",
        drive / "Program Files (x86)" / "7-Zip",
        drive / "Windows" / "System32",
        drive / "Windows",
    };
}

}  // namespace

// Folders A and B with names x and y are tried as A/x, A/y, B/x, B/y; with exeForms, A/x.exe comes
// between A/x and A/y. An earlier folder therefore beats a preferred name in a later one.
std::string FindInFolders(const std::vector<fs::path>& folders, const std::vector<std::string>& names,
                          bool exeForms, bool (*test)(const fs::path&)) {
    for (const fs::path& folder : folders) {
        for (const std::string& name : names) {
            const fs::path candidate = folder / name;
            if (test(candidate)) return candidate.string();
            if (exeForms) {
                const fs::path exe = folder / ExeForm(name);
                if (test(exe)) return exe.string();
            }
        }
    }
    return std::string();
}

// "a::b:" gives "a", an empty path and "b": after the last colon start equals the size, so nothing
// more is added. An empty value gives no folders.
std::vector<fs::path> SplitSearchPath(const std::string& value) {
    std::vector<fs::path> folders;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = value.find(':', start);
        if (colon == std::string::npos) {
            if (start < value.size()) folders.emplace_back(value.substr(start));
            break;
        }
        folders.emplace_back(value.substr(start, colon - start));
        start = colon + 1;
    }
    return folders;
}

std::vector<fs::path> ToolSearchFolders() {
    const char* path = std::getenv("PATH");
    std::vector<fs::path> folders = path ? SplitSearchPath(path) : std::vector<fs::path>();
    // With PATH unset the list starts empty, but the package folders below are still added.
    if (IsWindowsEngineMode() || !springlobby::SystemEngineEnabled()) return folders;
    // "/usr/games/" on PATH is the package folder "/usr/games".
    const auto same = [](const fs::path& a, const fs::path& b) {
        const auto form = [](const fs::path& p) {
            // Normalizing keeps a trailing slash, so it is cut off here; the size test leaves the
            // root "/" whole.
            std::string text = p.lexically_normal().string();
            while (text.size() > 1 && text.back() == '/') text.pop_back();
            return text;
        };
        return form(a) == form(b);
    };
    // Taken before the loop appends to folders, so each package folder is compared with the PATH
    // entries alone.
    const std::size_t fromPath = folders.size();
    for (const fs::path& package : springlobby::SystemEngineFolders()) {
        bool named = false;
        for (std::size_t i = 0; i < fromPath && !named; ++i) named = same(folders[i], package);
        if (!named) folders.push_back(package);
    }
    return folders;
}

std::string FindTool(const std::string& configured, const std::vector<std::string>& names) {
    // A configured path that fails the test is passed over without an error, and the search goes
    // on by name.
    if (!configured.empty() && IsExecutableFile(configured)) return configured;
    const bool windows = IsWindowsEngineMode();
    auto executable = [](const fs::path& p) { return IsExecutableFile(p); };
    std::string found = FindInFolders(ToolSearchFolders(), names, windows, executable);
    // The Wine prefix's folders only beside a PATH.
    if (found.empty() && windows && std::getenv("PATH"))
        found = FindInFolders(WindowsToolFolders(), names, windows, executable);
    return found;
}

fs::path SpringDataDirectory(const springlobby::Settings& settings) {
    // Only the first content path decides where downloads go, whereas FindPrDownloader searches
    // below all of them.
    if (!settings.content_paths.empty()) return fs::path(settings.content_paths.front());
    if (IsWindowsEngineMode()) return springlobby::WindowsDataProfileDir() / "AppData" / "Local" / "Spring";
    return springlobby::UserProfileDir() / ".config" / "spring";
}
