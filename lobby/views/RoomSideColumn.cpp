// The Room page's side column: the map preview, the battle's content and
// downloads, what is missing with the buttons that fetch it, the battle's
// options, the vote buttons and the room buttons.
#include <algorithm>
#include <cmath>

#include "app/util/Text.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

const GLColor kPreviewFill(0.025f, 0.03f, 0.034f, 1.0f);
const GLColor kPlaceholderFill(0.045f, 0.032f, 0.026f, 0.92f);
const GLColor kBarBack(0.012f, 0.02f, 0.028f, 1.0f);
const GLColor kBarFill(1.0f, 0.02f, 0.02f, 1.0f);

std::string Head(const std::string& text, std::size_t n) { return text.substr(0, std::min(text.size(), n)); }

// One option of the column: its label, the script-tag keys that may set it
// (the first one the battle has wins) and its value when none is set.
struct OptionSpec {
    const char* label;
    std::vector<const char*> keys;
    const char* fallback;  // empty: none
};

const std::vector<OptionSpec>& OptionSpecs() {
    static const std::vector<OptionSpec> specs = {
        {"Size", {"game/mapoptions/size", "game/modoptions/size", "game/size"}, "14x30"},
        {"Windspeed",
         {"game/mapoptions/windspeed", "game/mapoptions/wind", "game/modoptions/windspeed", "game/modoptions/wind",
          "game/windspeed", "game/wind"},
         "11-19"},
        {"Metal Extraction",
         {"game/mapoptions/metalextraction", "game/mapoptions/metalextractor", "game/modoptions/metalextraction",
          "game/modoptions/metalextractor", "game/metalextraction"},
         "4.7"},
        {"Gravity", {"game/mapoptions/gravity", "game/modoptions/gravity", "game/gravity"}, "150"},
        {"Water Level", {std::begin(kWaterLevelTagKeys), std::end(kWaterLevelTagKeys)}, ""},
        {"Max Units", {"game/modoptions/maxunits", "game/mapoptions/maxunits", "game/maxunits", "game/options/maxunits"},
         ""},
        {"Start Energy",
         {"game/modoptions/startenergy", "game/mapoptions/startenergy", "game/startenergy", "game/options/startenergy"},
         ""},
        {"Start Metal",
         {"game/modoptions/startmetal", "game/mapoptions/startmetal", "game/startmetal", "game/options/startmetal"},
         ""},
        {"Final Boss Spawn",
         {"game/modoptions/mo_final_boss_spawn_minutes", "game/options/mo_final_boss_spawn_minutes",
          "game/mo_final_boss_spawn_minutes", "game/modoptions/finalbossspawn",
          "game/modoptions/finalbossspawnminutes", "game/modoptions/final_boss_spawn",
          "game/modoptions/final_boss_spawn_minutes", "game/modoptions/finalboss", "game/mapoptions/finalbossspawn",
          "game/finalbossspawn", "game/options/finalbossspawn"},
         ""},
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

std::vector<RoomOptionRow> RoomOptionRows(const springlobby::BattleInfo& battle, bool mapHasWater) {
    std::vector<RoomOptionRow> rows;
    for (const OptionSpec& spec : OptionSpecs()) {
        // The water level's row shows 0 for a map with water and nothing set.
        const bool water = spec.keys.front() == kWaterLevelTagKeys[0];
        const std::string texts[2] = {
            FirstScriptTagValue(battle, spec.keys.data(), static_cast<int>(spec.keys.size())),
            water && mapHasWater ? "0" : spec.fallback};
        RoomOptionRow row{spec.label, FirstNonEmpty(texts, 2)};
        if (water && row.value.empty()) continue;
        rows.push_back(std::move(row));
    }
    return rows;
}

void SpringLobbyView::DrawContentRow(const std::string& label, const std::string& value, bool present, double y,
                                     double left, double scale, double right) {
    const double valueX = left + 0.2 * scale;
    const int n = std::clamp(static_cast<int>((right - valueX) / 0.0105), 18, 58);
    DrawUiText(label, 20, ThemeYellow, left, y);
    DrawUiText(value.empty() ? std::string("(unknown)") : Head(value, static_cast<std::size_t>(n)), 20,
               present ? ThemeBrightGreen : ThemeRed, valueX, y);
}

void SpringLobbyView::DrawOptionRow(const std::string& label, const std::string& value, int index, double firstY,
                                    double left, double scale) {
    const double y = firstY - 0.032 * index;
    DrawUiText(label, 20, ThemeYellow, left, y);
    if (value.empty())
        DrawUiText("(unknown)", 20, ThemeGreen, left + 0.5 * scale, y);
    else
        DrawUiText(Head(value, 24), 20, ThemeBrightGreen, left + 0.5 * scale, y);
}

void SpringLobbyView::DrawRoomSideColumn(const springlobby::BattleInfo& battle, double L, double top, double x2,
                                         double bottom) {
    SpringLobbyWindow& w = *window;
    const double S = x2 - L;
    DrawUiLine(ThemeAccent, L - 0.007, top, L - 0.007, bottom + 0.022, 1.0);

    // ---- the map preview, or what stands in for it ----
    const double Tb = top - 0.006;
    const double Bb = Tb - std::max(0.5 * (top - bottom), 0.24);
    FillUiRect(kPreviewFill, L, Tb, x2, Bb);
    viewport = UiRect{L, Tb, x2, Bb};
    pointerOverViewport = PointerOver(L, Tb, x2, Bb);
    const bool previewReady = EnsureMapViewer(battle);
    if (previewReady) {
        DrawMapPreview3D(battle, L, Tb, x2, Bb);
        if (pointerOverViewport)
            DrawUiText("Drag to orbit. Middle-drag to pan. Wheel to zoom.", 12, ThemeBrightGreen, L + 0.01, Bb + 0.02);
    } else {
        const bool present = battle.mapLocal;
        FillUiRect(kPlaceholderFill, L + 0.02, Tb - 0.03, x2 - 0.02, Bb + 0.03);
        const std::string status = !mapViewerStatus.empty() ? Head(mapViewerStatus, 52)
                                   : present                ? std::string("map viewer unavailable")
                                                            : std::string("missing local map");
        DrawUiText(status, 12, present ? ThemeYellow : ThemeRed, L + 0.025, Tb - 0.06);
        DrawUiText(Head(battle.map, 30), 14, present ? ThemeBrightGreen : ThemeRed, L + 0.025, Tb - 0.095);
        DrawUiText(present ? "local map detected" : "missing local map", 12, present ? ThemeGreen : ThemeRed,
                   L + 0.025, Bb + 0.04);
    }
    DrawBox(pointerOverViewport ? ThemeYellow : ThemeAccent, L, Tb, x2, Bb, 1.1);

    // ---- content ----
    double y = Bb - 0.036;
    DrawContentRow("Engine", battle.engineVersion, battle.engineLocal, y, L, S, x2);
    DrawContentRow("Mod", battle.game, battle.gameLocal, y - 0.032, L, S, x2);
    DrawContentRow("Map", battle.map, battle.mapLocal, y - 0.064, L, S, x2);

    // ---- running downloads ----
    y = Bb - 0.136;
    const struct {
        int percent;
        const char* label;
    } downloads[] = {{w.engineProgress, "Downloading engine"},
                     {w.gameProgress, "Downloading mod"},
                     {w.mapProgress, "Downloading map"}};
    bool anyBar = false;
    for (const auto& download : downloads) {
        if (download.percent < 0) continue;
        const int p = std::clamp(download.percent, 0, 100);
        FillUiRect(kBarBack, L, y, x2, y - 0.026);
        FillUiRect(kBarFill, L, y, L + p / 100.0 * S, y - 0.026);
        DrawUiLine(ThemeAccent, L, y, x2, y, 1.0);
        DrawUiLine(ThemeAccent, L, y - 0.026, x2, y - 0.026, 1.0);
        DrawUiText(download.label, 12, ThemeYellow, L + 0.006, y - 0.018);
        DrawUiText(std::to_string(p) + "%", 12, ThemeYellow, x2 - 0.06, y - 0.018);
        y -= 0.054;
        anyBar = true;
    }
    if (anyBar) y -= 0.008;

    // ---- missing content, with what fetches it ----
    if (!battle.missing.empty()) {
        DrawUiText("Missing content", 13, ThemeGreen, L, y);
        y -= 0.032;
        for (const std::string& entry : battle.missing) {
            DrawUiText(Head(entry, 36), 12, ThemeRed, L + 0.006, y);
            const double bx = L + 0.52 * S;
            if (entry.rfind("engine:", 0) == 0) {
                DrawButton("Download engine", 45, 0, bx, y + 0.02, x2, y - 0.008);
            } else if (entry.rfind("map:", 0) == 0) {
                DrawButton("Download map", 44, 0, bx, y + 0.02, L + 0.76 * S, y - 0.008);
                DrawButton("Find", 49, 0, L + 0.78 * S, y + 0.02, x2, y - 0.008);
            } else if (entry.rfind("game/mod:", 0) == 0) {
                DrawButton("Sync game", 13, 0, bx, y + 0.02, x2, y - 0.008);
            }
            y -= 0.048;
            if (y < bottom + 0.274) break;
        }
        y -= 0.012;
    }

    // ---- options ----
    const std::vector<RoomOptionRow> options =
        RoomOptionRows(battle, previewReady && mapViewer.terrain.loaded && mapViewer.terrain.hasWater);
    for (std::size_t i = 0; i < options.size(); ++i)
        DrawOptionRow(options[i].label, options[i].value, static_cast<int>(i), y - 0.03, L, S);

    // ---- the vote, while one runs ----
    if (w.IsVotePromptActive()) {
        DrawButton("Vote Yes", 55, 0, L, bottom + 0.126, L + 0.48 * S, bottom + 0.086);
        DrawButton("Vote No", 56, 0, L + 0.52 * S, bottom + 0.126, x2, bottom + 0.086);
    }

    // ---- room buttons ----
    const double rowTop = bottom + 0.074, rowBottom = bottom + 0.03;
    DrawButton("Re-sync", 13, 0, L, rowTop, L + 0.095, rowBottom);
    DrawButton("Leave", 10, 0, L + 0.105, rowTop, L + 0.185, rowBottom);
    DrawButton("Start", 15, 0, L + 0.195, rowTop, L + 0.275, rowBottom);
    DrawSelector({"Player", "Spec"}, w.spectator ? 1 : 0, 38, x2 - 0.22, rowTop, x2, rowBottom);
}

std::string FirstScriptTagValue(const springlobby::BattleInfo& battle, const char* const* keys, int count) {
    if (battle.scriptTags.empty() || keys == nullptr) return std::string();
    for (int i = 0; i < count; ++i) {
        if (keys[i] == nullptr) continue;
        const std::string wanted = NormalizeContentName(keys[i]);
        for (const auto& [key, value] : battle.scriptTags)
            if (NormalizeContentName(key) == wanted) return value;
    }
    return std::string();
}
