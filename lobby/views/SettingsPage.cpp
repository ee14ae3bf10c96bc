// The Settings page: the lobby's effective configuration, the rapid
// repository source, the unready-on-game-end switch and the tab captions.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/util/RuntimeConfig.h"
#include "app/util/Text.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace fs = std::filesystem;

namespace {

// How long what the page found on the file system is shown before it is
// looked for again.
constexpr double kPathsRefreshSeconds = 1.0;

std::vector<std::string> PrDownloaderNames() {
    if (IsWindowsEngineMode())
        return {"pr-downloader.exe", "pr-downloader-static.exe", "pr-downloader", "pr-downloader-static"};
    return {"pr-downloader", "pr-downloader-static"};
}

// The first executable among folder/name for the folders and names in
// order; empty when there is none.
std::string FirstExecutable(const std::vector<fs::path>& folders, const std::vector<std::string>& names) {
    for (const fs::path& folder : folders)
        for (const std::string& name : names)
            if (IsEngineExecutable(folder / name)) return CanonicalPathText(folder / name);
    return std::string();
}

}  // namespace

std::string PrDownloaderLabel(const springlobby::Settings& settings, const std::string& springBinary) {
    if (!settings.pr_downloader_executable.empty()) return CanonicalPathText(settings.pr_downloader_executable);
    const std::vector<std::string> names = PrDownloaderNames();
    if (!springBinary.empty() && springBinary != "(auto)") {
        const fs::path engineFolder = fs::path(springBinary).parent_path();
        const std::string found =
            FirstExecutable({engineFolder, engineFolder / "bin", engineFolder.parent_path()}, names);
        if (!found.empty()) return found;
    }
    const char* path = std::getenv("PATH");
    if (!path) return "(PATH)";
    const std::string_view entries(path);
    std::size_t start = 0;
    while (start <= entries.size()) {
        const std::size_t end = std::min(entries.find(':', start), entries.size());
        const fs::path folder(entries.substr(start, end - start));
        start = end + 1;
        if (folder.empty()) continue;
        for (const std::string& name : names) {
            const std::string withExe = name.find(".exe") == std::string::npos ? name + ".exe" : name;
            for (const std::string& candidate : {name, withExe})
                if (IsEngineExecutable(folder / candidate)) return CanonicalPathText(folder / candidate);
        }
    }
    return "(PATH)";
}

void SpringLobbyView::DrawSettingsTab(double x0, double top, double x1) {
    if (!window) return;
    const SpringLobbyWindow& w = *window;
    const springlobby::Settings& s = w.settings;
    const auto y = [top](double offset) { return top - offset; };

    // What touches the file system is looked for again when its inputs
    // change, else once a second.
    // The engine's label comes from the view's one cache of it.
    const std::string& springBinary = CachedEngineExecutableLabel();
    const std::string key = springBinary + '\n' + s.pr_downloader_executable + '\n' + s.script_directory.string();
    const double now = LobbyClock();
    SettingsPagePaths& paths = settingsPaths;
    if (!paths.valid || paths.key != key || now < paths.refreshedAt ||
        now - paths.refreshedAt >= kPathsRefreshSeconds) {
        paths.springBinary = springBinary;
        paths.prDownloader = PrDownloaderLabel(s, paths.springBinary);
        paths.scriptDirectory = CanonicalPathText(s.script_directory);
        paths.key = key;
        paths.refreshedAt = now;
        paths.valid = true;
    }

    const double V = std::min(0.22, (x1 - x0) - 0.36);
    const bool fennow = s.rapid_repo_source == springlobby::kRapidSourceAlternative;
    DrawUiText("Settings", 18, ThemeRed, x0, y(0));
    DrawSettingsRow("Server:", s.server_host + ":" + std::to_string(s.server_port), y(0.045), x0, x0 + V);
    DrawSettingsRow("Username:", s.username, y(0.08), x0, x0 + V);
    DrawSettingsRow("Spring binary:", paths.springBinary, y(0.115), x0, x0 + V);
    DrawSettingsRow("pr-downloader binary:", paths.prDownloader, y(0.15), x0, x0 + V);
    DrawSettingsRow("Script directory:", paths.scriptDirectory, y(0.185), x0, x0 + V);
    DrawSettingsRow("Map mirror:", s.map_mirror_url, y(0.22), x0, x0 + V);
    DrawSettingsRow("Engine mirror:", s.engine_mirror_url, y(0.255), x0, x0 + V);
    DrawSettingsRow("Rapid repo:", fennow ? "Fennow" : "SpringRTS default", y(0.29), x0, x0 + V);
    DrawSelector({"SpringRTS", "Fennow"}, fennow ? 1 : 0, 22, x0 + V, y(0.316), std::min(x0 + V + 0.26, x1),
                 y(0.358));
    std::string rapidEnv = "(default pr-downloader repo)";
    if (fennow)
        rapidEnv = "PRD_RAPID_REPO_MASTER=" +
                   (s.rapid_repo_master_url.empty() ? std::string(springlobby::kDefaultRapidMasterUrl)
                                                    : s.rapid_repo_master_url);
    DrawSettingsRow("Rapid env:", rapidEnv, y(0.39), x0, x0 + V);
    DrawCheckbox("Unready on game end", s.unready_on_game_end, 21, x0, y(0.435), x0 + 0.26, y(0.479));
    DrawUiText("Settings are saved in the Quenmar user data directory.", 13, ThemeGreen, x0, y(0.52));
    // The tab captions (the field that the tab bar's captions come from).
    DrawTextField("Tabs", w.topButtonsText, false, 8, x0, y(0.56), std::min(x0 + 0.9, x1));
    DrawUiText("Tab captions, separated by commas; Enter applies them.", 13, ThemeGreen, x0, y(0.63));
}
