// The battle side panel beside every page but Room: the battle selected in
// the Battles list with its map preview, content, actions and users, all of
// that one battle (the room's own buttons only when it is the room's), each
// button naming the battle it acts on.
// Text keeps its pixel size whatever the window's size: rows are at least a
// line of text apart, buttons as wide and as high as their labels, texts cut
// at the panel's edge, and things move only as far as that needs.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>

#include "app/util/Text.h"
#include "app/util/Utf8.h"
#include "lobby/content/ContentResolver.h"
#include "lobby/content/MapNames.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

// ---- the panel's places and sizes ----

const std::string kTitle = "Map / Battle Options";
const std::string kViewportHint = "Drag to orbit. Middle-drag to pan. Wheel to zoom.";
// The placeholder's colour is the one it showed as (0.045, 0.032, 0.026) at
// 0.92 over the viewport's fill.
const GLColor kViewportFill(0.018f, 0.03f, 0.038f, 1.0f), kPlaceholderFill(0.0392f, 0.0314f, 0.0275f, 1.0f),
    kBarBack(0.012f, 0.02f, 0.028f, 1.0f), kBarFill(1.0f, 0.02f, 0.02f, 1.0f);
// Offsets in the window's units: the texts' inset from the panel's sides,
// the title's from its left edge and top, the first row's from its top.
constexpr double kInset = 0.012, kTitleX = 0.01, kTitleDrop = 0.02, kFirstRow = 0.055;
// Gaps under the battle's title, under each of its other rows, between the
// content rows, and under them.
constexpr double kTitleGap = 0.01, kRowGap = 0.006, kContentGap = 0.004, kContentEnd = 0.018;
// The map download's bar: its height, and the gap under it.
constexpr double kBarHeight = 0.026, kBarEnd = 0.044;
// The preview's placeholder inside the viewport, its texts' inset, and the
// least height of the viewport.
constexpr double kPlaceholderX = 0.02, kPlaceholderY = 0.03, kPlaceholderText = 0.025, kLeastViewport = 0.1;
// Room users: their names' inset, and how many the viewport leaves room for.
constexpr double kMemberX = 0.018;
constexpr std::size_t kMembersBelow = 3;

// The panel's rectangle and the measures of its font.
struct PanelFrame {
    double x0 = 0, top = 0, x1 = 0, bottom = 0;
    double tx = 0, right = 0;  // texts and controls from tx to right
    PageMetrics m;
    double buttonHeight = 0, buttonPitch = 0;
    // A row distance: the usual one, or a line of text where that is more.
    double Step(double usual) const { return std::max(usual, m.line); }
};

PanelFrame PanelFrameFor(double x0, double top, double x1, double bottom) {
    PanelFrame f{x0, top, x1, bottom, x0 + kInset, x1 - kInset, CurrentPageMetrics()};
    f.buttonHeight = std::max(0.04, f.m.cap + 0.006);
    f.buttonPitch = f.buttonHeight + 0.012;
    return f;
}

// ---- lines of text ----

// How many cells a line between x and right holds (at least 6).
std::size_t PanelCapacity(double x, double right) {
    const double cell = MeasureUiText("M", 20).cell;
    return static_cast<std::size_t>(std::max(6.0, std::floor((right - x) / cell + 1e-9)));
}

// The lines a text takes wrapped between x and right, at most maxLines, into
// store, whose strings are kept from frame to frame.
std::span<const std::string> PanelLines(std::string_view text, int maxLines, double x, double right,
                                        std::vector<std::string>& store) {
    const std::size_t count = WrapLabelLinesInto(text, PanelCapacity(x, right), maxLines, store);
    return {store.data(), count};
}

// How a value line is cut where it does not fit: in its middle, or keeping
// what tells it apart from the others of its list (CutApartInto).
struct LineCut {
    TextCut cut = TextCut::End;
    std::optional<SharedEnds> shared;
};

// Draws lines a line of text apart from y down, cut at right, while a line
// stays at or above floor; returns the y a line below the last one. Lines
// that end the text early with "..." offer the whole text as a tooltip.
double DrawPanelLines(std::span<const std::string> lines, int size, const GLColor& color, double x, double y,
                      double right, double floor = -1e9, SpringLobbyView* view = nullptr,
                      const std::string& whole = std::string(), LineCut cut = {}) {
    const double first = y;
    // What was drawn, joined again, to tell a cut text; kept from call to call.
    static thread_local std::string drawn;
    drawn.clear();
    for (const std::string& line : lines) {
        if (y < floor) break;
        if (cut.shared && &line == &lines.back())
            DrawApartText(line, *cut.shared, size, color, x, y, right);
        else
            DrawFittedText(line, size, color, x, y, right, cut.cut);
        if (view) {
            if (!drawn.empty()) drawn += ' ';
            drawn += line;
        }
        y -= UiTextLineHeight(20);
    }
    if (view && !drawn.empty() && drawn != whole && drawn.size() >= 3 && drawn.compare(drawn.size() - 3, 3, "...") == 0)
        view->OfferCutTooltip(whole, x, UiTextTop(first, size), right, UiTextBottom(y + UiTextLineHeight(20), size));
    return y;
}

// A label and its value ("Game: " and the game) on one line where they fit,
// else the label on a line and the value on the next (drawn cut where even
// that line is too short), into store.
std::span<const std::string> LabelledValueLines(const char* label, const std::string& value, double x, double right,
                                                std::vector<std::string>& store) {
    store.resize(std::max<std::size_t>(store.size(), 2));
    store[0].assign(label);
    store[0] += ' ';
    store[0] += value;
    if (TextCells(store[0]) <= PanelCapacity(x, right)) return {store.data(), 1};
    store[0].assign(label);
    store[1].assign(value);
    return {store.data(), 2};
}

// ---- the buttons ----

struct PanelButton {
    std::string label;  // the action and the battle it acts on ("Join #8")
    int action = 0;
};

// The buttons that act on the battle, each named with its number: joining
// it (or leaving it where the player is in its room, or waits to be let
// in), launching it, the player's state in its room, and fetching its
// content. The room's own buttons show only for the room's battle: in
// another room, Launch would start the room's battle, and Ready and
// Spectate would say the player's state there.
void PanelButtonsFor(const SpringLobbyWindow& w, const springlobby::BattleInfo& battle,
                     std::vector<PanelButton>& out) {
    const std::string number = " #" + std::to_string(battle.id);
    const bool room = battle.id == w.roomBattleId;
    const springlobby::BattleInfo* waited = w.WaitedForBattle();
    const bool waiting = waited && waited->id == battle.id;
    out.clear();
    if (room || waiting)
        out.push_back({"Leave" + number, 10});
    else
        out.push_back({"Join" + number, 9});
    if (room || w.roomBattleId < 0) out.push_back({"Launch" + number, 14});
    out.push_back({"Sync" + number, 13});
    if (room) {
        out.push_back({"Ready" + number, 11});
        out.push_back({"Spectate" + number, 12});
    }
}

// The buttons in rows across the panel: three to a row where each row's
// captions fit side by side, else two, else one; each as wide as its
// caption, and the room a row has left shared among its buttons, so that
// every row spans the panel.
struct ButtonRows {
    struct Placed {
        double left = 0, right = 0;
        int row = 0;
    };
    std::vector<Placed> placed;
    int rows = 0;
};

ButtonRows PlaceButtons(const PanelFrame& f, std::span<const PanelButton> buttons) {
    constexpr double kGap = 0.01;
    const double room = f.right - f.tx;
    std::vector<double> widths(buttons.size());
    for (std::size_t i = 0; i < buttons.size(); ++i) widths[i] = ControlWidthFor(buttons[i].label, 20, 0);
    // The widest row of n buttons, their gaps included.
    const auto widest = [&](std::size_t n) {
        double most = 0;
        for (std::size_t first = 0; first < widths.size(); first += n) {
            double row = (static_cast<double>(std::min(n, widths.size() - first)) - 1) * kGap;
            for (std::size_t i = first; i < first + n && i < widths.size(); ++i) row += widths[i];
            most = std::max(most, row);
        }
        return most;
    };
    std::size_t n = 3;
    while (n > 1 && widest(n) > room + 1e-9) --n;
    ButtonRows out;
    out.placed.resize(buttons.size());
    for (std::size_t first = 0; first < widths.size(); first += n, ++out.rows) {
        const std::size_t end = std::min(first + n, widths.size());
        double used = static_cast<double>(end - first - 1) * kGap;
        for (std::size_t i = first; i < end; ++i) used += widths[i];
        const double extra = std::max(0.0, room - used) / static_cast<double>(end - first);
        double x = f.tx;
        for (std::size_t i = first; i < end; ++i) {
            const double w = std::min(widths[i] + extra, room);
            out.placed[i] = {x, x + w, out.rows};
            x += w + kGap;
        }
    }
    return out;
}

// ---- the battle's users ----

// The users the lobby knows in the battle, with their last statuses: the
// room's members for the room's battle; while not logged in (the list is
// the last connection's), without the player, who is in no battle now.
void PanelMembersOf(const SpringLobbyWindow& w, const springlobby::BattleInfo& battle,
                    springlobby::RoomMemberList& out) {
    out.clear();
    const std::string me = w.LocalUserName();
    const auto add = [&](const springlobby::RoomMember& member) {
        if (!w.state.loggedIn && member.name == me) return;
        out.push_back(member);
    };
    if (battle.id == w.roomBattleId) {
        for (const springlobby::RoomMember& member : w.state.roomMembers) add(member);
        return;
    }
    const springlobby::NameIndex* users = w.userBattles.UsersIn(battle.id);
    if (!users) return;
    for (const std::string& name : *users) {
        springlobby::RoomMember member;
        if (const auto known = w.userBattleStatuses.find(name); known != w.userBattleStatuses.end())
            member = known->second;
        member.name = name;
        add(member);
    }
}

// Each member's name and state ("team 2 ready") on one line where both fit
// whole, else the state on a line of its own under the name; the name cut
// only where the panel is too narrow for it.
struct MemberLines {
    std::vector<std::string> states;
    bool oneLine = true;
    double nameX = 0, stateX = 0;
};

void LayOutMembers(const springlobby::RoomMemberList& members, const PanelFrame& f, MemberLines& out) {
    out.states.resize(members.size());
    std::size_t nameCells = 0, stateCells = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const springlobby::RoomMember& member = members[i];
        // A user whose status the lobby has not seen (of a battle it is not
        // in) has no state to show.
        out.states[i].assign(member.spectator ? "spec"
                             : member.team >= 0 ? "team " + std::to_string(member.team + 1)
                                                : std::string());
        if (member.ready) out.states[i] += " ready";
        nameCells = std::max(nameCells, TextCells(member.name));
        stateCells = std::max(stateCells, TextCells(out.states[i]));
    }
    out.nameX = f.x0 + kMemberX;
    const double stateWidth = static_cast<double>(stateCells) * f.m.cell;
    out.oneLine = out.nameX + static_cast<double>(nameCells) * f.m.cell + f.m.gap + stateWidth <= f.right + 1e-9;
    out.stateX = out.oneLine ? f.right - stateWidth : out.nameX + f.m.cell;
}

// From y, "Room users" and the members while they fit above the panel's
// bottom; where not all fit, the last line says how many are not shown.
void DrawRoomUsers(const springlobby::RoomMemberList& members, const MemberLines& lines, const PanelFrame& f,
                   double y) {
    const double lowest = f.bottom + std::max(0.02, 0.6 * f.m.cap);
    if (y < lowest) return;
    DrawFittedText("Room users", 13, ThemeGreen, f.tx, y, f.right);
    if (y - f.Step(0.03) < lowest) {
        // No line under the heading: beside it, how many there are.
        if (!members.empty())
            DrawFittedText(HiddenCountText(members.size(), "more"), 12, ThemeGreen,
                           f.tx + MeasureUiText("Room users", 13).width + f.m.gap, y, f.right);
        return;
    }
    y -= f.Step(0.03);
    const double step = f.Step(0.026);
    const std::size_t fit = static_cast<std::size_t>(std::max(0.0, std::floor((y - lowest) / step + 1e-9)) + 1);
    const std::size_t per = lines.oneLine ? 1 : 2;
    const std::size_t shown = members.size() * per <= fit ? members.size() : (fit - 1) / per;
    // The names shown, each cut apart from the others (CutApartInto).
    static thread_local std::vector<std::string> names;
    static thread_local std::vector<SharedEnds> shared;
    names.clear();
    for (std::size_t i = 0; i < shown; ++i) names.push_back(ShownName(members[i].name));
    SharedEndsOf(names, shared);
    for (std::size_t i = 0; i < shown; ++i) {
        const springlobby::RoomMember& member = members[i];
        const GLColor& colour = member.ready ? ThemeBrightGreen : ThemeYellow;
        DrawApartText(names[i], shared[i], 20, colour, lines.nameX, y, lines.oneLine ? lines.stateX - f.m.gap : f.right);
        if (!lines.oneLine) y -= step;
        DrawFittedText(lines.states[i], 20, colour, lines.stateX, y, f.right);
        y -= step;
    }
    if (shown < members.size())
        DrawFittedText(HiddenCountText(members.size() - shown, "more"), 12, ThemeGreen, lines.nameX, y, f.right);
}

// ---- what goes under the viewport ----

// Laid out before the viewport, to know its height: the content rows, the
// map download, the buttons and the first room users.
struct PanelBelow {
    struct Row {
        std::span<const std::string> lines;
        const GLColor* color = nullptr;
        std::string whole;
        LineCut cut{TextCut::Middle, std::nullopt};
    };
    std::array<Row, 3> content;  // game, engine, sync
    std::optional<ContentFetch> mapFetch;
    std::span<const std::string> fetchLines;  // its result once it ended, wrapped
    ButtonRows buttons;
    std::vector<PanelButton> buttonList;
    springlobby::RoomMemberList users;  // the battle's users
    MemberLines members;
    double contentTop = 0;  // under the viewport's bottom
    double barGap = 0;      // between the download's label and its bar
    double height = 0;
    bool looking = false;  // the scan has not looked for what the battle lacks yet: nothing is known missing
    const GLColor& ContentColor(bool local) const { return local ? ThemeBrightGreen : looking ? ThemeYellow : ThemeRed; }
};

void LayOutBelow(const SpringLobbyWindow& w, const springlobby::BattleInfo& battle, SharedEnds gameEnds,
                 SharedEnds engineEnds, const PanelFrame& f, PanelBelow& below) {
    // The lines keep their storage from frame to frame.
    static thread_local std::array<std::vector<std::string>, 3> stores;
    below.looking = w.LookingFor(battle);
    const bool ready = battle.syncState == springlobby::BattleSyncState::Ready;
    below.content[0] = {LabelledValueLines("Game:", ShownName(battle.game), f.tx, f.right, stores[0]),
                        &below.ContentColor(battle.gameLocal), "Game: " + ShownName(battle.game),
                        LineCut{TextCut::End, gameEnds}};
    // A cut game or version keeps its start and what tells it from the
    // other battles'.
    below.content[1] = {LabelledValueLines("Engine:", ShownName(battle.engineVersion), f.tx, f.right, stores[1]),
                        &below.ContentColor(battle.engineLocal), "Engine: " + ShownName(battle.engineVersion),
                        LineCut{TextCut::End, engineEnds}};
    PanelBelow::Row& sync = below.content[2];
    sync.whole.assign("Sync: ");
    sync.whole += w.SyncStateText(battle);
    sync.lines = PanelLines(sync.whole, 2, f.tx, f.right, stores[2]);
    sync.color = ready ? &ThemeBrightGreen : &ThemeYellow;
    below.contentTop = std::max(0.034, 0.4 * f.m.cap + 0.006);
    below.height = below.contentTop + kContentEnd;
    for (const PanelBelow::Row& row : below.content)
        below.height += static_cast<double>(row.lines.size()) * f.m.line + kContentGap;
    below.mapFetch = w.FetchFor(battle, ContentFetch::Map);
    below.barGap = std::max(0.016, 0.6 * f.m.cap - 0.006);
    if (below.mapFetch && below.mapFetch->percent >= 0) below.height += below.barGap + kBarHeight + kBarEnd;
    below.fetchLines = {};
    if (below.mapFetch && !below.mapFetch->Running()) {
        // Why it failed on the lines the panel has, what first.
        static thread_local std::vector<std::string> fetchStore;
        below.fetchLines = PanelLines(below.mapFetch->result, 3, f.tx + 0.006, f.right, fetchStore);
        below.height += static_cast<double>(below.fetchLines.size()) * f.m.line + kBarEnd;
    }
    PanelButtonsFor(w, battle, below.buttonList);
    below.buttons = PlaceButtons(f, below.buttonList);
    below.height += below.buttons.rows * f.buttonPitch - (f.buttonPitch - f.buttonHeight);
    PanelMembersOf(w, battle, below.users);
    const springlobby::RoomMemberList& members = below.users;
    LayOutMembers(members, f, below.members);
    const std::size_t first = std::min(members.size(), kMembersBelow) * (below.members.oneLine ? 1 : 2);
    below.height += std::max(0.024, 0.006 + f.m.cap) +
                    f.Step(0.03) * static_cast<double>(first + (members.size() > kMembersBelow ? 1 : 0)) +
                    std::max(0.02, 0.6 * f.m.cap);
}

// The content rows, the map download and the buttons from y down; returns
// where the room users start.
double DrawBelow(SpringLobbyView& view, const PanelBelow& below, const PanelFrame& f, double y) {
    for (const PanelBelow::Row& row : below.content)
        y = DrawPanelLines(row.lines, 13, *row.color, f.tx, y, f.right, -1e9, &view, row.whole, row.cut) -
            kContentGap;
    y -= kContentEnd;
    const std::optional<ContentFetch>& fetch = below.mapFetch;
    if (fetch && fetch->percent >= 0) {
        // The running download: its label and percentage, its bar under them.
        const std::string shown = std::to_string(fetch->percent) + "%";
        const double px = std::min(f.x1 - 0.072, f.right - MeasureUiText(shown, 12).width);
        DrawFittedText("Map download", 12, ThemeGreen, f.tx + 0.006, y + 0.01, px - MeasureUiText("M", 12).cell);
        DrawPageText(shown, 12, ThemeYellow, px, y + 0.01);
        const double barTop = y - below.barGap, barBottom = barTop - kBarHeight;
        FillUiRect(kBarBack, f.tx, barTop, f.right, barBottom);
        FillUiRect(kBarFill, f.tx, barTop, f.tx + (f.right - f.tx) * std::min(fetch->percent, 100) / 100.0, barBottom);
        DrawUiLine(ThemeAccent, f.tx, barTop, f.right, barTop, 1.0);
        DrawUiLine(ThemeAccent, f.tx, barBottom, f.right, barBottom, 1.0);
        RecordPageBox("map download bar", f.tx, barTop, f.right, barBottom);
        y = barBottom - kBarEnd;
    } else if (fetch) {
        // Its result in words once it ended, the whole in a tooltip where
        // its lines end it early.
        y = DrawPanelLines(below.fetchLines, 12, fetch->failed ? ThemeRed : ThemeGreen, f.tx + 0.006, y + 0.01, f.right,
                           -1e9, &view, fetch->result) -
            (kBarEnd - 0.01) - 0.01;
    }
    const ButtonRows& buttons = below.buttons;
    for (std::size_t i = 0; i < below.buttonList.size(); ++i) {
        const ButtonRows::Placed& b = buttons.placed[i];
        const double top = y - b.row * f.buttonPitch;
        view.DrawButton(below.buttonList[i].label, below.buttonList[i].action, 0, b.left, top, b.right,
                        top - f.buttonHeight);
    }
    const double lastBottom = y - (buttons.rows - 1) * f.buttonPitch - f.buttonHeight;
    return std::min(lastBottom + f.buttonHeight - 0.064, lastBottom - 0.006 - 0.4 * f.m.cap);
}

// ---- the map preview ----

// The map in 3D in the viewport, or in its place what stops it.
void DrawPreview(SpringLobbyView& view, const springlobby::BattleInfo& battle, const PanelBelow& below,
                 const PanelFrame& f) {
    const UiRect& v = view.viewport;
    if (view.EnsureMapViewer(battle)) {
        FillUiRect(kViewportFill, v.x0, v.top, v.x1, v.bottom);
        view.DrawMapPreview3D(battle, v.x0, v.top, v.x1, v.bottom);
        if (view.pointerOverViewport) {
            // As many lines as the viewport's width needs, the last a little above its bottom.
            static thread_local std::vector<std::string> hintStore;
            const std::span<const std::string> hint = PanelLines(kViewportHint, 3, v.x0 + 0.01, f.right - 0.01, hintStore);
            DrawPanelLines(hint, 12, ThemeBrightGreen, v.x0 + 0.01,
                           v.bottom + std::max(0.02, 0.6 * f.m.cap) + f.m.line * static_cast<double>(hint.size() - 1),
                           f.right - 0.01);
        }
    } else {
        const UiRect placeholder{v.x0 + kPlaceholderX, v.top - kPlaceholderY, v.x1 - kPlaceholderX,
                                 v.bottom + kPlaceholderY};
        FillUiRectAround(kViewportFill, v, &placeholder, 1);
        FillUiRect(kPlaceholderFill, placeholder.x0, placeholder.top, placeholder.x1, placeholder.bottom);
        static thread_local std::string status, shownMap;
        static thread_local std::vector<std::string> statusStore, mapStore;
        const bool present = battle.mapLocal, looking = below.looking;
        status.assign(view.mapViewerStatus);
        if (status.empty()) status.assign(present ? "map viewer unavailable" : looking ? kScanningText : "missing local map");
        const double left = f.x0 + kPlaceholderText, end = f.x1 - kPlaceholderText;
        const double detected = v.bottom + std::max(0.04, 0.6 * f.m.cap + 0.004);
        const double floor = detected + f.m.line;
        const double y = DrawPanelLines(PanelLines(status, 6, left, end, statusStore), 12,
                                        present || looking ? ThemeYellow : ThemeRed, left, v.top - 0.06, end, floor,
                                        &view, status);
        shownMap.assign(ShownName(battle.map));
        DrawPanelLines(PanelLines(shownMap, 2, left, end, mapStore), 14, below.ContentColor(present), left,
                       std::min(v.top - 0.112, y), end, floor, &view, shownMap);
        static const std::string kDetected = "local map detected", kMissing = "missing local map",
                                 kBroken = "local map broken", kScanning = kScanningShort;
        const bool broken = !present && springlobby::BrokenMapFor(view.window->localContent, battle.map) != nullptr;
        DrawFittedText(present ? kDetected : looking ? kScanning : broken ? kBroken : kMissing, 12,
                       present ? ThemeGreen : looking ? ThemeYellow : ThemeRed, left, detected, end);
    }
    const GLColor& edge = view.pointerOverViewport ? ThemeYellow : ThemeAccent;
    DrawUiLine(edge, v.x0, v.top, v.x1, v.top, 1.1);
    DrawUiLine(edge, v.x0, v.bottom, v.x1, v.bottom, 1.1);
    DrawUiLine(edge, v.x0, v.top, v.x0, v.bottom, 1.1);
    DrawUiLine(edge, v.x1, v.top, v.x1, v.bottom, 1.1);
}

// ---- above the viewport ----

// The panel's title, on two lines where the panel is narrow for it; returns
// the first row's y, a line below it.
double DrawPanelTitle(const PanelFrame& f) {
    static thread_local std::vector<std::string> lines;
    const std::span<const std::string> title = PanelLines(kTitle, 2, f.x0 + kTitleX, f.right, lines);
    const double y = f.top - kTitleDrop;
    DrawPanelLines(title, 20, ThemeYellow, f.x0 + kTitleX, y, f.right);
    return std::min(f.top - kFirstRow, y - f.m.line * static_cast<double>(title.size()));
}

// No battle selected: two hints (each on two lines where the panel is
// narrow for it) and the Host button.
void DrawNoBattle(SpringLobbyView& view, const PanelFrame& f, double y) {
    view.pointerOverViewport = false;
    view.viewport = UiRect{};
    static thread_local std::vector<std::string> noneStore, selectStore;
    const std::span<const std::string> none = PanelLines("No battle selected.", 2, f.tx, f.right, noneStore);
    DrawPanelLines(none, 14, ThemeGreen, f.tx, y, f.right);
    const double hint = y - f.Step(0.032) - f.m.line * static_cast<double>(none.size() - 1);
    const std::span<const std::string> select = PanelLines("Select a row in Battles.", 2, f.tx, f.right, selectStore);
    DrawPanelLines(select, 13, ThemeGreen, f.tx, hint, f.right);
    const double last = hint - f.m.line * static_cast<double>(select.size() - 1);
    const double hostTop = std::min(y - 0.09 - (hint - last), UiTextBottom(last, 20) - 0.012);
    view.DrawButton("Host", 23, 0, f.tx, hostTop, std::max(f.x0 + 0.105, f.tx + ControlWidthFor("Host", 20, 0) - 0.004),
                    hostTop - std::max(0.042, f.m.cap + 0.006));
}

// A mark and its words on a line of the heading (cut to two lines), from y;
// returns the y under them.
double DrawHeadingNote(const std::string& text, const GLColor& color, bool lock, const PanelFrame& f, double y,
                       std::vector<std::string>& store) {
    const double textX = lock ? DrawLockMark(color, f.tx, y) + 0.01 : f.tx;
    return DrawPanelLines(PanelLines(text, 2, textX, f.right, store), 13, color, textX, y, f.right) - kRowGap;
}

// The battle's number and title, host, state (locked, a password, a join
// waiting for the host, the last connection's) and allies from y down,
// then the "Map" label over the viewport; returns the label's y.
double DrawBattleHeading(SpringLobbyView& view, const springlobby::BattleInfo& battle,
                         const springlobby::RoomMemberList& users, const PanelFrame& f, double y) {
    const SpringLobbyWindow& w = *view.window;
    // The texts and their lines keep their storage from frame to frame.
    static thread_local std::string title, host, allies, counts;
    static thread_local std::vector<std::string> titleStore, hostStore, lockStore, passwordStore, waitStore,
        staleStore, alliesStore, countsStore;
    // Its number, as the buttons name it.
    title.assign("#" + std::to_string(battle.id) + " ");
    title += battle.title.empty() ? std::string("(untitled battle)") : ShownName(battle.title);
    y = DrawPanelLines(PanelLines(title, 2, f.tx, f.right, titleStore), 14, ThemeYellow, f.tx, y, f.right, -1e9, &view,
                       title) -
        kTitleGap;
    // The host cut keeps what tells it from the other battles' hosts.
    host.assign(ShownName(battle.founder));
    const LineCut hostCut{TextCut::End,
                          view.BattleNameEnds(static_cast<std::size_t>(w.battleList.selected), BattleRowOrder::Host)};
    y = DrawPanelLines(LabelledValueLines("Host:", host, f.tx, f.right, hostStore), 13, ThemeBrightGreen, f.tx, y,
                       f.right, -1e9, nullptr, std::string(), hostCut) -
        kRowGap;
    // Its numbers, as the Battles list shows them.
    counts.assign("Players: " + std::to_string(view.BattlePlayers(battle)) + "/" +
                  std::to_string(std::max(battle.maxPlayers, 0)) +
                  ", spectators: " + std::to_string(view.BattleSpectators(battle)));
    y = DrawPanelLines(PanelLines(counts, 2, f.tx, f.right, countsStore), 13, ThemeBrightGreen, f.tx, y, f.right) -
        kRowGap;
    // The locks of the Battles list, and why joining is refused: the host's
    // (red), a password (yellow).
    if (battle.locked) y = DrawHeadingNote("locked by its host", ThemeRed, true, f, y, lockStore);
    if (battle.passworded) y = DrawHeadingNote("needs a password", ThemeYellow, true, f, y, passwordStore);
    // A join the host has not answered yet.
    if (const springlobby::BattleInfo* waited = w.WaitedForBattle(); waited && waited->id == battle.id)
        y = DrawHeadingNote("waiting for " + ShownName(battle.founder) + " to let you in", ThemeYellow, false, f, y,
                            waitStore);
    if (!w.state.loggedIn)
        y = DrawHeadingNote("Offline - as last seen", ThemeYellow, false, f, y, staleStore);
    // Its allies where the statuses of its players are known (the room's,
    // or a battle the player was in).
    const bool alliesKnown = battle.id == w.roomBattleId ||
                             std::any_of(users.begin(), users.end(), [](const springlobby::RoomMember& m) {
                                 return !m.spectator && m.ally >= 0;
                             });
    if (alliesKnown) {
        allies.assign("Allies: ");
        allies += TeamSizeLabel(users);
        y = DrawPanelLines(PanelLines(allies, 1, f.tx, f.right, alliesStore), 13, ThemeYellow, f.tx, y, f.right) -
            kRowGap;
    }
    DrawFittedText("Map", 13, ThemeGreen, f.tx, y, f.right);
    return y;
}

}  // namespace

void SpringLobbyView::DrawBattlePanel(double x0, double top, double x1, double bottom) {
    DrawPanel("", x0, top, x1, bottom);
    const PanelFrame f = PanelFrameFor(x0, top, x1, bottom);
    const double y = DrawPanelTitle(f);
    const springlobby::BattleInfo* battle = window->SelectedBattle();
    if (!battle) {
        DrawNoBattle(*this, f, y);
        return;
    }
    // What goes under the viewport is laid out first: the viewport starts
    // under the label's descenders, lower where the texts above need it, and
    // ends higher where those under it would not fit above the panel's bottom.
    static thread_local PanelBelow below;
    const auto selected = static_cast<std::size_t>(window->battleList.selected);
    LayOutBelow(*window, *battle, BattleNameEnds(selected, BattleRowOrder::Game),
                BattleNameEnds(selected, BattleRowOrder::Engine), f, below);
    const double mapY = DrawBattleHeading(*this, *battle, below.users, f, y);
    const double vtop = mapY - std::max(0.022, 0.5 * f.m.line + f.m.pad / 2);
    const double vbottom =
        std::min(vtop - kLeastViewport, std::max(vtop - 0.75 * (vtop - (bottom + 0.3)), bottom + below.height));
    viewport = UiRect{f.tx, vtop, f.right, vbottom};
    pointerOverViewport = PointerOver(viewport.x0, viewport.top, viewport.x1, viewport.bottom);
    DrawPreview(*this, *battle, below, f);
    const double users = DrawBelow(*this, below, f, vbottom - below.contentTop);
    DrawRoomUsers(below.users, below.members, f, users);
}
