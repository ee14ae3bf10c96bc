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

void SpringLobbyView::DrawSyncTab(double x0, double top, double x1, double bottom) {
    static const GLColor defaultRowFill(0.06f, 0.13f, 0.08f, 1.0f), boxFill(0.008f, 0.01f, 0.012f, 1.0f),
        boxInner(0.075f, 0.018f, 0.012f, 1.0f);
    const SpringLobbyWindow& w = *window;
    const springlobby::LocalContentDatabase& content = w.localContent;
    const double right = x1 - x0;  // the right edge as an offset
    const auto Y = [top](double offset) { return top - offset; };

    // Rows keep their usual offsets where a line of text fits, else a line
    // apart; buttons are as wide as their captions and go on below where a
    // row would pass the page; texts are cut at the page's edge.
    const double line15 = TextRowStep(0.035, 15);
    DrawPageText("Local content", 18, ThemeYellow, x0, Y(0));
    const double scanned = std::max(0.04, line15);
    DrawFittedText("Scanned paths: " + std::to_string(content.roots.size()), 15, ThemeBrightGreen, x0, Y(scanned), x1);
    // While a scan runs the counts are not the truth yet.
    DrawFittedText(ContentCountsText(w), 15, w.ContentScanRunning() ? ThemeYellow : ThemeBrightGreen, x0,
                   Y(scanned + line15), x1);

    const double buttonHeight = ControlHeightFor(20, 0.043);
    const double buttonsTop = scanned + line15 + std::max(0.05, 0.6 * UiTextCapHeight(15) + 0.014);
    const std::vector<PlacedControl> buttons =
        PlaceControlRow({ControlWidthFor("Rescan", 20, 0.105), ControlWidthFor("Sync missing", 20, 0.14),
                         ControlWidthFor("Delete rapid;pool;cache", 20, 0.245)},
                        x0, x0, x1, 0.01);
    const double buttonStep = buttonHeight + 0.01;
    const auto buttonTop = [&](const PlacedControl& p) { return buttonsTop + p.row * buttonStep; };
    DrawButton("Rescan", 8, 0, buttons[0].x0, Y(buttonTop(buttons[0])), buttons[0].x1,
               Y(buttonTop(buttons[0]) + buttonHeight));
    DrawButton("Sync missing", 13, 0, buttons[1].x0, Y(buttonTop(buttons[1])), buttons[1].x1,
               Y(buttonTop(buttons[1]) + buttonHeight));
    const double cleanX0 = buttons[2].x0, cleanX1 = std::min(buttons[2].x1, x1);
    const double cleanTop = Y(buttonTop(buttons[2])), cleanBottom = cleanTop - buttonHeight;
    DrawButton("Delete rapid;pool;cache", 42, 0, cleanX0, cleanTop, cleanX1, cleanBottom);
    const bool overCleanup = PointerOver(cleanX0, cleanTop, cleanX1, cleanBottom);
    const double buttonsBottom = buttonTop(buttons.back()) + buttonHeight;

    const double progress = buttonsBottom + std::max(0.022, 0.4 * UiTextCapHeight(14) + 0.008);
    if (!w.lastDownloadMessage.empty())
        DrawFittedText("Progress: " + w.lastDownloadMessage, 14, ThemeYellow, x0, Y(progress),
                       x1);

    double managerTop = progress + std::max(0.082, TextRowStep(0.06, 14) + 0.022);
    // In a room, the room's battle (the one the page's actions work on),
    // else the one selected in the list.
    const springlobby::BattleInfo* battle = nullptr;
    if (w.roomBattleId >= 0)
        for (const springlobby::BattleInfo& listed : w.battleList.battles)
            if (listed.id == w.roomBattleId) battle = &listed;
    const bool room = battle != nullptr;
    if (!battle) battle = w.battleList.At(w.battleList.selected);
    if (battle) {
        const bool unknown = w.LookingFor(*battle);
        const bool ready = battle->syncState == springlobby::BattleSyncState::Ready;
        const double syncY = progress + std::max(0.06, TextRowStep(0.04, 14));
        double syncLimit = x1;
        if (!unknown && !battle->engineLocal && !battle->engineVersion.empty()) {
            const double bw = ControlWidthFor("Download engine", 20, 0.18);
            const double bh = ControlHeightFor(20, 0.04);
            DrawButton("Download engine", 45, 0, x1 - bw, Y(syncY) + bh / 2 + 0.002, x1, Y(syncY) - bh / 2 + 0.002);
            syncLimit = x1 - bw - 0.01;
        }
        DrawFittedText(std::string(room ? "Room battle sync: " : "Selected battle sync: ") +
                           w.SyncStateText(*battle),
                       15, ready && !unknown ? ThemeBrightGreen : ThemeYellow, x0, Y(syncY), syncLimit);
        const double missingStep = TextRowStep(0.03, 14);
        double line = syncY + std::max(0.036, missingStep);
        for (const std::string& missing : battle->missing) {
            if (unknown) break;
            if (Y(line) < bottom + 0.02) break;
            DrawFittedText(ShownName(missing), 14, ThemeRed, x0 + 0.02, Y(line), x1, TextCut::Middle);
            line += missingStep;
            // A map that is there but broken says why it does not count.
            if (missing.rfind("map:", 0) != 0 || Y(line) < bottom + 0.02) continue;
            if (const springlobby::BrokenMap* broken = springlobby::BrokenMapFor(content, battle->map)) {
                const double end = DrawWrappedText(ShownName(broken->map.fileName) + " is broken: " + broken->reason,
                                                   14, ThemeYellow, 3, x0 + 0.04, Y(line), x1 - (x0 + 0.04));
                line += std::max(missingStep, Y(line) - end);
            }
        }
        managerTop = line - missingStep + std::max(0.052, missingStep + 0.01);
    }

    const double M = managerTop;
    DrawPageText("Engine manager", 16, ThemeYellow, x0, Y(M));
    const std::string& label = CachedEngineExecutableLabel();
    const double defaultY = M + std::max(0.038, TextRowStep(0.035, 16));
    DrawFittedText("Default: " + (label.empty() ? std::string("(auto)") : label), 13, ThemeGreen,
                   x0, Y(defaultY), x1);
    const double H = defaultY + std::max(0.034, TextRowStep(0.03, 13));
    // Rows as high as a line of text and their button; the executable's
    // column right of the longest version, which takes at most half the page.
    const double rowHeight = std::max(kEngineRowHeight, ControlHeightFor(20, 0.024) + 0.01);
    const PageMetrics m = CurrentPageMetrics();
    std::size_t widestVersion = 0;
    for (const springlobby::LocalEngine& engine : content.engines)
        widestVersion = std::max(widestVersion, TextCells(engine.version));
    const double columnX =
        x0 + std::max(0.16, std::min(0.5 * (x1 - x0), 0.012 + static_cast<double>(widestVersion) * m.cell + m.gap));
    if (content.engines.empty() && w.contentLooking.engines) {
        DrawFittedText(kScanningText, 13, ThemeYellow, x0 + 0.012, Y(H), x1);
    } else if (content.engines.empty()) {
        const double step = WrappedLineStep(13);
        DrawWrappedText("No local Spring/Recoil engines detected. Rescan content or sync a selected battle engine.", 13,
                        ThemeRed, std::max(1, static_cast<int>((Y(H) - bottom) / step)), x0 + 0.012, Y(H),
                        x1 - x0 - 0.012);
    } else {
        FillUiRect(kHeaderFill, x0, Y(H), x1, Y(H + rowHeight));
        const double headY = TextYWithin(Y(H + 0.014), Y(H), Y(H + rowHeight), 13);
        DrawPageText("Version", 13, ThemeRed, x0 + 0.012, headY);
        DrawPageText("Executable", 13, ThemeRed, columnX, headY);
        const double firstRow = H + rowHeight;
        const int fit = std::max(0, static_cast<int>(std::floor((Y(firstRow) - bottom) / rowHeight)));
        const int rows = std::min(static_cast<int>(content.engines.size()), fit);
        const std::string& chosen = w.settings.engine_executable;
        for (int i = 0; i < rows; ++i) {
            const springlobby::LocalEngine& engine = content.engines[static_cast<std::size_t>(i)];
            const double rowTop = Y(firstRow + i * rowHeight), rowBottom = rowTop - rowHeight;
            const bool isDefault = !chosen.empty() && std::filesystem::path(chosen) == engine.executable;
            const bool compatible = IsCompatibleEngine(engine);
            FillUiRect(isDefault ? defaultRowFill : (i % 2 ? kOddRowFill : kEvenRowFill), x0, rowTop, x1, rowBottom);
            const double textY = TextYWithin(rowTop - 0.014, rowTop, rowBottom, 13);
            const std::string caption = isDefault ? "Default" : "Use";
            const double bw = std::max(ControlWidthFor("Default", 20, 0.075), ControlWidthFor("Use", 20, 0.075));
            // Versions and paths differ at their ends: a cut keeps the end.
            DrawFittedText(engine.version, 13, !compatible ? ThemeRed : (isDefault ? ThemeYellow : ThemeBrightGreen),
                           x0 + 0.012, textY, columnX - m.pad, TextCut::Middle);
            DrawFittedText(std::string(springlobby::EnginePlatformName(engine.platform)) + "  " +
                               engine.executable.string(),
                           12, compatible ? ThemeGreen : ThemeRed, columnX, textY, x1 - 0.01 - bw - 0.01,
                           TextCut::Middle);
            DrawButton(caption, 48, i, x1 - 0.01 - bw, rowTop - 0.005, x1 - 0.01, rowBottom + 0.005);
        }
    }

    if (overCleanup) {
        const double W = std::clamp(right - 0.03, 0.46, 0.76);
        double bx0 = cleanX0;
        if (bx0 + W > x1) bx0 = std::max(x1 - W, x0);
        const std::filesystem::path data = SpringDataDirectory(window->settings);
        const std::string body = "Warning: this deletes Spring RTS rapid data files under " + data.string() +
                                 ". Use only when you need to resynchronize game/mod files, for example after a "
                                 "hash mismatch or switching rapid repos. Folders affected: " +
                                 (data / "rapid").string() + ", " + (data / "pool").string() + ", " +
                                 (data / "cache").string() + ".";
        // The box holds the title and every line of the body, each a line of
        // text apart: under the button, or over it where the page ends first.
        const double step = WrappedLineStep(15);
        const double cell = std::max(MeasureUiText("M", 15).cell, 0.001);
        const std::size_t capacity =
            std::max<std::size_t>(static_cast<std::size_t>(std::floor((W - 0.028) / cell)), 6);
        static thread_local std::vector<std::string> bodyLines;
        const std::size_t lineCount = WrapLabelLinesInto(body, capacity, 1 << 20, bodyLines);
        const double bodyOffset = std::max(0.058, 0.022 + step);
        const double height = std::max(0.178, bodyOffset + (static_cast<double>(lineCount) - 0.4) * step);
        double btop = cleanBottom - 0.012;
        if (btop - height < bottom) btop = std::min(cleanTop + 0.012 + height, top);
        const double bbottom = btop - height, bx1 = bx0 + W;
        FillUiRect(boxFill, bx0, btop, bx1, bbottom);
        RecordPageBox("cleanup warning", bx0, btop, bx1, bbottom);
        FillUiRect(boxInner, bx0 + 0.004, btop - 0.004, bx1 - 0.004, bbottom + 0.004);
        DrawUiLine(ThemeRed, bx0, btop, bx1, btop, 2.0);
        DrawUiLine(ThemeAccent, bx0, bbottom, bx1, bbottom, 1.2);
        DrawUiLine(ThemeAccent, bx0, btop, bx0, bbottom, 1.2);
        DrawUiLine(ThemeAccent, bx1, btop, bx1, bbottom, 1.2);
        DrawPageText("Delete rapid/pool/cache", 16, ThemeRed, bx0 + 0.014, btop - 0.022);
        for (std::size_t i = 0; i < lineCount; ++i)
            DrawPageText(bodyLines[i], 15, ThemeYellow, bx0 + 0.014, btop - bodyOffset - static_cast<double>(i) * step);
    }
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
        DrawTextWithCutTooltip(w.lastDownloadMessage, 13, ThemeGreen, x0, Y(messageY),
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
    DrawTextWithCutTooltip("#" + std::to_string(job.id) + " " + job.kind + ": " + job.target, 12,
                           ThemeYellow, x0 + std::max(0.1, MeasureUiText("Sync log", 14).width + 0.02), headingY, x1);
    DrawTextWithCutTooltip("Status: " + job.status, 12,
                           job.state == springlobby::DownloadState::Failed ? ThemeRed : ThemeBrightGreen, x0 + 0.012,
                           headingY - logStep, x1);
    const std::size_t shown = std::min<std::size_t>(job.log.size(), 4);
    for (std::size_t i = 0; i < shown; ++i)
        DrawTextWithCutTooltip(job.log[job.log.size() - 1 - i], 11,
                               i == 0 ? ThemeYellow : ThemeGreen, x0 + 0.012,
                               headingY - logStep * static_cast<double>(i + 2), x1);
}
