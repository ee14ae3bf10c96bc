// The Battles page: the server's open battles as a table with filters, a
// cycled sort order, resizable columns and the selected battle's actions.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/Core.h"
#include "app/util/Text.h"
#include "lobby/content/ContentResolver.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Velloc.h"

namespace {

constexpr int kSortModes = 5;
constexpr double kRowHeight = 0.05;
const char* const kColumnLabels[7] = {"", "Host", "Map", "Game/mod", "Engine", "Players", "Sync"};
const char* const kSortLabels[kSortModes] = {"Sort: host", "Sort: players", "Sort: map", "Sort: game",
                                             "Sort: sync"};

bool TransformEditOn() { return g_Core && g_Core->velloc && g_Core->velloc->TransformEdit; }

bool IsReady(const springlobby::BattleInfo& b) { return b.syncState == springlobby::BattleSyncState::Ready; }

// Ready first, then every other state in its own number's order.
unsigned SyncRank(const springlobby::BattleInfo& b) {
    return IsReady(b) ? 0u : static_cast<unsigned>(b.syncState) + 1u;
}

bool PassesFilters(const springlobby::BattleInfo& b, bool syncedOnly, bool joinableOnly) {
    if (syncedOnly && !IsReady(b)) return false;
    if (joinableOnly && (b.locked || b.passworded || (b.maxPlayers > 0 && b.players >= b.maxPlayers))) return false;
    return true;
}

std::string PlayersText(const springlobby::BattleInfo& b) {
    const int players = std::max(b.players, 0), maximum = std::max(b.maxPlayers, 0);
    std::string text = (b.players <= 0 && b.spectators != 0 ? std::string("?") : std::to_string(players)) + "/" +
                       std::to_string(maximum);
    if (b.spectators > 0) text += "+" + std::to_string(b.spectators);
    return text;
}

}  // namespace

bool SpringLobbyView::CompareBattleRows(int a, int b) const {
    const std::vector<springlobby::BattleInfo>& battles = window->battleList.battles;
    const springlobby::BattleInfo& ba = battles[static_cast<std::size_t>(a)];
    const springlobby::BattleInfo& bb = battles[static_cast<std::size_t>(b)];
    const BattleRowOrder& order = battleRowOrder;
    const bool cached = order.keysValid && order.keysRevision == window->battleList.revision &&
                        order.keys.size() == battles.size();
    // Lower-cased names from the keys made for this list, else made here.
    const auto lowerLess = [&](std::string BattleRowOrder::Keys::*field, const std::string& rawA,
                               const std::string& rawB) {
        if (cached) return order.keys[static_cast<std::size_t>(a)].*field < order.keys[static_cast<std::size_t>(b)].*field;
        return ToLower(rawA) < ToLower(rawB);
    };
    switch (battlesSortMode) {
    case 1:
        if (ba.players != bb.players) return ba.players > bb.players;
        return ba.founder < bb.founder;
    case 2:
        return lowerLess(&BattleRowOrder::Keys::map, ba.map, bb.map);
    case 3:
        return lowerLess(&BattleRowOrder::Keys::game, ba.game, bb.game);
    case 4:
        if (SyncRank(ba) != SyncRank(bb)) return SyncRank(ba) < SyncRank(bb);
        return ba.founder < bb.founder;
    default:
        return lowerLess(&BattleRowOrder::Keys::founder, ba.founder, bb.founder);
    }
}

const std::vector<std::int32_t>& SpringLobbyView::BattleRows() {
    const springlobby::BattleList& list = window->battleList;
    BattleRowOrder& order = battleRowOrder;
    if (!order.keysValid || order.keysRevision != list.revision || order.keys.size() != list.battles.size()) {
        order.keys.resize(list.battles.size());
        for (std::size_t i = 0; i < list.battles.size(); ++i) {
            const springlobby::BattleInfo& b = list.battles[i];
            order.keys[i] = {ToLower(b.founder), ToLower(b.map), ToLower(b.game)};
        }
        order.keysValid = true;
        order.keysRevision = list.revision;
        order.rowsValid = false;
    }
    if (!order.rowsValid || order.rowsRevision != list.revision || order.sortMode != battlesSortMode ||
        order.syncedOnly != battlesSyncedOnly || order.joinableOnly != battlesJoinableOnly) {
        order.rows.clear();
        for (std::size_t i = 0; i < list.battles.size(); ++i)
            if (PassesFilters(list.battles[i], battlesSyncedOnly, battlesJoinableOnly))
                order.rows.push_back(static_cast<std::int32_t>(i));
        std::stable_sort(order.rows.begin(), order.rows.end(),
                         [this](std::int32_t a, std::int32_t b) { return CompareBattleRows(a, b); });
        order.rowsValid = true;
        order.rowsRevision = list.revision;
        order.sortMode = battlesSortMode;
        order.syncedOnly = battlesSyncedOnly;
        order.joinableOnly = battlesJoinableOnly;
    }
    return order.rows;
}

void SpringLobbyView::DrawBattlesTab(double x1, double top, double x2, double bottom) {
    const springlobby::BattleList& list = window->battleList;
    const double w = std::max(x2 - x1, 0.001);
    const bool editing = TransformEditOn();

    // Control strip.
    const double stripBottom = top - 0.04;
    DrawButton("Join", 9, 0, x1, top, x1 + 0.085, stripBottom);
    DrawButton("Sync Missing", 13, 0, x1 + 0.094, top, x1 + 0.245, stripBottom);
    DrawButton("Launch", 14, 0, x1 + 0.254, top, x1 + 0.35, stripBottom);
    DrawCheckbox("Synced", battlesSyncedOnly, 52, x1 + 0.37, top, x1 + 0.475, stripBottom);
    DrawCheckbox("Joinable", battlesJoinableOnly, 53, x1 + 0.485, top, x1 + 0.61, stripBottom);
    DrawButton(kSortLabels[std::clamp(battlesSortMode, 0, kSortModes - 1)], 54, 0, x1 + 0.62, top, x1 + 0.76,
               stripBottom);

    // Column shares, renormalised when they drift from a sum of 1.
    double sum = 0;
    for (const double share : columnWidths) sum += share;
    sum = std::max(sum, 0.001);
    if (std::fabs(sum - 1.0) > 0.0001)
        for (double& share : columnWidths) share /= sum;
    double edges[8];
    edges[0] = x1;
    double before = 0;
    for (int i = 0; i < 7; ++i) {
        before += columnWidths[i];
        edges[i + 1] = x1 + before * w;
    }

    tableX0 = x1;
    tableX1 = x2;
    tableTop = top - 0.06;
    tableBottom = bottom + 0.014;
    headerTop = tableTop;
    headerBottom = tableTop - 0.046;
    for (int i = 0; i < 6; ++i) columnBorders[i] = edges[i + 1];

    // Table frame, column lines and header labels.
    FillUiRect(GLColor(0.012f, 0.02f, 0.03f, 0.92f), x1, tableTop, x2, tableBottom);
    FillUiRect(GLColor(0.035f, 0.052f, 0.066f, 1.0f), x1, headerTop, x2, headerBottom);
    DrawUiLine(ThemeAccent, x1, tableTop, x2, tableTop, 1);
    DrawUiLine(ThemeAccent, x1, headerBottom, x2, headerBottom, 1);
    DrawUiLine(GLColor(0.06f, 0.18f, 0.22f, 1.0f), x1, tableBottom, x2, tableBottom, 1);
    const GLColor columnLine(0.045f, 0.095f, 0.12f, 1.0f);
    const auto cellWidth = [&](int column) { return std::max(edges[column + 1] - edges[column] - 0.016, 0.001); };
    for (int i = 0; i < 7; ++i) {
        DrawUiLine(columnLine, edges[i], tableTop, edges[i], tableBottom, 1);
        if (kColumnLabels[i][0] != '\0')
            DrawUiText(EllipsizeText(kColumnLabels[i], cellWidth(i)), 13, ThemeGreen, edges[i] + 0.008,
                       tableTop - 0.024);
    }
    DrawUiLine(columnLine, x2, tableTop, x2, tableBottom, 1);
    for (const double divider : columnBorders) {
        FillUiRect(GLColor(1.0f, 0.95f, 0.05f, 0.11f), divider - 0.003, headerTop, divider + 0.003, headerBottom);
        DrawUiLine(ThemeYellow, divider, headerTop, divider, headerBottom, 1);
        if (editing) {
            FillUiRect(GLColor(1.0f, 0.95f, 0.05f, 0.18f), divider - 0.004, tableTop, divider + 0.004, tableBottom);
            DrawUiLine(ThemeYellow, divider, tableTop, divider, tableBottom, 1.2);
        }
    }

    const std::vector<std::int32_t>& rows = BattleRows();
    DrawUiText("Open battles: " + std::to_string(list.battles.size()) + "  Showing: " + std::to_string(rows.size()),
               14, ThemeYellow, x2 - 0.26, top - 0.01);

    if (rows.empty()) {
        DrawUiText(list.battles.empty() ? "No battles received yet." : "No battles match the active filters.", 14,
                   ThemeGreen, x1 + 0.018, headerBottom - 0.05);
        return;
    }

    const GLColor selectedFill(0.075f, 0.155f, 0.105f, 1.0f);
    const GLColor oddFill(0.018f, 0.03f, 0.04f, 1.0f), evenFill(0.012f, 0.022f, 0.032f, 1.0f);
    const GLColor rowLine(0.03f, 0.065f, 0.085f, 1.0f);
    double rowTop = headerBottom;
    int drawn = 0;
    for (const std::int32_t index : rows) {
        const double rowBottom = rowTop - kRowHeight;
        if (!(rowBottom > tableBottom)) break;
        const springlobby::BattleInfo& b = list.battles[static_cast<std::size_t>(index)];
        const bool ready = IsReady(b);
        FillUiRect(index == list.selected ? selectedFill : (drawn % 2 == 0 ? oddFill : evenFill), x1, rowTop, x2,
                   rowBottom);
        DrawUiLine(rowLine, x1, rowBottom, x2, rowBottom, 1);

        FillUiRect(ready ? ThemeBrightGreen : ThemeYellow, edges[0] + 0.01, rowTop - 0.015, edges[0] + 0.024,
                   rowTop - 0.029);
        const double textY = rowTop - 0.023;
        const auto cell = [&](int column, const std::string& text, const GLColor& color) {
            DrawUiText(EllipsizeText(text, cellWidth(column)), 13, color, edges[column] + 0.008, textY);
        };
        cell(1, b.founder, ThemeBrightGreen);
        cell(2, b.map.empty() ? "(unknown)" : b.map, b.mapLocal ? ThemeBrightGreen : ThemeRed);
        cell(3, b.game.empty() ? "(unknown)" : b.game, b.gameLocal ? ThemeBrightGreen : ThemeRed);
        cell(4, b.engineVersion.empty() ? "(auto)" : b.engineVersion, b.engineLocal ? ThemeBrightGreen : ThemeRed);
        cell(5, PlayersText(b), ThemeBrightGreen);
        cell(6, springlobby::BattleSyncStateName(static_cast<unsigned>(b.syncState)),
             ready ? ThemeBrightGreen : ThemeYellow);

        AddClickRegion(x1, rowTop, x2, rowBottom, 25, index);
        rowTop = rowBottom;
        ++drawn;
    }
}
