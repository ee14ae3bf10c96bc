// The Battles page: the server's open battles as a table with filters, a
// cycled sort order, resizable columns and the selected battle's actions.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/util/Text.h"
#include "app/util/Utf8.h"
#include "lobby/content/ContentResolver.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Velloc.h"

namespace {

constexpr int kSortModes = 5;
const char* const kUnknownText = "(unknown)";
const char* const kAutoText = "(auto)";
const char* const kColumnLabels[7] = {"", "Host", "Map", "Game/mod", "Engine", "Players", "Sync"};
// The headings' short forms, shown where the column is narrower than its
// heading (the whole heading then in a tooltip); the Players and Sync
// headings are short enough.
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
    if (joinableOnly && (b.locked || b.passworded || SpringLobbyWindow::IsBattleFull(b))) return false;
    return true;
}

// players "/" maximum, and "+" the spectators when there are any.
std::string PlayersText(const springlobby::BattleInfo& b, int players, int spectators) {
    std::string text = std::to_string(std::max(players, 0)) + "/" + std::to_string(std::max(b.maxPlayers, 0));
    if (spectators > 0) text += "+" + std::to_string(spectators);
    return text;
}

// How often at most the shared ends of the names are made again while the
// battle list keeps changing.
constexpr double kSharedEndsSeconds = 0.5;

// The cells a name takes as the rows show it (ShownName); a name of plain
// printable ASCII is measured without making the shown copy.
std::size_t ShownCells(const std::string& name) {
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7f && c != '\\';
    });
    return plain ? name.size() : TextCells(ShownName(name));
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
    // The battle's own numbers (the server's); while not logged in, the list
    // is the last connection's, and the player, who is in no battle now, is
    // not counted.
    return std::max(battle.players - (OfflineSelfIn(battle) == 1 ? 1 : 0), 0);
}

int SpringLobbyView::BattleSpectators(const springlobby::BattleInfo& battle) const {
    return std::max(battle.spectators - (OfflineSelfIn(battle) == 2 ? 1 : 0), 0);
}

int SpringLobbyView::OfflineSelfIn(const springlobby::BattleInfo& battle) const {
    const SpringLobbyWindow& w = *window;
    if (w.state.loggedIn) return 0;
    const std::string me = w.LocalUserName();
    const int* in = w.userBattles.Find(me);
    if (me.empty() || !in || *in != battle.id) return 0;
    const auto status = w.userBattleStatuses.find(me);
    return status != w.userBattleStatuses.end() && status->second.spectator ? 2 : 1;
}

const std::vector<std::int32_t>& SpringLobbyView::BattleRows() {
    const springlobby::BattleList& list = window->battleList;
    BattleRowOrder& order = battleRowOrder;
    if (!order.keysValid || order.keysRevision != list.revision || order.keys.size() != list.battles.size()) {
        order.keys.resize(list.battles.size());
        order.widest.fill(0);
        // The widths of the names as the page shows them (ShownName).
        const auto widen = [&](BattleRowOrder::Name c, const std::string& name, const char* empty) {
            order.widest[c] = std::max(order.widest[c], name.empty() ? TextCells(empty) : ShownCells(name));
        };
        for (std::size_t i = 0; i < list.battles.size(); ++i) {
            const springlobby::BattleInfo& b = list.battles[i];
            order.keys[i] = {ToLower(b.founder), ToLower(b.map), ToLower(b.game)};
            widen(BattleRowOrder::Host, b.founder, "");
            widen(BattleRowOrder::Map, b.map, kUnknownText);
            widen(BattleRowOrder::Game, b.game, kUnknownText);
            widen(BattleRowOrder::Engine, b.engineVersion, kAutoText);
        }
        order.keysValid = true;
        order.keysRevision = list.revision;
        order.rowsValid = false;
    }
    // What the shown names share sorts every column twice: while the list
    // changes frame after frame (a server opening battles without pause) it
    // is made again at most every kSharedEndsSeconds, and no more often than
    // leaves it a tenth of the time, however slow the frames; else at once.
    // Until then a cut falls where the list as it was put it; the texts are
    // the battles' own.
    const double now = LobbyClock();
    if ((order.endsRevision != list.revision || order.ends[0].size() != list.battles.size()) &&
        (order.endsAt < 0 || now < order.endsAt ||
         now - order.endsAt >= std::max(kSharedEndsSeconds, 10 * order.endsCost))) {
        const auto started = std::chrono::steady_clock::now();
        // The names as the page shows them, to find what each shares.
        static thread_local std::array<std::vector<std::string>, BattleRowOrder::Names> shown;
        for (std::vector<std::string>& names : shown) names.clear();
        for (const springlobby::BattleInfo& b : list.battles) {
            shown[BattleRowOrder::Host].push_back(ShownName(b.founder));
            shown[BattleRowOrder::Map].push_back(b.map.empty() ? kUnknownText : ShownName(b.map));
            shown[BattleRowOrder::Game].push_back(b.game.empty() ? kUnknownText : ShownName(b.game));
            shown[BattleRowOrder::Engine].push_back(b.engineVersion.empty() ? kAutoText : ShownName(b.engineVersion));
        }
        for (int c = 0; c < BattleRowOrder::Names; ++c) SharedEndsOf(shown[c], order.ends[c]);
        order.endsRevision = list.revision;
        order.endsAt = now;
        order.endsCost = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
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

SharedEnds SpringLobbyView::BattleNameEnds(std::size_t index, BattleRowOrder::Name name) {
    BattleRows();
    const std::vector<SharedEnds>& ends = battleRowOrder.ends[name];
    return index < ends.size() ? ends[index] : SharedEnds{};
}

// ---- the page ----

namespace {

// The page's places and sizes, offsets in the window's units.
// The control strip: its controls' usual widths, the gap between them, and
// the battle counts after the last one (at least kCountWidth from the right).
constexpr double kJoinWidth = 0.085, kSyncWidth = 0.151, kLaunchWidth = 0.096, kSyncedWidth = 0.105,
                 kJoinableWidth = 0.125, kSortWidth = 0.14, kStripGap = 0.009, kStripRowGap = 0.008,
                 kCountGap = 0.02, kCountWidth = 0.26;
// The table: under the strip, above the page's bottom; its header band and
// its headings; the rows and their texts; the sync marker's box and the lock
// right of it.
constexpr double kTableDrop = 0.06, kTableGap = 0.016, kTableBottom = 0.014;
constexpr double kHeaderHeight = 0.046, kHeadingDrop = 0.024;
constexpr double kRowHeight = 0.05, kCellDrop = 0.023;
constexpr double kMarkerLeft = 0.01, kMarkerRight = 0.024, kMarkerTop = 0.015, kMarkerBottom = 0.029, kLockLeft = 0.029;
// The room the scroll bar takes at the table's right edge.
constexpr double kScrollBarWidth = 0.02;
// A name column keeps at least this many characters, and at most this many
// of what tells its rows apart (more wants the room of the others).
constexpr std::size_t kLeastNameCells = 6, kApartNameCells = 16;
// The Engine column keeps at least this many characters (a release's
// version whole).
constexpr std::size_t kEngineCells = 12;
// The Sync column keeps this many characters: "missing all" whole, and of
// a longer state enough to say what it is ("missing...").
constexpr std::size_t kSyncCells = 11;
// The table's text: the lobby's 20 pixels; in a window narrower than
// kFullWidth pixels whose names do not fit whole, smaller, down to
// 20 x width / kFullWidth but not below kLeastTextPixels.
constexpr int kFullWidth = 1600, kLeastTextPixels = 14;

const std::string kPasswordNeeded = "needs a password";
const std::string kLockedByHost = "locked by its host: no one can join";
const std::string kLockedWithPassword = "locked by its host: no one can join; needs a password";
// The band over the headings while the list is the last connection's.
const GLColor kStaleFill(0.17f, 0.03f, 0.025f, 0.94f);
const GLColor kHeaderFill(0.035f, 0.052f, 0.066f, 1.0f),
    kBottomLine(0.06f, 0.18f, 0.22f, 1.0f), kColumnLine(0.045f, 0.095f, 0.12f, 1.0f),
    kDividerMark(1.0f, 0.95f, 0.05f, 0.11f), kDividerEdit(1.0f, 0.95f, 0.05f, 0.18f),
    kSelectedFill(0.075f, 0.155f, 0.105f, 1.0f), kOddFill(0.018f, 0.03f, 0.04f, 1.0f),
    kEvenFill(0.012f, 0.022f, 0.032f, 1.0f), kRowLine(0.03f, 0.065f, 0.085f, 1.0f);

// The columns whose texts are names told apart where they are cut.
constexpr BattleRowOrder::Name kHost = BattleRowOrder::Host, kMap = BattleRowOrder::Map,
                               kGame = BattleRowOrder::Game, kEngine = BattleRowOrder::Engine;
constexpr int kNameColumns = BattleRowOrder::Names;

}  // namespace

struct SpringLobbyView::BattlesFrame : PageFrame {
    double headingY = 0;
    double rowHeight = kRowHeight;
    int visible = 0;       // rows shown
    double rowsRight = 0;  // the rows end there (left of the scroll bar)
    int textSize = 13;     // the table's text size (ExactTextSize in a small window)
    double cell = 0;       // a character of the table's text
    double edges[8] = {};
    // The names the rows shown have in each name column, and what each
    // shares with the other battles' (what its cut gives up first).
    std::array<std::vector<std::string>, kNameColumns> names;
    std::array<std::vector<SharedEnds>, kNameColumns> shared;
    std::vector<std::string> players, states;  // the Players and Sync texts of the rows shown
};

double SpringLobbyView::DrawBattlesStrip(const BattlesFrame& g) {
    // Buttons and checkboxes as wide as their captions, a second row where
    // the first would pass the page, the battle counts after the last
    // control (or on a row of their own).
    const double height = ControlHeightFor(20, 0.04), rowStep = height + kStripRowGap;
    const auto checkboxWidth = [](const char* label, double usual) {
        return std::max(usual, 0.006 + 0.034 + 0.008 + MeasureUiText(label, 13).width + 0.01);
    };
    double sortWidth = kSortWidth;
    for (const char* label : kSortLabels) sortWidth = ControlWidthFor(label, 20, sortWidth);
    // The layout's lists and texts keep their storage from frame to frame.
    static thread_local std::vector<double> widths;
    static thread_local std::vector<PlacedControl> strip;
    static thread_local std::string count;
    widths.assign({ControlWidthFor("Join", 20, kJoinWidth), ControlWidthFor("Sync Missing", 20, kSyncWidth),
                   ControlWidthFor("Launch", 20, kLaunchWidth), checkboxWidth("Synced", kSyncedWidth),
                   checkboxWidth("Joinable", kJoinableWidth), sortWidth});
    PlaceControlRow(widths, g.x1, g.x1, g.x2, kStripGap, strip);
    const auto place = [&](std::size_t i) { return std::pair{g.top - strip[i].row * rowStep, strip[i]}; };
    const auto button = [&](std::size_t i, const char* label, int action) {
        const auto [top, p] = place(i);
        DrawButton(label, action, 0, p.x0, top, p.x1, top - height);
    };
    const auto checkbox = [&](std::size_t i, const char* label, bool on, int action) {
        const auto [top, p] = place(i);
        DrawCheckbox(label, on, action, p.x0, top, p.x1, top - height);
    };
    button(0, "Join", 9);
    button(1, "Sync Missing", 13);
    button(2, "Launch", 14);
    checkbox(3, "Synced", battlesSyncedOnly, 52);
    checkbox(4, "Joinable", battlesJoinableOnly, 53);
    button(5, kSortLabels[std::clamp(battlesSortMode, 0, kSortModes - 1)], 54);
    count.assign("Open battles: ");
    count += std::to_string(window->battleList.battles.size());
    count += "  Showing: ";
    count += std::to_string(BattleRows().size());
    const double countWidth = MeasureUiText(count, 14).width;
    int rows = strip.back().row + 1;
    double countX = std::max(strip.back().x1 + kCountGap, g.x2 - std::max(kCountWidth, countWidth));
    int countRow = strip.back().row;
    if (countX + countWidth > g.x2) {
        countX = g.x1;
        countRow = rows++;
    }
    const double rowTop = g.top - countRow * rowStep;
    DrawFittedText(count, 14, ThemeYellow, countX, TextYWithin(rowTop - 0.022, rowTop, rowTop - height, 14), g.x2);
    return g.top - (rows - 1) * rowStep - height;
}

void SpringLobbyView::FitBattleColumns(BattlesFrame& g) {
    const springlobby::BattleList& list = window->battleList;
    const std::vector<std::int32_t>& rows = BattleRows();
    const PageMetrics& m = g.m;
    // The names and players of the rows shown, and what each name shares.
    const BattleRowOrder& order = battleRowOrder;
    for (std::vector<std::string>& column : g.names) column.clear();
    for (std::vector<SharedEnds>& column : g.shared) column.clear();
    g.players.clear();
    g.states.clear();
    for (int k = battlesScroll.position; k < static_cast<int>(rows.size()) && k < battlesScroll.position + g.visible;
         ++k) {
        const auto index = static_cast<std::size_t>(rows[static_cast<std::size_t>(k)]);
        const springlobby::BattleInfo& b = list.battles[index];
        g.names[kHost].push_back(ShownName(b.founder));
        g.names[kMap].push_back(b.map.empty() ? kUnknownText : ShownName(b.map));
        g.names[kGame].push_back(b.game.empty() ? kUnknownText : ShownName(b.game));
        g.names[kEngine].push_back(b.engineVersion.empty() ? kAutoText : ShownName(b.engineVersion));
        // (The shared ends may be of the list as it was a moment ago.)
        for (int c = 0; c < kNameColumns; ++c)
            g.shared[c].push_back(BattleNameEnds(index, static_cast<BattleRowOrder::Name>(c)));
        g.players.push_back(PlayersText(b, BattlePlayers(b), BattleSpectators(b)));
        // Until the scan has looked for what the battle lacks nothing is known missing.
        g.states.push_back(window->SyncStateText(b));
    }
    std::size_t widestPlayers = 0, widestSync = 0;
    for (const std::string& p : g.players) widestPlayers = std::max(widestPlayers, TextCells(p));
    for (const std::string& state : g.states) widestSync = std::max(widestSync, TextCells(state));
    // The widest of each name column (of every battle), for its want.
    const std::array<std::size_t, kNameColumns>& widest = order.widest;
    const auto text = [&](double cells, double headingCells) { return std::max(cells, headingCells) * g.cell + 2 * m.pad; };
    // Each column at least its heading (its short heading where the table
    // has not room for every whole one) and, for the names, what tells its
    // rows apart (up to kApartNameCells), the engine's at least kEngineCells; as wide as
    // its heading and widest cell where it can.
    const auto spec = [&](int i, std::size_t least, std::size_t want, bool first, bool brief) {
        const double head = static_cast<double>(TextCells(brief ? kColumnBriefs[i] : kColumnLabels[i]));
        const double whole = static_cast<double>(TextCells(kColumnLabels[i]));
        return ColumnSpec{text(static_cast<double>(std::min(least, want)), head), text(static_cast<double>(want), whole),
                          first, columnWidths[i]};
    };
    const auto apart = [&](int c) {
        std::size_t cells = kLeastNameCells;
        for (std::size_t k = 0; k < g.names[c].size(); ++k)
            cells = std::max(cells, ApartCells(g.names[c][k], g.shared[c][k]));
        return std::min(cells, kApartNameCells);
    };
    const double width = std::max(g.rowsRight - g.x1, 0.001);
    static thread_local std::vector<ColumnSpec> columns;
    for (const bool brief : {false, true}) {
        columns.assign({ColumnSpec{0.034 + 2 * m.pad, 0.034 + 2 * m.pad, false, columnWidths[0]},
                        spec(1, apart(kHost), widest[kHost], true, brief), spec(2, apart(kMap), widest[kMap], true, brief),
                        spec(3, apart(kGame), widest[kGame], true, brief),
                        spec(4, std::max(apart(kEngine), kEngineCells), widest[kEngine], false, brief),
                        spec(5, widestPlayers, widestPlayers, false, brief),
                        spec(6, kSyncCells, widestSync, false, brief)});
        double least = 0;
        for (const ColumnSpec& c : columns) least += c.least;
        if (least <= width) break;
    }
    // A divider dragged to widen a column raises its want to its share.
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columnWidths[i] > kColumnShares[i] + 1e-9) columns[i].want = std::max(columns[i].want, columnWidths[i] * width);
    static thread_local std::vector<double> widths;
    SizeColumns(columns, width, widths);
    g.edges[0] = g.x1;
    for (int i = 0; i < 7; ++i) g.edges[i + 1] = g.edges[i] + widths[static_cast<std::size_t>(i)];
    g.edges[7] = g.rowsRight;
}

void SpringLobbyView::DrawBattlesTable(const BattlesFrame& g) {
    const double x1 = g.x1, x2 = g.x2;
    // The table lies on the panels' fill; its header band and rows have fills
    // of their own.
    FillUiRect(kHeaderFill, x1, headerTop, x2, headerBottom);
    DrawUiLine(ThemeAccent, x1, tableTop, x2, tableTop, 1);
    DrawUiLine(ThemeAccent, x1, headerBottom, x2, headerBottom, 1);
    DrawUiLine(kBottomLine, x1, tableBottom, x2, tableBottom, 1);
    // The column lines run through the rows, not through the empty table's message.
    const double linesBottom = BattleRows().empty() ? headerBottom : tableBottom;
    for (int i = 0; i < 7; ++i) {
        DrawUiLine(kColumnLine, g.edges[i], tableTop, g.edges[i], linesBottom, 1);
        if (kColumnLabels[i][0] == '\0') continue;
        // A heading wider than its column shows its short form, the whole
        // one in a tooltip.
        static thread_local std::string label;
        label.assign(kColumnLabels[i]);
        if (MeasureUiText(label, g.textSize).width > g.edges[i + 1] - g.edges[i] - 2 * g.m.pad + 1e-9) {
            OfferCutTooltip(label, g.edges[i], UiTextTop(g.headingY, g.textSize), g.edges[i + 1],
                            UiTextBottom(g.headingY, g.textSize));
            label.assign(kColumnBriefs[i]);
        }
        DrawFittedText(label, g.textSize, ThemeGreen, g.edges[i] + g.m.pad, g.headingY, g.edges[i + 1] - g.m.pad);
    }
    DrawUiLine(kColumnLine, g.rowsRight, tableTop, g.rowsRight, linesBottom, 1);
    const bool editing = TransformEditOn();
    for (const double divider : columnBorders) {
        // The dividers' handles lie in the headings' band.
        FillUiRect(kDividerMark, divider - 0.003, headerTop, divider + 0.003, headerBottom);
        DrawUiLine(ThemeYellow, divider, headerTop, divider, headerBottom, 1);
        if (!editing) continue;
        FillUiRect(kDividerEdit, divider - 0.004, tableTop, divider + 0.004, linesBottom);
        DrawUiLine(ThemeYellow, divider, tableTop, divider, linesBottom, 1.2);
    }
    ScrollArea& scroll = battlesScroll;
    if (scroll.maximum > 0) {
        scroll.trackX0 = x2 - kScrollBarWidth + 0.004;
        scroll.trackX1 = x2 - 0.002;
        scroll.trackTop = headerBottom - 0.002;
        scroll.trackBottom = tableBottom + 0.002;
        DrawScrollBar(scroll, g.visible, static_cast<int>(BattleRows().size()), ScrollBarLook{});
    }
}

void SpringLobbyView::DrawBattleRow(const BattlesFrame& g, int k, double rowTop) {
    const springlobby::BattleList& list = window->battleList;
    const std::int32_t index = BattleRows()[static_cast<std::size_t>(k)];
    const springlobby::BattleInfo& b = list.battles[static_cast<std::size_t>(index)];
    const std::size_t shown = static_cast<std::size_t>(k - battlesScroll.position);
    const double rowBottom = rowTop - g.rowHeight;
    const bool ready = IsReady(b);
    // Rows keep their shading as they scroll: it goes by their place in the list.
    FillUiRect(index == list.selected ? kSelectedFill : (k % 2 == 0 ? kOddFill : kEvenFill), g.x1, rowTop,
               g.rowsRight, rowBottom);
    DrawUiLine(kRowLine, g.x1, rowBottom, g.rowsRight, rowBottom, 1);
    FillUiRect(ready ? ThemeBrightGreen : ThemeYellow, g.edges[0] + kMarkerLeft, rowTop - kMarkerTop,
               g.edges[0] + kMarkerRight, rowTop - kMarkerBottom);
    // A battle that needs a password: a yellow lock beside the sync
    // marker; one its host has locked: a red one.
    if (b.locked || b.passworded) {
        DrawLockMark(b.locked ? ThemeRed : ThemeYellow, g.edges[0] + kLockLeft, rowTop - (kMarkerTop + kMarkerBottom) / 2);
        OfferCutTooltip(!b.locked ? kPasswordNeeded : b.passworded ? kLockedWithPassword : kLockedByHost, g.edges[0],
                        rowTop, g.edges[1], rowBottom);
    }
    const double textY = TextYInRow(rowTop - kCellDrop, rowTop, rowBottom, g.textSize);
    // Until the scan has looked for what the battle lacks nothing is known missing.
    const bool looking = window->LookingFor(b);
    const auto content = [&](bool local) -> const GLColor& {
        return local ? ThemeBrightGreen : looking ? ThemeYellow : ThemeRed;
    };
    const auto name = [&](int column, BattleRowOrder::Name c, const GLColor& color) {
        DrawApartText(g.names[c][shown], g.shared[c][shown], g.textSize, color, g.edges[column] + g.m.pad, textY,
                      g.edges[column + 1] - g.m.pad);
    };
    name(1, kHost, ThemeBrightGreen);
    name(2, kMap, content(b.mapLocal));
    name(3, kGame, content(b.gameLocal));
    name(4, kEngine, content(b.engineLocal));
    DrawFittedText(g.players[shown], g.textSize, ThemeBrightGreen, g.edges[5] + g.m.pad, textY, g.edges[6] - g.m.pad);
    DrawFittedText(g.states[shown], g.textSize, ready ? ThemeBrightGreen : ThemeYellow, g.edges[6] + g.m.pad, textY,
                   g.edges[7] - g.m.pad);
    AddClickRegion(g.x1, rowTop, g.rowsRight, rowBottom, 25, index);
}

void SpringLobbyView::DrawBattlesTab(double x1, double top, double x2, double bottom) {
    static thread_local BattlesFrame g;
    g.Take(x1, top, x2, bottom);
    const double stripBottom = DrawBattlesStrip(g);
    // Column shares, renormalised when they drift from a sum of 1.
    double sum = 0;
    for (const double share : columnWidths) sum += share;
    sum = std::max(sum, 0.001);
    if (std::fabs(sum - 1.0) > 0.0001)
        for (double& share : columnWidths) share /= sum;

    // The table under the strip; the header band holds its headings with
    // their descenders: the headings as high as they fit, the band as low as
    // they reach.
    tableTop = headerTop = std::min(top - kTableDrop, stripBottom - kTableGap);
    // Not logged in: the list is the last connection's, which a band of its
    // own above the headings says.
    battlesStaleBand = UiRect();
    if (!window->state.loggedIn && !window->battleList.battles.empty())
        tableTop = headerTop = DrawStaleBattlesBand(x1, x2, tableTop);
    tableBottom = bottom + kTableBottom;
    g.headingY = std::max(TextYWithin(tableTop - kHeadingDrop, tableTop, tableTop - kHeaderHeight, 13),
                          tableTop - 0.004 - 0.4 * UiTextCapHeight(13));
    headerBottom = std::min(tableTop - std::max(kHeaderHeight, UiTextCapHeight(13) + 0.01),
                            UiTextLowest(g.headingY, 13) - 0.002);

    // The table's text (headings and cells) at the largest size from 20
    // pixels down to the window's least at which the names show whole (see
    // kFullWidth); the header band as high as for 20 pixels.
    const int windowWidth = g_Core && g_Core->coreSDL ? g_Core->coreSDL->width : kFullWidth;
    const int least = std::clamp(20 * windowWidth / kFullWidth, kLeastTextPixels, 20);
    const int count = static_cast<int>(BattleRows().size());
    ScrollArea& scroll = battlesScroll;
    for (int px = 20; px >= least; --px) {
        g.textSize = px == 20 ? 13 : ExactTextSize(px);
        g.cell = MeasureUiText("M", g.textSize).cell;
        // Rows 0.05 high, or as high as their text's ascent and descent
        // (a "g" whole above the next row's fill); as many as fit
        // above the table's bottom, from the scroll position on; a list
        // longer than that gets a scroll bar at the table's right edge.
        g.rowHeight = std::max(kRowHeight, UiTextRowHeight(g.textSize));
        g.visible = std::max(0, static_cast<int>(std::floor((headerBottom - tableBottom) / g.rowHeight - 1e-9)));
        scroll.maximum = std::max(0, count - g.visible);
        scroll.position = std::clamp(scroll.position, 0, scroll.maximum);
        g.rowsRight = scroll.maximum > 0 ? x2 - kScrollBarWidth : x2;
        FitBattleColumns(g);
        bool whole = true;
        for (const int c : {kHost, kMap, kGame})
            for (const std::string& name : g.names[c])
                whole = whole && g.cell * static_cast<double>(TextCells(name)) <= g.edges[c + 2] - g.edges[c + 1] - 2 * g.m.pad + 1e-9;
        if (whole) break;
    }
    battlesVisibleRows = g.visible;
    battlesListRect = UiRect{x1, headerBottom, x2, tableBottom};
    tableX0 = x1;
    tableX1 = g.rowsRight;
    for (int i = 0; i < 6; ++i) columnBorders[i] = g.edges[i + 1];
    DrawBattlesTable(g);
    if (count == 0) {
        DrawFittedText(window->battleList.battles.empty() ? "No battles received yet."
                                                           : "No battles match the active filters.",
                       14, ThemeGreen, x1 + 0.018, headerBottom - std::max(0.05, UiTextLineHeight(14)), x2);
        return;
    }
    for (int k = scroll.position; k < count && k < scroll.position + g.visible; ++k)
        DrawBattleRow(g, k, headerBottom - (k - scroll.position) * g.rowHeight);
}

double SpringLobbyView::DrawStaleBattlesBand(double x1, double x2, double top) {
    // What is being done about it, the countdown among it; its words whole,
    // on more lines where one is too short.
    static thread_local std::string text;
    static thread_local std::vector<std::string> lines;
    const std::string doing = window->ReconnectStatus();
    text.assign("Not connected - the last connection's battles");
    if (!doing.empty()) {
        text += " - ";
        text += doing;
    }
    const double left = x1 + 0.012, right = x2 - 0.012, cell = MeasureUiText("M", 13).cell;
    const auto capacity = static_cast<std::size_t>(std::max(1.0, std::floor((right - left) / cell + 1e-9)));
    const std::size_t count = WrapLabelLinesInto(text, capacity, 8, lines);
    const double step = WrappedLineStep(13), ink = UiTextInk(13).above;
    const double pad = std::max(0.006, 0.25 * step);
    const double bottom = top - 2 * pad - static_cast<double>(count) * step;
    FillUiRect(kStaleFill, x1, top, x2, bottom);
    double y = top - pad - ink;
    for (std::size_t i = 0; i < count; ++i, y -= step) DrawPageText(lines[i], 13, ThemeYellow, left, y);
    battlesStaleBand = UiRect{x1, top, x2, bottom};
    return bottom - 0.004;
}
