// The Room page: the battle's header, the table of room members, the local
// player's controls, the battle chat with its input, and the team, ally and
// side drop-down lists. The side column beside it has a file of its own.
#include <SDL2/SDL_opengl.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "app/Core.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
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
const GLColor kTrackFill(0.018f, 0.032f, 0.042f, 1.0f);
const GLColor kAlliesBoxFill(0.018f, 0.035f, 0.046f, 1.0f);
const GLColor kChatPaneFill(0.01f, 0.018f, 0.026f, 0.72f);
const GLColor kChatPaneLine(0.045f, 0.12f, 0.145f, 1.0f);
const GLColor kDropShadow(0.006f, 0.012f, 0.016f, 0.98f);
const GLColor kDropFill(0.018f, 0.03f, 0.04f, 1.0f);
const GLColor kDropRowFill(0.024f, 0.044f, 0.056f, 1.0f);
const GLColor kDropSeparator(0.045f, 0.085f, 0.105f, 1.0f);

// The first n bytes of a text.
std::string Head(const std::string& text, std::size_t n) { return text.substr(0, std::min(text.size(), n)); }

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

// The side text of a side index: "Side " and the index without side names,
// else the name at the index taken modulo their number.
std::string SideText(int side, const std::vector<std::string>& names) {
    if (names.empty()) return "Side " + std::to_string(side);
    const int n = static_cast<int>(names.size());
    return names[static_cast<std::size_t>(((side % n) + n) % n)];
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
        case BattleSyncState::Partial: text = "NO"; color = &ThemeRed; return;
        default: text = "?"; color = &ThemeGreen; return;
    }
}

std::string SkillText(double skill) {
    if (skill < 0) return "-";
    std::ostringstream out;
    out << skill;
    return out.str();
}

bool TransformEditOn() { return g_Core && g_Core->velloc && g_Core->velloc->TransformEdit; }

// A scroll thumb of height h placed at fraction f of the free track.
void PlaceThumb(ScrollArea& area, double rangeTop, double rangeBottom, double h, double f) {
    const double free = std::max(rangeTop - rangeBottom - h, 0.0);
    area.thumbTop = rangeTop - free * std::clamp(f, 0.0, 1.0);
    area.thumbBottom = area.thumbTop - h;
}

}  // namespace

void SpringLobbyView::DrawRoomTab(double x1, double top, double x2, double bottom) {
    textRegions.clear();
    nextTextRegionId = 0;
    SpringLobbyWindow& w = *window;
    const springlobby::BattleInfo* battle = w.RoomOrSelectedBattle();
    if (battle == nullptr) {
        DrawUiText("Join or select a battle in the Battles tab.", 16, ThemeGreen, x1, top);
        viewport = UiRect();
        pointerOverViewport = false;
        return;
    }
    const springlobby::RoomMemberList& members = w.state.roomMembers;
    const std::vector<std::string> sideNames = w.SideNames();
    const std::string teamSizes = TeamSizeLabel(members);

    const double S = std::clamp(0.34 * (x2 - x1), 0.46, 0.62);
    const double L = x2 - S;
    const double R = L - 0.014;

    // ---- header ----
    FillUiRect(kHeaderFill, x1, top - 0.004, R, top - 0.088);
    DrawUiLine(ThemeAccent, x1, top - 0.004, R, top - 0.004, 1.0);
    DrawUiLine(ThemeAccent, x1, top - 0.088, R, top - 0.088, 1.0);
    const double W = R - 0.022 - x1;
    const double xs = x1 + 0.485 * W;
    DrawUiText(battle->title.empty() ? std::string("(untitled battle)") : Head(battle->title, 36), 14, ThemeYellow,
               x1 + 0.01, top - 0.026);
    DrawUiText(Head("Host " + battle->founder, 28), 12, ThemeBrightGreen, x1 + 0.01, top - 0.066);
    int players = 0, specs = 0;
    for (const springlobby::RoomMember& m : members) (m.spectator ? specs : players) += 1;
    DrawUiText("Players " + std::to_string(players) + "/" + std::to_string(std::max(battle->maxPlayers, 0)), 12,
               ThemeBrightGreen, xs, top - 0.026);
    DrawUiText("Specs " + std::to_string(specs), 12, ThemeGreen, xs + 0.155, top - 0.026);
    DrawUiText("Allies " + teamSizes, 12, ThemeYellow, xs + 0.27, top - 0.026);
    if (!w.state.connected) {
        DrawUiText("Net down", 12, ThemeRed, xs + 0.392, top - 0.026);
    } else {
        const double s = w.client.SecondsSinceLastReceive();
        if (!std::isfinite(s))
            DrawUiText("Net RX ?", 12, ThemeBrightGreen, xs + 0.392, top - 0.026);
        else
            DrawUiText("Net RX " + std::to_string(static_cast<long long>(std::max(std::floor(s), 0.0))) + "s", 12,
                       s > 35 ? ThemeYellow : ThemeBrightGreen, xs + 0.392, top - 0.026);
    }
    const bool running = w.IsBattleRunning();
    DrawUiText(running ? "Running" : "Idle", 12, running ? ThemeBrightGreen : ThemeGreen, xs, top - 0.068);
    DrawStatusBadge("Eng", battle->engineVersion, battle->engineLocal, xs + 0.11, top - 0.065);
    DrawStatusBadge("Mod", battle->game, battle->gameLocal, xs + 0.204, top - 0.065);
    DrawStatusBadge("Map", battle->map, battle->mapLocal, xs + 0.298, top - 0.065);
    if (w.roomRejoinPending) DrawUiText("Restoring", 12, ThemeRed, xs + 0.392, top - 0.068);

    // ---- split between the member table and the controls and chat ----
    double Ys = bottom + roomSplitRatio * std::max(top - bottom, 0.001);
    Ys = std::max(Ys, bottom + 0.284);
    Ys = std::min(Ys, std::max(top - 0.185, bottom + 0.284));

    // ---- member table ----
    const double Yh = top - 0.122;
    const auto col = [&](double f) { return x1 + f * W; };
    FillUiRect(kTableHeaderFill, x1, top - 0.1, R, top - 0.142);
    if (w.roomRejoinPending) {
        FillUiRect(kStaleFill, x1, Yh + 0.024, R, Yh - 0.022);
        DrawUiText("Room state stale - reconnecting and restoring membership", 13, ThemeYellow, x1 + 0.012, Yh);
    } else {
        static const struct {
            const char* label;
            double f;
        } headings[] = {{"Status", 0.006}, {"In", 0.13},    {"Sync", 0.175},     {"Color", 0.218},
                        {"Faction", 0.272}, {"Rank", 0.37}, {"Skill", 0.425},    {"Bonus", 0.482},
                        {"Nickname", 0.548}, {"Team", 0.815}, {"Ally", 0.905}};
        for (const auto& h : headings) DrawUiText(h.label, 13, ThemeGreen, col(h.f), Yh);
    }

    const int count = static_cast<int>(members.size());
    const double y0 = Yh - 0.04;
    int V = static_cast<int>(std::floor((y0 - (Ys + 0.118)) / 0.036)) + 1;
    if (V <= 0) V = 1;
    roomMemberScroll.maximum = std::max(0, count - V);
    roomMemberScroll.position = std::clamp(roomMemberScroll.position, 0, roomMemberScroll.maximum);
    const int first = roomMemberScroll.position;
    const int last = std::min(first + V, count);
    const std::string& loggedIn = w.state.userName;
    const std::string& configured = w.settings.username;
    rankTooltipPending = false;
    for (int i = first; i < last; ++i) {
        const springlobby::RoomMember& m = members[static_cast<std::size_t>(i)];
        const double y = y0 - (i - first) * 0.036;
        const bool local = (!loggedIn.empty() && m.name == loggedIn) || (!configured.empty() && m.name == configured);
        if (local)
            FillUiRect(kLocalRowFill, x1, y + 0.018, R - 0.022, y - 0.016);
        else if (i % 2 == 0)
            FillUiRect(kEvenRowFill, x1, y + 0.018, R - 0.022, y - 0.016);

        // Status
        double x = col(0.006);
        if (local) {
            if (w.spectator)
                DrawUiText("spec", 12, ThemeYellow, x, y);
            else
                DrawCheckbox("Ready", w.ready, 36, x, y + 0.017, x + 0.112, y - 0.017);
        } else if (m.spectator) {
            DrawUiText("spec", 12, ThemeYellow, x, y);
        } else {
            DrawUiText(m.ready ? "ready" : "wait", 12, m.ready ? ThemeBrightGreen : ThemeRed, x, y);
        }

        // In game
        x = col(0.13);
        FillUiRect(kInBoxFill, x, y + 0.012, x + 0.022, y - 0.01);
        DrawOutline(ThemeAccent, x, y + 0.012, x + 0.022, y - 0.01, 1.0);
        if (const springlobby::LobbyUser* user = w.state.users.Find(m.name); user && user->inGame)
            DrawUiText("X", 11, ThemeBrightGreen, x + 0.006, y);

        // Sync
        x = col(0.175);
        std::string sync;
        const GLColor* syncColor = &ThemeGreen;
        if (local) {
            LocalSyncText(battle->syncState, sync, syncColor);
        } else if (m.sync == 1) {
            sync = "OK";
            syncColor = &ThemeBrightGreen;
        } else if (m.sync == 2) {
            sync = "NO";
            syncColor = &ThemeRed;
        } else {
            sync = "?";
        }
        DrawUiText(sync, 12, *syncColor, x + 0.004, y);

        // Colour
        x = col(0.218);
        FillUiRect(MemberColour(m.colour), x + 0.006, y + 0.012, x + 0.03, y - 0.012);
        DrawOutline(ThemeAccent, x + 0.006, y + 0.012, x + 0.03, y - 0.012, 1.0);

        // Faction
        x = col(0.272);
        std::string side;
        if (local)
            side = w.pendingSide && !w.pendingSideName.empty() ? w.pendingSideName : SideText(w.sideIndex, sideNames);
        else
            side = m.side < 0 ? std::string("-") : SideText(m.side, sideNames);
        if (local) DrawButton("", 34, 0, x, y + 0.017, x + 0.102, y - 0.017);
        if (side != "-") DrawFactionBadge(side, x + 0.004, y + 0.013, x + 0.026, y - 0.013);
        const bool spectating = local ? w.spectator : m.spectator;
        DrawUiText(Head(side, 8), 12, spectating ? ThemeGreen : ThemeBrightGreen, x + 0.032, y);

        // Rank, skill, bonus, name
        x = col(0.37);
        DrawRankIcon(m.rank, x + 0.01, y + 0.014, x + 0.036, y - 0.012);
        DrawUiText(SkillText(m.skill), 12, m.skill < 0 ? ThemeGreen : ThemeBrightGreen, col(0.425), y);
        DrawUiText(std::to_string(m.handicap) + "%", 12, ThemeGreen, col(0.482) + 0.004, y);
        DrawUiText(Head(m.name, 18), 13, local ? ThemeRed : ThemeBrightGreen, col(0.548), y);

        // Team and ally
        const double teamX = col(0.815), allyX = col(0.905);
        if (!local) {
            DrawUiText(std::to_string(m.team + 1), 12, ThemeGreen, teamX + 0.014, y);
            DrawUiText(std::to_string(m.ally + 1), 12, ThemeGreen, allyX + 0.014, y);
        } else if (w.teamAllyChangePending) {
            DrawPendingBox(std::to_string(w.team + 1), 12, teamX, y + 0.017, teamX + 0.062, y - 0.017, y);
            DrawPendingBox(std::to_string(w.ally + 1), 12, allyX, y + 0.017, allyX + 0.062, y - 0.017, y);
        } else {
            FillUiRect(kNumberButtonFill, teamX, y + 0.017, teamX + 0.062, y - 0.017);
            DrawButton(std::to_string(w.team + 1), 30, 0, teamX, y + 0.017, teamX + 0.062, y - 0.017);
            FillUiRect(kNumberButtonFill, allyX, y + 0.017, allyX + 0.062, y - 0.017);
            DrawButton(std::to_string(w.ally + 1), 31, 0, allyX, y + 0.017, allyX + 0.062, y - 0.017);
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
        s.trackTop = top - 0.146;
        s.trackBottom = Ys + 0.092;
        FillUiRect(kTrackFill, s.trackX0, s.trackTop, s.trackX1, s.trackBottom);
        if (s.maximum < 1) {
            s.thumbTop = s.trackTop - 0.002;
            s.thumbBottom = s.trackBottom + 0.002;
            FillUiRect(ThemeGreen, s.trackX0 + 0.002, s.thumbTop, s.trackX1 - 0.002, s.thumbBottom);
        } else {
            const double trackHeight = s.trackTop - s.trackBottom;
            const double h = std::max(V * trackHeight / std::max(count, V), 0.05);
            PlaceThumb(s, s.trackTop, s.trackBottom, h, static_cast<double>(s.position) / s.maximum);
            FillUiRect(ThemeYellow, s.trackX0, s.thumbTop, s.trackX1, s.thumbBottom);
        }
        roomMemberRect = UiRect{x1, top - 0.1, R, Ys + 0.092};
    }

    // Splitter.
    DrawUiLine(ThemeAccent, x1, Ys + 0.092, R, Ys + 0.092, 1.0);
    roomSplitHandle = UiRect{x1, Ys + 0.022, R, Ys - 0.01};
    roomSplitTrackTop = top;
    roomSplitTrackBottom = bottom;
    if (TransformEditOn()) {
        const double mid = (x1 + R) / 2;
        DrawUiLine(ThemeYellow, x1, Ys + 0.006, R, Ys + 0.006, 1.4);
        DrawUiLine(ThemeYellow, mid - 0.04, Ys + 0.015, mid + 0.04, Ys + 0.015, 1.2);
        DrawUiLine(ThemeYellow, mid - 0.04, Ys - 0.003, mid + 0.04, Ys - 0.003, 1.2);
    }

    // ---- controls row ----
    {
        const double rowTop = Ys + 0.058, rowBottom = Ys + 0.018, labelY = Ys + 0.032;
        const auto numberButton = [&](const char* label, double labelX, double bx0, double bx1, int value, int action) {
            DrawUiText(label, 13, ThemeGreen, labelX, labelY);
            if (w.teamAllyChangePending) {
                DrawPendingBox(std::to_string(value + 1), 14, bx0, rowTop, bx1, rowBottom, labelY);
            } else {
                FillUiRect(kNumberButtonFill, bx0, rowTop, bx1, rowBottom);
                DrawButton(std::to_string(value + 1), action, 0, bx0, rowTop, bx1, rowBottom);
            }
        };
        numberButton("Team", x1, x1 + 0.05, x1 + 0.095, w.team, 30);
        numberButton("Ally", x1 + 0.108, x1 + 0.15, x1 + 0.195, w.ally, 31);

        DrawUiText("Side", 13, ThemeGreen, x1 + 0.21, labelY);
        DrawButton("", 34, 0, x1 + 0.255, rowTop, x1 + 0.365, rowBottom);
        const std::string side =
            w.pendingSide && !w.pendingSideName.empty() ? w.pendingSideName : SideText(w.sideIndex, sideNames);
        DrawFactionBadge(side, x1 + 0.26, rowTop - 0.006, x1 + 0.284, rowBottom + 0.006);
        DrawUiText(Head(side, 8), 12, ThemeBrightGreen, x1 + 0.292, labelY);

        DrawSelector({"Player", "Spec"}, w.spectator ? 1 : 0, 38, x1 + 0.385, rowTop, x1 + 0.565, rowBottom);
        DrawCheckbox("Ready", w.ready, 36, x1 + 0.58, rowTop, x1 + 0.72, rowBottom);
        DrawCheckbox("Auto", w.autoLaunchOnStart, 20, x1 + 0.735, rowTop, x1 + 0.825, rowBottom);
        const double startRight = std::min(x1 + 0.935, std::max(x1 + 0.905, R - 0.128));
        DrawButton("Start", 15, 0, x1 + 0.835, rowTop, startRight, rowBottom);
        const double boxLeft = startRight + 0.01;
        if (R > boxLeft) {
            FillUiRect(kAlliesBoxFill, boxLeft, rowTop, R, rowBottom);
            DrawUiLine(ThemeAccent, boxLeft, rowTop, R, rowTop, 1.0);
            DrawUiLine(ThemeAccent, boxLeft, rowBottom, R, rowBottom, 1.0);
            DrawUiText("Allies " + teamSizes, 13, ThemeYellow, boxLeft + 0.008, (rowTop + rowBottom) / 2 + 0.006);
        }
    }

    // ---- battle chat ----
    DrawUiText("Battle chat", 15, ThemeGreen, x1, Ys);
    const double paneTop = Ys - 0.026, paneBottom = bottom + 0.141;
    FillUiRect(kChatPaneFill, x1, paneTop, R, paneBottom);
    DrawUiLine(kChatPaneLine, x1, paneTop, R, paneTop, 1.0);
    DrawUiLine(kChatPaneLine, x1, paneBottom, R, paneBottom, 1.0);
    roomChatPane = UiRect{x1, paneTop, R, paneBottom};

    const springlobby::ChatChannel* channel = w.state.channels.Find("battle");
    const std::int64_t messageCount = channel ? static_cast<std::int64_t>(channel->messages.size()) : 0;
    const std::int64_t revision = channel ? static_cast<std::int64_t>(channel->revision) : 0;
    const double wrapWidth = std::max(0.0, R - 0.028 - (x1 + 0.008));
    const std::int64_t widthKey = std::llround(wrapWidth * 1000);
    if (messageCount != roomChatMessageCount || revision != roomChatSecondKey || widthKey != roomChatWidthKey ||
        battle->founder != roomChatFounder) {
        roomChatRows.clear();
        if (channel) {
            for (const springlobby::ChatMessage& message : channel->messages) {
                RoomChatRow row;
                row.time = message.time.empty() ? CurrentTimeText() : message.time;
                row.sender = Head(message.sender, 16);
                row.prefix = "[" + row.time + "] " + row.sender + ": ";
                row.fromFounder = !battle->founder.empty() && message.sender == battle->founder;
                row.system = message.fromServer || message.sender == "system";
                for (WrappedLine& piece : WrapChatText(row.prefix, message.text, 13, 0, wrapWidth)) {
                    row.text = std::move(piece.text);
                    row.link = std::move(piece.link);
                    roomChatRows.push_back(row);
                }
            }
        }
        roomChatMessageCount = messageCount;
        roomChatSecondKey = revision;
        roomChatWidthKey = widthKey;
        roomChatFounder = battle->founder;
    }

    const int lines = static_cast<int>(roomChatRows.size());
    const int visible = std::max(0, static_cast<int>((Ys - 0.035 - (bottom + 0.169)) / 0.034) + 1);
    roomChatScroll.maximum = std::max(0, lines - visible);
    roomChatScroll.position = std::clamp(roomChatScroll.position, 0, roomChatScroll.maximum);
    {
        const int from = std::max(0, lines - visible - roomChatScroll.position);
        const int to = std::min(lines, from + visible);
        GLboolean scissorWasOn = GL_FALSE;
        GLint scissorBox[4] = {0, 0, 0, 0};
        const bool gl = g_Core && g_Core->rend;
        if (gl) {
            scissorWasOn = glIsEnabled(GL_SCISSOR_TEST);
            glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
            EnableScissor(x1, R, *this);
        }
        const std::string& localName = !w.state.userName.empty() ? w.state.userName : w.settings.username;
        const ChatLineLayout layout{x1 + 0.008, this, ToLower(localName)};
        for (int i = from; i < to; ++i) {
            const RoomChatRow& row = roomChatRows[static_cast<std::size_t>(i)];
            const double y = Ys - 0.035 - (i - from) * 0.034;
            textRegions.push_back(TextRegion{nextTextRegionId++, x1, y + 0.014, R - 0.022, y - 0.016, x1 + 0.008, row.text});
            DrawSelection(textRegions.back());
            DrawChatLine(layout, row, y);
        }
        if (gl) {
            glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
            if (scissorWasOn)
                glEnable(GL_SCISSOR_TEST);
            else
                glDisable(GL_SCISSOR_TEST);
        }
    }

    // Chat scroll bar; position 0 (the newest lines) puts the thumb at the bottom.
    {
        ScrollArea& s = roomChatScroll;
        s.trackX0 = R - 0.018;
        s.trackX1 = R - 0.004;
        s.trackTop = paneTop - 0.006;
        s.trackBottom = paneBottom + 0.006;
        FillUiRect(kTrackFill, s.trackX0, s.trackTop, s.trackX1, s.trackBottom);
        const double rangeTop = paneTop - 0.01, rangeBottom = paneBottom + 0.01;
        if (s.maximum < 1) {
            s.thumbTop = rangeTop;
            s.thumbBottom = rangeBottom;
            FillUiRect(ThemeGreen, s.trackX0 + 0.002, rangeTop, s.trackX1 - 0.002, rangeBottom);
        } else {
            const double range = rangeTop - rangeBottom;
            const double h = std::max(static_cast<double>(visible) / std::max(lines, visible) * range, 0.04);
            PlaceThumb(s, rangeTop, rangeBottom, h, 1.0 - static_cast<double>(s.position) / s.maximum);
            FillUiRect(ThemeYellow, s.trackX0, s.thumbTop, s.trackX1, s.thumbBottom);
        }
    }

    DrawTextField("Message", w.chatInput, false, 9, x1, bottom + 0.074, R - 0.105);
    DrawButton("Send", 24, 0, R - 0.095, bottom + 0.074, R, bottom + 0.03);

    DrawRoomSideColumn(*battle, L, top, x2, bottom);
    if (linkMenuOpen) DrawLinkMenu();

    // ---- drop-down lists, over everything else ----
    if (!dropDownOpen) return;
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
        frame(right, listTop - 16 * 0.03);
        const int current = dropDownAction == 30 ? w.team : w.ally;
        for (int k = 0; k < 16; ++k) {
            const double rowTop = listTop - k * 0.03, rowBottom = rowTop - 0.03;
            row(k == current, right, rowTop, rowBottom);
            DrawUiText(std::to_string(k + 1), 13, k == current ? ThemeYellow : ThemeBrightGreen, left + 0.014,
                       rowTop - 0.01);
            AddClickRegion(left, rowTop, right, rowBottom, dropDownAction == 30 ? 32 : 33, k);
        }
    } else if (dropDownAction == 34) {
        const double right = std::max(left + 0.17, dropDownX1);
        const int n = std::max<int>(1, static_cast<int>(sideNames.size()));
        frame(right, listTop - n * 0.04);
        for (int k = 0; k < n; ++k) {
            const double rowTop = listTop - k * 0.04, rowBottom = rowTop - 0.04;
            const std::string name = sideNames.empty() ? "Side 0" : sideNames[static_cast<std::size_t>(k)];
            const bool current = k == w.sideIndex;
            row(current, right, rowTop, rowBottom);
            DrawFactionBadge(name, left + 0.007, rowTop - 0.005, left + 0.039, rowBottom + 0.005);
            DrawUiText(Head(name, 18), 13, current ? ThemeYellow : ThemeBrightGreen, left + 0.05, rowTop - 0.014);
            AddClickRegion(left, rowTop, right, rowBottom, 35, k);
        }
    }
}
