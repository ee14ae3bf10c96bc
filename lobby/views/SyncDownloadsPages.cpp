// The Sync and Downloads pages: the local content with the selected
// battle's sync state and the engine manager; the map mirror's archives
// with search, Missing filter, selection and the newest download job.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/util/RuntimeConfig.h"
#include "app/util/Text.h"
#include "app/util/Utf8.h"
#include "lobby/content/ContentResolver.h"
#include "lobby/downloads/ToolDiscovery.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

// How long the engine executable's label is kept before its files are
// tested again.
constexpr double kEngineLabelSeconds = 1.0;
constexpr double kEngineRowHeight = 0.034;
constexpr double kMirrorRowHeight = 0.034;

const GLColor kHeaderFill(0.035f, 0.048f, 0.06f, 1.0f);
const GLColor kOddRowFill(0.012f, 0.022f, 0.032f, 1.0f);
const GLColor kEvenRowFill(0.018f, 0.03f, 0.04f, 1.0f);

bool IsCompatibleEngine(const springlobby::LocalEngine& engine) {
    using springlobby::EnginePlatform;
    if (engine.platform == static_cast<int>(EnginePlatform::Unknown)) return true;
    return engine.platform ==
           static_cast<int>(IsWindowsEngineMode() ? EnginePlatform::Windows : EnginePlatform::Linux);
}

}  // namespace

const MirrorListCache& SpringLobbyView::MirrorList() {
    MirrorListCache& cache = mirrorList;
    const springlobby::DownloadManager& manager = window->downloadManager;
    const std::uint64_t indexRevision = manager.MapIndexRevision();
    if (!cache.indexValid || cache.indexRevision != indexRevision) {
        cache.index = manager.MapIndexSnapshot();
        // The revision read before the copy: a refresh that ends in between
        // only makes the next frame copy again.
        cache.indexRevision = indexRevision;
        cache.indexValid = true;
        cache.names.clear();
        cache.names.reserve(cache.index.size());
        cache.stems.clear();
        cache.stems.reserve(cache.index.size());
        for (const springlobby::MirrorMapEntry& entry : cache.index) {
            cache.names.push_back(NormalizeContentName(entry.fileName));
            cache.stems.push_back(NormalizedMirrorStem(entry.fileName));
        }
        cache.installedValid = false;
        cache.rowsValid = false;
    }
    if (!cache.installedValid || cache.installedIndexRevision != cache.indexRevision ||
        cache.installedContentRevision != window->localContentRevision) {
        cache.installed = InstalledMirrorMaps(window->localContent, cache.index, &cache.names, &cache.stems);
        cache.installedIndexRevision = cache.indexRevision;
        cache.installedContentRevision = window->localContentRevision;
        cache.installedValid = true;
        cache.rowsValid = false;
    }
    const std::string search = NormalizeContentName(window->downloadsSearch);
    if (!cache.rowsValid || cache.rowsSearch != search || cache.rowsMissingOnly != downloadsMissingOnly) {
        cache.rows.clear();
        for (std::size_t i = 0; i < cache.index.size(); ++i) {
            if (!search.empty() && cache.names[i].find(search) == std::string::npos) continue;
            if (downloadsMissingOnly && cache.installed[i]) continue;
            cache.rows.push_back(static_cast<std::int32_t>(i));
        }
        cache.rowsSearch = search;
        cache.rowsMissingOnly = downloadsMissingOnly;
        cache.rowsValid = true;
    }
    return cache;
}

const std::string& SpringLobbyView::CachedEngineExecutableLabel() {
    const double now = LobbyClock();
    if (engineLabelTime < 0 || now - engineLabelTime >= kEngineLabelSeconds || now < engineLabelTime ||
        engineLabelSetting != window->settings.engine_executable ||
        engineLabelContentRevision != window->localContentRevision) {
        engineLabel = EngineExecutableLabel(window->settings, window->localContent);
        engineLabelSetting = window->settings.engine_executable;
        engineLabelContentRevision = window->localContentRevision;
        engineLabelTime = now;
    }
    return engineLabel;
}

void SpringLobbyView::DrawSyncTab(double x0, double top, double x1, double bottom) {
    static const GLColor defaultRowFill(0.06f, 0.13f, 0.08f, 1.0f), boxFill(0.008f, 0.01f, 0.012f, 1.0f),
        boxInner(0.075f, 0.018f, 0.012f, 1.0f);
    const SpringLobbyWindow& w = *window;
    const springlobby::LocalContentDatabase& content = w.localContent;
    const double right = x1 - x0;  // the right edge as an offset
    const auto Y = [top](double offset) { return top - offset; };

    DrawUiText("Local content", 18, ThemeYellow, x0, Y(0));
    DrawUiText("Scanned paths: " + std::to_string(content.roots.size()), 15, ThemeBrightGreen, x0, Y(0.04));
    DrawUiText("Engines: " + std::to_string(content.engines.size()) + "  Maps: " + std::to_string(content.maps.size()) +
                   "  Games/mods: " + std::to_string(content.games.size()),
               15, ThemeBrightGreen, x0, Y(0.075));

    DrawButton("Rescan", 8, 0, x0, Y(0.125), x0 + 0.105, Y(0.168));
    DrawButton("Sync missing", 13, 0, x0 + 0.115, Y(0.125), x0 + 0.255, Y(0.168));
    const double cleanX0 = x0 + 0.27, cleanX1 = x0 + std::min(0.515, right);
    DrawButton("Delete rapid;pool;cache", 42, 0, cleanX0, Y(0.125), cleanX1, Y(0.168));
    const bool overCleanup = PointerOver(cleanX0, Y(0.125), cleanX1, Y(0.168));

    if (!w.lastDownloadMessage.empty())
        DrawUiText("Progress: " + FirstCharacters(w.lastDownloadMessage, 120), 14, ThemeYellow, x0, Y(0.19));

    double managerTop = 0.272;
    // In a room, the room's battle (the one the page's actions work on),
    // else the one selected in the list.
    const springlobby::BattleInfo* battle = nullptr;
    if (w.roomBattleId >= 0)
        for (const springlobby::BattleInfo& listed : w.battleList.battles)
            if (listed.id == w.roomBattleId) battle = &listed;
    const bool room = battle != nullptr;
    if (!battle) battle = w.battleList.At(w.battleList.selected);
    if (battle) {
        const bool ready = battle->syncState == springlobby::BattleSyncState::Ready;
        DrawUiText(std::string(room ? "Room battle sync: " : "Selected battle sync: ") +
                       springlobby::BattleSyncStateName(static_cast<unsigned>(battle->syncState)),
                   15, ready ? ThemeBrightGreen : ThemeYellow, x0, Y(0.25));
        if (!battle->engineLocal && !battle->engineVersion.empty())
            DrawButton("Download engine", 45, 0, x1 - 0.18, Y(0.23), x1, Y(0.27));
        double line = 0.286;
        for (const std::string& missing : battle->missing) {
            if (Y(line) < bottom + 0.02) break;
            DrawUiText(missing, 14, ThemeRed, x0 + 0.02, Y(line));
            line += 0.03;
        }
        managerTop = line + 0.022;
    }

    const double M = managerTop;
    DrawUiText("Engine manager", 16, ThemeYellow, x0, Y(M));
    const std::string& label = CachedEngineExecutableLabel();
    DrawUiText("Default: " + (label.empty() ? std::string("(auto)") : FirstCharacters(label, 96)), 13, ThemeGreen, x0,
               Y(M + 0.038));
    const double H = M + 0.072;
    if (content.engines.empty()) {
        DrawUiText("No local Spring/Recoil engines detected. Rescan content or sync a selected battle engine.", 13,
                   ThemeRed, x0 + 0.012, Y(H));
    } else {
        FillUiRect(kHeaderFill, x0, Y(H), x1, Y(H + kEngineRowHeight));
        DrawUiText("Version", 13, ThemeRed, x0 + 0.012, Y(H + 0.014));
        DrawUiText("Executable", 13, ThemeRed, x0 + 0.16, Y(H + 0.014));
        const double firstRow = H + kEngineRowHeight;
        const int fit = std::max(0, static_cast<int>(std::floor((Y(firstRow) - bottom) / kEngineRowHeight)));
        const int rows = std::min(static_cast<int>(content.engines.size()), fit);
        const std::string& chosen = w.settings.engine_executable;
        for (int i = 0; i < rows; ++i) {
            const springlobby::LocalEngine& engine = content.engines[static_cast<std::size_t>(i)];
            const double rowTop = Y(firstRow + i * kEngineRowHeight), rowBottom = rowTop - kEngineRowHeight;
            const bool isDefault = !chosen.empty() && std::filesystem::path(chosen) == engine.executable;
            const bool compatible = IsCompatibleEngine(engine);
            FillUiRect(isDefault ? defaultRowFill : (i % 2 ? kOddRowFill : kEvenRowFill), x0, rowTop, x1, rowBottom);
            DrawUiText(FirstCharacters(engine.version, 16), 13,
                       !compatible ? ThemeRed : (isDefault ? ThemeYellow : ThemeBrightGreen), x0 + 0.012,
                       rowTop - 0.014);
            DrawUiText(std::string(springlobby::EnginePlatformName(engine.platform)) + "  " +
                           FirstCharacters(engine.executable.string(), 72),
                       12, compatible ? ThemeGreen : ThemeRed, x0 + 0.16, rowTop - 0.014);
            DrawButton(isDefault ? "Default" : "Use", 48, i, x1 - 0.085, rowTop - 0.005, x1 - 0.01,
                       rowBottom + 0.005);
        }
    }

    if (overCleanup) {
        const double W = std::clamp(right - 0.03, 0.46, 0.76);
        double bx0 = cleanX0;
        if (bx0 + W > x1) bx0 = std::max(x1 - W, x0);
        const double btop = Y(0.18), bbottom = btop - 0.178, bx1 = bx0 + W;
        FillUiRect(boxFill, bx0, btop, bx1, bbottom);
        FillUiRect(boxInner, bx0 + 0.004, btop - 0.004, bx1 - 0.004, bbottom + 0.004);
        DrawUiLine(ThemeRed, bx0, btop, bx1, btop, 2.0);
        DrawUiLine(ThemeAccent, bx0, bbottom, bx1, bbottom, 1.2);
        DrawUiLine(ThemeAccent, bx0, btop, bx0, bbottom, 1.2);
        DrawUiLine(ThemeAccent, bx1, btop, bx1, bbottom, 1.2);
        DrawUiText("Delete rapid/pool/cache", 16, ThemeRed, bx0 + 0.014, btop - 0.022);
        const std::filesystem::path data = SpringDataDirectory(window->settings);
        const std::string body = "Warning: this deletes Spring RTS rapid data files under " + data.string() +
                                 ". Use only when you need to resynchronize game/mod files, for example after a "
                                 "hash mismatch or switching rapid repos. Folders affected: " +
                                 (data / "rapid").string() + ", " + (data / "pool").string() + ", " +
                                 (data / "cache").string() + ".";
        DrawWrappedText(body, 15, ThemeYellow, 5, bx0 + 0.014, btop - 0.058, W - 0.028);
    }
}

void SpringLobbyView::DrawDownloadsTab(double x0, double top, double x1, double bottom) {
    static const GLColor selectedFill(0.06f, 0.15f, 0.12f, 1.0f), rowLine(0.03f, 0.065f, 0.085f, 1.0f),
        trackFill(0.018f, 0.032f, 0.042f, 1.0f);
    const SpringLobbyWindow& w = *window;
    const auto Y = [top](double offset) { return top - offset; };

    DrawUiText("Tamsel map downloads", 18, ThemeYellow, x0, Y(0));
    const std::size_t chosen = w.selectedMirrorRows.size();
    DrawButton("Refresh index", 41, 0, x0, Y(0.05), x0 + 0.15, Y(0.094));
    DrawButton(chosen < 2 ? std::string("Download") : "Download " + std::to_string(chosen), 43, 0, x0 + 0.162,
               Y(0.05), x0 + 0.27, Y(0.094));
    DrawButton("Battle map", 44, 0, x0 + 0.282, Y(0.05), x0 + 0.41, Y(0.094));
    DrawCheckbox("Missing", downloadsMissingOnly, 46, x0 + 0.422, Y(0.05), x0 + 0.54, Y(0.094));
    DrawTextField("Search", w.downloadsSearch, false, 10, x0 + 0.56, Y(0.05), x1);
    if (!w.lastDownloadMessage.empty()) DrawUiText(FirstCharacters(w.lastDownloadMessage, 120), 13, ThemeGreen, x0, Y(0.122));
    if (chosen > 0) DrawUiText(std::to_string(chosen) + " selected", 13, ThemeYellow, x1 - 0.13, Y(0.122));

    const MirrorListCache& list = MirrorList();
    const int N = static_cast<int>(list.rows.size());

    const double listRight = x1 - 0.022;
    FillUiRect(kHeaderFill, x0, Y(0.158), listRight, Y(0.192));
    DrawUiText("Map archive", 13, ThemeRed, x0 + 0.012, Y(0.172));
    DrawUiText("Local", 13, ThemeRed, x1 - 0.192, Y(0.172));
    DrawUiText("Source", 13, ThemeRed, x1 - 0.117, Y(0.172));

    const double areaTop = Y(0.192), areaBottom = bottom + 0.178;
    downloadsListRect = UiRect{x0, areaTop, listRight, areaBottom};
    const int V = std::max(0, static_cast<int>(std::floor((areaTop - areaBottom) / kMirrorRowHeight)) + 1);
    ScrollArea& scroll = downloadsScroll;
    scroll.maximum = std::max(N - V, 0);
    scroll.position = std::clamp(scroll.position, 0, scroll.maximum);
    const int P = scroll.position;
    for (int k = P; k < std::min(N, P + V); ++k) {
        const int entry = list.rows[static_cast<std::size_t>(k)];
        const auto e = static_cast<std::size_t>(entry);
        const double rowTop = areaTop - (k - P) * kMirrorRowHeight, rowBottom = rowTop - kMirrorRowHeight;
        const bool installed = list.installed[e] != 0;
        FillUiRect(w.selectedMirrorRows.count(entry) ? selectedFill : (k % 2 ? kOddRowFill : kEvenRowFill), x0,
                   rowTop, listRight, rowBottom);
        DrawUiLine(rowLine, x0, rowBottom, listRight, rowBottom, 1.0);
        DrawUiText(FirstCharacters(list.index[e].fileName, 72), 20, installed ? ThemeYellow : ThemeBrightGreen, x0 + 0.012,
                   rowTop - 0.014);
        DrawUiText(installed ? "yes" : "no", 20, installed ? ThemeBrightGreen : ThemeYellow, x1 - 0.192,
                   rowTop - 0.014);
        DrawUiText("Tamsel", 20, ThemeGreen, x1 - 0.117, rowTop - 0.014);
        AddClickRegion(x0, rowTop, listRight, rowBottom, 47, entry);
    }

    scroll.trackX0 = x1 - 0.014;
    scroll.trackX1 = x1;
    scroll.trackTop = areaTop;
    scroll.trackBottom = areaBottom;
    FillUiRect(trackFill, scroll.trackX0, scroll.trackTop, scroll.trackX1, scroll.trackBottom);
    if (scroll.maximum < 1) {
        scroll.thumbTop = scroll.trackTop - 0.004;
        scroll.thumbBottom = scroll.trackBottom + 0.004;
        FillUiRect(ThemeGreen, scroll.trackX0 + 0.002, scroll.thumbTop, scroll.trackX1 - 0.002, scroll.thumbBottom);
    } else {
        const double trackHeight = std::max(scroll.trackTop - scroll.trackBottom, 0.001);
        const double h = std::max(V / static_cast<double>(std::max(V, N)) * trackHeight, 0.04);
        scroll.thumbTop = scroll.trackTop - (trackHeight - h) * P / scroll.maximum;
        scroll.thumbBottom = scroll.thumbTop - h;
        FillUiRect(ThemeYellow, scroll.trackX0 + 0.002, scroll.thumbTop, scroll.trackX1 - 0.002, scroll.thumbBottom);
    }

    if (list.index.empty())
        DrawUiText("Press Refresh index to list maps from " + w.settings.map_mirror_url, 14, ThemeGreen, x0 + 0.012,
                   Y(0.228));
    else if (N == 0)
        DrawUiText(downloadsMissingOnly ? "No missing maps match the filter." : "No maps match the search.", 14,
                   ThemeGreen, x0 + 0.012, Y(0.228));

    // The sync log: the newest job.
    DrawUiLine(ThemeAccent, x0, bottom + 0.158, x1, bottom + 0.158, 1.0);
    DrawUiText("Sync log", 14, ThemeGreen, x0, bottom + 0.128);
    const std::vector<springlobby::DownloadJob> jobs = w.downloadManager.Jobs();
    if (jobs.empty()) {
        DrawUiText("No download jobs yet.", 12, ThemeGreen, x0 + 0.012, bottom + 0.094);
        return;
    }
    const springlobby::DownloadJob& job = jobs.front();
    DrawUiText("#" + std::to_string(job.id) + " " + job.kind + ": " + FirstCharacters(job.target, 48), 12, ThemeYellow, x0 + 0.1,
               bottom + 0.128);
    DrawUiText("Status: " + FirstCharacters(job.status, 90), 12,
               job.state == springlobby::DownloadState::Failed ? ThemeRed : ThemeBrightGreen, x0 + 0.012,
               bottom + 0.098);
    const std::size_t shown = std::min<std::size_t>(job.log.size(), 4);
    for (std::size_t i = 0; i < shown; ++i)
        DrawUiText(FirstCharacters(job.log[job.log.size() - 1 - i], 120), 11, i == 0 ? ThemeYellow : ThemeGreen, x0 + 0.012,
                   bottom + 0.068 - 0.026 * static_cast<double>(i));
}
