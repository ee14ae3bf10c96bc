// The Battles page: the server's open battles as a table with filters, a
// cycled sort order, resizable columns and the selected battle's actions.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "app/Core.h"
#include "app/util/Text.h"
#include "app/util/Utf8.h"
#include "lobby/content/ContentResolver.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Velloc.h"

namespace {

constexpr int kSortModes = 5;
constexpr double kRowHeight = 0.05;
// The room the scroll bar takes at the table's right edge.
constexpr double kScrollBarWidth = 0.02;
const std::string kPasswordNeeded = "needs a password";
// The characters of a map or game name that read well cut in the middle.
constexpr double kReadableCells = 12;
// The characters of the Sync column kept while the table gives up room.
constexpr std::size_t kSyncCells = 10;
const char* const kColumnLabels[7] = {"", "Host", "Map", "Game/mod", "Engine", "Players", "Sync"};
// The headings' short forms, shown where a short heading keeps the names
// whole (the whole heading then in a tooltip); the Players and Sync
// headings are always whole.
const char* const kColumnBriefs[7] = {"", "Hst", "Map", "Game", "Eng", "Players", "Sync"};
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

// players "/" maximum, and "+" the spectators when there are any.
std::string PlayersText(const springlobby::BattleInfo& b, int players) {
    std::string text = std::to_string(std::max(players, 0)) + "/" + std::to_string(std::max(b.maxPlayers, 0));
    if (b.spectators > 0) text += "+" + std::to_string(b.spectators);
    return text;
}

}  // namespace

bool SpringLobbyView::CompareBattleRows(int a, int b) const {
    const springlobby::BattleTable& battles = window->battleList.battles;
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
        if (BattlePlayers(ba) != BattlePlayers(bb)) return BattlePlayers(ba) > BattlePlayers(bb);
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

int SpringLobbyView::BattlePlayers(const springlobby::BattleInfo& battle) const {
    // The users the lobby knows in the battle, less its spectators.
    if (const springlobby::NameIndex* users = window->userBattles.UsersIn(battle.id); users && !users->empty())
        return std::max(static_cast<int>(users->size()) - std::max(battle.spectators, 0), 0);
    if (battle.id == window->roomBattleId && !window->state.roomMembers.empty()) {
        int players = 0;
        for (const springlobby::RoomMember& member : window->state.roomMembers) players += member.spectator ? 0 : 1;
        return players;
    }
    return std::max(battle.players, 0);
}

const std::vector<std::int32_t>& SpringLobbyView::BattleRows() {
    const springlobby::BattleList& list = window->battleList;
    BattleRowOrder& order = battleRowOrder;
    if (!order.keysValid || order.keysRevision != list.revision || order.keys.size() != list.battles.size()) {
        order.keys.resize(list.battles.size());
        order.widestHost = order.widestMap = order.widestGame = order.widestEngine = 0;
        for (std::size_t i = 0; i < list.battles.size(); ++i) {
            const springlobby::BattleInfo& b = list.battles[i];
            order.keys[i] = {ToLower(b.founder), ToLower(b.map), ToLower(b.game)};
            order.widestHost = std::max(order.widestHost, TextCells(b.founder));
            order.widestMap = std::max(order.widestMap, TextCells(b.map.empty() ? "(unknown)" : b.map));
            order.widestGame = std::max(order.widestGame, TextCells(b.game.empty() ? "(unknown)" : b.game));
            order.widestEngine = std::max(order.widestEngine, TextCells(b.engineVersion.empty() ? "(auto)" : b.engineVersion));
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
    const bool editing = TransformEditOn();

    // Control strip: buttons and checkboxes as wide as their captions, a
    // second row where the first would pass the page, and the battle counts
    // after the last control (or on a row of their own).
    const double stripHeight = ControlHeightFor(20, 0.04);
    const auto checkboxWidth = [](const char* label, double usual) {
        return std::max(usual, 0.006 + 0.034 + 0.008 + MeasureUiText(label, 13).width + 0.01);
    };
    const char* sortLabel = kSortLabels[std::clamp(battlesSortMode, 0, kSortModes - 1)];
    double sortWidth = 0.14;
    for (const char* label : kSortLabels) sortWidth = ControlWidthFor(label, 20, sortWidth);
    // The layout's lists and texts keep their storage from frame to frame.
    static thread_local std::vector<double> stripWidths, widths;
    static thread_local std::vector<PlacedControl> strip;
    static thread_local std::string countText, widestPlayers;
    stripWidths.assign({ControlWidthFor("Join", 20, 0.085), ControlWidthFor("Sync Missing", 20, 0.151),
                        ControlWidthFor("Launch", 20, 0.096), checkboxWidth("Synced", 0.105),
                        checkboxWidth("Joinable", 0.125), sortWidth});
    PlaceControlRow(stripWidths, x1, x1, x2, 0.009, strip);
    const double stripStep = stripHeight + 0.008;
    const auto stripTop = [&](std::size_t i) { return top - strip[i].row * stripStep; };
    DrawButton("Join", 9, 0, strip[0].x0, stripTop(0), strip[0].x1, stripTop(0) - stripHeight);
    DrawButton("Sync Missing", 13, 0, strip[1].x0, stripTop(1), strip[1].x1, stripTop(1) - stripHeight);
    DrawButton("Launch", 14, 0, strip[2].x0, stripTop(2), strip[2].x1, stripTop(2) - stripHeight);
    DrawCheckbox("Synced", battlesSyncedOnly, 52, strip[3].x0, stripTop(3), strip[3].x1, stripTop(3) - stripHeight);
    DrawCheckbox("Joinable", battlesJoinableOnly, 53, strip[4].x0, stripTop(4), strip[4].x1,
                 stripTop(4) - stripHeight);
    DrawButton(sortLabel, 54, 0, strip[5].x0, stripTop(5), strip[5].x1, stripTop(5) - stripHeight);
    const std::vector<std::int32_t>& rows = BattleRows();
    countText.assign("Open battles: ");
    countText += std::to_string(list.battles.size());
    countText += "  Showing: ";
    countText += std::to_string(rows.size());
    const double countWidth = MeasureUiText(countText, 14).width;
    int stripRows = strip.back().row + 1;
    double countX = std::max(strip.back().x1 + 0.02, x2 - std::max(0.26, countWidth));
    double countRow = strip.back().row;
    if (countX + countWidth > x2) {
        countX = x1;
        countRow = stripRows++;
    }
    const double countY = TextYWithin(top - countRow * stripStep - 0.01 - 0.012, top - countRow * stripStep,
                                      top - countRow * stripStep - stripHeight, 14);
    DrawFittedText(countText, 14, ThemeYellow, countX, countY, x2);
    const double stripBottom = top - (stripRows - 1) * stripStep - stripHeight;

    // Column shares, renormalised when they drift from a sum of 1.
    double sum = 0;
    for (const double share : columnWidths) sum += share;
    sum = std::max(sum, 0.001);
    if (std::fabs(sum - 1.0) > 0.0001)
        for (double& share : columnWidths) share /= sum;
    // Each column as wide as its heading and its widest cell, or its share
    // of the table where that is more (a dragged divider widens a column);
    // where the table is narrower than that, the columns give up room (see
    // below), and their cells are cut with "..." (in the middle for maps,
    // games and versions, whose ends tell them apart).
    const PageMetrics m = CurrentPageMetrics();
    BattleRows();  // the widest texts are made with the rows' keys
    const BattleRowOrder& order = battleRowOrder;
    widestPlayers.clear();
    // The Sync column wants its widest state, and keeps the widest its rows
    // show (up to kSyncCells: "missing..." still says what the state is)
    // until the names are at their least.
    std::size_t widestSync = 0, shownSync = 0;
    for (unsigned state = 0; state < 6; ++state)
        widestSync = std::max(widestSync, TextCells(springlobby::BattleSyncStateName(state)));
    for (const std::int32_t index : rows) {
        const springlobby::BattleInfo& b = list.battles[static_cast<std::size_t>(index)];
        const std::string text = PlayersText(b, BattlePlayers(b));
        if (TextCells(text) > TextCells(widestPlayers)) widestPlayers = text;
        const auto state = static_cast<unsigned>(b.syncState);
        // A row still looked for shows the scan's words, at their widest.
        if (window->LookingFor(b)) shownSync = widestSync;
        if (shownSync < widestSync)
            shownSync = std::max(shownSync, TextCells(springlobby::BattleSyncStateName(state < 6 ? state : 0)));
    }
    static thread_local std::vector<ColumnSpec> columns;
    // Each column keeps its heading whole, and the Players and Engine
    // columns their cells (versions of up to 12 characters), as long as the
    // table has room for that.
    const auto column = [&](int i, std::size_t widest, std::size_t least = 0) {
        return TextColumn(m, kColumnLabels[i], widest, 0, std::max({least, TextCells(kColumnLabels[i]), std::size_t{5}}));
    };
    // Hosts keep eight characters, maps and games seven (both their ends);
    // above that the three share the room the others leave them levelled,
    // so that no name is whole while the others are cut to a few
    // characters. A host name is whole before a map or game has more than
    // kReadableCells (players tell hosts apart by their whole names; maps
    // and games read from that many, their ends kept).
    columns.assign({FixedColumn(0.034 + 2 * m.pad), column(1, order.widestHost, 8), column(2, order.widestMap, 7),
                    column(3, order.widestGame, 7),
                    column(4, order.widestEngine, std::min<std::size_t>(order.widestEngine, 12)),
                    column(5, TextCells(widestPlayers), TextCells(widestPlayers)), column(6, widestSync)});
    for (const std::size_t i : {1u, 2u, 3u}) columns[i].even = true;
    // Where the cells are narrower than their heading, the short heading
    // lends the difference to the names, if that keeps them whole.
    const std::size_t widestCells[7] = {0, order.widestHost, order.widestMap, order.widestGame, order.widestEngine, 0, 0};
    for (const std::size_t i : {1u, 3u, 4u})
        columns[i].brief =
            static_cast<double>(std::max(TextCells(kColumnBriefs[i]), widestCells[i])) * m.cell + 2 * m.pad;
    columns[1].fair = columns[1].want;
    columns[2].fair = columns[3].fair = kReadableCells * m.cell + 2 * m.pad;
    tableTop = std::min(top - 0.06, stripBottom - 0.016);
    tableBottom = bottom + 0.014;
    headerTop = tableTop;
    // The header band holds its labels with their descenders: the labels as
    // high as they fit, the band as low as they reach.
    const double headingY = std::max(TextYWithin(tableTop - 0.024, tableTop, tableTop - 0.046, 13),
                                     tableTop - 0.004 - 0.4 * UiTextCapHeight(13));
    headerBottom = std::min(tableTop - std::max(0.046, UiTextCapHeight(13) + 0.01), UiTextLowest(headingY, 13) - 0.002);
    // Rows 0.05 high, or as high as their text needs; as many as fit above
    // the table's bottom are shown, from the scroll position on, and a list
    // longer than that gets a scroll bar at the table's right edge.
    const double rowHeight = std::max(kRowHeight, UiTextCapHeight(13) + 0.01);
    ScrollArea& scroll = battlesScroll;
    const int count = static_cast<int>(rows.size());
    int visible = 0;
    while (headerBottom - (visible + 1) * rowHeight > tableBottom) ++visible;
    scroll.maximum = std::max(0, count - visible);
    scroll.position = std::clamp(scroll.position, 0, scroll.maximum);
    battlesVisibleRows = visible;
    battlesListRect = UiRect{x1, headerBottom, x2, tableBottom};
    const double rowsRight = scroll.maximum > 0 ? x2 - kScrollBarWidth : x2;
    const double tableWidth = std::max(rowsRight - x1, 0.001);
    for (int i = 0; i < 7; ++i) {
        ColumnSpec& c = columns[static_cast<std::size_t>(i)];
        c.need = c.want;
        c.want = std::max(c.want, columnWidths[i] * tableWidth);
        c.grow = columnWidths[i];
    }
    // The states the rows show stay whole while the other columns have
    // room to give; only then does the Sync column go down to kSyncCells.
    columns[6].keep = true;
    columns[6].need = std::min(columns[6].need, static_cast<double>(shownSync) * m.cell + 2 * m.pad);
    columns[6].fair = static_cast<double>(std::min(shownSync, kSyncCells)) * m.cell + 2 * m.pad;
    SizeColumns(columns, tableWidth, widths);
    double edges[8];
    edges[0] = x1;
    for (int i = 0; i < 7; ++i) edges[i + 1] = edges[i] + widths[static_cast<std::size_t>(i)];
    edges[7] = rowsRight;

    tableX0 = x1;
    tableX1 = rowsRight;
    for (int i = 0; i < 6; ++i) columnBorders[i] = edges[i + 1];

    // Table frame, column lines and header labels.
    FillUiRect(GLColor(0.012f, 0.02f, 0.03f, 0.92f), x1, tableTop, x2, tableBottom);
    FillUiRect(GLColor(0.035f, 0.052f, 0.066f, 1.0f), x1, headerTop, x2, headerBottom);
    DrawUiLine(ThemeAccent, x1, tableTop, x2, tableTop, 1);
    DrawUiLine(ThemeAccent, x1, headerBottom, x2, headerBottom, 1);
    DrawUiLine(GLColor(0.06f, 0.18f, 0.22f, 1.0f), x1, tableBottom, x2, tableBottom, 1);
    const GLColor columnLine(0.045f, 0.095f, 0.12f, 1.0f);
    // The column lines run through the rows, not through the empty table's message.
    const double linesBottom = rows.empty() ? headerBottom : tableBottom;
    for (int i = 0; i < 7; ++i) {
        DrawUiLine(columnLine, edges[i], tableTop, edges[i], linesBottom, 1);
        if (kColumnLabels[i][0] != '\0') {
            static thread_local std::string label;
            label.assign(kColumnLabels[i]);
            if (MeasureUiText(label, 13).width > edges[i + 1] - edges[i] - 2 * m.pad + 1e-9) {
                OfferCutTooltip(label, edges[i], UiTextTop(headingY, 13), edges[i + 1], UiTextBottom(headingY, 13));
                label.assign(kColumnBriefs[i]);
            }
            DrawFittedText(label, 13, ThemeGreen, edges[i] + m.pad, headingY, edges[i + 1] - m.pad);
        }
    }
    DrawUiLine(columnLine, rowsRight, tableTop, rowsRight, linesBottom, 1);
    for (const double divider : columnBorders) {
        FillUiRect(GLColor(1.0f, 0.95f, 0.05f, 0.11f), divider - 0.003, headerTop, divider + 0.003, headerBottom);
        DrawUiLine(ThemeYellow, divider, headerTop, divider, headerBottom, 1);
        if (editing) {
            FillUiRect(GLColor(1.0f, 0.95f, 0.05f, 0.18f), divider - 0.004, tableTop, divider + 0.004, linesBottom);
            DrawUiLine(ThemeYellow, divider, tableTop, divider, linesBottom, 1.2);
        }
    }

    if (scroll.maximum > 0) {
        scroll.trackX0 = x2 - kScrollBarWidth + 0.004;
        scroll.trackX1 = x2 - 0.002;
        scroll.trackTop = headerBottom - 0.002;
        scroll.trackBottom = tableBottom + 0.002;
        DrawScrollBar(scroll, visible, count, ScrollBarLook{});
    }

    if (rows.empty()) {
        DrawFittedText(list.battles.empty() ? "No battles received yet." : "No battles match the active filters.", 14,
                       ThemeGreen, x1 + 0.018, headerBottom - std::max(0.05, UiTextLineHeight(14)), x2);
        return;
    }

    // The cells' fixed texts, made once.
    static const std::string kUnknown = "(unknown)", kAuto = "(auto)", kScanning = kScanningShort;
    static const std::array<std::string, 6> syncNames = {
        springlobby::BattleSyncStateName(0), springlobby::BattleSyncStateName(1),
        springlobby::BattleSyncStateName(2), springlobby::BattleSyncStateName(3),
        springlobby::BattleSyncStateName(4), springlobby::BattleSyncStateName(5)};
    const GLColor selectedFill(0.075f, 0.155f, 0.105f, 1.0f);
    const GLColor oddFill(0.018f, 0.03f, 0.04f, 1.0f), evenFill(0.012f, 0.022f, 0.032f, 1.0f);
    const GLColor rowLine(0.03f, 0.065f, 0.085f, 1.0f);
    for (int k = scroll.position; k < count && k < scroll.position + visible; ++k) {
        const std::int32_t index = rows[static_cast<std::size_t>(k)];
        const double rowTop = headerBottom - (k - scroll.position) * rowHeight, rowBottom = rowTop - rowHeight;
        const springlobby::BattleInfo& b = list.battles[static_cast<std::size_t>(index)];
        const bool ready = IsReady(b);
        const bool looking = window->LookingFor(b);
        // Rows keep their shading as they scroll: it goes by their place in the list.
        FillUiRect(index == list.selected ? selectedFill : (k % 2 == 0 ? oddFill : evenFill), x1, rowTop, rowsRight,
                   rowBottom);
        DrawUiLine(rowLine, x1, rowBottom, rowsRight, rowBottom, 1);

        FillUiRect(ready ? ThemeBrightGreen : ThemeYellow, edges[0] + 0.01, rowTop - 0.015, edges[0] + 0.024,
                   rowTop - 0.029);
        // A battle that needs a password: a lock beside the sync marker.
        if (b.passworded) {
            DrawLockMark(ThemeYellow, edges[0] + 0.029, rowTop - 0.022);
            OfferCutTooltip(kPasswordNeeded, edges[0], rowTop, edges[1], rowBottom);
        }
        const double textY = TextYWithin(rowTop - 0.023, rowTop, rowBottom, 13);
        const auto cell = [&](int column, const std::string& text, const GLColor& color,
                              TextCut cut = TextCut::Middle) {
            DrawFittedText(text, 13, color, edges[column] + m.pad, textY, edges[column + 1] - m.pad, cut);
        };
        // Until the scan has looked nothing is known missing.
        const auto content = [&](bool local) -> const GLColor& {
            return local ? ThemeBrightGreen : looking ? ThemeYellow : ThemeRed;
        };
        cell(1, ShownName(b.founder), ThemeBrightGreen);
        cell(2, b.map.empty() ? kUnknown : ShownName(b.map), content(b.mapLocal));
        cell(3, b.game.empty() ? kUnknown : ShownName(b.game), content(b.gameLocal));
        cell(4, b.engineVersion.empty() ? kAuto : ShownName(b.engineVersion), content(b.engineLocal));
        cell(5, PlayersText(b, BattlePlayers(b)), ThemeBrightGreen);
        const auto syncState = static_cast<unsigned>(b.syncState);
        cell(6, looking ? kScanning : syncNames[syncState < syncNames.size() ? syncState : 0],
             ready ? ThemeBrightGreen : ThemeYellow, TextCut::End);

        AddClickRegion(x1, rowTop, rowsRight, rowBottom, 25, index);
    }
}
