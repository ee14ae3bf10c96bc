/*
 * Works out where the engine keeps its data and, for a Windows engine under Wine, records that in
 * springsettings.cfg. WriteSpringSettingsCfg picks the data folder, ToWindowsPath turns it and the
 * program's folder into Windows form, and RewriteSpringDataSetting puts the joined value into the
 * file. Environment variables are read afresh at each call, and an empty one counts as unset.
 */
#include "lobby/core/SpringDataFolders.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include "app/util/RuntimeConfig.h"
#include "app/util/Text.h"
#include "lobby/core/Settings.h"

namespace fs = std::filesystem;

namespace {

// User name of the Wine profile when neither USERNAME nor USER is set.
constexpr const char* kFallbackWineUser = "user";

const char* NonEmptyEnv(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

std::string Backslashes(std::string text) {
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
    return text;
}

// Without an "=" the whole line is taken as the key, since find then gives npos. " springdata = x"
// matches, "SpringDataDir=x" does not.
bool IsSpringDataLine(const std::string& line) {
    std::string key = line.substr(0, line.find('='));
    size_t first = 0;
    while (first < key.size() && std::isspace(static_cast<unsigned char>(key[first]))) ++first;
    size_t last = key.size();
    while (last > first && std::isspace(static_cast<unsigned char>(key[last - 1]))) --last;
    return ToLower(key.substr(first, last - first)) == "springdata";
}

}  // namespace

fs::path WinePrefix() {
    if (const char* prefix = NonEmptyEnv("WINEPREFIX")) return fs::path(prefix);
    if (const char* home = NonEmptyEnv("HOME")) return fs::path(home) / ".wine";
    return fs::path(".wine");
}

fs::path WineUserFolder() {
    const char* user = NonEmptyEnv("USERNAME");
    if (!user) user = NonEmptyEnv("USER");
    if (!user) user = kFallbackWineUser;
    return WinePrefix() / "drive_c" / "users" / user;
}

std::string ToWindowsPath(const fs::path& path) {
    const std::string text = path.string();
    if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') {
        return Backslashes(text);
    }
    // weakly_canonical resolves links and ".." yet accepts a path whose last parts do not exist.
    // If it fails, the merely absolute path is used, and failing that the path as given.
    std::error_code ec;
    fs::path hostPath = fs::weakly_canonical(path, ec);
    if (ec) {
        hostPath = fs::absolute(path, ec);
        if (ec) hostPath = path;
    }
    const std::string host = hostPath.string();
    const std::string prefix = WinePrefix().string();
    for (char letter = 'c'; letter <= 'z'; ++letter) {
        const std::string root = prefix + "/drive_" + letter;
        // The "/" after the root keeps "drive_c2" from passing as drive C. With the prefix
        // /home/u/.wine, /home/u/.wine/drive_c/games gives "C:\games", and drive_c itself gives
        // "C:\".
        if (host == root || host.compare(0, root.size() + 1, root + "/") == 0) {
            std::string rest = host.substr(root.size());
            rest.erase(0, rest.find_first_not_of('/') == std::string::npos ? rest.size()
                                                                             : rest.find_first_not_of('/'));
            return std::string(1, static_cast<char>(std::toupper(letter))) + ":\\" + Backslashes(rest);
        }
    }
    return "Z:" + Backslashes(host);
}

void RewriteSpringDataSetting(const fs::path& file, const std::string& value) {
    std::vector<std::string> lines;
    {
        // The input closes at the end of this block, before the same file is truncated for
        // writing. A missing file gives no lines and is then created with the setting alone.
        // Binary mode keeps a "\r" at the end of untouched lines.
        std::ifstream in(file, std::ios::binary);
        std::string line;
        while (in && std::getline(in, line)) lines.push_back(line);
    }
    const std::string setting = "SpringData=" + value;
    bool replaced = false;
    for (std::string& line : lines) {
        if (!line.empty() && IsSpringDataLine(line)) {
            line = setting;
            replaced = true;
        }
    }
    if (!replaced) lines.push_back(setting);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return;
    for (const std::string& line : lines) out << line << '\n';
}

namespace springlobby {

fs::path DefaultSpringDataDir() {
    if (!IsWindowsEngineMode()) {
        if (const char* home = NonEmptyEnv("HOME")) return fs::path(home) / ".spring";
        return fs::path(".spring");
    }
    if (const char* local = NonEmptyEnv("LOCALAPPDATA")) return fs::path(local) / "Spring";
    if (const char* profile = NonEmptyEnv("USERPROFILE"))
        return fs::path(profile) / "Documents" / "My Games" / "Spring";
    // Without either variable the Wine prefix would be the relative ".wine", so the temporary
    // folder is used instead.
    if (NonEmptyEnv("WINEPREFIX") || NonEmptyEnv("HOME")) return WineUserFolder() / "AppData" / "Local" / "Spring";
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec || temp.empty()) temp = "/tmp";
    return temp / "Spring";
}

void Settings::WriteSpringSettingsCfg(const fs::path& libraryPath) const {
    if (!IsWindowsEngineMode() || libraryPath.empty()) return;
    const fs::path program = libraryPath.parent_path();
    std::error_code ec;
    if (!fs::is_directory(program, ec)) return;
    const fs::path data = content_paths.empty() ? DefaultSpringDataDir() : content_paths.front();
    // The value holds both folders in Windows form, the data folder first, with ";" between them.
    RewriteSpringDataSetting(program / "springsettings.cfg", ToWindowsPath(data) + ";" + ToWindowsPath(program));
}

}  // namespace springlobby
