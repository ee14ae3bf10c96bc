// The Room page: the battle's header, the table of room members, the local
// player's controls, the battle chat with its input, and the team, ally and
// side drop-down lists. The side column beside it has a file of its own.
//
// In this file: the helpers of the page's texts and colours, the member
// table's columns (RoomTableColumns) and the controls row's places
// (PlaceRoomControls); then DrawRoomTab and its steps in drawing order:
// DrawRoomHeader, DrawRoomMembers, DrawRoomSplitter, DrawRoomControls,
// WrapRoomChat and DrawRoomChat, DrawRoomDropDown.
#include <SDL2/SDL_opengl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <cstdio>

#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/util/Text.h"
#include "app/util/Utf8.h"
#include "lobby/views/RoomLayout.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Rend.h"
#include "render/Velloc.h"

namespace {

using springlobby::BattleSyncState;

const GLColor kHeaderFill(0.018f, 0.036f, 0.046f, 0.96f);
const GLColor kTableHeaderFill(0.035f, 0.048f, 0.06f, 1.0f);
const GLColor kStaleFill(0.17f, 0.03f, 0.025f, 0.94f);
const GLColor kLocalRowFill(0.06f, 0.18f, 0.2f, 1.0f);
const GLColor kEvenRowFill(0.02f, 0.03f, 0.038f, 1.0f);
const GLColor kInBoxFill(0.01f, 0.018f, 0.024f, 1.0f);
const GLColor kNoColour(0.03f, 0.04f, 0.048f, 1.0f);
const GLColor kNumberButtonFill(0.028f, 0.052f, 0.066f, 1.0f);
const GLColor kPendingBoxFill(0.035f, 0.045f, 0.055f, 1.0f);
const GLColor kAlliesBoxFill(0.018f, 0.035f, 0.046f, 1.0f);
const GLColor kChatPaneLine(0.045f, 0.12f, 0.145f, 1.0f);
const GLColor kDropShadow(0.006f, 0.012f, 0.016f, 0.98f);
const GLColor kDropFill(0.018f, 0.03f, 0.04f, 1.0f);
const GLColor kDropRowFill(0.024f, 0.044f, 0.056f, 1.0f);
const GLColor kDropSeparator(0.045f, 0.085f, 0.105f, 1.0f);

void DrawOutline(const GLColor& color, double x0, double top, double x1, double bottom, double width) {
    DrawUiLine(color, x0, top, x1, top, width);
    DrawUiLine(color, x0, bottom, x1, bottom, width);
    DrawUiLine(color, x0, top, x0, bottom, width);
    DrawUiLine(color, x1, top, x1, bottom, width);
}

// A box that stands in for a number button while a team or ally change waits
// for the server.
void DrawPendingBox(const std::string& number, int size, double x0, double top, double x1, double bottom, double y) {
    FillUiRect(kPendingBoxFill, x0, top, x1, bottom);
    DrawUiLine(ThemeAccent, x0, top, x1, top, 1.0);
    DrawUiLine(ThemeAccent, x0, bottom, x1, bottom, 1.0);
    DrawUiText(number, size, ThemeGreen, x0 + 0.006, y);
}

// The side text of a side index into text: "Side " and the index without
// side names, else the name at the index taken modulo their number.
void SideText(int side, const std::vector<std::string>& names, std::string& text) {
    if (names.empty()) {
        text.assign("Side ");
        text += std::to_string(side);
        return;
    }
    const int n = static_cast<int>(names.size());
    text.assign(names[static_cast<std::size_t>(((side % n) + n) % n)]);
}

// The member's colour, 0xRRGGBB; dark grey when it is not known.
GLColor MemberColour(std::int32_t colour) {
    if (colour < 0) return kNoColour;
    return GLColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f, 1.0f);
}

// The sync cell of the local row, from the battle's sync state.
void LocalSyncText(BattleSyncState state, std::string& text, const GLColor*& color) {
    switch (state) {
        case BattleSyncState::Ready: text = "OK"; color = &ThemeBrightGreen; return;
        case BattleSyncState::MissingEngine: text = "ENG"; color = &ThemeRed; return;
        case BattleSyncState::MissingMap: text = "MAP"; color = &ThemeRed; return;
        case BattleSyncState::MissingGame: text = "MOD"; color = &ThemeRed; return;
        case BattleSyncState::Partial:
        case BattleSyncState::MissingAll: text = "NO"; color = &ThemeRed; return;
        default: text = "?"; color = &ThemeGreen; return;
    }
}

// The skill as a stream writes a double ("%g"); "-" when not known.
void SkillText(double skill, std::string& text) {
    if (skill < 0) {
        text.assign("-");
        return;
    }
    char digits[32];
    const int n = std::snprintf(digits, sizeof digits, "%g", skill);
    text.assign(digits, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof digits) - 1)));
}

// One thing of a row: its usual offset from the row's start and its width.
struct RowItem {
    double offset = 0, width = 0;
};

// Places a row's items left to right: each at its usual offset, or gap right
// of the one before where that one would reach into it. Writes the left
// edges to left (as many as items); end gets the last item's right edge.
void FlowRow(double start, std::span<const RowItem> items, double gap, double& end, double* left) {
    end = start;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const double x = i == 0 ? start + items[i].offset : std::max(start + items[i].offset, end + gap);
        left[i] = x;
        end = x + items[i].width;
    }
}

// The last frame's line texts, whose storage the next frame's lines reuse.
thread_local std::vector<std::string> spareRegionTexts;

void ClearTextRegionsKeepingTexts(std::vector<TextRegion>& regions) {
    for (TextRegion& region : regions)
        if (region.text.capacity() > std::string().capacity()) spareRegionTexts.push_back(std::move(region.text));
    regions.clear();
}

void AddTextRegionReusing(std::vector<TextRegion>& regions, int id, double x0, double top, double x1, double bottom,
                          double textX, const std::string& text) {
    TextRegion& region = regions.emplace_back();
    region.id = id;
    region.x0 = x0;
    region.top = top;
    region.x1 = x1;
    region.bottom = bottom;
    region.textX = textX;
    if (!spareRegionTexts.empty() && text.size() > std::string().capacity()) {
        region.text = std::move(spareRegionTexts.back());
        spareRegionTexts.pop_back();
    }
    region.text.assign(text);
}

// The choices of the Player/Spec selector.
const std::vector<std::string>& PlayerSpecChoices() {
    static const std::vector<std::string> choices = {"Player", "Spec"};
    return choices;
}

bool TransformEditOn() { return g_Core && g_Core->velloc && g_Core->velloc->TransformEdit; }

// How far apart the rows of the controls are, one over the other.
double RoomControlsPitch(double v) { return 0.04 * v + 0.008; }

}  // namespace

RoomColumns RoomTableColumns(double x1, double W, double cell, const RoomTableWidest& widest) {
    const PageMetrics m = PageMetricsForCell(cell);
    const auto chars = [&](std::size_t n) { return static_cast<double>(n) * cell; };
    constexpr std::size_t kName = 8;
    // What each column's cells take at least (the local row's Ready box
    // alone, a side's badge alone, a name's ends around "...") and whole.
    const double readyBox = 0.006 + 0.034 + 0.008;
    const double teamButton = std::max(0.062, 0.012 + chars(2));
    const struct {
        double least, whole;
    } cells[] = {
        {chars(5), std::max(chars(5), readyBox + chars(5))},  // "ready", "wait", "spec"; the Ready box and label
        {0.022, 0.022},
        {0.004 + chars(3), 0.004 + chars(3)},
        {0.036, 0.036},
        {0.032, 0.032 + chars(widest.side)},
        {0.036, 0.036},
        {chars(std::min<std::size_t>(widest.skill, 3)), chars(widest.skill)},
        {0.004 + chars(widest.bonus + 1), 0.004 + chars(widest.bonus + 1)},
        {chars(std::min<std::size_t>(widest.name, 7)), chars(widest.name)},
        {teamButton, teamButton},
        {teamButton, teamButton},
    };
    constexpr std::size_t n = std::size(cells);
    double least[n], heading[n], want[n], width[n];
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        least[i] = std::max(cells[i].least, m.Width(kRoomHeadings[i].brief)) + 2 * m.pad;
        heading[i] = std::max(least[i], m.Width(kRoomHeadings[i].whole) + 2 * m.pad);
        want[i] = std::max(heading[i], cells[i].whole + 2 * m.pad);
        width[i] = least[i];
        sum += least[i];
    }
    double spare = W - sum;
    if (spare < 0) {
        // Narrower than the least: all shrunk alike.
        for (std::size_t i = 0; i < n; ++i) width[i] = least[i] * W / std::max(sum, 1e-9);
        spare = 0;
    }
    const auto grow = [&](std::size_t i, double to) {
        const double by = std::clamp(to - width[i], 0.0, spare);
        width[i] += by;
        spare -= by;
    };
    grow(kName, want[kName]);
    // Then, the columns that need least first, so that as many as the room
    // allows show whole: the cells whole (a side's name beside its badge),
    // then the headings whole.
    const auto wholeFirst = [&](const double* to) {
        std::size_t order[n];
        for (std::size_t i = 0; i < n; ++i) order[i] = i;
        std::sort(order, order + n, [&](std::size_t a, std::size_t b) { return to[a] - width[a] < to[b] - width[b]; });
        for (const std::size_t i : order)
            if (i != kName && to[i] - width[i] <= spare + 1e-12) grow(i, to[i]);
    };
    double cellsWhole[n];
    for (std::size_t i = 0; i < n; ++i) cellsWhole[i] = std::max(least[i], cells[i].whole + 2 * m.pad);
    wholeFirst(cellsWhole);
    wholeFirst(heading);
    // The rest of the cells whole, each alike.
    double short_ = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (i != kName) short_ += want[i] - width[i];
    const double share = short_ > 0 ? std::min(1.0, spare / short_) : 0.0;
    for (std::size_t i = 0; i < n; ++i)
        if (i != kName) {
            const double by = (want[i] - width[i]) * share;
            width[i] += by;
            spare -= by;
        }
    width[kName] += std::max(spare, 0.0);
    RoomColumns c;
    double x = x1;
    for (std::size_t i = 0; i < n; ++i) {
        c.left[i] = x + m.pad;
        c.right[i] = x + width[i] - m.pad;
        x += width[i];
    }
    return c;
}

RoomControlsPlaces PlaceRoomControls(double x1, double R, double cell, const std::string& sideName) {
    // Each control at its usual place, moved right as far as the one before
    // it needs, as wide as its text needs (at least its usual width), with its
    // label before it; where it would pass R, at the start of a row below.
    const PageMetrics m = PageMetricsForCell(cell);
    const auto chars = [&](std::size_t n) { return static_cast<double>(n) * cell; };
    const double numberWidth = std::max(0.045, 0.012 + chars(2));
    const double labelWidth = chars(4) + m.pad;  // "Team", "Ally", "Side" and the gap to their buttons
    const double sideWidth = std::min(std::max(0.11, 0.043 + m.Width(sideName) + m.pad), std::max(0.11, R - x1 - labelWidth));
    // Each item: its usual offset from x1, where its control starts in it
    // (after the label), and its width.
    const struct {
        double offset, control, width;
    } items[] = {
        {0, std::max(0.05, labelWidth), numberWidth},
        {0.108, std::max(0.042, labelWidth), numberWidth},
        {0.21, std::max(0.045, labelWidth), sideWidth},
        {0.385, 0, std::max(0.18, 2 * (0.014 + chars(6)))},
        {0.58, 0, std::max(0.14, 0.054 + chars(5))},
        {0.735, 0, std::max(0.09, 0.054 + chars(4))},
        {0.835, 0, std::max(std::min(0.935, std::max(0.905, R - 0.128 - x1)) - 0.835, 0.012 + chars(5))},
    };
    RoomControlPlace places[std::size(items)];
    double start[std::size(items)];
    const double gap = 0.01;
    int row = 0;
    double end = x1 - gap;
    for (std::size_t i = 0; i < std::size(items); ++i) {
        const double whole = items[i].control + items[i].width;
        double x = row == 0 ? std::max(x1 + items[i].offset, end + gap) : end + gap;
        if (x + whole > R + 1e-9 && end > x1) {
            ++row;
            x = x1;
        }
        start[i] = x;
        places[i] = RoomControlPlace{x + items[i].control, x + whole, row};
        end = x + whole;
    }
    RoomControlsPlaces p;
    p.teamLabel = start[0];
    p.team = places[0];
    p.allyLabel = start[1];
    p.ally = places[1];
    p.sideLabel = start[2];
    p.side = places[2];
    p.selector = places[3];
    p.ready = places[4];
    p.autoLaunch = places[5];
    p.start = places[6];
    p.rows = row + 1;
    p.allies = R - (p.start.x1 + 0.01) >= 0.016 + chars(10);
    return p;
}

// What the Room page's drawing steps share: the page left of the side
// column (x1 to R), the width of its header and table, a character's width,
// the vertical stretch, the gap between header items, the split between the
// member table and the controls and chat, and the allies' text of the
// header and the controls row.
struct SpringLobbyView::RoomFrame {
    double x1 = 0, top = 0, R = 0, bottom = 0;
    double W = 0, cell = 0, v = 1, gap = 0;
    double Ys = 0;
    std::string alliesText;
    // The local player's side text, its controls' places, and how much
    // higher than one row of them they reach (rows wrapped above the usual one).
    std::string side;
    RoomControlsPlaces controls;
    double controlsRise = 0;
    // How much lower than usual the header ends, and the member table with it.
    double headerGrowth = 0;
};

void SpringLobbyView::DrawRoomTab(double x1, double top, double x2, double bottom) {
    ClearTextRegionsKeepingTexts(textRegions);
    nextTextRegionId = 0;
    SpringLobbyWindow& w = *window;
    // Only the room's battle: a battle that was not joined (a join refused or
    // not yet answered) or that closed shows no room.
    const springlobby::BattleInfo* battle = w.RoomBattle();
    if (battle == nullptr) {
        DrawNoRoom(x1, top, x2);
        viewport = UiRect();
        pointerOverViewport = false;
        return;
    }
    const std::vector<std::string>& sideNames = w.SideNames();

    // Kept from frame to frame, so that its text keeps its storage.
    static thread_local RoomFrame g;
    g.x1 = x1;
    g.top = top;
    g.bottom = bottom;
    const double S = std::clamp(0.34 * (x2 - x1), 0.46, 0.62);
    const double L = x2 - S;
    g.R = L - 0.014;
    g.W = g.R - 0.022 - x1;
    // Text keeps its pixel size: what fits depends on the window.
    g.cell = MeasureUiText("M", 12).cell;
    g.v = VerticalStretch();
    g.gap = std::max(0.012, g.cell);
    static thread_local std::string teamSizes;
    TeamSizeLabelInto(w.state.roomMembers, teamSizes);
    g.alliesText.assign("Allies ");
    g.alliesText += teamSizes;
    const double v = g.v;
    if (w.pendingSide && !w.pendingSideName.empty())
        g.side.assign(w.pendingSideName);
    else
        SideText(w.sideIndex, sideNames, g.side);
    g.controls = PlaceRoomControls(x1, g.R, g.cell, g.side);
    g.controlsRise = (g.controls.rows - 1) * RoomControlsPitch(v);
    g.headerGrowth = RoomHeaderGrowth(v, UiTextLineHeight(12), PageMetricsForCell(g.cell).pad);

    DrawRoomHeader(*battle, g);
    // The split between the member table and the controls and chat; the
    // table ends above the controls however many rows they take.
    double& Ys = g.Ys;
    Ys = bottom + roomSplitRatio * std::max(top - bottom, 0.001);
    Ys = std::max(Ys, bottom + 0.284 * v);
    Ys = std::min(Ys, std::max(top - 0.185 * v - g.controlsRise - g.headerGrowth, bottom + 0.284 * v));
    DrawRoomMembers(*battle, sideNames, g);
    DrawRoomSplitter(g);
    DrawRoomControls(g);
    DrawRoomChat(*battle, g);

    DrawRoomSideColumn(*battle, L, top, x2, bottom);
    if (linkMenuOpen) DrawLinkMenu();
    if (dropDownOpen) DrawRoomDropDown(sideNames);
}

void SpringLobbyView::DrawNoRoom(double x1, double top, double x2) {
    const SpringLobbyWindow& w = *window;
    // The first line's capitals a little under the page's top.
    double y = top - 0.012 - 0.4 * UiTextCapHeight(16);
    if (w.roomBattleId < 0 && w.rejoinBattleId >= 0 && !w.roomRejoinPending) {
        // A join the server has not answered: a host that decides who comes
        // in answers when it has decided.
        // A join the connection lost waits for its battle to reopen.
        const std::string reopening = w.RejoinWaitStatus();
        const springlobby::BattleInfo* battle = !reopening.empty() ? &w.rejoinBattle : w.WaitedForBattle();
        const std::string host = battle && !battle->founder.empty() ? ShownName(battle->founder) : "its host";
        std::string title = "Joining battle " + std::to_string(w.rejoinBattleId);
        if (battle && !battle->title.empty()) title += ": " + ShownName(battle->title);
        y = DrawWrappedText(title, 16, ThemeYellow, 2, x1, y, x2 - x1);
        y = DrawWrappedText(!reopening.empty() ? reopening : "waiting for " + host + " to let you in", 14, ThemeYellow,
                            2, x1, y, x2 - x1);
        const double buttonTop = UiTextBottom(y + WrappedLineStep(14), 14) - 0.02;
        const double height = ControlHeightFor(20, 0.044);
        DrawButton("Leave", 10, 0, x1, buttonTop, x1 + ControlWidthFor("Leave", 20, 0.085), buttonTop - height);
        return;
    }
    static const std::string kNoRoom = "Not in a battle room.", kHint = "Join a battle in the Battles tab.";
    DrawFittedText(kNoRoom, 16, ThemeGreen, x1, y, x2);
    y -= TextRowStep(0.05, 16);
    // Why the last room ended, or a join did not get one.
    if (!w.roomEndNotice.empty())
        y = DrawWrappedText(EscapeControlBytes(w.roomEndNotice), 14, ThemeYellow, 3, x1, y, x2 - x1) - 0.02;
    DrawFittedText(kHint, 16, ThemeGreen, x1, y, x2);
}

// The header: the title and host, the counts, the network and run state
// and the content badges.
void SpringLobbyView::DrawRoomHeader(const springlobby::BattleInfo& battle, const RoomFrame& g) {
    const double x1 = g.x1, top = g.top, R = g.R, v = g.v, cell = g.cell, W = g.W, gap = g.gap;
    SpringLobbyWindow& w = *window;
    const auto width = [&](const std::string& text) { return static_cast<double>(TextCells(text)) * cell; };
    // Two lines of text, the second with the content badges, which are as
    // high as a line and a little more.
    const double headerBottom = top - 0.098 * v - g.headerGrowth;
    const double line1 = top - 0.024 * v, line2 = top - 0.071 * v, badgeY = top - 0.075 * v;
    FillUiRect(kHeaderFill, x1, top - 0.004 * v, R, headerBottom);
    DrawUiLine(ThemeAccent, x1, top - 0.004 * v, R, top - 0.004 * v, 1.0);
    DrawUiLine(ThemeAccent, x1, headerBottom, R, headerBottom, 1.0);
    roomHeaderRect = UiRect{x1, top - 0.004 * v, R, headerBottom};
    const double headerRight = R - 0.01;
    // The battle's numbers, as the Battles page shows them.
    const std::string playersText = "Players " + std::to_string(BattlePlayers(battle)) + "/" +
                                    std::to_string(std::max(battle.maxPlayers, 0));
    const std::string specsText = "Specs " + std::to_string(BattleSpectators(battle));
    const std::string& alliesText = g.alliesText;
    std::string netText = "Net down";
    const GLColor* netColor = &ThemeRed;
    if (w.state.connected) {
        const double s = w.client.SecondsSinceLastReceive();
        netColor = &ThemeBrightGreen;
        if (!std::isfinite(s)) {
            netText = "Net RX ?";
        } else {
            netText = "Net RX " + std::to_string(static_cast<long long>(std::max(std::floor(s), 0.0))) + "s";
            if (s > 35) netColor = &ThemeYellow;
        }
    }
    const bool running = w.IsBattleRunning();
    const std::string stateText = running ? "Running" : "Idle";
    // A content badge holds "Eng NO" and the like.
    const double badgeWidth = std::max(0.086, 6 * cell + 0.012);
    // The counts start at their usual place, or as far left as they must to
    // end inside the header, leaving the title room for eight characters.
    // Where they still do not fit, the allies (also shown by the controls
    // row) and "Restoring" (also shown over the table) are left out.
    bool showAllies = true, showRestoring = w.roomRejoinPending;
    RowItem firstLine[4], secondLine[5];
    // The counts keep their places as their numbers change: each as wide
    // as its text with numbers of up to two digits (three seconds).
    const auto counter = [&](const std::string& text, const char* widest) { return std::max(width(text), width(widest)); };
    const auto headerLines = [&] {
        firstLine[0] = {0, counter(playersText, "Players 16/16")};
        firstLine[1] = {0.155, counter(specsText, "Specs 16")};
        firstLine[2] = {0.27, showAllies ? counter(alliesText, "Allies 8v8") : 0.0};
        firstLine[3] = {0.392, counter(netText, "Net RX 999s")};
        secondLine[0] = {0, width("Running")};
        secondLine[1] = {0.11, badgeWidth};
        secondLine[2] = {0.204, badgeWidth};
        secondLine[3] = {0.298, badgeWidth};
        secondLine[4] = {0.392, showRestoring ? width("Restoring") : 0.0};
    };
    // The host's name as the Battles list cuts it: what it shares with the
    // other battles' hosts.
    SharedEnds hostEnds;
    const springlobby::BattleTable& listed = w.battleList.battles;
    for (std::size_t i = 0; i < listed.size(); ++i)
        if (listed[i].id == battle.id) hostEnds = BattleNameEnds(i, BattleRowOrder::Host);
    static thread_local std::string hostName;
    hostName.assign(ShownName(battle.founder));
    static const std::string kHostLabel = "Host ";
    // The title keeps room for eight characters, and for the label and as
    // much of the host's name as tells it apart.
    const double leastTitle = std::max(8 * cell, width(kHostLabel) + static_cast<double>(ApartCells(hostName, hostEnds)) * cell);
    const double usualXs = x1 + 0.485 * W;
    const double leastXs = std::min(usualXs, x1 + 0.01 + leastTitle + gap);
    double xs = usualXs, end1 = 0, end2 = 0;
    double at1[4], at2[5];
    const auto place = [&] {
        headerLines();
        FlowRow(usualXs, firstLine, gap, end1, at1);
        FlowRow(usualXs, secondLine, gap, end2, at2);
        const double over = std::max(end1, end2) - headerRight;
        xs = over > 0 ? std::max(usualXs - over, leastXs) : usualXs;
        FlowRow(xs, firstLine, gap, end1, at1);
        FlowRow(xs, secondLine, gap, end2, at2);
    };
    place();
    if (end1 > headerRight) showAllies = false, place();
    if (end2 > headerRight) showRestoring = false, place();
    // Where the counts leave room at the header's right, they move right as
    // far as the host's name needs to show whole.
    const double spare = headerRight - std::max(end1, end2);
    const double hostNeeds = x1 + 0.01 + width(kHostLabel) + width(hostName) + gap - xs;
    if (spare > 0 && hostNeeds > 0) xs += std::min(spare, hostNeeds);
    double end = 0;
    FlowRow(xs, firstLine, gap, end, at1);
    FlowRow(xs, secondLine, gap, end, at2);
    const double titleLimit = xs - gap;
    static const std::string kUntitled = "(untitled battle)";
    DrawFittedText(battle.title.empty() ? kUntitled : ShownName(battle.title), 14, ThemeYellow, x1 + 0.01, line1, titleLimit);
    // The label whole, the name cut apart from the other hosts'.
    DrawFittedText(kHostLabel, 12, ThemeGreen, x1 + 0.01, line2, titleLimit);
    DrawApartText(hostName, hostEnds, 12, ThemeBrightGreen, x1 + 0.01 + MeasureUiText(kHostLabel, 12).width, line2,
                  titleLimit);
    DrawFittedText(playersText, 12, ThemeBrightGreen, at1[0], line1, headerRight);
    DrawFittedText(specsText, 12, ThemeGreen, at1[1], line1, headerRight);
    if (showAllies) DrawFittedText(alliesText, 12, ThemeYellow, at1[2], line1, headerRight);
    DrawFittedText(netText, 12, *netColor, at1[3], line1, headerRight);
    DrawFittedText(stateText, 12, running ? ThemeBrightGreen : ThemeGreen, at2[0], line2, headerRight);
    const struct {
        const char* name;
        std::string value;
        bool local;
    } badges[] = {{"Eng", ShownName(battle.engineVersion), battle.engineLocal},
                  {"Mod", ShownName(battle.game), battle.gameLocal},
                  {"Map", ShownName(battle.map), battle.mapLocal}};
    const bool unknown = window->LookingFor(battle);
    for (int i = 0; i < 3; ++i) {
        const double bx = at2[static_cast<std::size_t>(i) + 1];
        if (bx + badgeWidth > headerRight) break;
        DrawStatusBadge(badges[i].name, badges[i].value, badges[i].local, bx, badgeY, unknown);
        const double half = std::max(0.011, 0.6 * UiTextCapHeight(10) + 0.002);
        RecordPageBox(badges[i].name, bx, badgeY + half, bx + badgeWidth, badgeY - half);
    }
    if (showRestoring) DrawFittedText("Restoring", 12, ThemeRed, at2[4], line2, headerRight);
}

// The member table, one row a member, the local player's with its
// controls, and its scroll bar.
void SpringLobbyView::DrawRoomMembers(const springlobby::BattleInfo& battle, const std::vector<std::string>& sideNames,
                                      const RoomFrame& g) {
    const double x1 = g.x1, R = g.R, v = g.v, cell = g.cell, W = g.W;
    // The table's places from under the header, as far down as it grew.
    const double top = g.top - g.headerGrowth;
    SpringLobbyWindow& w = *window;
    const auto width = [&](const std::string& text) { return static_cast<double>(TextCells(text)) * cell; };
    const springlobby::RoomMemberList& members = w.state.roomMembers;
    // The table ends above the controls, however many rows they take.
    const double Ys = g.Ys + g.controlsRise;
    // The headings as high in their band as keeps their descenders off the
    // first row; where the band is too low for that, the rows lower.
    const double Yh = std::min(std::max(top - 0.122 * v, top - 0.144 * v + 0.002 + 0.6 * UiTextCapHeight(13) +
                                                             0.25 * UiTextLineHeight(13)),
                               top - 0.1 * v - 0.4 * UiTextCapHeight(13) - 0.002);
    // The side texts the rows show, and the widest texts of each column.
    static thread_local std::vector<std::string> sides;
    sides.resize(members.size());
    RoomTableWidest widest;
    const std::string& loggedIn = w.state.userName;
    const std::string& configured = w.settings.username;
    const auto isLocal = [&](const springlobby::RoomMember& m) {
        return (!loggedIn.empty() && m.name == loggedIn) || (!configured.empty() && m.name == configured);
    };
    widest.side = widest.skill = widest.bonus = 1;
    widest.name = 0;
    static thread_local std::string text;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const springlobby::RoomMember& m = members[i];
        std::string& side = sides[i];
        const bool local = isLocal(m);
        if (local && w.pendingSide && !w.pendingSideName.empty())
            side.assign(w.pendingSideName);
        else if (w.sideNamesLoading)
            side.assign("loading...");  // the game's sides are still being read
        else if (local)
            SideText(w.sideIndex, sideNames, side);
        else if (m.side < 0)
            side.assign("-");
        else
            SideText(m.side, sideNames, side);
        widest.side = std::max(widest.side, TextCells(side));
        widest.name = std::max(widest.name, TextCells(m.name));
        SkillText(m.skill, text);
        widest.skill = std::max(widest.skill, TextCells(text));
        widest.bonus = std::max(widest.bonus, std::to_string(m.handicap).size());
    }
    const RoomColumns col = RoomTableColumns(x1, W, cell, widest);
    // The header band and the first row keep off its labels' descenders.
    const double headingLow = UiTextLowest(Yh, 13) - 0.002;
    FillUiRect(kTableHeaderFill, x1, top - 0.1 * v, R, std::min(top - 0.142 * v, headingLow));
    if (w.roomRejoinPending) {
        // The band over the headings' place, a gap under the header and its
        // content badges; its text in its middle where its usual place
        // would reach out of it.
        const double gap = PageMetricsForCell(cell).pad;
        const double bandTop = std::min(Yh + 0.024 * v, top - 0.098 * v - gap);
        const double bandBottom = std::min(Yh - 0.022 * v, std::min(top - 0.142 * v, headingLow));
        FillUiRect(kStaleFill, x1, bandTop, R, bandBottom);
        roomStaleBand = UiRect{x1, bandTop, R, bandBottom};
        // What is being done about it: the next reconnect attempt, or the
        // rejoin once logged in again.
        const std::string doing = w.ReconnectStatus(), waiting = w.RejoinWaitStatus();
        DrawFittedText("Room state stale - " + (!doing.empty()            ? doing
                                                : !waiting.empty()        ? waiting
                                                : w.state.loggedIn        ? std::string("restoring membership")
                                                                          : std::string("disconnected")),
                       13, ThemeYellow, x1 + 0.012, TextYWithin(Yh, bandTop, bandBottom, 13), R - 0.012);
    } else {
        roomStaleBand = UiRect();
        // Each heading whole, or its short form where the column is
        // narrower (the whole heading in a tooltip under the pointer).
        for (std::size_t i = 0; i < kRoomHeadings.size(); ++i) {
            const RoomHeading& h = kRoomHeadings[i];
            static thread_local std::string heading;
            heading.assign(h.whole);
            if (MeasureUiText(heading, 13).width > col.right[i] - col.left[i] + 1e-9) {
                OfferCutTooltip(heading, col.left[i], UiTextTop(Yh, 13), col.right[i], UiTextBottom(Yh, 13));
                heading.assign(h.brief);
            }
            DrawFittedText(heading, 13, ThemeGreen, col.left[i], Yh, col.right[i]);
        }
    }

    const int count = static_cast<int>(members.size());
    const double rowStep = TextRowStep(0.036 * v, 13);
    const double y0 = std::min(top - 0.162 * v, headingLow - 0.018 * v);
    int V = static_cast<int>(std::floor((y0 - (Ys + 0.118 * v)) / rowStep)) + 1;
    if (V <= 0) V = 1;
    roomMemberScroll.maximum = std::max(0, count - V);
    roomMemberScroll.position = std::clamp(roomMemberScroll.position, 0, roomMemberScroll.maximum);
    const int first = roomMemberScroll.position;
    const int last = std::min(first + V, count);
    // A row's controls, 0.034 high, around its text's capitals (the font
    // puts three fifths of them below the text's y).
    const double rowUp = 0.014 * v, rowDown = 0.02 * v;
    rankTooltipPending = false;
    // The names shown, each cut apart from the others (CutApartInto).
    static thread_local std::vector<std::string> names;
    static thread_local std::vector<SharedEnds> namesShared;
    names.clear();
    for (int i = first; i < last; ++i) names.push_back(ShownName(members[static_cast<std::size_t>(i)].name));
    SharedEndsOf(names, namesShared);
    for (int i = first; i < last; ++i) {
        const springlobby::RoomMember& m = members[static_cast<std::size_t>(i)];
        const double y = y0 - (i - first) * rowStep;
        const bool local = isLocal(m);
        if (local)
            FillUiRect(kLocalRowFill, x1, y + 0.018 * v, R - 0.022, y - 0.016 * v);
        else if (i % 2 == 0)
            FillUiRect(kEvenRowFill, x1, y + 0.018 * v, R - 0.022, y - 0.016 * v);

        // Status
        double x = col.left[0];
        const double statusEnd = col.right[0];
        if (local) {
            if (w.spectator) {
                DrawFittedText("spec", 12, ThemeYellow, x, y, statusEnd);
            } else {
                // The box and its label where they fit, else the box alone.
                const double boxRight = std::min(std::max(0.112, 0.054 + width("Ready")), statusEnd - x);
                const bool labelled = 0.054 + width("Ready") <= boxRight + 1e-9;
                DrawCheckbox(labelled ? "Ready" : "", w.ready, 36, x, y + rowUp, x + boxRight, y - rowDown);
            }
        } else if (m.spectator) {
            DrawFittedText("spec", 12, ThemeYellow, x, y, statusEnd);
        } else {
            DrawFittedText(m.ready ? "ready" : "wait", 12, m.ready ? ThemeBrightGreen : ThemeRed, x, y, statusEnd);
        }

        // In game: a cross drawn inside the box (a letter of the lobby's
        // text is taller than the box and ran over its edges).
        x = col.left[1];
        const double inTop = y + 0.012 * v, inBottom = y - 0.01 * v, inRight = x + 0.022;
        FillUiRect(kInBoxFill, x, inTop, inRight, inBottom);
        DrawOutline(ThemeAccent, x, inTop, inRight, inBottom, 1.0);
        if (const springlobby::LobbyUser* user = w.state.users.Find(m.name); user && user->inGame) {
            const double inset = 0.25 * std::min(inRight - x, inTop - inBottom);
            DrawUiLine(ThemeBrightGreen, x + inset, inTop - inset, inRight - inset, inBottom + inset, 1.6);
            DrawUiLine(ThemeBrightGreen, x + inset, inBottom + inset, inRight - inset, inTop - inset, 1.6);
        }

        // Sync
        x = col.left[2];
        static thread_local std::string sync, shown, number;
        const GLColor* syncColor = &ThemeGreen;
        if (local && w.LookingFor(battle)) {
            // Not known to be missing yet: the scan still looks.
            sync = "...";
            syncColor = &ThemeYellow;
        } else if (local) {
            LocalSyncText(battle.syncState, sync, syncColor);
        } else if (m.sync == 1) {
            sync = "OK";
            syncColor = &ThemeBrightGreen;
        } else if (m.sync == 2) {
            sync = "NO";
            syncColor = &ThemeRed;
        } else {
            sync = "?";
        }
        DrawFittedText(sync, 12, *syncColor, x + 0.004, y, col.right[2]);

        // Colour
        x = col.left[3];
        FillUiRect(MemberColour(m.colour), x + 0.006, y + 0.012 * v, x + 0.03, y - 0.012 * v);
        DrawOutline(ThemeAccent, x + 0.006, y + 0.012 * v, x + 0.03, y - 0.012 * v, 1.0);

        // Faction
        x = col.left[4];
        const std::string& side = sides[static_cast<std::size_t>(i)];
        const double factionEnd = col.right[4];
        if (local)
            DrawButton("", 34, 0, x, y + rowUp,
                       std::min(std::max(x + 0.102, x + 0.036 + static_cast<double>(TextCells(side)) * cell),
                                factionEnd),
                       y - rowDown);
        if (side != "-" && !w.sideNamesLoading) DrawFactionBadge(side, x + 0.004, y + 0.013 * v, x + 0.026, y - 0.013 * v);
        const bool spectating = local ? w.spectator : m.spectator;
        DrawFittedText(side, 12, spectating ? ThemeGreen : ThemeBrightGreen, x + 0.032, y, factionEnd);

        // Rank, skill, bonus, name: a name cut only where the window is too
        // narrow for it, keeping its start and what tells it from the others.
        DrawRankIcon(m.rank, col.left[5], y + 0.014 * v, col.left[5] + 0.026, y - 0.012 * v);
        SkillText(m.skill, shown);
        DrawFittedText(shown, 12, m.skill < 0 ? ThemeGreen : ThemeBrightGreen, col.left[6], y, col.right[6]);
        number.assign(std::to_string(m.handicap));
        number += '%';
        DrawFittedText(number, 12, ThemeGreen, col.left[7] + 0.004, y, col.right[7]);
        const auto shownAt = static_cast<std::size_t>(i - first);
        DrawApartText(names[shownAt], namesShared[shownAt], 13, local ? ThemeRed : ThemeBrightGreen, col.left[8], y,
                      col.right[8]);

        // Team and ally
        const double teamX = col.left[9], allyX = col.left[10];
        const double teamR = std::min(teamX + 0.062, col.right[9]), allyR = std::min(allyX + 0.062, col.right[10]);
        if (!local) {
            DrawPageText(std::to_string(m.team + 1), 12, ThemeGreen, teamX + 0.014, y);
            DrawPageText(std::to_string(m.ally + 1), 12, ThemeGreen, allyX + 0.014, y);
        } else if (w.teamAllyChangePending) {
            DrawPendingBox(std::to_string(w.team + 1), 12, teamX, y + rowUp, teamR, y - rowDown, y);
            DrawPendingBox(std::to_string(w.ally + 1), 12, allyX, y + rowUp, allyR, y - rowDown, y);
        } else {
            FillUiRect(kNumberButtonFill, teamX, y + rowUp, teamR, y - rowDown);
            DrawButton(std::to_string(w.team + 1), 30, 0, teamX, y + rowUp, teamR, y - rowDown);
            FillUiRect(kNumberButtonFill, allyX, y + rowUp, allyR, y - rowDown);
            DrawButton(std::to_string(w.ally + 1), 31, 0, allyX, y + rowUp, allyR, y - rowDown);
        }
    }
    if (rankTooltipPending) {
        DrawRankTooltip(rankTooltipRank, rankTooltipX, rankTooltipY);
        rankTooltipPending = false;
    }

    // Member scroll bar.
    {
        ScrollArea& s = roomMemberScroll;
        s.trackX0 = R - 0.016;
        s.trackX1 = R - 0.002;
        s.trackTop = top - 0.146 * v;
        s.trackBottom = Ys + 0.092 * v;
        DrawScrollBar(s, V, count, ScrollBarLook{.wholeInset = 0.002, .wholeFillInset = 0.002, .leastThumb = 0.05});
        roomMemberRect = UiRect{x1, top - 0.1 * v, R, Ys + 0.092 * v};
    }
}

// The line between the table and the controls; its handle while the
// layout is edited.
void SpringLobbyView::DrawRoomSplitter(const RoomFrame& g) {
    const double x1 = g.x1, top = g.top, R = g.R, bottom = g.bottom, v = g.v;
    const double Ys = g.Ys;
    const double line = Ys + 0.092 * v + g.controlsRise;
    DrawUiLine(ThemeAccent, x1, line, R, line, 1.0);
    roomSplitHandle = UiRect{x1, Ys + 0.022 * v, R, Ys - 0.01 * v};
    roomSplitTrackTop = top;
    roomSplitTrackBottom = bottom;
    if (TransformEditOn()) {
        const double mid = (x1 + R) / 2;
        DrawUiLine(ThemeYellow, x1, Ys + 0.006 * v, R, Ys + 0.006 * v, 1.4);
        DrawUiLine(ThemeYellow, mid - 0.04, Ys + 0.015 * v, mid + 0.04, Ys + 0.015 * v, 1.2);
        DrawUiLine(ThemeYellow, mid - 0.04, Ys - 0.003 * v, mid + 0.04, Ys - 0.003 * v, 1.2);
    }
}

// The local player's controls, each with its label, on as many rows as
// the page's width needs: the last row at its usual place above the chat,
// those before it above that.
void SpringLobbyView::DrawRoomControls(const RoomFrame& g) {
    const double R = g.R, v = g.v;
    SpringLobbyWindow& w = *window;
    const RoomControlsPlaces& p = g.controls;
    const auto rowTop = [&](int row) { return g.Ys + 0.058 * v + (p.rows - 1 - row) * RoomControlsPitch(v); };
    const auto rowBottom = [&](int row) { return rowTop(row) - 0.04 * v; };
    // The labels on the line of the buttons' own texts.
    const auto textY = [&](int row) { return TextYWithin((rowTop(row) + rowBottom(row)) / 2 + 0.006, rowTop(row),
                                                         rowBottom(row), 20); };
    const auto numberButton = [&](const char* label, double labelX, const RoomControlPlace& place, int value,
                                  int action) {
        const int r = place.row;
        DrawFittedText(label, 13, ThemeGreen, labelX, textY(r), place.x0);
        if (w.teamAllyChangePending) {
            DrawPendingBox(std::to_string(value + 1), 14, place.x0, rowTop(r), place.x1, rowBottom(r), textY(r));
        } else {
            FillUiRect(kNumberButtonFill, place.x0, rowTop(r), place.x1, rowBottom(r));
            DrawButton(std::to_string(value + 1), action, 0, place.x0, rowTop(r), place.x1, rowBottom(r));
        }
    };
    numberButton("Team", p.teamLabel, p.team, w.team, 30);
    numberButton("Ally", p.allyLabel, p.ally, w.ally, 31);
    const int sr = p.side.row;
    DrawFittedText("Side", 13, ThemeGreen, p.sideLabel, textY(sr), p.side.x0);
    DrawButton("", 34, 0, p.side.x0, rowTop(sr), p.side.x1, rowBottom(sr));
    DrawFactionBadge(g.side, p.side.x0 + 0.005, rowTop(sr) - 0.006 * v, p.side.x0 + 0.029, rowBottom(sr) + 0.006 * v);
    DrawFittedText(g.side, 12, ThemeBrightGreen, p.side.x0 + 0.037, textY(sr), p.side.x1 - 0.006, TextCut::Middle);
    const auto box = [&](const RoomControlPlace& c) { return std::array{c.x0, rowTop(c.row), c.x1, rowBottom(c.row)}; };
    const auto s = box(p.selector), r = box(p.ready), a = box(p.autoLaunch), st = box(p.start);
    DrawSelector(PlayerSpecChoices(), w.spectator ? 1 : 0, 38, s[0], s[1], s[2], s[3]);
    DrawCheckbox("Ready", w.ready, 36, r[0], r[1], r[2], r[3]);
    DrawCheckbox("Auto", w.autoLaunchOnStart, 20, a[0], a[1], a[2], a[3]);
    DrawButton("Start", 15, 0, st[0], st[1], st[2], st[3]);
    if (p.allies) {
        const double boxLeft = p.start.x1 + 0.01;
        FillUiRect(kAlliesBoxFill, boxLeft, st[1], R, st[3]);
        DrawUiLine(ThemeAccent, boxLeft, st[1], R, st[1], 1.0);
        DrawUiLine(ThemeAccent, boxLeft, st[3], R, st[3], 1.0);
        DrawFittedText(g.alliesText, 13, ThemeYellow, boxLeft + 0.008, textY(p.start.row), R - 0.008);
    }
}

// The battle chat's messages wrapped into rows at wrapWidth.
void SpringLobbyView::WrapRoomChat(const springlobby::BattleInfo& battle, double wrapWidth) {
    SpringLobbyWindow& w = *window;
    const springlobby::ChatChannel* channel = w.state.channels.Find("battle");
    const std::int64_t chatFirst = channel ? static_cast<std::int64_t>(channel->messages.Dropped()) : 0;
    const std::int64_t chatEnd = chatFirst + (channel ? static_cast<std::int64_t>(channel->messages.size()) : 0);
    const std::int64_t revision = channel ? static_cast<std::int64_t>(channel->revision) : 0;
    const std::int64_t widthKey = std::llround(wrapWidth * 1000);
    // Another text cell (window width, font size) wraps the lines anew too.
    const double chatCell = MeasureUiText("M", 13).cell;
    const std::int64_t cachedEnd = roomChatFirst + roomChatMessageCount;
    // While the chat only gained messages at its end and lost old ones at its
    // start, only those are wrapped or dropped; otherwise all are wrapped again.
    const bool onlyAppended = roomChatMessageCount >= 0 && widthKey == roomChatWidthKey && chatCell == roomChatCell &&
                              battle.founder == roomChatFounder && chatFirst >= roomChatFirst && chatEnd >= cachedEnd &&
                              revision - roomChatSecondKey == chatEnd - cachedEnd;
    if (!onlyAppended || chatFirst != roomChatFirst || chatEnd != cachedEnd) {
        std::int64_t from = cachedEnd;
        if (onlyAppended) {
            while (roomChatFirst < chatFirst && !roomChatRowsPerMessage.empty()) {
                const std::size_t n = std::min(roomChatRowsPerMessage.front(), roomChatRows.size());
                roomChatRows.erase(roomChatRows.begin(), roomChatRows.begin() + static_cast<std::ptrdiff_t>(n));
                roomChatRowsPerMessage.pop_front();
                ++roomChatFirst;
            }
            from = std::max(from, chatFirst);
        } else {
            roomChatRows.clear();
            roomChatRowsPerMessage.clear();
            from = chatFirst;
        }
        for (std::int64_t i = from; channel && i < chatEnd; ++i) {
            const springlobby::ChatMessage& message = channel->messages[static_cast<std::size_t>(i - chatFirst)];
            RoomChatRow row;
            row.time = message.time.empty() ? CurrentTimeText() : message.time;
            row.sender = ShownName(message.sender);
            row.prefix = "[" + row.time + "] " + row.sender + ": ";
            row.fromFounder = !battle.founder.empty() && message.sender == battle.founder;
            row.system = message.fromServer || message.sender == "system";
            std::size_t rows = 0;
            for (WrappedLine& piece : WrapChatText(row.prefix, message.text, 13, 0, wrapWidth)) {
                row.text = std::move(piece.text);
                row.link = std::move(piece.link);
                roomChatRows.push_back(row);
                // The lines after the first go on from the pane's left edge.
                row.prefix.clear();
                ++rows;
            }
            roomChatRowsPerMessage.push_back(rows);
        }
        roomChatFirst = chatFirst;
        roomChatMessageCount = chatEnd - chatFirst;
        roomChatSecondKey = revision;
        roomChatWidthKey = widthKey;
        roomChatCell = chatCell;
        roomChatFounder = battle.founder;
    }
}

// The battle chat: its pane, the lines the scroll shows, its scroll bar
// and the message field.
void SpringLobbyView::DrawRoomChat(const springlobby::BattleInfo& battle, const RoomFrame& g) {
    const double x1 = g.x1, R = g.R, bottom = g.bottom, v = g.v, cell = g.cell;
    SpringLobbyWindow& w = *window;
    const auto width = [&](const std::string& text) { return static_cast<double>(TextCells(text)) * cell; };
    const double Ys = g.Ys;
    DrawPageText("Battle chat", 15, ThemeGreen, x1, Ys);
    const double paneTop = RoomChatPaneTop(Ys, v), paneBottom = bottom + 0.141 * v;
    // The pane lies on the panels' fill (its colour, to the eye); its lines
    // set it apart.
    DrawUiLine(kChatPaneLine, x1, paneTop, R, paneTop, 1.0);
    DrawUiLine(kChatPaneLine, x1, paneBottom, R, paneBottom, 1.0);
    roomChatPane = UiRect{x1, paneTop, R, paneBottom};

    WrapRoomChat(battle, std::max(0.0, R - 0.028 - (x1 + 0.008)));

    const int lines = static_cast<int>(roomChatRows.size());
    const double lineStep = TextRowStep(0.034 * v, 13);
    // The first line whole inside the pane's clip, under the "Battle chat"
    // label.
    const double firstLineY = RoomChatFirstLineY(Ys, v, UiTextLineHeight(13));
    const int visible = std::max(0, static_cast<int>((firstLineY - (bottom + 0.169 * v)) / lineStep) + 1);
    roomChatScroll.maximum = std::max(0, lines - visible);
    roomChatScroll.position = std::clamp(roomChatScroll.position, 0, roomChatScroll.maximum);
    {
        const int from = std::max(0, lines - visible - roomChatScroll.position);
        const int to = std::min(lines, from + visible);
        // The lines are clipped to the pane; the clip before it comes back.
        Rend* rend = g_Core ? g_Core->rend : nullptr;
        int clipBefore[4] = {0, 0, 0, 0};
        const bool clippedBefore = rend && rend->ClipBox(clipBefore);
        ClipToRoomChat(x1, R, *this);
        const std::string& localName = !w.state.userName.empty() ? w.state.userName : w.settings.username;
        static thread_local ChatLineLayout layout;
        layout.textX = x1 + 0.008;
        layout.view = this;
        ToLowerInto(localName, layout.localNameLower);
        for (int i = from; i < to; ++i) {
            const RoomChatRow& row = roomChatRows[static_cast<std::size_t>(i)];
            const double y = firstLineY - (i - from) * lineStep;
            AddTextRegionReusing(textRegions, nextTextRegionId++, x1, y + 0.014 * v, R - 0.022, y - 0.016 * v,
                                 x1 + 0.008, row.text);
            DrawSelection(textRegions.back());
            DrawChatLine(layout, row, y);
        }
        if (rend) {
            if (clippedBefore)
                rend->SetClipBox(clipBefore);
            else
                rend->ClearClip();
        }
    }

    // Chat scroll bar; position 0 (the newest lines) puts the thumb at the bottom.
    {
        ScrollArea& s = roomChatScroll;
        s.trackX0 = R - 0.018;
        s.trackX1 = R - 0.004;
        s.trackTop = paneTop - 0.006 * v;
        s.trackBottom = paneBottom + 0.006 * v;
        // The thumb runs 0.01 inside the pane's ends.
        DrawScrollBar(s, visible, lines,
                      ScrollBarLook{.runInset = 0.004 * v,
                                    .wholeInset = 0.004 * v,
                                    .wholeFillInset = 0.004 * v,
                                    .leastThumb = 0.04 * v,
                                    .newestAtBottom = true});
    }

    // The field's label is drawn here, its box moved right where the label
    // is wider than the room the field leaves it.
    const double fieldTop = bottom + 0.074 * v;
    DrawPageText("Message", 15, ThemeGreen, x1, fieldTop - 0.014);
    const double sendLeft = R - std::max(0.095, 0.018 + width("Send"));
    DrawTextField("", w.chatInput, false, 9, x1 + std::max(0.0, width("Message") + 0.01 - 0.1), fieldTop,
                  sendLeft - 0.01);
    DrawButton("Send", 24, 0, sendLeft, fieldTop, R, bottom + 0.03 * v);
}

// The open team, ally or side drop-down list, over everything else.
void SpringLobbyView::DrawRoomDropDown(const std::vector<std::string>& sideNames) {
    const double v = VerticalStretch();
    SpringLobbyWindow& w = *window;
    const double left = dropDownX0, listTop = dropDownY;
    const auto frame = [&](double right, double listBottom) {
        // The list lies over the battle chat: the chat lines it covers take
        // no press, so that a press on a row picks the row.
        std::erase_if(textRegions, [&](const TextRegion& r) {
            return r.x0 <= right && left <= r.x1 && r.bottom <= listTop && listBottom <= r.top;
        });
        FillUiRect(kDropShadow, left - 0.004, listTop + 0.004, right + 0.004, listBottom - 0.004);
        FillUiRect(kDropFill, left, listTop, right, listBottom);
        DrawUiLine(ThemeAccent, left, listTop, right, listTop, 1.3);
        DrawUiLine(ThemeAccent, left, listBottom, right, listBottom, 1.3);
        DrawUiLine(ThemeAccent, left, listTop, left, listBottom, 1.0);
        DrawUiLine(ThemeAccent, right, listTop, right, listBottom, 1.0);
    };
    const auto row = [&](bool current, double right, double rowTop, double rowBottom) {
        FillUiRect(current ? kLocalRowFill : kDropRowFill, left, rowTop, right, rowBottom);
        DrawUiLine(kDropSeparator, left, rowBottom, right, rowBottom, 1.0);
    };
    if ((dropDownAction == 30 || dropDownAction == 31) && !w.teamAllyChangePending) {
        const double right = std::max(left + 0.072, dropDownX1);
        // Rows as high as the page's rows, or as their text.
        const double rowHeight = std::max(0.03 * v, UiTextCapHeight(13) + 0.008);
        frame(right, listTop - 16 * rowHeight);
        const int current = dropDownAction == 30 ? w.team : w.ally;
        for (int k = 0; k < 16; ++k) {
            const double rowTop = listTop - k * rowHeight, rowBottom = rowTop - rowHeight;
            row(k == current, right, rowTop, rowBottom);
            DrawPageText(std::to_string(k + 1), 13, k == current ? ThemeYellow : ThemeBrightGreen, left + 0.014,
                     rowTop - rowHeight / 2);
            AddClickRegion(left, rowTop, right, rowBottom, dropDownAction == 30 ? 32 : 33, k);
        }
    } else if (dropDownAction == 34) {
        // As wide as the longest side name, within the window.
        std::size_t widest = 6;
        for (const std::string& name : sideNames) widest = std::max(widest, TextCells(name));
        const PageMetrics m = CurrentPageMetrics();
        const double right =
            std::max({left + 0.17, dropDownX1, std::min(0.98, left + 0.05 + m.Width(std::string(widest, 'M')) + m.pad)});
        const int n = std::max<int>(1, static_cast<int>(sideNames.size()));
        const double rowHeight = std::max(0.04 * v, UiTextCapHeight(13) + 0.01);
        frame(right, listTop - n * rowHeight);
        for (int k = 0; k < n; ++k) {
            const double rowTop = listTop - k * rowHeight, rowBottom = rowTop - rowHeight;
            const std::string name = sideNames.empty() ? "Side 0" : sideNames[static_cast<std::size_t>(k)];
            const bool current = k == w.sideIndex;
            row(current, right, rowTop, rowBottom);
            DrawFactionBadge(name, left + 0.007, rowTop - 0.005, left + 0.039, rowBottom + 0.005);
            DrawFittedText(name, 13, current ? ThemeYellow : ThemeBrightGreen, left + 0.05, rowTop - rowHeight / 2,
                           right - 0.006, TextCut::Middle);
            AddClickRegion(left, rowTop, right, rowBottom, 35, k);
        }
    }
}
