// The Room page's side column: the map preview, the battle's content and
// downloads, what is missing with the buttons that fetch it, the battle's
// options, the vote buttons and the room buttons.
#include <algorithm>
#include <cmath>
#include <span>

#include "app/util/Text.h"
#include "app/util/Utf8.h"
#include "lobby/content/MapNames.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

const GLColor kPreviewFill(0.025f, 0.03f, 0.034f, 1.0f);
// The colour the placeholder showed as (0.045, 0.032, 0.026) at 0.92 over
// the preview's fill.
const GLColor kPlaceholderFill(0.0392f, 0.0314f, 0.0275f, 1.0f);
const GLColor kBarBack(0.012f, 0.02f, 0.028f, 1.0f);
const GLColor kBarFill(1.0f, 0.02f, 0.02f, 1.0f);


// One option of the column: its label and the script-tag keys that may set
// it (the first one the battle has wins).
struct OptionSpec {
    const char* label;
    std::vector<const char*> keys;
};

// What a value that nobody has told shows.
constexpr const char* kUnknownValue = "\u2013";

// A number of size units with at most one decimal ("2", "1.5").
std::string SizeUnits(int squares) {
    const int tenths = static_cast<int>(std::lround(squares / 6.4));
    return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : std::string());
}

const std::vector<OptionSpec>& OptionSpecs() {
    static const std::vector<OptionSpec> specs = {
        {"Size", {"game/mapoptions/size", "game/modoptions/size", "game/size"}},
        {"Windspeed",
         {"game/mapoptions/windspeed", "game/mapoptions/wind", "game/modoptions/windspeed", "game/modoptions/wind",
          "game/windspeed", "game/wind"}},
        {"Metal Extraction",
         {"game/mapoptions/metalextraction", "game/mapoptions/metalextractor", "game/modoptions/metalextraction",
          "game/modoptions/metalextractor", "game/metalextraction"}},
        {"Gravity", {"game/mapoptions/gravity", "game/modoptions/gravity", "game/gravity"}},
        {"Water Level", {std::begin(kWaterLevelTagKeys), std::end(kWaterLevelTagKeys)}},
        {"Max Units", {"game/modoptions/maxunits", "game/mapoptions/maxunits", "game/maxunits", "game/options/maxunits"}},
        {"Start Energy",
         {"game/modoptions/startenergy", "game/mapoptions/startenergy", "game/startenergy", "game/options/startenergy"}},
        {"Start Metal",
         {"game/modoptions/startmetal", "game/mapoptions/startmetal", "game/startmetal", "game/options/startmetal"}},
        {"Final Boss Spawn",
         {"game/modoptions/mo_final_boss_spawn_minutes", "game/options/mo_final_boss_spawn_minutes",
          "game/mo_final_boss_spawn_minutes", "game/modoptions/finalbossspawn",
          "game/modoptions/finalbossspawnminutes", "game/modoptions/final_boss_spawn",
          "game/modoptions/final_boss_spawn_minutes", "game/modoptions/finalboss", "game/mapoptions/finalbossspawn",
          "game/finalbossspawn", "game/options/finalbossspawn"}},
    };
    return specs;
}

void DrawBox(const GLColor& color, double x0, double top, double x1, double bottom, double width) {
    DrawUiLine(color, x0, top, x1, top, width);
    DrawUiLine(color, x0, bottom, x1, bottom, width);
    DrawUiLine(color, x0, top, x0, bottom, width);
    DrawUiLine(color, x1, top, x1, bottom, width);
}

}  // namespace

const char* const kWaterLevelTagKeys[5] = {"game/mapoptions/waterlevel", "game/mapoptions/water_level",
                                           "game/modoptions/waterlevel", "game/options/waterlevel",
                                           "game/waterlevel"};

std::string MapSizeText(int squaresX, int squaresY) {
    if (squaresX <= 0 || squaresY <= 0) return std::string();
    return SizeUnits(squaresX) + "x" + SizeUnits(squaresY);
}

void RoomOptionRowsInto(const springlobby::BattleInfo& battle, bool mapHasWater, const std::string& mapSize,
                        std::vector<RoomOptionRow>& rows) {
    static const std::string kNone, kZero = "0";
    std::size_t count = 0;
    for (const OptionSpec& spec : OptionSpecs()) {
        // What the map says where the battle says nothing: the water level's
        // row 0 for a map with water, the size row the map's own size.
        const bool water = spec.keys.front() == kWaterLevelTagKeys[0];
        const bool size = spec.keys.front() == OptionSpecs().front().keys.front();
        const std::string& tag = FirstScriptTagValue(battle, spec.keys.data(), static_cast<int>(spec.keys.size()));
        const std::string& value = !tag.empty() ? tag : water && mapHasWater ? kZero : size ? mapSize : kNone;
        if (water && value.empty()) continue;
        if (rows.size() == count) rows.emplace_back();
        rows[count].label.assign(spec.label);
        // A value as the server sent it is shown as every server text is.
        rows[count].value.assign(!tag.empty() ? ShownName(tag) : value);
        ++count;
    }
    rows.resize(count);
}

std::vector<RoomOptionRow> RoomOptionRows(const springlobby::BattleInfo& battle, bool mapHasWater,
                                          const std::string& mapSize) {
    std::vector<RoomOptionRow> rows;
    RoomOptionRowsInto(battle, mapHasWater, mapSize, rows);
    return rows;
}

void SpringLobbyView::DrawContentRow(const std::string& label, const std::string& value, bool present, double y,
                                     double left, double valueX, double right, bool unknown) {
    DrawPageText(label, 20, ThemeYellow, left, y);
    // Versions and names differ at their ends: a cut keeps the end.
    static const std::string kUnknown = "(unknown)";
    DrawFittedText(value.empty() ? kUnknown : value, 20,
                   present ? ThemeBrightGreen : unknown ? ThemeYellow : ThemeRed, valueX, y, right,
                   TextCut::Middle);
}

void SpringLobbyView::DrawOptionRow(const std::string& label, const std::string& value, double y, double left,
                                    double valueX, double right) {
    DrawPageText(label, 20, ThemeYellow, left, y);
    static const std::string kUnknown = kUnknownValue;
    if (value.empty())
        DrawFittedText(kUnknown, 20, ThemeGreen, valueX, y, right);
    else
        DrawFittedText(value, 20, ThemeBrightGreen, valueX, y, right, TextCut::Middle);
}

void SpringLobbyView::DrawRoomSideColumn(const springlobby::BattleInfo& battle, double L, double top, double x2,
                                         double bottom) {
    SpringLobbyWindow& w = *window;
    const double S = x2 - L;
    // Text keeps its pixel size: rows are at least a line of text apart,
    // controls as high and as wide as their labels, things moved only as far
    // as that needs, texts cut at their neighbours; offsets from the page's
    // bottom stretch in a low window.
    const double cell = MeasureUiText("M", 20).cell;
    const double cap = UiTextCapHeight(20);
    const double v = VerticalStretch();
    const auto step = [](double usual) { return TextRowStep(usual, 20); };
    const auto width = [](const std::string& text) { return MeasureUiText(text, 20).width; };
    DrawUiLine(ThemeAccent, L - 0.007, top, L - 0.007, bottom + 0.022, 1.0);

    // ---- the map preview, or what stands in for it ----
    const double Tb = top - 0.006;
    const double Bb = Tb - std::max(0.5 * (top - bottom), 0.24);
    viewport = UiRect{L, Tb, x2, Bb};
    pointerOverViewport = PointerOver(L, Tb, x2, Bb);
    const bool previewReady = EnsureMapViewer(battle);
    if (previewReady) {
        FillUiRect(kPreviewFill, L, Tb, x2, Bb);
        DrawMapPreview3D(battle, L, Tb, x2, Bb);
        if (pointerOverViewport) {
            // As many lines as the box's width needs, the last 0.02 above
            // the box's bottom.
            const auto capacity = static_cast<std::size_t>(std::max(6.0, std::floor((S - 0.02) / cell)));
            static thread_local std::vector<std::string> store;
            const std::span<const std::string> lines(
                store.data(), WrapLabelLinesInto("Drag to orbit. Middle-drag to pan. Wheel to zoom.", capacity, 3, store));
            double hy = Bb + std::max(0.02, 0.6 * cap) + step(0) * static_cast<double>(lines.size() - 1);
            for (const std::string& line : lines) {
                DrawFittedText(line, 12, ThemeBrightGreen, L + 0.01, hy, x2 - 0.01);
                hy -= step(0);
            }
        }
    } else {
        const bool present = battle.mapLocal;
        const UiRect placeholder{L + 0.02, Tb - 0.03, x2 - 0.02, Bb + 0.03};
        FillUiRectAround(kPreviewFill, UiRect{L, Tb, x2, Bb}, &placeholder, 1);
        FillUiRect(kPlaceholderFill, placeholder.x0, placeholder.top, placeholder.x1, placeholder.bottom);
        static const std::string kUnavailable = "map viewer unavailable", kMissingMap = "missing local map";
        // Until the scan has looked, a map not listed is not known missing.
        const bool looking = !present && w.LookingFor(battle);
        static const std::string kScanning = kScanningShort;
        const std::string& status = !mapViewerStatus.empty() ? mapViewerStatus
                                    : present                ? kUnavailable
                                    : looking                ? kScanning
                                                             : kMissingMap;
        const double right = x2 - 0.025;
        // The whole reason, on as many lines as it needs (a few at most),
        // above the map's name and the line at the box's bottom.
        const double room = (Tb - 0.06) - (Bb + 0.04 + step(0.035) + step(0));
        const int lines = std::clamp(static_cast<int>(std::floor(room / WrappedLineStep(12))) + 1, 1, 4);
        const double statusEnd = DrawWrappedText(status, 12, present ? ThemeYellow : ThemeRed, lines, L + 0.025,
                                                 Tb - 0.06, right - (L + 0.025));
        DrawFittedText(ShownName(battle.map), 14, present ? ThemeBrightGreen : looking ? ThemeYellow : ThemeRed, L + 0.025,
                       std::min(Tb - 0.06 - step(0.035), statusEnd - 0.01), right, TextCut::Middle);
        static const std::string kDetected = "local map detected", kMissing = "missing local map",
                                 kBroken = "local map broken";
        const bool broken = !present && springlobby::BrokenMapFor(w.localContent, battle.map) != nullptr;
        DrawFittedText(present ? kDetected : looking ? kScanning : broken ? kBroken : kMissing, 12,
                       present ? ThemeGreen : looking ? ThemeYellow : ThemeRed, L + 0.025, Bb + 0.04, right);
    }
    DrawBox(pointerOverViewport ? ThemeYellow : ThemeAccent, L, Tb, x2, Bb, 1.1);

    // ---- content ----
    double y = Bb - 0.036;
    const double contentX = std::max(L + 0.2 * S, L + width("Engine") + cell);
    const bool unknown = w.LookingFor(battle);
    DrawContentRow("Engine", ShownName(battle.engineVersion), battle.engineLocal, y, L, contentX, x2, unknown);
    y -= step(0.032);
    DrawContentRow("Mod", ShownName(battle.game), battle.gameLocal, y, L, contentX, x2, unknown);
    y -= step(0.032);
    DrawContentRow("Map", ShownName(battle.map), battle.mapLocal, y, L, contentX, x2, unknown);

    // ---- downloads of this battle's content: a bar while one runs, its
    // result in words once it ended ----
    y -= step(0.036);
    static const std::string kEngine = "Downloading engine", kMod = "Downloading mod", kMap = "Downloading map";
    const struct {
        ContentFetch::Kind kind;
        const std::string& label;
    } downloads[] = {{ContentFetch::Engine, kEngine}, {ContentFetch::Game, kMod}, {ContentFetch::Map, kMap}};
    const double barHeight = std::max(0.026, cap + 0.004);
    bool anyBar = false;
    for (const auto& download : downloads) {
        const std::optional<ContentFetch> fetch = w.FetchFor(battle, download.kind);
        if (!fetch) continue;
        if (!fetch->Running()) {
            DrawFittedText(fetch->result, 12, fetch->failed ? ThemeRed : ThemeGreen, L + 0.006, y - 0.018, x2);
            y -= step(0.032);
            anyBar = true;
            continue;
        }
        const int p = std::clamp(fetch->percent, 0, 100);
        FillUiRect(kBarBack, L, y, x2, y - barHeight);
        FillUiRect(kBarFill, L, y, L + p / 100.0 * S, y - barHeight);
        DrawUiLine(ThemeAccent, L, y, x2, y, 1.0);
        DrawUiLine(ThemeAccent, L, y - barHeight, x2, y - barHeight, 1.0);
        const std::string percent = std::to_string(p) + "%";
        const double textY = TextYWithin(y - 0.018, y, y - barHeight, 12);
        const double percentX = x2 - std::max(0.06, width(percent) + 0.006);
        DrawFittedText(download.label, 12, ThemeYellow, L + 0.006, textY, percentX - cell / 2);
        DrawPageText(percent, 12, ThemeYellow, percentX, textY);
        y -= std::max(0.054, barHeight + 0.01);
        anyBar = true;
    }
    if (anyBar) y -= 0.008;

    // ---- the room buttons, the Player/Spec selector and the vote ----
    // Re-sync, Leave and Start along the bottom at their usual places, moved
    // right as far as their labels need; the selector at the right, or on
    // the row above where the three reach it; the vote above those. Worked
    // out before the missing content, which leaves room above them, and
    // drawn after it.
    const double rowHeight = 0.044 * v, rowGap = 0.012 * v;
    double rowBottom = bottom + 0.038 * v;
    const struct {
        const char* label;
        int action;
        double from, to;
    } roomButtons[] = {{"Re-sync", 13, 0, 0.095}, {"Leave", 10, 0.105, 0.185}, {"Start", 15, 0.195, 0.275}};
    double roomButtonX[std::size(roomButtons)][2];
    double end = L - 0.01;
    for (std::size_t i = 0; i < std::size(roomButtons); ++i) {
        const double x0 = std::max(L + roomButtons[i].from, end + 0.01);
        end = std::max(L + roomButtons[i].to, x0 + width(roomButtons[i].label) + 0.012);
        roomButtonX[i][0] = x0;
        roomButtonX[i][1] = end;
    }
    const double buttonsBottom = rowBottom;
    const double selectorLeft = x2 - std::max(0.22, 2 * (width("Player") + 0.014));
    if (selectorLeft < end + 0.01) rowBottom += rowHeight + rowGap;
    const bool vote = w.IsVotePromptActive();
    const double voteBottom = rowBottom + rowHeight + rowGap, voteTop = voteBottom + 0.04 * v;
    const double lowest = vote ? voteTop : rowBottom + rowHeight;  // the options stay above this

    // ---- missing content, with what fetches it; nothing is missing (and
    // nothing offered) before the scan has looked ----
    if (w.LookingFor(battle)) {
        DrawFittedText(kScanningShort, 13, ThemeYellow, L, y, x2);
        y -= step(0.032);
    } else if (!battle.missing.empty()) {
        DrawFittedText("Missing content", 13, ThemeGreen, L, y, x2);
        y -= step(0.032);
        // The entries while they leave a line for the options above the
        // buttons; where not all fit, how many are left out.
        const double optionsLine = lowest + 0.004 + 0.6 * cap + 0.25 * UiTextLineHeight(20) + 0.042;
        const double missingFloor = std::max(bottom + 0.274 * v, optionsLine + step(0.032) + step(0.048));
        for (std::size_t k = 0; k < battle.missing.size(); ++k) {
            const std::string& entry = battle.missing[k];
            if (k > 0 && y < missingFloor) {
                DrawFittedText(HiddenCountText(battle.missing.size() - k, "more missing"), 12, ThemeRed, L + 0.006, y,
                               x2);
                y -= step(0.032);
                break;
            }
            // The buttons at their usual shares of the column, each as wide
            // as its label needs and moved right as far as the one before
            // it takes; on a row of their own under the entry where they do
            // not fit beside it.
            struct Fetch {
                const char* label;
                int action;
                double from, to;  // shares of S
            };
            static const Fetch kEngine[] = {{"Download engine", 45, 0.52, 1.0}},
                               kMap[] = {{"Download map", 44, 0.52, 0.76}, {"Find", 49, 0.78, 1.0}},
                               kGame[] = {{"Sync game", 13, 0.52, 1.0}};
            std::span<const Fetch> fetches;
            if (entry.rfind("engine:", 0) == 0)
                fetches = kEngine;
            else if (entry.rfind("map:", 0) == 0)
                fetches = kMap;
            else if (entry.rfind("game/mod:", 0) == 0)
                fetches = kGame;
            std::pair<double, double> at[2];
            const auto place = [&](double shift) {
                double end = L;
                for (std::size_t i = 0; i < fetches.size(); ++i) {
                    const Fetch& f = fetches[i];
                    const double x0 = std::max(L + (f.from - shift) * S, i == 0 ? L : end + 0.02 * S);
                    end = std::max(f.to == 1.0 ? x2 : L + (f.to - shift) * S, x0 + width(f.label) + 0.012);
                    at[i] = {x0, end};
                }
            };
            const std::string text = ShownName(entry);
            place(0);
            const bool beside = fetches.empty() || (at[fetches.size() - 1].second <= x2 + 1e-9 &&
                                                    L + 0.006 + MeasureUiText(text, 12).width < at[0].first);
            DrawFittedText(text, 12, ThemeRed, L + 0.006, y, beside && !fetches.empty() ? at[0].first - cell / 2 : x2,
                           TextCut::Middle);
            if (!beside) {
                y -= std::max(0.048, UiTextLineHeight(20) + 0.012);
                place(fetches.front().from);
            }
            // From 0.02 above the row to 0.008 below, or as high as the label
            // needs around the same middle.
            const double half = std::max(0.014, cap / 2 + 0.002);
            const double buttonTop = y + 0.006 + half, buttonBottom = y + 0.006 - half;
            for (std::size_t i = 0; i < fetches.size(); ++i)
                DrawButton(fetches[i].label, fetches[i].action, 0, at[i].first, buttonTop, at[i].second, buttonBottom);
            y -= step(0.048);
        }
        y -= 0.012;
    }

    for (std::size_t i = 0; i < std::size(roomButtons); ++i)
        DrawButton(roomButtons[i].label, roomButtons[i].action, 0, roomButtonX[i][0], buttonsBottom + rowHeight,
                   roomButtonX[i][1], buttonsBottom);
    static const std::vector<std::string> kPlayerSpec = {"Player", "Spec"};
    DrawSelector(kPlayerSpec, w.spectator ? 1 : 0, 38, selectorLeft, rowBottom + rowHeight, x2, rowBottom);
    if (vote) {
        DrawButton("Vote Yes", 55, 0, L, voteTop, L + 0.48 * S, voteBottom);
        DrawButton("Vote No", 56, 0, L + 0.52 * S, voteTop, x2, voteBottom);
    }

    // ---- options, as many as fit above the buttons ----
    // The installed map's own facts, once the viewer has read its SMF file.
    // The key, the size text and the rows keep their storage from frame to frame.
    static thread_local std::string requestKey, mapSize;
    static thread_local std::vector<RoomOptionRow> options;
    MapViewerRequestKeyInto(battle, requestKey);
    const bool mapRead = mapViewerKey == requestKey && mapViewer.terrain.loaded;
    if (mapRead)
        mapSize = MapSizeText(mapViewer.terrain.mapx, mapViewer.terrain.mapy);
    else
        mapSize.clear();
    RoomOptionRowsInto(battle, previewReady && mapViewer.terrain.loaded && mapViewer.terrain.hasWater, mapSize,
                       options);
    double labels = 0;
    for (const RoomOptionRow& row : options) labels = std::max(labels, width(row.label));
    const double optionX = std::max(L + 0.5 * S, L + labels + cell);
    y -= 0.03;
    // The rows' descenders keep off the buttons; where not all rows fit,
    // the last line that fits says how many are left out.
    const double floor = lowest + 0.004;
    const auto fits = [&](double rowY) { return UiTextLowest(rowY, 20) >= floor; };
    for (std::size_t i = 0; i < options.size(); ++i) {
        const std::size_t rest = options.size() - i;
        if (!fits(y) || (rest > 1 && !fits(y - step(0.032)))) {
            if (!fits(y)) break;
            static thread_local std::string more;
            more = HiddenCountText(rest, "more options");
            DrawFittedText(more, 12, ThemeGreen, L, y, x2);
            break;
        }
        DrawOptionRow(options[i].label, options[i].value, y, L, optionX, x2);
        y -= step(0.032);
    }
}

const std::string& FirstScriptTagValue(const springlobby::BattleInfo& battle, const char* const* keys, int count) {
    static const std::string none;
    if (battle.scriptTags.empty() || keys == nullptr) return none;
    for (int i = 0; i < count; ++i) {
        if (keys[i] == nullptr) continue;
        for (const auto& [key, value] : battle.scriptTags)
            if (SameContentName(key, keys[i])) return value;
    }
    return none;
}
