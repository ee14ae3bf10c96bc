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
#include "lobby/downloads/PrDownloader.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace fs = std::filesystem;

namespace {

// How long what the page found on the file system is shown before it is
// looked for again.
constexpr double kPathsRefreshSeconds = 1.0;

}  // namespace

std::string PrDownloaderLabel(const springlobby::Settings& settings, std::string* found) {
    // The one finder the jobs use, so that the page names the program a
    // sync runs.
    const std::string path = springlobby::FindPrDownloader(settings, springlobby::PrDownloaderNames());
    if (found) *found = path;
    if (!path.empty()) return CanonicalPathText(path);
    if (!settings.pr_downloader_executable.empty())
        return CanonicalPathText(settings.pr_downloader_executable) + " (not found)";
    return "(not found)";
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
    std::string key = springBinary + '\n' + s.pr_downloader_executable + '\n' + s.engine_executable + '\n' +
                      s.script_directory.string();
    for (const fs::path& content : s.content_paths) key += '\n' + content.string();
    const double now = LobbyClock();
    SettingsPagePaths& paths = settingsPaths;
    if (!paths.valid || paths.key != key || now < paths.refreshedAt ||
        now - paths.refreshedAt >= kPathsRefreshSeconds) {
        paths.springBinary = springBinary;
        // Told apart from the other engines' paths.
        std::vector<std::string> binaries{springBinary};
        for (const springlobby::LocalEngine& engine : w.localContent.engines)
            binaries.push_back(CanonicalPathText(engine.executable));
        std::vector<SharedEnds> shared;
        SharedEndsOf(binaries, shared);
        paths.springBinaryShared = shared.front();
        std::string found;
        paths.prDownloader = PrDownloaderLabel(s, &found);
        paths.rapidSourceIgnored = !found.empty() && !springlobby::ReadsRapidMasterVariable(found);
        paths.scriptDirectory = CanonicalPathText(s.script_directory);
        paths.key = key;
        paths.refreshedAt = now;
        paths.valid = true;
    }

    // The value column starts right of the longest label (0.22 or less on
    // a narrow page where the labels leave room); rows are 0.035 apart or a
    // line of text; a value is cut at the page's edge.
    double labels = 0;
    for (const char* label : {"Server:", "Username:", "Spring binary:", "pr-downloader binary:", "Script directory:",
                              "Map mirror:", "Engine mirror:", "Rapid repo:", "Rapid env:"})
        labels = std::max(labels, MeasureUiText(label, 20).width + 0.02);
    const double V = std::max(std::min(0.22, (x1 - x0) - 0.36), labels);
    const double step = TextRowStep(0.035, 20);
    const bool fennow = s.rapid_repo_source == springlobby::kRapidSourceAlternative;
    DrawPageText("Settings", 18, ThemeRed, x0, y(0));
    double row = std::max(0.045, step);
    const auto settingsRow = [&](const std::string& label, const std::string& value) {
        DrawSettingsRow(label, value, y(row), x0, x0 + V, x1);
        row += step;
    };
    settingsRow("Server:", s.server_host + ":" + std::to_string(s.server_port));
    settingsRow("Username:", s.username);
    const auto pathRow = [&](const std::string& label, const std::string& value, SharedEnds shared) {
        DrawSettingsPathRow(label, value, shared, y(row), x0, x0 + V, x1);
        row += step;
    };
    pathRow("Spring binary:", paths.springBinary, paths.springBinaryShared);
    pathRow("pr-downloader binary:", paths.prDownloader, {});
    pathRow("Script directory:", paths.scriptDirectory, {});
    settingsRow("Map mirror:", s.map_mirror_url);
    settingsRow("Engine mirror:", s.engine_mirror_url);
    // With a pr-downloader that never reads the variable the switch below
    // does nothing, which the row says in a sentence wrapped at the page's
    // edge, never cut in its middle.
    {
        const std::string value = std::string(fennow ? "Fennow" : "SpringRTS default") +
                                  (paths.rapidSourceIgnored
                                       ? " - no effect: the pr-downloader found ignores PRD_RAPID_REPO_MASTER"
                                       : "");
        DrawFittedText("Rapid repo:", 20, ThemeYellow, x0, y(row), x0 + V);
        const double end = DrawWrappedText(value, 20, ThemeBrightGreen, 6, x0 + V, y(row), x1 - (x0 + V));
        row += step + (y(row) - end) - WrappedLineStep(20);
    }
    // The selector under the "Rapid repo:" row, each option as wide as the
    // wider caption.
    const double selectorHeight = ControlHeightFor(20, 0.042);
    // Its top clear of the row's descenders ("p", "g" of "SpringRTS default").
    const double descent = y(0) - UiTextLowest(y(0), 20);
    const double selectorTop = row - step + std::max(0.026, descent + 0.006);
    const double optionWidth = std::max(ControlWidthFor("SpringRTS", 20, 0.13), ControlWidthFor("Fennow", 20, 0.13));
    DrawSelector({"SpringRTS", "Fennow"}, fennow ? 1 : 0, 22, x0 + V, y(selectorTop),
                 std::min(x0 + V + 2 * optionWidth, x1), y(selectorTop + selectorHeight));
    row = selectorTop + selectorHeight + std::max(0.032, 0.4 * UiTextCapHeight(20) + 0.01);
    std::string rapidEnv = "(default pr-downloader repo)";
    if (fennow)
        rapidEnv = "PRD_RAPID_REPO_MASTER=" +
                   (s.rapid_repo_master_url.empty() ? std::string(springlobby::kDefaultRapidMasterUrl)
                                                    : s.rapid_repo_master_url);
    settingsRow("Rapid env:", rapidEnv);
    // The checkbox: its box, then its label.
    const double boxHeight = ControlHeightFor(13, 0.044);
    const double checkTop = row - step + std::max(0.045, 0.6 * UiTextCapHeight(20) + 0.012);
    const double checkWidth = 0.006 + 0.034 + 0.008 + MeasureUiText("Unready on game end", 13).width + 0.008;
    DrawCheckbox("Unready on game end", s.unready_on_game_end, 21, x0, y(checkTop),
                 std::min(x1, x0 + std::max(0.26, checkWidth)), y(checkTop + boxHeight));
    row = checkTop + boxHeight + std::max(0.041, 0.4 * UiTextCapHeight(13) + 0.012);
    // The two hints wrap at the page's edge.
    double hintLines = (y(row) - DrawWrappedText("Settings are saved in the Quenmar user data directory.", 13,
                                                 ThemeGreen, 3, x0, y(row), x1 - x0)) /
                       WrappedLineStep(13);
    // What of the settings file was not understood at the start, under it.
    if (!s.LoadProblem().empty()) {
        static thread_local std::string notice;
        notice.assign("Settings file: ");
        notice += s.LoadProblem();
        if (!s.KeptCopy().empty()) notice += "; the file as it was is kept as " + EscapeControlBytes(s.KeptCopy().string());
        const double noticeY = y(row + hintLines * WrappedLineStep(13));
        hintLines += (noticeY - DrawWrappedText(notice, 13, ThemeYellow, 4, x0, noticeY, x1 - x0)) / WrappedLineStep(13);
    }
    // The tab captions (the field that the tab bar's captions come from).
    const double fieldTop =
        row + (hintLines - 1) * WrappedLineStep(13) + std::max(0.04, 0.6 * UiTextCapHeight(13) + 0.02);
    DrawTextField("Tabs", w.topButtonsText, false, 8, x0, y(fieldTop), x1);
    DrawWrappedText("Tab captions, separated by commas; Enter applies them.", 13, ThemeGreen, 3, x0,
                    y(fieldTop + TextFieldHeight() + std::max(0.028, 0.4 * UiTextCapHeight(13) + 0.008)), x1 - x0);
}
