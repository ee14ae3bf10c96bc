// What the Room page registers when it draws, without a display: its
// controls and their places, the member table's scrolling, the split, the
// battle chat's selectable lines and their cache, the drop-down lists, and
// the side column's preview box, content buttons, votes, room buttons and
// option rows, and that the left column's texts, badges and controls do not
// run into each other in the windows users have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/CoreSDL.h"
#include "app/Mouse.h"
#include "lobby/views/RoomLayout.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "tests/lobby/views/ViewFixture.h"
#include "tests/lobby/views/TextFitChecks.h"

namespace {

// The page's rectangle in the lobby frame of a full window.
constexpr double kX1 = -0.956, kTop = 0.899, kX2 = 0.956, kBottom = -0.956;
// Its left column's right edge: the side column of a full window is at its
// widest (see SideColumnWidth).
const double kSide = 0.62;
const double kR = kX2 - kSide - 0.014;

class RoomPage : public ViewFixture {
protected:
    RoomPage() { window_.settings.username = "alice"; }

    // Logged in as alice, in the room of battle 7 founded by bob, with carol
    // spectating.
    void EnterRoom() {
        for (const char* line :
             {"ACCEPTED alice", "ADDUSER bob ?? 1 x", "ADDUSER carol ?? 2 y",
              "BATTLEOPENED 7 0 0 bob 1.2.3.4 8452 8 0 0 1 recoil\t2025.01.6\tMap\tTitle\tGame", "JOINBATTLE 7 0",
              "JOINEDBATTLE 7 bob", "JOINEDBATTLE 7 carol", "CLIENTBATTLESTATUS carol 0 255"})
            window_.HandleServerCommand(line);
        ASSERT_EQ(window_.roomBattleId, 7);
    }

    void AddMembers(int n) {
        for (int i = 0; i < n; ++i) window_.HandleServerCommand("JOINEDBATTLE 7 user" + std::to_string(i));
    }

    void Say(const std::string& who, const std::string& text) {
        window_.HandleServerCommand("SAIDBATTLE " + who + " " + text);
    }

    void Draw(double x2 = kX2) {
        view_->clickRegions.clear();
        view_->DrawRoomTab(kX1, kTop, x2, kBottom);
    }

    // The regions of the left column only (the side column has a Start
    // button and a Player/Spec selector of its own).
    std::vector<const ClickRegion*> LeftRegions(int action) const {
        std::vector<const ClickRegion*> out;
        for (const ClickRegion* r : Regions(action))
            if (r->x1 <= kR) out.push_back(r);
        return out;
    }

    // The split line, from the splitter band the page stores.
    double SplitY() const { return view_->roomSplitHandle.top - 0.022; }
};

TEST_F(RoomPage, WithoutABattleOnlyTheHint) {
    view_->textRegions.push_back(TextRegion{5, 0, 1, 1, 0, 0, "old"});
    view_->nextTextRegionId = 6;
    view_->viewport = UiRect{0, 1, 1, 0};
    view_->pointerOverViewport = true;
    Draw();
    EXPECT_TRUE(view_->clickRegions.empty());
    EXPECT_TRUE(view_->textRegions.empty());
    EXPECT_EQ(view_->nextTextRegionId, 0);
    EXPECT_EQ(view_->viewport.top, 0);
    EXPECT_FALSE(view_->pointerOverViewport);
}

// Only the room's battle is a room: not one that is only selected (a join
// not yet answered or refused), not one that closed.
TEST_F(RoomPage, ABattleSelectedOrClosedShowsNoRoom) {
    EnterRoom();
    Draw();
    EXPECT_EQ(Regions(24).size(), 1u);
    window_.HandleServerCommand("BATTLECLOSED 7");
    window_.HandleServerCommand("BATTLEOPENED 8 0 0 carol 1.2.3.4 8452 8 0 0 1 recoil\t2025.01.6\tMap\tT\tGame");
    window_.battleList.SetBattles(window_.state.battles);
    window_.SelectBattleRow(0);
    ASSERT_NE(window_.SelectedBattle(), nullptr);
    Draw();
    EXPECT_TRUE(view_->clickRegions.empty());
    EXPECT_TRUE(view_->textRegions.empty());
    EXPECT_EQ(window_.roomEndNotice, "battle 7 hosted by bob was closed");
}

// A join the server has not answered (a host that decides who comes in)
// says so and offers Leave; a kick says who removed the player.
TEST_F(RoomPage, AJoinWaitingForItsHostAndTheEndOfARoomSayWhy) {
    for (const char* line :
         {"ACCEPTED alice", "ADDUSER carol ?? 2 y",
          "BATTLEOPENED 8 0 0 carol 1.2.3.4 8452 8 0 0 1 recoil\t2025.01.6\tMap\tCarols Room\tGame"})
        window_.HandleServerCommand(line);
    window_.rejoinBattleId = 8;  // the join sent, not answered
    std::vector<DrawnItem> drawn;
    SetPageDrawRecorder(&drawn);
    Draw();
    const auto texts = [&] {
        std::vector<std::string> out;
        for (const DrawnItem& item : drawn) out.push_back(item.text);
        return out;
    };
    const auto has = [&](const std::string& text) {
        const std::vector<std::string> all = texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    };
    EXPECT_TRUE(has("Joining battle 8: Carols Room"));
    EXPECT_TRUE(has("waiting for carol to let you in"));
    EXPECT_FALSE(has("Not in a battle room."));
    ASSERT_EQ(Regions(10).size(), 1u);  // Leave

    // Removed by the host: no room, and by whom.
    window_.rejoinBattleId = -1;
    window_.HandleServerCommand("JOINBATTLE 8 0");
    window_.HandleServerCommand("FORCEQUITBATTLE carol");
    EXPECT_EQ(window_.roomBattleId, -1);
    drawn.clear();
    Draw();
    EXPECT_TRUE(has("Not in a battle room."));
    EXPECT_TRUE(has("removed from the battle by carol"));
    EXPECT_TRUE(Regions(10).empty());
    SetPageDrawRecorder(nullptr);
}

TEST_F(RoomPage, ControlsOfTheLocalRowAndTheControlsRow) {
    // A window wide enough for every text: the controls at their usual places.
    SetWindowSize(2560, 1440);
    EnterRoom();
    std::vector<DrawnItem> drawn;
    SetPageDrawRecorder(&drawn);
    Draw();
    SetPageDrawRecorder(nullptr);
    // Local row and controls row each have Ready, team, ally and side.
    for (const int action : {36, 30, 31, 34}) EXPECT_EQ(Regions(action).size(), 2u) << action;
    // The local member's row (drawn before the controls row) has its buttons
    // in the Team and Ally columns, under their headings.
    const auto heading = [&](const std::string& text) {
        const auto t = std::find_if(drawn.begin(), drawn.end(), [&](const DrawnItem& d) { return d.text == text; });
        return t == drawn.end() ? -9.0 : t->x0;
    };
    const ClickRegion* teamRow = Regions(30)[0];
    EXPECT_NEAR(teamRow->x0, heading("Team"), 1e-9);
    EXPECT_NEAR(teamRow->x1 - teamRow->x0, 0.062, 1e-9);
    EXPECT_NEAR(Regions(31)[0]->x0, heading("Ally"), 1e-9);
    EXPECT_LT(heading("Nickname"), heading("Team"));

    const double Ys = SplitY();
    const ClickRegion* team = Regions(30)[1];
    EXPECT_NEAR(team->x0, kX1 + 0.05, 1e-9);
    EXPECT_NEAR(team->top, Ys + 0.058, 1e-9);
    EXPECT_NEAR(team->bottom, Ys + 0.018, 1e-9);
    EXPECT_NEAR(Regions(34)[1]->x0, kX1 + 0.255, 1e-9);
    const auto selector = LeftRegions(38);
    ASSERT_EQ(selector.size(), 2u);
    EXPECT_EQ(selector[0]->argument, 0);
    EXPECT_EQ(selector[1]->argument, 1);
    EXPECT_NEAR(selector[1]->x1, kX1 + 0.565, 1e-9);
    ASSERT_EQ(Regions(20).size(), 1u);
    EXPECT_NEAR(Regions(20)[0]->x0, kX1 + 0.735, 1e-9);
    ASSERT_EQ(LeftRegions(15).size(), 1u);
    EXPECT_NEAR(LeftRegions(15)[0]->x1, std::min(kX1 + 0.935, std::max(kX1 + 0.905, kR - 0.128)), 1e-9);
    // The chat input and Send.
    ASSERT_EQ(Regions(28).size(), 1u);
    EXPECT_EQ(Regions(28)[0]->argument, 9);
    EXPECT_NEAR(Regions(28)[0]->x1, kR - 0.105, 1e-9);
    ASSERT_EQ(Regions(24).size(), 1u);
    EXPECT_NEAR(Regions(24)[0]->x1, kR, 1e-9);
    EXPECT_NEAR(Regions(24)[0]->bottom, kBottom + 0.03, 1e-9);

    // A spectator's row has no Ready checkbox; the controls row keeps one.
    window_.spectator = true;
    Draw();
    EXPECT_EQ(Regions(36).size(), 1u);

    // While a team or ally change waits for the server the number buttons
    // become plain boxes, and their lists do not open.
    window_.teamAllyChangePending = true;
    view_->dropDownOpen = true;
    view_->dropDownAction = 30;
    Draw();
    EXPECT_TRUE(Regions(30).empty());
    EXPECT_TRUE(Regions(31).empty());
    EXPECT_TRUE(Regions(32).empty());
    EXPECT_EQ(Regions(34).size(), 2u);
}

TEST_F(RoomPage, DropDownLists) {
    EnterRoom();
    window_.team = 3;
    view_->dropDownOpen = true;
    view_->dropDownX0 = -0.5;
    view_->dropDownX1 = -0.49;
    view_->dropDownY = 0.2;
    for (const int list : {30, 31}) {
        view_->dropDownAction = list;
        Draw();
        const auto rows = Regions(list == 30 ? 32 : 33);
        ASSERT_EQ(rows.size(), 16u);
        // Rows of 0.03, or as high as their text where that is more.
        const double step = rows[0]->top - rows[0]->bottom;
        EXPECT_GE(step, 0.03 - 1e-9);
        EXPECT_GE(step, UiTextCapHeight(13));
        for (int k = 0; k < 16; ++k) {
            const ClickRegion& row = *rows[static_cast<std::size_t>(k)];
            EXPECT_EQ(row.argument, k);
            EXPECT_NEAR(row.top, 0.2 - step * k, 1e-9);
            EXPECT_NEAR(row.x1, -0.5 + 0.072, 1e-9);  // at least 0.072 wide
        }
        // Drawn last: the rows win a click over what lies below.
        EXPECT_EQ(view_->clickRegions.back().action, list == 30 ? 32 : 33);
    }
    // The names run the room started ends first: its answer would replace
    // the names set here.
    if (window_.sideNamesTask.valid()) window_.sideNamesTask.wait();
    window_.PollSideLibraryTask();
    // A game without side names: one row, "Side 0".
    window_.sideNamesGame = "Game";
    window_.sideNamesCache.clear();
    window_.sideNamesValid = true;
    view_->dropDownAction = 34;
    Draw();
    const auto sides = Regions(35);
    ASSERT_EQ(sides.size(), 1u);
    EXPECT_LE(sides[0]->bottom, 0.2 - 0.04 + 1e-9);
    EXPECT_LE(sides[0]->bottom, 0.2 - UiTextCapHeight(13));
    EXPECT_NEAR(sides[0]->x1, -0.5 + 0.17, 1e-9);
    // One row per side name of the game.
    window_.sideNamesCache = {"Armada", "Cortex", "Legion"};
    Draw();
    ASSERT_EQ(Regions(35).size(), 3u);
    EXPECT_EQ(Regions(35)[2]->argument, 2);
    view_->dropDownOpen = false;
    Draw();
    EXPECT_TRUE(Regions(35).empty());

    // A list over the battle chat: the chat lines it covers take no press,
    // the others stay selectable.
    Say("bob", "hello");
    Say("carol", "hi");
    Draw();
    const std::vector<TextRegion> before = view_->textRegions;
    ASSERT_GE(before.size(), 2u);
    const TextRegion& covered = before.back();
    view_->dropDownOpen = true;
    view_->dropDownX0 = covered.x0 + 0.1;
    view_->dropDownX1 = covered.x0 + 0.11;
    view_->dropDownY = covered.top - 0.001;  // the rows run down from here
    Draw();
    EXPECT_EQ(view_->textRegions.size(), before.size() - 1);
    for (const TextRegion& r : view_->textRegions) EXPECT_NE(r.id, covered.id);
}

TEST_F(RoomPage, MemberTableScrollsAndTheSplitKeepsItsLimits) {
    EnterRoom();
    Draw();
    EXPECT_EQ(view_->roomMemberScroll.maximum, 0);
    // Fewer members than rows: the bar fills the track.
    EXPECT_NEAR(view_->roomMemberScroll.thumbTop, view_->roomMemberScroll.trackTop - 0.002, 1e-9);

    AddMembers(40);
    view_->roomMemberScroll.position = 1000;
    Draw();
    const double Ys = SplitY();
    // The table under the header, as far down as the header grew for its
    // second line's descenders.
    const double growth =
        RoomHeaderGrowth(VerticalStretch(), UiTextLineHeight(12), PageMetricsForCell(MeasureUiText("M", 12).cell).pad);
    const int V =
        static_cast<int>(std::floor((kTop - growth - 0.162 - (Ys + 0.118)) / TextRowStep(0.036, 13))) + 1;
    EXPECT_EQ(view_->roomMemberScroll.maximum, 43 - V);
    EXPECT_EQ(view_->roomMemberScroll.position, 43 - V);  // clamped
    const ScrollArea& s = view_->roomMemberScroll;
    EXPECT_LT(s.thumbTop - s.thumbBottom, s.trackTop - s.trackBottom);
    EXPECT_NEAR(s.thumbBottom, s.trackBottom, 1e-9);  // scrolled to the end
    EXPECT_NEAR(view_->roomMemberRect.bottom, Ys + 0.092, 1e-9);
    // The local row scrolled away: its controls are gone, the controls row stays.
    EXPECT_EQ(Regions(30).size(), 1u);

    // However small the ratio, the split stays 0.284 above the bottom;
    // however large, 0.185 below the table's top.
    view_->roomSplitRatio = 0;
    Draw();
    EXPECT_NEAR(SplitY(), kBottom + 0.284, 1e-9);
    view_->roomSplitRatio = 1;
    Draw();
    EXPECT_NEAR(SplitY(), kTop - growth - 0.185, 1e-9);
    view_->roomSplitRatio = 0.48;
    Draw();
    EXPECT_NEAR(SplitY(), kBottom + 0.48 * (kTop - kBottom), 1e-9);
    EXPECT_EQ(view_->roomSplitTrackTop, kTop);
    EXPECT_EQ(view_->roomSplitTrackBottom, kBottom);
}

// Past its cap the battle chat drops its oldest messages: their rows go with
// them, new messages are wrapped onto the end, and the rows of the messages
// kept are not wrapped again.
TEST_F(RoomPage, DroppedBattleChatMessagesTakeTheirRowsAlong) {
    EnterRoom();
    Say("bob", "first");
    for (int i = 0; window_.state.channels.Find("battle")->messages.size() < springlobby::kChatMessageLimit; ++i)
        Say("bob", "m" + std::to_string(i));
    Draw();
    ASSERT_EQ(view_->roomChatRows.size(), springlobby::kChatMessageLimit);
    const std::string third = view_->roomChatRows[2].text;
    view_->roomChatRows.back().sender = "marker";
    Say("bob", "new one");
    Say("bob", "new two");
    Draw();
    ASSERT_EQ(view_->roomChatRows.size(), springlobby::kChatMessageLimit);
    EXPECT_EQ(view_->roomChatRows.front().text, third);
    EXPECT_EQ(view_->roomChatRows[view_->roomChatRows.size() - 3].sender, "marker");
    EXPECT_NE(view_->roomChatRows.back().text.find("new two"), std::string::npos);
}

TEST_F(RoomPage, BattleChatLinesAreSelectableAndWrappedOnce) {
    EnterRoom();
    Say("bob", "hello there");
    Say("carol", "hi");
    Draw();
    // The room's own notices come first (joins); the last two are the lines said.
    const std::vector<TextRegion>& regions = view_->textRegions;
    ASSERT_GE(regions.size(), 2u);
    for (std::size_t i = 0; i < regions.size(); ++i) EXPECT_EQ(regions[i].id, static_cast<int>(i));
    EXPECT_EQ(view_->nextTextRegionId, static_cast<int>(regions.size()));
    const TextRegion& last = regions.back();
    EXPECT_NE(last.text.find("] carol: hi"), std::string::npos) << last.text;
    EXPECT_EQ(last.text.front(), '[');
    EXPECT_NEAR(last.textX, kX1 + 0.008, 1e-9);
    EXPECT_NEAR(last.x1, kR - 0.022, 1e-9);
    EXPECT_NE(regions[regions.size() - 2].text.find("] bob: hello there"), std::string::npos);
    ASSERT_FALSE(view_->roomChatRows.empty());
    EXPECT_TRUE(view_->roomChatRows[view_->roomChatRows.size() - 2].fromFounder);
    EXPECT_FALSE(view_->roomChatRows.back().fromFounder);

    // Nothing changed: the wrapped lines are kept (a marker survives).
    view_->roomChatRows.back().sender = "marker";
    Draw();
    EXPECT_EQ(view_->roomChatRows.back().sender, "marker");
    // A width change of less than a thousandth keeps them, a larger one rewraps.
    Draw(kX2 + 0.0001);
    EXPECT_EQ(view_->roomChatRows.back().sender, "marker");
    Draw(kX2 + 0.05);
    EXPECT_EQ(view_->roomChatRows.back().sender, "carol");
    // A new message rewraps.
    view_->roomChatRows.back().sender = "marker";
    Say("bob", "again");
    Draw(kX2 + 0.05);
    EXPECT_NE(view_->textRegions.back().text.find("] bob: again"), std::string::npos);

    // More lines than fit: the newest are shown, and scrolling back shows older ones.
    for (int i = 0; i < 60; ++i) Say("bob", "line " + std::to_string(i));
    view_->roomChatScroll.position = 0;
    Draw();
    const int shown = static_cast<int>(view_->textRegions.size());
    EXPECT_GT(view_->roomChatScroll.maximum, 0);
    EXPECT_EQ(shown + view_->roomChatScroll.maximum, static_cast<int>(view_->roomChatRows.size()));
    EXPECT_NE(view_->textRegions.back().text.find("line 59"), std::string::npos);
    EXPECT_NEAR(view_->roomChatScroll.thumbBottom, view_->roomChatPane.bottom + 0.01, 1e-9);
    view_->roomChatScroll.position = 5;
    Draw();
    EXPECT_NE(view_->textRegions.back().text.find("line 54"), std::string::npos);
    view_->roomChatScroll.position = 100000;
    Draw();
    EXPECT_EQ(view_->roomChatScroll.position, view_->roomChatScroll.maximum);
    EXPECT_NEAR(view_->roomChatScroll.thumbTop, view_->roomChatPane.top - 0.01, 1e-9);
}

// ---- the side column ----

// The side column takes a third of the page and a little more, within
// bounds; the left column (its Send button) ends 0.014 left of it.
TEST_F(RoomPage, SideColumnWidth) {
    EnterRoom();
    const struct {
        double pageWidth, side;
    } cases[] = {{1.0, 0.46}, {1.2, 0.46}, {1.6, 0.544}, {1.7, 0.578}, {1.912, 0.62}, {2.4, 0.62}};
    for (const auto& c : cases) {
        Draw(kX1 + c.pageWidth);
        ASSERT_EQ(Regions(24).size(), 1u) << c.pageWidth;
        EXPECT_NEAR(Regions(24)[0]->x1, kX1 + c.pageWidth - c.side - 0.014, 1e-9) << c.pageWidth;
    }
}

// The side column of the full-window page: its left edge, and the preview
// box's bottom (half the page's height below its top). Its places are checked
// in a window where its texts fit them.
const double kL = kX2 - kSide;
const double kPreviewBottom = kTop - 0.006 - 0.5 * (kTop - kBottom);

TEST_F(RoomPage, SideColumnPreviewBoxAndHover) {
    core().mouse = new Mouse();
    EnterRoom();
    core().mouse->normX = kL + 0.1;
    core().mouse->normY = 0.2;
    Draw();
    EXPECT_NEAR(view_->viewport.x0, kL, 1e-9);
    EXPECT_NEAR(view_->viewport.top, kTop - 0.006, 1e-9);
    EXPECT_NEAR(view_->viewport.x1, kX2, 1e-9);
    EXPECT_NEAR(view_->viewport.bottom, kPreviewBottom, 1e-9);
    EXPECT_TRUE(view_->pointerOverViewport);
    // Edges belong to the box; just below it does not.
    core().mouse->normX = kX2;
    core().mouse->normY = kPreviewBottom;
    Draw();
    EXPECT_TRUE(view_->pointerOverViewport);
    core().mouse->normY = kPreviewBottom - 0.001;
    Draw();
    EXPECT_FALSE(view_->pointerOverViewport);
    // A short page keeps a box 0.24 high.
    view_->clickRegions.clear();
    view_->DrawRoomTab(kX1, 0.2, kX2, 0.0);
    EXPECT_NEAR(view_->viewport.bottom, 0.2 - 0.006 - 0.24, 1e-9);
}

TEST_F(RoomPage, SideColumnButtonsForWhatIsMissing) {
    SetWindowSize(2560, 1440);
    EnterRoom();
    // Nothing is installed: engine, map and game are missing, in that order.
    springlobby::BattleInfo& battle = *window_.state.battles.Find(7);
    ASSERT_EQ(battle.missing.size(), 3u);
    Draw();
    const double S = kSide, first = kPreviewBottom - 0.136 - 0.032;
    const auto expectButton = [&](const ClickRegion* r, double x0, double x1, double y) {
        ASSERT_NE(r, nullptr);
        EXPECT_NEAR(r->x0, x0, 1e-9);
        EXPECT_NEAR(r->x1, x1, 1e-9);
        EXPECT_NEAR(r->top, y + 0.02, 1e-9);
        EXPECT_NEAR(r->bottom, y - 0.008, 1e-9);
    };
    ASSERT_EQ(Regions(45).size(), 1u);
    expectButton(Regions(45)[0], kL + 0.52 * S, kX2, first);
    ASSERT_EQ(Regions(44).size(), 1u);
    expectButton(Regions(44)[0], kL + 0.52 * S, kL + 0.76 * S, first - 0.048);
    ASSERT_EQ(Regions(49).size(), 1u);
    expectButton(Regions(49)[0], kL + 0.78 * S, kX2, first - 0.048);
    // "Sync game", then the room's "Re-sync".
    ASSERT_EQ(Regions(13).size(), 2u);
    expectButton(Regions(13)[0], kL + 0.52 * S, kX2, first - 0.096);

    // Running downloads push the list down: two bars 0.054 apart and 0.008
    // after the last (a percentage over 100 is still one bar).
    window_.StartFetches({battle.engineVersion}, {}, {battle.map});
    window_.fetches[ContentFetch::Map].percent = 130;
    Draw();
    expectButton(Regions(45)[0], kL + 0.52 * S, kX2, first - 2 * 0.054 - 0.008);

    // An entry of another kind gets its line but no button; a long list
    // stops once it reaches the room buttons' area.
    window_.ClearFetches();
    battle.missing = {"note: something else", "map: Map"};
    Draw();
    EXPECT_TRUE(Regions(45).empty());
    ASSERT_EQ(Regions(44).size(), 1u);
    expectButton(Regions(44)[0], kL + 0.52 * S, kL + 0.76 * S, first - 0.048);
    battle.missing.assign(40, "engine: 105.0");
    Draw();
    const auto engines = Regions(45);
    ASSERT_FALSE(engines.empty());
    EXPECT_LT(engines.size(), 40u);
    const double lastY = engines.back()->top - 0.02;
    EXPECT_GE(lastY, kBottom + 0.274);
    EXPECT_LT(lastY - 0.048, kBottom + 0.274);

    // With everything here there are no such buttons.
    battle.missing.clear();
    Draw();
    EXPECT_TRUE(Regions(44).empty());
    EXPECT_TRUE(Regions(45).empty());
    EXPECT_TRUE(Regions(49).empty());
    EXPECT_EQ(Regions(13).size(), 1u);
}

TEST_F(RoomPage, SideColumnVoteAndRoomButtons) {
    SetLobbyClockSource([] { return std::uint64_t{500000}; });
    SetWindowSize(2560, 1440);
    EnterRoom();
    Draw();
    EXPECT_TRUE(Regions(55).empty());
    EXPECT_TRUE(Regions(56).empty());
    // A vote runs: its buttons until the prompt's deadline, not after.
    window_.votePromptShown = true;
    for (const double until : {0.0, 620.0}) {
        window_.votePromptUntil = until;
        Draw();
        ASSERT_EQ(Regions(55).size(), 1u) << until;
        ASSERT_EQ(Regions(56).size(), 1u) << until;
        EXPECT_NEAR(Regions(55)[0]->x0, kL, 1e-9);
        EXPECT_NEAR(Regions(55)[0]->x1, kL + 0.48 * kSide, 1e-9);
        EXPECT_NEAR(Regions(55)[0]->top, kBottom + 0.134, 1e-9);
        EXPECT_NEAR(Regions(56)[0]->x0, kL + 0.52 * kSide, 1e-9);
        EXPECT_NEAR(Regions(56)[0]->bottom, kBottom + 0.094, 1e-9);
    }
    window_.votePromptUntil = 499.0;
    Draw();
    EXPECT_TRUE(Regions(55).empty());
    SetLobbyClockSource({});

    // Re-sync, Leave, Start and Player/Spec along the bottom, over the
    // frame-rate box in the corner; the vote above them.
    const std::vector<std::pair<int, std::pair<double, double>>> buttons = {
        {13, {kL, kL + 0.095}}, {10, {kL + 0.105, kL + 0.185}}, {15, {kL + 0.195, kL + 0.275}}};
    for (const auto& [action, span] : buttons) {
        const ClickRegion* r = Regions(action).back();
        EXPECT_NEAR(r->x0, span.first, 1e-9) << action;
        EXPECT_NEAR(r->x1, span.second, 1e-9) << action;
        EXPECT_NEAR(r->top, kBottom + 0.082, 1e-9) << action;
        EXPECT_NEAR(r->bottom, kBottom + 0.038, 1e-9) << action;
    }
    const auto selector = Regions(38);
    ASSERT_EQ(selector.size(), 4u);
    EXPECT_NEAR(selector[2]->x0, kX2 - 0.22, 1e-9);
    EXPECT_NEAR(selector[3]->x1, kX2, 1e-9);
    EXPECT_EQ(selector[3]->argument, 1);
}

TEST(RoomSideColumnOptions, RowsFromTheScriptTagsElseWhatTheMapSays) {
    const auto values = [](const std::map<std::string, std::string>& tags, bool water, const std::string& size = "") {
        springlobby::BattleInfo battle;
        battle.scriptTags = tags;
        std::vector<std::string> out;
        for (const RoomOptionRow& row : RoomOptionRows(battle, water, size)) out.push_back(row.label + "=" + row.value);
        return out;
    };
    using Rows = std::vector<std::string>;
    // Nothing told: no value is made up.
    EXPECT_EQ(values({}, false), (Rows{"Size=", "Windspeed=", "Metal Extraction=", "Gravity=", "Max Units=",
                                       "Start Energy=", "Start Metal=", "Final Boss Spawn="}));
    EXPECT_EQ(values({}, true)[4], "Water Level=0");
    EXPECT_EQ(values({}, true).size(), 9u);
    // The installed map's own size where the battle says none.
    EXPECT_EQ(values({}, false, "2x2")[0], "Size=2x2");
    EXPECT_EQ(values({{"game/mapoptions/size", "8x8"}}, false, "2x2")[0], "Size=8x8");

    struct Case {
        std::map<std::string, std::string> tags;
        std::size_t row;
        std::string shown;
    };
    const Case cases[] = {
        // The map's option wins over the game's; the game's is taken alone.
        {{{"game/modoptions/size", "20x20"}, {"game/mapoptions/size", "8x8"}}, 0, "Size=8x8"},
        {{{"game/modoptions/size", "20x20"}}, 0, "Size=20x20"},
        {{{"game/wind", "5-9"}}, 1, "Windspeed=5-9"},
        // Keys match whatever their case and punctuation.
        {{{"GAME/MapOptions/Water_Level", "30"}}, 4, "Water Level=30"},
        {{{"game/modoptions/maxunits", "500"}}, 4, "Max Units=500"},
        {{{"game/options/startmetal", "1000"}}, 6, "Start Metal=1000"},
        {{{"game/modoptions/final_boss_spawn_minutes", "45"}}, 7, "Final Boss Spawn=45"},
    };
    for (const Case& c : cases) {
        const Rows rows = values(c.tags, false);
        ASSERT_LT(c.row, rows.size()) << c.shown;
        EXPECT_EQ(rows[c.row], c.shown);
    }
}

TEST(RoomSideColumnOptions, AMapsSizeFromItsSquares) {
    const struct {
        int x, y;
        const char* shown;
    } cases[] = {{128, 128, "2x2"}, {768, 1024, "12x16"}, {96, 64, "1.5x1"}, {1, 64, "0x1"},
                 {0, 64, ""},       {64, -1, ""}};
    for (const auto& c : cases) EXPECT_EQ(MapSizeText(c.x, c.y), c.shown) << c.x << "x" << c.y;
}

}  // namespace

// Lobby text keeps its pixel size whatever the window's size, so in a smaller
// window it takes more of the page. In the windows users have nothing the
// left column draws runs into anything else: no text into another text or a
// content badge, no text into a control unless it is the control's own, no
// control into another; and each control is wide enough for its own label.
TEST_F(RoomPage, NothingRunsIntoAnythingElseInTheWindowsOfUsers) {
    EnterRoom();
    for (const char* line : {"ADDUSER averyveryverylongname ?? 3 z", "JOINEDBATTLE 7 averyveryverylongname",
                             "CLIENTBATTLESTATUS averyveryverylongname 4195330 255", "JOINEDBATTLE 7 dave"})
        window_.HandleServerCommand(line);
    window_.sideNamesGame = "Game";
    window_.sideNamesCache = {"Armada", "Cortex", "Legionnaires"};
    window_.sideNamesValid = true;
    window_.sideIndex = 2;
    std::vector<DrawnItem> drawn;
    SetPageDrawRecorder(&drawn);
    for (const auto& [width, height] : textfit::WindowSizes()) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        SetWindowSize(width, height);
        for (const bool restoring : {false, true}) {
            window_.roomRejoinPending = restoring;
            drawn.clear();
            Draw();
            const double cell = MeasureUiText("M", 12).cell;
            ASSERT_GT(drawn.size(), 30u);
            // The left column's texts and controls (the side column has its own).
            std::vector<DrawnItem> texts;
            for (const DrawnItem& t : drawn)
                if (t.x0 < kR) texts.push_back(t);
            std::vector<ClickRegion> regions;
            for (const ClickRegion& r : view_->clickRegions)
                if (r.x1 <= kR + 1e-9) regions.push_back(r);
            for (const DrawnItem& t : texts) EXPECT_LE(t.x1, kR + 1e-9) << textfit::Describe(t);
            textfit::ExpectApart(texts);
            textfit::ExpectOffControls(texts, regions);
            textfit::ExpectControlsApart(regions);
            // Controls as wide as their labels: a button's text starts 0.006
            // in, a checkbox's after its box, a selector option's 0.008 in.
            const auto wide = [&](int action, double least) {
                for (const ClickRegion& r : regions)
                    if (r.action == action) {
                        EXPECT_GE(r.x1 - r.x0, least - 1e-9) << "action " << action;
                    }
            };
            wide(15, 0.012 + 5 * cell);                    // Start
            wide(20, 0.054 + 4 * cell);                    // Auto
            wide(24, 0.012 + 4 * cell);                    // Send
            wide(38, 0.014 + 6 * cell);                    // Player, Spec
            const auto ready = std::find_if(regions.rbegin(), regions.rend(), [](const ClickRegion& r) {
                return r.action == 36;
            });  // the controls row's, drawn after the local row's
            ASSERT_NE(ready, regions.rend());
            EXPECT_GE(ready->x1 - ready->x0, 0.054 + 5 * cell - 1e-9);
        }
    }
    window_.roomRejoinPending = false;
    SetPageDrawRecorder(nullptr);
}

// The same for the side column, busy: three missing items with their
// buttons, two downloads, a vote, a long viewer message and long values; and
// without those, when all the options fit. The buttons show their labels
// whole.
TEST_F(RoomPage, SideColumnTextsAndControlsStayApartInTheWindowsOfUsers) {
    EnterRoom();
    springlobby::BattleInfo& battle = *window_.state.battles.Find(7);
    ASSERT_EQ(battle.missing.size(), 3u);
    battle.scriptTags = {{"game/mapoptions/size", "a value longer than the column is wide"},
                         {"game/modoptions/maxunits", "500"}};
    battle.engineVersion = "recoil 2025.01.6 with a long version name";
    view_->mapViewerStatus = "map viewer unavailable: the archive could not be opened";
    std::vector<DrawnItem> drawn;
    SetPageDrawRecorder(&drawn);
    for (const bool busy : {true, false}) {
        window_.ClearFetches();
        if (busy) {
            window_.StartFetches({battle.engineVersion}, {}, {battle.map});
            window_.fetches[ContentFetch::Engine].percent = 40;
            window_.fetches[ContentFetch::Map].percent = 100;
        }
        window_.votePromptShown = busy;
        window_.votePromptUntil = 0;
        if (!busy) battle.missing.clear();
        for (const auto& [width, height] : textfit::WindowSizes()) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + (busy ? " busy" : ""));
            SetWindowSize(width, height);
            drawn.clear();
            Draw();
            std::vector<DrawnItem> texts;
            for (const DrawnItem& t : drawn)
                if (t.x0 >= kL - 1e-9) texts.push_back(t);
            std::vector<ClickRegion> regions;
            for (const ClickRegion& r : view_->clickRegions)
                if (r.x0 >= kL - 1e-9) regions.push_back(r);
            for (const DrawnItem& t : texts) EXPECT_LE(t.x1, kX2 + 1e-9) << textfit::Describe(t);
            textfit::ExpectApart(texts);
            textfit::ExpectOffControls(texts, regions);
            textfit::ExpectControlsApart(regions);
            // Each button's label, whole (in a low window the missing list
            // stops early and leaves the rest for the options).
            std::vector<std::string> labels = {"Re-sync", "Player", "Spec"};
            const std::map<int, std::string> named = {{10, "Leave"},        {15, "Start"},    {44, "Download map"},
                                                      {45, "Download engine"}, {49, "Find"}, {55, "Vote Yes"},
                                                      {56, "Vote No"}};
            int syncs = 0;
            for (const ClickRegion& r : regions) {
                if (named.count(r.action)) labels.push_back(named.at(r.action));
                syncs += r.action == 13;
            }
            if (syncs == 2) labels.push_back("Sync game");
            EXPECT_EQ(busy, std::count(labels.begin(), labels.end(), "Download engine") == 1);
            EXPECT_EQ(busy, std::count(labels.begin(), labels.end(), "Vote Yes") == 1);
            // The first option, and the last one or, in a low window, how
            // many are left out.
            if (!busy) {
                labels.push_back("Size");
                const bool shortened = std::any_of(texts.begin(), texts.end(), [](const DrawnItem& t) {
                    return t.text.rfind("+", 0) == 0 && t.text.ends_with(" more options");
                });
                if (!shortened) labels.push_back("Final Boss Spawn");
                EXPECT_TRUE(shortened || height > 640);
            }
            for (const std::string& label : labels) EXPECT_TRUE(textfit::DrawnWhole(texts, label)) << label;
        }
    }
    SetPageDrawRecorder(nullptr);
}

// A text cut to its room keeps whole characters.
TEST(RoomText, FitsItsRoomInWholeCharacters) {
    EXPECT_EQ(FitText("Players 3/8", 0, 0.1, 0.01), "Players 3/");
    EXPECT_EQ(FitText("Players 3/8", 0, 1, 0.01), "Players 3/8");
    EXPECT_EQ(FitText("Players", 0.2, 0.1, 0.01), "");
    // Counted in cells: "é" one, "日" two, never half a character.
    EXPECT_EQ(FitText("ab\xc3\xa9" "cd", 0, 0.03, 0.01), "ab\xc3\xa9");
    EXPECT_EQ(FitText("ab\xc3\xa9" "cd", 0, 0.04, 0.01), "ab\xc3\xa9" "c");
    EXPECT_EQ(FitText("ab\xe6\x97\xa5" "cd", 0, 0.03, 0.01), "ab");
    EXPECT_EQ(FitText("ab\xe6\x97\xa5" "cd", 0, 0.04, 0.01), "ab\xe6\x97\xa5");
}
