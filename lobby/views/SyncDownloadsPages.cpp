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
#include "lobby/content/MapNames.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"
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

// The Sync page's counts: each kind's number, or "scanning..." for what
// the running scan has not looked for yet; the whole line says "scanning
// local content..." while a scan has found nothing yet.
std::string ContentCountsText(const SpringLobbyWindow& w) {
    const springlobby::LocalContentDatabase& content = w.localContent;
    const springlobby::ContentLooking& looking = w.contentLooking;
    if (looking.engines && looking.maps && looking.games) return kScanningText;
    const auto count = [](bool on, std::size_t n) { return on ? std::string(kScanningShort) : std::to_string(n); };
    return "Engines: " + count(looking.engines, content.engines.size()) +
           "  Maps: " + count(looking.maps, content.maps.size()) +
           "  Games/mods: " + count(looking.games, content.games.size());
}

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

namespace {

// The Sync page's places and sizes, offsets down from the page's top in the
// window's units; rows at least a line of text apart.
constexpr double kSummaryRow = 0.035, kScannedRow = 0.04;
constexpr double kButtonGap = 0.01, kRescanWidth = 0.105, kSyncMissingWidth = 0.14, kCleanupWidth = 0.245;
constexpr double kProgressGap = 0.022, kManagerGap = 0.082, kBattleRow = 0.06, kMissingRow = 0.03;
constexpr double kEngineButtonWidth = 0.075, kEngineButtonInset = 0.005, kEngineRight = 0.01;
constexpr double kCleanupBoxGap = 0.012, kCleanupBoxHeight = 0.178, kCleanupInset = 0.014;
const GLColor kDefaultRowFill(0.06f, 0.13f, 0.08f, 1.0f), kBoxFill(0.008f, 0.01f, 0.012f, 1.0f),
    kBoxInner(0.075f, 0.018f, 0.012f, 1.0f);
const std::string kCleanupCaption = "Delete rapid/pool/cache";

// The page's rectangle; positions given as offsets down from its top.
struct SyncFrame {
    double x0 = 0, top = 0, x1 = 0, bottom = 0;
    double Y(double offset) const { return top - offset; }
};

// The engine manager's table: the version, the platform and executable, and
// the row's button, sized by their texts (SizeColumns); the headings over
// their own columns.
void DrawEngineTable(SpringLobbyView& view, const SyncFrame& f, double H) {
    const SpringLobbyWindow& w = *view.window;
    const std::vector<springlobby::LocalEngine>& engines = w.localContent.engines;
    const PageMetrics m = CurrentPageMetrics();
    const double rowHeight = std::max(kEngineRowHeight, ControlHeightFor(20, 0.024) + 0.01);
    const double buttonWidth = std::max(ControlWidthFor("Default", 20, kEngineButtonWidth),
                                        ControlWidthFor("Use", 20, kEngineButtonWidth));
    // The texts, and what each version shares with the others (a cut keeps
    // what tells them apart).
    static thread_local std::vector<std::string> versions, executables;
    static thread_local std::vector<SharedEnds> shared, sharedPaths;
    versions.clear();
    executables.clear();
    std::size_t widestVersion = 0, widestExecutable = 0, widestPlatform = 0;
    for (const springlobby::LocalEngine& engine : engines) {
        versions.push_back(ShownName(engine.version));
        executables.push_back(ShownName(engine.executable.string()));
        widestVersion = std::max(widestVersion, TextCells(versions.back()));
        widestPlatform = std::max(widestPlatform, TextCells(springlobby::EnginePlatformName(engine.platform)));
        widestExecutable = std::max(widestExecutable, TextCells(executables.back()));
    }
    widestExecutable += widestPlatform + 2;
    SharedEndsOf(versions, shared);
    SharedEndsOf(executables, sharedPaths);
    std::size_t apart = 6, pathApart = 10;
    for (std::size_t i = 0; i < versions.size(); ++i) {
        apart = std::max(apart, ApartCells(versions[i], shared[i]));
        pathApart = std::max(pathApart, ApartCells(executables[i], sharedPaths[i], ApartKind::Path));
    }
    const auto cells = [&](std::size_t n) { return static_cast<double>(n) * m.cell + 2 * m.pad; };
    // The platform before each path where the paths still have the room
    // that tells them apart beside it.
    ColumnSpec columns[3] = {
        {cells(std::max<std::size_t>(7, std::min<std::size_t>(apart, 16))), cells(std::max<std::size_t>(7, widestVersion)),
         true, 0.4},
        {cells(std::min(pathApart + widestPlatform + 2, widestExecutable)),
         cells(std::max<std::size_t>(10, widestExecutable)), true, 0.6},
        {buttonWidth + kEngineRight + m.pad, buttonWidth + kEngineRight + m.pad, false, 0}};
    const bool platforms = columns[0].least + columns[1].least + columns[2].least <= f.x1 - f.x0;
    if (!platforms) {
        columns[1].least = cells(std::min(pathApart, widestExecutable - widestPlatform - 2));
        columns[1].want = cells(std::max<std::size_t>(10, widestExecutable - widestPlatform - 2));
    }
    // The versions and the buttons before the paths.
    columns[1].least = std::max(std::min(columns[1].least, f.x1 - f.x0 - columns[0].least - columns[2].least), cells(10));
    static thread_local std::vector<double> widths;
    SizeColumns(columns, f.x1 - f.x0, widths);
    const double left[3] = {f.x0, f.x0 + widths[0], f.x0 + widths[0] + widths[1]};
    FillUiRect(kHeaderFill, f.x0, f.Y(H), f.x1, f.Y(H + rowHeight));
    const double headY = TextYWithin(f.Y(H + 0.014), f.Y(H), f.Y(H + rowHeight), 13);
    DrawFittedText("Version", 13, ThemeRed, left[0] + m.pad, headY, left[1] - m.pad);
    DrawFittedText("Executable", 13, ThemeRed, left[1] + m.pad, headY, left[2] - m.pad);
    const double firstRow = H + rowHeight;
    const int fit = std::max(0, static_cast<int>(std::floor((f.Y(firstRow) - f.bottom) / rowHeight)));
    const int rows = std::min(static_cast<int>(engines.size()), fit);
    const std::string& chosen = w.settings.engine_executable;
    for (int i = 0; i < rows; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const springlobby::LocalEngine& engine = engines[k];
        const double rowTop = f.Y(firstRow + i * rowHeight), rowBottom = rowTop - rowHeight;
        const bool isDefault = !chosen.empty() && std::filesystem::path(chosen) == engine.executable;
        const bool compatible = IsCompatibleEngine(engine);
        FillUiRect(isDefault ? kDefaultRowFill : (i % 2 ? kOddRowFill : kEvenRowFill), f.x0, rowTop, f.x1, rowBottom);
        const double textY = TextYWithin(rowTop - 0.014, rowTop, rowBottom, 13);
        DrawApartText(versions[k], shared[k], 13, !compatible ? ThemeRed : (isDefault ? ThemeYellow : ThemeBrightGreen),
                      left[0] + m.pad, textY, left[1] - m.pad);
        // The platform, then the path: a cut keeps the folder that tells it
        // from the other engines' and its file name.
        const GLColor& pathColor = compatible ? ThemeGreen : ThemeRed;
        const std::string platform = platforms ? springlobby::EnginePlatformName(engine.platform) : "";
        if (platforms) DrawFittedText(platform, 12, pathColor, left[1] + m.pad, textY, left[2] - m.pad);
        const double pathX = left[1] + m.pad + (platforms ? MeasureUiText(platform + "  ", 12).width : 0.0);
        if (pathX < left[2] - m.pad)
            DrawApartText(executables[k], sharedPaths[k], 12, pathColor, pathX, textY, left[2] - m.pad,
                          ApartKind::Path);
        view.DrawButton(isDefault ? "Default" : "Use", 48, i, f.x1 - kEngineRight - buttonWidth,
                        rowTop - kEngineButtonInset, f.x1 - kEngineRight, rowBottom + kEngineButtonInset);
    }
}

// The engine manager from M down: its heading, the default engine, and the
// table of local engines (or why there is none).
void DrawEngineManager(SpringLobbyView& view, const SyncFrame& f, double M) {
    DrawPageText("Engine manager", 16, ThemeYellow, f.x0, f.Y(M));
    const std::string& label = view.CachedEngineExecutableLabel();
    const double defaultY = M + std::max(0.038, TextRowStep(0.035, 16));
    DrawFittedText("Default: " + (label.empty() ? std::string("(auto)") : label), 13, ThemeGreen, f.x0,
                   f.Y(defaultY), f.x1);
    const double H = defaultY + std::max(0.034, TextRowStep(0.03, 13));
    if (!view.window->localContent.engines.empty()) {
        DrawEngineTable(view, f, H);
    } else if (view.window->contentLooking.engines) {
        DrawFittedText(kScanningText, 13, ThemeYellow, f.x0 + 0.012, f.Y(H), f.x1);
    } else {
        const double step = WrappedLineStep(13);
        DrawWrappedText("No local Spring/Recoil engines detected. Rescan content or sync a selected battle engine.", 13,
                        ThemeRed, std::max(1, static_cast<int>((f.Y(H) - f.bottom) / step)), f.x0 + 0.012, f.Y(H),
                        f.x1 - f.x0 - 0.012);
    }
}

// The battle the page's actions work on (in a room, the room's battle, else
// the one selected in the list) from y down: its sync state, the Download
// engine button, its missing content; returns the engine manager's start.
double DrawSyncBattle(SpringLobbyView& view, const SyncFrame& f, double progress) {
    const SpringLobbyWindow& w = *view.window;
    const springlobby::BattleInfo* battle = nullptr;
    if (w.roomBattleId >= 0)
        for (const springlobby::BattleInfo& listed : w.battleList.battles)
            if (listed.id == w.roomBattleId) battle = &listed;
    const bool room = battle != nullptr;
    if (!battle) battle = w.battleList.At(w.battleList.selected);
    if (!battle) return progress + std::max(kManagerGap, TextRowStep(0.06, 14) + 0.022);
    const bool unknown = w.LookingFor(*battle);
    const bool ready = battle->syncState == springlobby::BattleSyncState::Ready;
    const double syncY = progress + std::max(kBattleRow, TextRowStep(0.04, 14));
    double syncLimit = f.x1;
    if (!unknown && !battle->engineLocal && !battle->engineVersion.empty()) {
        const double bw = ControlWidthFor("Download engine", 20, 0.18), bh = ControlHeightFor(20, 0.04);
        view.DrawButton("Download engine", 45, 0, f.x1 - bw, f.Y(syncY) + bh / 2 + 0.002, f.x1,
                        f.Y(syncY) - bh / 2 + 0.002);
        syncLimit = f.x1 - bw - 0.01;
    }
    DrawFittedText(std::string(room ? "Room battle sync: " : "Selected battle sync: ") +
                       w.SyncStateText(*battle),
                   15, ready && !unknown ? ThemeBrightGreen : ThemeYellow, f.x0, f.Y(syncY), syncLimit);
    const double step = TextRowStep(kMissingRow, 14);
    double line = syncY + std::max(0.036, step);
    for (const std::string& missing : battle->missing) {
        if (unknown || f.Y(line) < f.bottom + 0.02) break;
        DrawFittedText(ShownName(missing), 14, ThemeRed, f.x0 + 0.02, f.Y(line), f.x1, TextCut::Middle);
        line += step;
        // A map that is there but broken says why it does not count.
        if (missing.rfind("map:", 0) != 0 || f.Y(line) < f.bottom + 0.02) continue;
        if (const springlobby::BrokenMap* broken = springlobby::BrokenMapFor(w.localContent, battle->map)) {
            // The reason holds a 7-Zip program's words, with the archive's own entry names.
            const std::string text = ShownName(broken->map.fileName) + " is broken: " + EscapeControlBytes(broken->reason);
            const double end =
                DrawWrappedText(text, 14, ThemeYellow, 3, f.x0 + 0.04, f.Y(line), f.x1 - (f.x0 + 0.04));
            line += std::max(step, f.Y(line) - end);
        }
    }
    return line - step + std::max(0.052, step + 0.01);
}

// The warning over the page while the pointer is on the cleanup button:
// under the button, or over it where the page ends first; it holds the
// title and every line of the body.
void DrawCleanupWarning(const SpringLobbyWindow& w, const SyncFrame& f, const UiRect& button) {
    const double W = std::clamp(f.x1 - f.x0 - 0.03, 0.46, 0.76);
    double bx0 = button.x0;
    if (bx0 + W > f.x1) bx0 = std::max(f.x1 - W, f.x0);
    const std::filesystem::path data = SpringDataDirectory(w.settings);
    const std::string body = "Warning: this deletes Spring RTS rapid data files under " + data.string() +
                             ". Use only when you need to resynchronize game/mod files, for example after a "
                             "hash mismatch or switching rapid repos. Folders affected: " +
                             (data / "rapid").string() + ", " + (data / "pool").string() + ", " +
                             (data / "cache").string() + ".";
    const double step = WrappedLineStep(15);
    const double cell = std::max(MeasureUiText("M", 15).cell, 0.001);
    const std::size_t capacity = std::max<std::size_t>(static_cast<std::size_t>(std::floor((W - 0.028) / cell)), 6);
    static thread_local std::vector<std::string> lines;
    const std::size_t count = WrapLabelLinesInto(body, capacity, 1 << 20, lines);
    const double bodyOffset = std::max(0.058, 0.022 + step);
    const double height = std::max(kCleanupBoxHeight, bodyOffset + (static_cast<double>(count) - 0.4) * step);
    double top = button.bottom - kCleanupBoxGap;
    if (top - height < f.bottom) top = std::min(button.top + kCleanupBoxGap + height, f.top);
    const double bottom = top - height, bx1 = bx0 + W;
    FillUiRect(kBoxFill, bx0, top, bx1, bottom);
    RecordPageBox("cleanup warning", bx0, top, bx1, bottom);
    FillUiRect(kBoxInner, bx0 + 0.004, top - 0.004, bx1 - 0.004, bottom + 0.004);
    DrawUiLine(ThemeRed, bx0, top, bx1, top, 2.0);
    DrawUiLine(ThemeAccent, bx0, bottom, bx1, bottom, 1.2);
    DrawUiLine(ThemeAccent, bx0, top, bx0, bottom, 1.2);
    DrawUiLine(ThemeAccent, bx1, top, bx1, bottom, 1.2);
    DrawPageText(kCleanupCaption, 16, ThemeRed, bx0 + kCleanupInset, top - 0.022);
    for (std::size_t i = 0; i < count; ++i)
        DrawPageText(lines[i], 15, ThemeYellow, bx0 + kCleanupInset, top - bodyOffset - static_cast<double>(i) * step);
}

}  // namespace

void SpringLobbyView::DrawSyncTab(double x0, double top, double x1, double bottom) {
    const SpringLobbyWindow& w = *window;
    const springlobby::LocalContentDatabase& content = w.localContent;
    const SyncFrame f{x0, top, x1, bottom};
    // Rows keep their usual offsets where a line of text fits, else a line
    // apart; buttons are as wide as their captions and go on below where a
    // row would pass the page; texts are cut at the page's edge.
    const double line15 = TextRowStep(kSummaryRow, 15);
    DrawPageText("Local content", 18, ThemeYellow, x0, f.Y(0));
    const double scanned = std::max(kScannedRow, line15);
    DrawFittedText("Scanned paths: " + std::to_string(content.roots.size()), 15, ThemeBrightGreen, x0, f.Y(scanned), x1);
    // While a scan runs the counts are not the truth yet.
    DrawFittedText(ContentCountsText(w), 15, w.ContentScanRunning() ? ThemeYellow : ThemeBrightGreen, x0,
                   f.Y(scanned + line15), x1);
    // Map archives that nothing here can test, and what to install (on a
    // second line where the page is narrow).
    double counted = scanned + line15;
    if (const std::string uncheckable = springlobby::UncheckableMapsText(content); !uncheckable.empty()) {
        counted += line15;
        const double end = DrawWrappedText(uncheckable, 15, ThemeYellow, 2, x0, f.Y(counted), x1 - x0);
        counted += std::max(0.0, f.Y(counted) - end - WrappedLineStep(15));
    }

    const double buttonHeight = ControlHeightFor(20, 0.043);
    const double buttonsTop = counted + std::max(0.05, 0.6 * UiTextCapHeight(15) + 0.014);
    const std::vector<PlacedControl> buttons =
        PlaceControlRow({ControlWidthFor("Rescan", 20, kRescanWidth), ControlWidthFor("Sync missing", 20, kSyncMissingWidth),
                         ControlWidthFor(kCleanupCaption, 20, kCleanupWidth)},
                        x0, x0, x1, kButtonGap);
    const auto buttonTop = [&](const PlacedControl& p) { return f.Y(buttonsTop + p.row * (buttonHeight + kButtonGap)); };
    const auto button = [&](std::size_t i, const std::string& caption, int action) {
        const UiRect r{buttons[i].x0, buttonTop(buttons[i]), std::min(buttons[i].x1, x1),
                       buttonTop(buttons[i]) - buttonHeight};
        DrawButton(caption, action, 0, r.x0, r.top, r.x1, r.bottom);
        return r;
    };
    button(0, "Rescan", 8);
    button(1, "Sync missing", 13);
    const UiRect cleanup = button(2, kCleanupCaption, 42);
    const double buttonsBottom = top - cleanup.bottom;

    const double progress = buttonsBottom + std::max(kProgressGap, 0.4 * UiTextCapHeight(14) + 0.008);
    if (!w.lastDownloadMessage.empty())
        DrawFittedText("Progress: " + OneLineText(w.lastDownloadMessage), 14, ThemeYellow, x0, f.Y(progress), x1);
    DrawEngineManager(*this, f, DrawSyncBattle(*this, f, progress));
    if (PointerOver(cleanup.x0, cleanup.top, cleanup.x1, cleanup.bottom)) DrawCleanupWarning(w, f, cleanup);
}

void SpringLobbyView::DrawDownloadsTab(double x0, double top, double x1, double bottom) {
    static const GLColor selectedFill(0.06f, 0.15f, 0.12f, 1.0f), rowLine(0.03f, 0.065f, 0.085f, 1.0f);
    const SpringLobbyWindow& w = *window;
    const auto Y = [top](double offset) { return top - offset; };

    DrawPageText("Tamsel map downloads", 18, ThemeYellow, x0, Y(0));
    const std::size_t chosen = w.selectedMirrorRows.size();
    // The controls row: buttons and the checkbox as wide as their captions,
    // then the Search field to the page's edge; what would pass the edge
    // goes on a row below.
    const std::string downloadLabel = chosen < 2 ? std::string("Download") : "Download " + std::to_string(chosen);
    const double controlHeight = ControlHeightFor(20, 0.044);
    const double fieldMinimum =
        MeasureUiText("Search", 15).width + 0.006 + MeasureUiText("(click to edit)", 15).width + 0.024;
    const std::vector<PlacedControl> controls = PlaceControlRow(
        {ControlWidthFor("Refresh index", 20, 0.15), ControlWidthFor(downloadLabel, 20, 0.108),
         ControlWidthFor("Battle map", 20, 0.128),
         std::max(0.118, 0.006 + 0.034 + 0.008 + MeasureUiText("Missing", 13).width + 0.01),
         std::max(0.1, fieldMinimum)},
        x0, x0, x1, 0.012);
    const double controlsTop = std::max(0.05, 0.6 * UiTextCapHeight(18) + 0.014);
    const double controlStep = std::max(controlHeight, TextFieldHeight()) + 0.01;
    const auto cTop = [&](std::size_t i) { return Y(controlsTop + controls[i].row * controlStep); };
    DrawButton("Refresh index", 41, 0, controls[0].x0, cTop(0), controls[0].x1, cTop(0) - controlHeight);
    DrawButton(downloadLabel, 43, 0, controls[1].x0, cTop(1), controls[1].x1, cTop(1) - controlHeight);
    DrawButton("Battle map", 44, 0, controls[2].x0, cTop(2), controls[2].x1, cTop(2) - controlHeight);
    DrawCheckbox("Missing", downloadsMissingOnly, 46, controls[3].x0, cTop(3), controls[3].x1,
                 cTop(3) - controlHeight);
    DrawTextField("Search", w.downloadsSearch, false, 10, controls[4].x0 + (controls[4].row == 0 ? 0.008 : 0.0),
                  cTop(4), x1, 0.0);
    const double controlsBottom = controlsTop + controls.back().row * controlStep + std::max(controlHeight, TextFieldHeight());

    const double messageY = controlsBottom + std::max(0.028, 0.4 * UiTextCapHeight(13) + 0.008);
    double messageLimit = x1;
    if (chosen > 0) {
        const std::string count = std::to_string(chosen) + " selected";
        const double cx = std::min(x1 - 0.13, x1 - MeasureUiText(count, 13).width);
        DrawPageText(count, 13, ThemeYellow, cx, Y(messageY));
        messageLimit = cx - 0.012;
    }
    if (!w.lastDownloadMessage.empty())
        DrawTextWithCutTooltip(OneLineText(w.lastDownloadMessage), 13, ThemeGreen, x0, Y(messageY),
                               messageLimit);

    const MirrorListCache& list = MirrorList();
    const int N = static_cast<int>(list.rows.size());

    // Rows as high as their text; the Local and Source columns at their
    // usual places from the right, or further left where their texts need,
    // the columns' texts two gaps apart (one would read as a blank between
    // words: "Local Source").
    // Rows a line of text high: descenders ("g") stay off the next row.
    const PageMetrics m = CurrentPageMetrics();
    const double columnGap = 2 * m.gap;
    const double rowHeight = std::max(kMirrorRowHeight, UiTextLineHeight(20) + 0.004);
    const double listRight = x1 - 0.022;
    const double sourceX = std::min(
        x1 - 0.117, listRight - m.pad - std::max(MeasureUiText("Tamsel", 20).width, MeasureUiText("Source", 13).width));
    const double localX = std::min(
        x1 - 0.192, sourceX - columnGap - std::max(MeasureUiText("Local", 13).width, MeasureUiText("yes", 20).width));
    const double headTop = messageY + std::max(0.036, 0.6 * UiTextCapHeight(13) + 0.008);
    FillUiRect(kHeaderFill, x0, Y(headTop), listRight, Y(headTop + rowHeight));
    const double headY = TextYWithin(Y(headTop + 0.014), Y(headTop), Y(headTop + rowHeight), 13);
    DrawFittedText("Map archive", 13, ThemeRed, x0 + 0.012, headY, localX - columnGap);
    DrawPageText("Local", 13, ThemeRed, localX, headY);
    DrawPageText("Source", 13, ThemeRed, sourceX, headY);

    // The sync log below the list: a heading line, the job's status and
    // four log lines, a line of text apart.
    const double logStep = TextRowStep(0.03, 12);
    const double headingOffset = std::max(0.03, 0.4 * UiTextCapHeight(14) + 0.01);
    const double logHeight = std::max(0.158, headingOffset + 5 * logStep + 0.6 * UiTextCapHeight(11) + 0.008);
    const double areaTop = Y(headTop + rowHeight), areaBottom = std::min(bottom + logHeight + 0.02, areaTop);
    downloadsListRect = UiRect{x0, areaTop, listRight, areaBottom};
    // Only whole rows: the last one ends above the sync log.
    const int V = std::max(0, static_cast<int>(std::floor((areaTop - areaBottom) / rowHeight + 1e-9)));
    ScrollArea& scroll = downloadsScroll;
    scroll.maximum = std::max(N - V, 0);
    scroll.position = std::clamp(scroll.position, 0, scroll.maximum);
    const int P = scroll.position;
    for (int k = P; k < std::min(N, P + V); ++k) {
        const int entry = list.rows[static_cast<std::size_t>(k)];
        const auto e = static_cast<std::size_t>(entry);
        const double rowTop = areaTop - (k - P) * rowHeight, rowBottom = rowTop - rowHeight;
        const bool installed = list.installed[e] != 0;
        FillUiRect(w.selectedMirrorRows.count(entry) ? selectedFill : (k % 2 ? kOddRowFill : kEvenRowFill), x0,
                   rowTop, listRight, rowBottom);
        DrawUiLine(rowLine, x0, rowBottom, listRight, rowBottom, 1.0);
        // The capitals at the row's top, the descenders above its bottom.
        const double textY = std::min(rowTop - 0.014, rowTop - 0.002 - 0.4 * UiTextCapHeight(20));
        // Archive names of one map differ at their ends ("..._beta_7.sd7"):
        // a cut keeps the end.
        DrawFittedText(list.index[e].fileName, 20, installed ? ThemeYellow : ThemeBrightGreen, x0 + 0.012, textY,
                       localX - columnGap, TextCut::Middle);
        DrawPageText(installed ? "yes" : "no", 20, installed ? ThemeBrightGreen : ThemeYellow, localX, textY);
        DrawPageText("Tamsel", 20, ThemeGreen, sourceX, textY);
        AddClickRegion(x0, rowTop, listRight, rowBottom, 47, entry);
    }

    scroll.trackX0 = x1 - 0.014;
    scroll.trackX1 = x1;
    scroll.trackTop = areaTop;
    scroll.trackBottom = areaBottom;
    DrawScrollBar(scroll, V, N,
                  ScrollBarLook{.wholeInset = 0.004, .wholeFillInset = 0.004, .sideInset = 0.002});

    const double emptyY = Y(headTop + rowHeight + std::max(0.036, 0.4 * UiTextCapHeight(14) + 0.012));
    if (list.index.empty())
        DrawWrappedText("Press Refresh index to list maps from " + w.settings.map_mirror_url, 14, ThemeGreen, 3,
                        x0 + 0.012, emptyY, listRight - x0 - 0.024);
    else if (N == 0)
        DrawFittedText(downloadsMissingOnly ? "No missing maps match the filter." : "No maps match the search.", 14,
                       ThemeGreen, x0 + 0.012, emptyY, listRight);

    // The sync log: the newest job.
    const double logTop = bottom + logHeight;
    DrawUiLine(ThemeAccent, x0, logTop, x1, logTop, 1.0);
    const double headingY = logTop - headingOffset;
    DrawPageText("Sync log", 14, ThemeGreen, x0, headingY);
    const std::vector<springlobby::DownloadJob> jobs = w.downloadManager.Jobs();
    if (jobs.empty()) {
        DrawFittedText("No download jobs yet.", 12, ThemeGreen, x0 + 0.012, headingY - logStep, x1);
        return;
    }
    const springlobby::DownloadJob& job = jobs.front();
    DrawTextWithCutTooltip("#" + std::to_string(job.id) + " " + job.kind + ": " + OneLineText(job.target), 12,
                           ThemeYellow, x0 + std::max(0.1, MeasureUiText("Sync log", 14).width + 0.02), headingY, x1);
    DrawTextWithCutTooltip("Status: " + OneLineText(job.status), 12,
                           job.state == springlobby::DownloadState::Failed ? ThemeRed : ThemeBrightGreen, x0 + 0.012,
                           headingY - logStep, x1);
    const std::size_t shown = std::min<std::size_t>(job.log.size(), 4);
    for (std::size_t i = 0; i < shown; ++i)
        DrawTextWithCutTooltip(OneLineText(job.log[job.log.size() - 1 - i]), 11,
                               i == 0 ? ThemeYellow : ThemeGreen, x0 + 0.012,
                               headingY - logStep * static_cast<double>(i + 2), x1);
}
