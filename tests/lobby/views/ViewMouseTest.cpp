// The lobby view's click regions, mouse handling and action table without a
// display: a core with a pointer and a window size, and the lobby window's
// state as the actions leave it.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <SDL2/SDL_keycode.h>

#include "app/CoreSDL.h"
#include "app/Mouse.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Velloc.h"
#include "tests/lobby/views/ViewFixture.h"
#include "tests/lobby/window/LobbyTestSupport.h"

namespace {

using lobbytest::HasLine;

class ViewMouse : public ViewFixture {
protected:
    ViewMouse() : ViewFixture({.mouse = true, .velloc = true}), clock_(200000) {}

    Mouse& mouse() { return *core().mouse; }

    // One run of the view's mouse handling with the pointer at (x, y) and
    // the left (1), middle (2) and right (3) buttons and wheel pulses (4, 5)
    // as given; the previous run's buttons are the last ones set.
    void Run(double x, double y, bool left = false, bool right = false, bool middle = false, bool wheelUp = false) {
        mouse().normX = x;
        mouse().normY = y;
        mouse().B1 = left;
        mouse().B2 = middle;
        mouse().B3 = right;
        mouse().B4 = wheelUp;
        view_->MouseProcessing();
        mouse().StorePrevious();
    }
    // A press and a release of the left button at (x, y).
    void Click(double x, double y) {
        Run(x, y, true);
        Run(x, y, false);
    }

    lobbytest::FakeClock clock_;
};

TEST_F(ViewMouse, TheRegionRegisteredLastTakesTheClickEdgesIncluded) {
    view_->AddClickRegion(-0.5, 0.5, 0.5, -0.5, 1, 3);
    view_->AddClickRegion(0.0, 0.2, 0.2, 0.0, 1, 5);
    Click(0.1, 0.1);
    EXPECT_EQ(window_.activeTab, 5);
    Click(-0.5, 0.5);  // the corner of the first
    EXPECT_EQ(window_.activeTab, 3);
    Click(0.2, 0.0);  // the corner of the second
    EXPECT_EQ(window_.activeTab, 5);
    Click(0.6, 0.1);  // outside both
    EXPECT_EQ(window_.activeTab, 5);
    EXPECT_TRUE(core().velloc->MouseCaptured);
}

TEST_F(ViewMouse, PressesOutsideTheViewDoNothing) {
    view_->x2 = 0;
    view_->AddClickRegion(-1, 1, 1, -1, 1, 4);
    Click(0.5, 0.0);
    EXPECT_EQ(window_.activeTab, 0);
    EXPECT_FALSE(core().velloc->MouseCaptured);
}

TEST_F(ViewMouse, BattleRowDoubleClickJoins) {
    for (int id : {1, 2, 3}) {
        springlobby::BattleInfo b;
        b.id = id;
        window_.state.UpsertBattle(b);
    }
    window_.battleList.SetBattles(window_.state.battles);
    view_->AddClickRegion(-1, 0.5, 1, 0.4, 25, 1);
    view_->AddClickRegion(-1, 0.4, 1, 0.3, 25, 2);
    Click(0, 0.45);
    EXPECT_EQ(window_.battleList.selected, 1);
    EXPECT_EQ(window_.activeTab, kTabBattles);
    clock_.Advance(0.3);
    Click(0, 0.45);
    EXPECT_TRUE(HasLine(window_, "join battle blocked: disconnected"));
    window_.state.console.clear();
    clock_.Advance(0.5);
    Click(0, 0.45);
    EXPECT_FALSE(HasLine(window_, "join battle blocked: disconnected"));
    clock_.Advance(0.1);
    Click(0, 0.35);  // another row: a new pair
    EXPECT_EQ(window_.battleList.selected, 2);
    EXPECT_FALSE(HasLine(window_, "join battle blocked: disconnected"));
}

TEST_F(ViewMouse, HeldRateButtonRepeats) {
    core().Rate = 100;
    view_->AddClickRegion(0, 0.1, 0.1, 0, 40);
    Run(0.05, 0.05, true);
    EXPECT_EQ(core().Rate, 101);
    clock_.Advance(0.34);
    Run(0.05, 0.05, true);
    EXPECT_EQ(core().Rate, 101);
    clock_.Advance(0.02);
    Run(0.05, 0.05, true);
    EXPECT_EQ(core().Rate, 102);
    clock_.Advance(0.07);
    Run(0.05, 0.05, true);
    EXPECT_EQ(core().Rate, 103);
    clock_.Advance(0.03);
    Run(0.05, 0.05, true);
    EXPECT_EQ(core().Rate, 103);
    Run(0.05, 0.05, false);
    clock_.Advance(1);
    Run(0.05, 0.05, false);
    EXPECT_EQ(core().Rate, 103);
}

TEST_F(ViewMouse, AnOpenDialogTakesOnlyItsButtons) {
    window_.dialogOpen = window_.confirmationDialog = window_.pendingCleanup = true;
    view_->AddClickRegion(-1, 1, 1, -1, 1, 6);        // anything under the dialog
    view_->AddClickRegion(0.5, -0.5, 0.6, -0.6, 19);  // "Yes"
    view_->AddClickRegion(0.3, -0.5, 0.4, -0.6, 18);  // "No"
    view_->AddClickRegion(0.3, -0.5, 0.4, -0.6, 1, 2);  // a later region over "No"
    Click(0.0, 0.0);
    EXPECT_EQ(window_.activeTab, 0);
    EXPECT_TRUE(window_.dialogOpen);
    Run(0.55, -0.55, false, true);  // a right press does nothing
    Run(0.55, -0.55);
    EXPECT_TRUE(window_.dialogOpen);
    Click(0.55, -0.55);  // Yes: the cleanup runs and reports in the dialog
    EXPECT_TRUE(window_.dialogOpen);
    EXPECT_FALSE(window_.confirmationDialog || window_.pendingCleanup);
    EXPECT_EQ(window_.dialogTitle, "Cleanup complete");
    EXPECT_TRUE(HasLine(window_, "rapid/pool/cache cleanup removed 0 filesystem entries"));
    window_.ShowSyncFailed("x");
    Click(0.35, -0.55);
    EXPECT_FALSE(window_.dialogOpen);
    EXPECT_EQ(window_.activeTab, 0);
}

TEST_F(ViewMouse, DragsEndWhenTheButtonIsNoLongerHeld) {
    window_.activeTab = kTabDownloads;
    ScrollArea& s = view_->downloadsScroll;
    s.trackX0 = 0.8;
    s.trackX1 = 0.82;
    s.trackTop = 0.5;
    s.trackBottom = -0.5;
    s.thumbTop = 0.5;
    s.thumbBottom = 0.4;
    s.maximum = 100;
    Run(0.81, 0.45, true);
    EXPECT_TRUE(s.dragging);
    EXPECT_DOUBLE_EQ(s.grabOffset, 0.05);
    Run(0.81, 0.0, true);  // the thumb's top at 0.05: half way
    EXPECT_EQ(s.position, 50);
    // The button comes up with the pointer outside the view; it comes back
    // with the button up: no drag goes on, and a press is a new press.
    view_->x2 = 0.5;
    Run(0.9, 0.0, false);
    view_->x2 = 1;
    EXPECT_FALSE(s.dragging);
    view_->orbiting = view_->panning = view_->selecting = view_->columnResizeActive = true;
    Run(0.9, 0.0, false);
    EXPECT_FALSE(view_->orbiting || view_->panning || view_->selecting || view_->columnResizeActive);
    Run(0.81, -0.3, true);  // a press on the track below the thumb jumps
    EXPECT_FALSE(s.dragging);
    EXPECT_EQ(s.position, 83);
}

TEST_F(ViewMouse, WheelOverListsAndPanes) {
    window_.activeTab = kTabChat;
    view_->chatMessagePane = UiRect{-0.5, 0.5, 0.5, -0.5};
    view_->chatMessageScroll.maximum = 10;
    view_->chatChannelRect = UiRect{-1, 0.5, -0.6, -0.5};
    view_->chatChannelScroll.maximum = 10;
    view_->chatChannelScroll.position = 6;
    view_->dropDownOpen = true;
    Run(0, 0, false, false, false, true);
    EXPECT_EQ(view_->chatMessageScroll.position, 3);
    EXPECT_FALSE(view_->dropDownOpen);
    Run(0, 0);
    Run(-0.8, 0, false, false, false, true);
    EXPECT_EQ(view_->chatChannelScroll.position, 2);
    Run(-0.8, 0);
    Run(-0.8, 0, false, false, false, true);
    EXPECT_EQ(view_->chatChannelScroll.position, 0);
    // The private chats and the online users above it, each down a few rows
    // at a click and back up, while it has more than it shows.
    view_->chatPrivateRect = UiRect{-1, 0.9, -0.6, 0.7};
    view_->chatUserRect = UiRect{-1, 0.7, -0.6, 0.5};
    for (ScrollArea* s : {&view_->chatPrivateScroll, &view_->chatUserScroll}) {
        s->maximum = 20;
        s->position = 0;
    }
    for (const double y : {0.8, 0.6}) {
        Run(-0.8, y);
        mouse().B5 = true;  // the wheel down
        Run(-0.8, y);
        mouse().B5 = false;
    }
    EXPECT_EQ(view_->chatPrivateScroll.position, 3);
    EXPECT_EQ(view_->chatUserScroll.position, 4);
    Run(-0.8, 0.6);
    Run(-0.8, 0.6, false, false, false, true);
    EXPECT_EQ(view_->chatUserScroll.position, 0);
    view_->chatUserScroll.maximum = 0;  // a list that shows all its rows leaves the wheel to what is under it
    view_->chatUserRect = UiRect{-0.5, 0.5, 0.5, -0.5};
    Run(0, 0);
    Run(0, 0, false, false, false, true);
    EXPECT_EQ(view_->chatMessageScroll.position, 6);
}

// The Battles table of 1,000 battles shows only the rows that fit; the
// wheel over it, PageDown and PageUp, and its scroll bar reach every row,
// the last one included, and back to the first.
TEST_F(ViewMouse, EveryBattleRowCanBeReached) {
    window_.view = view_.get();
    for (int i = 0; i < 1000; ++i) {
        char host[16];
        std::snprintf(host, sizeof host, "host%04d", i);
        window_.HandleServerCommand("BATTLEOPENED " + std::to_string(10 + i) + " 0 0 " + host +
                                    " 1.2.3.4 8452 16 0 0 1 recoil\t2025.01.6\tSome Map\tBattle\tSome Game");
    }
    window_.battleList.SetBattles(window_.state.battles);
    window_.activeTab = kTabBattles;
    // The rows drawn, as the battles' indexes from the first to the last.
    const auto draw = [&] {
        view_->clickRegions.clear();
        view_->DrawTabContent(-0.976, 0.974, 0.526, -0.974);
        std::vector<int> rows;
        for (const ClickRegion* r : Regions(25)) rows.push_back(r->argument);
        return rows;
    };
    const std::vector<std::int32_t>& order = view_->BattleRows();
    ASSERT_EQ(order.size(), 1000u);
    const int first = order.front(), last = order.back();
    std::vector<int> rows = draw();
    ASSERT_GT(rows.size(), 5u);
    ASSERT_LT(rows.size(), 100u);
    EXPECT_EQ(rows.front(), first);
    const UiRect list = view_->battlesListRect;
    const double x = (list.x0 + list.x1) / 2, y = (list.top + list.bottom) / 2;

    // The wheel: three rows a notch, until the last row shows.
    int notches = 0;
    while (rows.back() != last && notches < 1000) {
        mouse().B5 = true;
        Run(x, y);
        mouse().B5 = false;
        Run(x, y);
        ++notches;
        const int before = rows.front();
        rows = draw();
        if (rows.back() != last) {
            EXPECT_NE(rows.front(), before) << "notch " << notches;
        }
    }
    EXPECT_EQ(rows.back(), last);
    EXPECT_GT(notches, 1);
    for (int i = 0; i < 1000 && rows.front() != first; ++i) {
        Run(x, y, false, false, false, true);
        Run(x, y);
        rows = draw();
    }
    EXPECT_EQ(rows.front(), first);

    // PageDown: a page of rows less one at a time, each page's last row
    // the next one's first.
    int presses = 0;
    while (rows.back() != last && presses < 1000) {
        const int shownLast = rows.back();
        EXPECT_TRUE(window_.EventKey(SDLK_PAGEDOWN, false, false, false));
        ++presses;
        rows = draw();
        if (rows.back() != last) {
            EXPECT_EQ(rows.front(), shownLast) << "page " << presses;
        }
    }
    EXPECT_EQ(rows.back(), last);
    for (int i = 0; i < 1000 && rows.front() != first; ++i) {
        window_.EventKey(SDLK_PAGEUP, false, false, false);
        rows = draw();
    }
    EXPECT_EQ(rows.front(), first);

    // The scroll bar: its thumb dragged to the track's bottom, and a press
    // on the track above the thumb.
    const ScrollArea& s = view_->battlesScroll;
    ASSERT_GT(s.maximum, 0);
    const double tx = (s.trackX0 + s.trackX1) / 2;
    Run(tx, (s.thumbTop + s.thumbBottom) / 2, true);
    EXPECT_TRUE(s.dragging);
    Run(tx, s.trackBottom - 0.01, true);
    Run(tx, s.trackBottom - 0.01, false);
    rows = draw();
    EXPECT_EQ(rows.back(), last);
    Run(tx, s.trackTop - 0.001, true);
    Run(tx, s.trackTop - 0.001, false);
    rows = draw();
    EXPECT_EQ(rows.front(), first);
}

// The Log page scrolls back to its first line by the wheel, PageUp and its
// scroll bar; scrolled back, the lines shown stay while new ones come.
TEST_F(ViewMouse, TheLogScrollsBackToItsFirstLine) {
    window_.view = view_.get();
    window_.state.console.clear();
    window_.LogLine("the first line: TLS with a certificate whose SHA-256 is known", false);
    for (int i = 0; i < 300; ++i)
        window_.LogLine("< ADDUSER someone_" + std::to_string(i) + " XX 0 1234 a lobby client of some kind", true);
    window_.activeTab = kTabLog;
    std::vector<DrawnItem> drawn;
    SetPageDrawRecorder(&drawn);
    const auto draw = [&] {
        drawn.clear();
        view_->clickRegions.clear();
        view_->DrawTabContent(-0.976, 0.974, 0.526, -0.974);
        std::vector<std::string> texts;
        for (const DrawnItem& t : drawn)
            if (t.text.rfind("< ", 0) == 0 || t.text.rfind("the first line", 0) == 0) texts.push_back(t.text);
        return texts;
    };
    const auto showsFirst = [](const std::vector<std::string>& texts) {
        return !texts.empty() && texts.front().rfind("the first line", 0) == 0;
    };
    std::vector<std::string> texts = draw();
    ASSERT_FALSE(texts.empty());
    EXPECT_FALSE(showsFirst(texts));
    EXPECT_EQ(texts.back().rfind("< ADDUSER someone_299 ", 0), 0u) << texts.back();
    const UiRect page = view_->logRect;
    const double x = (page.x0 + page.x1) / 2, y = (page.top + page.bottom) / 2;
    int notches = 0;
    for (; notches < 1000 && !showsFirst(texts); ++notches) {
        Run(x, y, false, false, false, true);
        Run(x, y);
        texts = draw();
    }
    EXPECT_TRUE(showsFirst(texts));
    EXPECT_GT(notches, 1);

    // New lines while scrolled back: the same lines stay in view.
    const std::vector<std::string> before = texts;
    for (int i = 0; i < 40; ++i) window_.LogLine("< SAID main someone a new line " + std::to_string(i), true);
    EXPECT_EQ(draw(), before);

    // Back to the newest by the wheel, then to the first line by PageUp.
    for (int i = 0; i < 1000 && view_->logScroll.position > 0; ++i) {
        mouse().B5 = true;
        Run(x, y);
        mouse().B5 = false;
        Run(x, y);
        texts = draw();
    }
    EXPECT_EQ(texts.back(), "< SAID main someone a new line 39");
    int presses = 0;
    for (; presses < 1000 && !showsFirst(texts); ++presses) {
        EXPECT_TRUE(window_.EventKey(SDLK_PAGEUP, false, false, false));
        texts = draw();
    }
    EXPECT_TRUE(showsFirst(texts));
    EXPECT_GT(presses, 1);
    window_.EventKey(SDLK_PAGEDOWN, false, false, false);
    EXPECT_FALSE(showsFirst(draw()));

    // Back at the newest lines, the scroll bar's track pressed at its top:
    // the first line.
    const ScrollArea& s = view_->logScroll;
    for (int i = 0; i < 1000 && s.position > 0; ++i) {
        window_.EventKey(SDLK_PAGEDOWN, false, false, false);
        draw();
    }
    ASSERT_EQ(s.position, 0);
    Run((s.trackX0 + s.trackX1) / 2, s.trackTop - 0.001, true);
    Run((s.trackX0 + s.trackX1) / 2, s.trackTop - 0.001, false);
    EXPECT_TRUE(showsFirst(draw()));
    SetPageDrawRecorder(nullptr);
}

TEST_F(ViewMouse, DropDownsOpenCloseAndSwitch) {
    view_->AddClickRegion(0.0, 0.1, 0.02, 0.0, 30);
    view_->AddClickRegion(0.1, 0.1, 0.3, 0.0, 31);
    Click(0.01, 0.05);
    EXPECT_TRUE(view_->dropDownOpen);
    EXPECT_EQ(view_->dropDownAction, 30);
    EXPECT_DOUBLE_EQ(view_->dropDownX1, 0.06);
    EXPECT_DOUBLE_EQ(view_->dropDownY, 0.102);
    Click(0.2, 0.05);
    EXPECT_TRUE(view_->dropDownOpen);
    EXPECT_EQ(view_->dropDownAction, 31);
    EXPECT_DOUBLE_EQ(view_->dropDownX1, 0.3);
    Click(0.2, 0.05);
    EXPECT_FALSE(view_->dropDownOpen);
    window_.teamAllyChangePending = true;
    Click(0.01, 0.05);
    EXPECT_FALSE(view_->dropDownOpen);
}

// Every action reaches its window operation: what each logs when nobody is
// connected, and "not available yet" for the operations still to come.
TEST_F(ViewMouse, ActionTable) {
    const struct {
        int action, argument;
        const char* logged;
    } cases[] = {
        {2, 0, "connecting to 127.0.0.1:1"},
        {4, 0, "registration blocked: password is empty"},
        {5, 0, "confirmation queued until connected"},
        {6, 0, "logged out"},
        {7, 1, "lobby source set to server4.beyondallreason.info:8200"},
        {8, 0, "local scan queued"},
        {9, 0, "join battle blocked: disconnected"},
        {10, 0, "leave battle blocked: disconnected"},
        {11, 0, "battle status update blocked: disconnected"},
        {12, 0, "battle status update blocked: disconnected"},
        {13, 0, "sync blocked: no current or selected battle"},
        {14, 0, "no selected battle to launch"},
        {15, 0, "start/launch blocked: disconnected"},
        {16, 0, "game reconnect blocked: disconnected"},
        {17, 0, "game reconnect blocked: disconnected"},
        {20, 0, "auto-launch on SPADS start enabled"},
        {21, 0, "unready on game end enabled"},
        {22, 1, "rapid repo source set to Fennow"},
        {23, 0, "host battle blocked: disconnected"},
        {24, 0, "chat blocked: not connected"},
        {32, 3, "team edit blocked: disconnected"},
        {33, 3, "ally edit blocked: disconnected"},
        {35, 1, "faction edit blocked: disconnected"},
        {36, 0, "battle status update blocked: disconnected"},
        {37, 0, "battle status update blocked: disconnected"},
        {38, 1, "battle status update blocked: disconnected"},
        {39, 0, "rate set to 74"},
        {40, 0, "rate set to 75"},
        {43, 0, "map download blocked: select a map in Downloads first"},
        {44, 0, "map download blocked: no selected battle map"},
        {45, 0, "engine download blocked: no selected battle engine"},
        {48, 0, "engine selection blocked: invalid engine row"},
        {49, 0, "map search blocked: no selected battle map"},
        {55, 0, "vote blocked: disconnected"},
        {56, 0, "vote blocked: disconnected"},
    };
    core().Rate = 75;
    window_.settings.server_host = "127.0.0.1";  // a port nobody listens on
    window_.settings.server_port = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        window_.state.console.clear();
        // A line typed in the conversation on show (each has its own input).
        window_.FollowChatConversation();
        window_.chatInput = "hello";
        view_->RunAction(ClickRegion{0, 0, 0, 0, c.action, c.argument, "main"});
        EXPECT_TRUE(HasLine(window_, c.logged)) << lobbytest::Console(window_);
    }
    view_->RunAction(ClickRegion{0, 0, 0, 0, 26, 0, "pm:bob"});
    EXPECT_EQ(window_.state.currentChannel, "pm:bob");
    EXPECT_EQ(window_.activeTab, 2);
    view_->RunAction(ClickRegion{0, 0, 0, 0, 1, 9, ""});
    EXPECT_EQ(window_.activeTab, 7);
    view_->RunAction(ClickRegion{0, 0, 0, 0, 42, 0, ""});
    EXPECT_TRUE(window_.dialogOpen && window_.pendingCleanup);
    EXPECT_EQ(window_.dialogTitle, "Delete rapid/pool/cache?");
    window_.CloseDialog();
    view_->RunAction(ClickRegion{0, 0, 0, 0, 28, 4, ""});
    EXPECT_TRUE(view_->Focused);
    EXPECT_EQ(window_.focusedField, 4);
    window_.selectedMirrorRow = 3;
    view_->RunAction(ClickRegion{0, 0, 0, 0, 47, 2, ""});  // no mirror index: no row to select
    EXPECT_EQ(window_.selectedMirrorRow, -1);
    view_->downloadsScroll.position = 4;
    view_->RunAction(ClickRegion{0, 0, 0, 0, 46, 0, ""});
    EXPECT_TRUE(view_->downloadsMissingOnly);
    EXPECT_EQ(view_->downloadsScroll.position, 0);
    view_->RunAction(ClickRegion{0, 0, 0, 0, 27, 0, ""});
    EXPECT_FALSE(view_->chatChannelsCollapsed);
    view_->RunAction(ClickRegion{0, 0, 0, 0, 52, 0, ""});
    view_->RunAction(ClickRegion{0, 0, 0, 0, 53, 0, ""});
    EXPECT_TRUE(view_->battlesSyncedOnly && view_->battlesJoinableOnly);
    for (int i = 0; i < 6; ++i) view_->RunAction(ClickRegion{0, 0, 0, 0, 54, 0, ""});
    EXPECT_EQ(view_->battlesSortMode, 1);
    window_.dialogOpen = true;
    view_->RunAction(ClickRegion{0, 0, 0, 0, 18, 0, ""});
    EXPECT_FALSE(window_.dialogOpen);
    window_.state.console.clear();
    view_->RunAction(ClickRegion{0, 0, 0, 0, 57, 0, ""});  // no such action
    EXPECT_TRUE(window_.state.console.empty());
}

TEST_F(ViewMouse, TypedTextGoesToTheWindow) {
    EXPECT_FALSE(view_->EventTextInput('a'));  // no field takes it yet
    SpringLobbyView orphan(52000, nullptr);
    EXPECT_FALSE(orphan.EventTextInput('a'));
}

TEST_F(ViewMouse, SelectionInAPane) {
    window_.activeTab = kTabChat;
    view_->chatMessagePane = UiRect{-0.5, 0.5, 0.5, -0.5};
    const double cell = MeasureUiText("M", 13).width;
    view_->textRegions = {TextRegion{0, -0.5, 0.3, 0.5, 0.25, -0.45, "first line"},
                          TextRegion{1, -0.5, 0.25, 0.5, 0.2, -0.45, "second line"}};
    Run(-0.45 + 3.4 * cell, 0.27, true);
    EXPECT_TRUE(view_->selecting);
    EXPECT_EQ(view_->anchorRegion, 0);
    EXPECT_EQ(view_->anchorIndex, 3);
    Run(-0.45 + 20 * cell, 0.22, true);
    EXPECT_EQ(view_->focusRegion, 1);
    EXPECT_EQ(view_->focusIndex, 11);
    Run(-0.45, 0.22, false);
    EXPECT_FALSE(view_->selecting);
    // A right press on a line inside the selection keeps it and opens the menu.
    Run(-0.45, 0.27, false, true);
    EXPECT_TRUE(view_->linkMenuOpen);
    EXPECT_EQ(view_->anchorRegion, 0);
    EXPECT_EQ(view_->focusRegion, 1);
    Run(-0.45, 0.27);
    // A left press on no line clears it.
    Click(0.0, -0.3);
    EXPECT_FALSE(view_->linkMenuOpen);
    EXPECT_EQ(view_->anchorRegion, -1);
    EXPECT_EQ(view_->focusRegion, -1);
}

// The agreement dialog keeps the pointer from the page below it: its text
// scrolls with the wheel and the keys, its field takes the focus, Accept
// sends the confirmation with the code as it is, and Decline leaves.
TEST_F(ViewMouse, TheAgreementDialogTakesThePointer) {
    window_.settings.server_host = "127.0.0.1";  // a port nobody listens on
    window_.settings.server_port = 1;
    for (int i = 0; i < 80; ++i) window_.agreementText += "Term " + std::to_string(i) + " of this server.\n";
    window_.agreementOpen = true;
    const auto draw = [&] {
        view_->clickRegions.clear();
        view_->AddClickRegion(-1, 1, 1, -1, 9);  // the page's Join under the dialog
        view_->DrawAgreementDialog(-0.98, 0.98, 0.98, -0.98);
    };
    draw();
    const auto centre = [&](int action) -> std::pair<double, double> {
        for (const ClickRegion& r : view_->clickRegions)
            if (r.action == action) return {(r.x0 + r.x1) / 2, (r.top + r.bottom) / 2};
        ADD_FAILURE() << "no region " << action;
        return {2, 2};
    };
    ASSERT_GT(view_->agreementLineCount, view_->agreementVisibleLines);

    // The wheel over the text, and the keys.
    const UiRect text = view_->agreementTextRect;
    const double tx = (text.x0 + text.x1) / 2, ty = (text.top + text.bottom) / 2;
    mouse().B5 = true;
    Run(tx, ty);
    mouse().B5 = false;
    Run(tx, ty);
    EXPECT_EQ(window_.agreementScroll, 3);
    Run(tx, ty, false, false, false, true);
    Run(tx, ty);
    EXPECT_EQ(window_.agreementScroll, 0);
    for (int i = 0; i < 20; ++i) window_.EventKey(SDLK_PAGEDOWN, false, false, false);
    draw();  // the drawing keeps the first line in range
    EXPECT_EQ(window_.agreementScroll, view_->agreementLineCount - view_->agreementVisibleLines);

    // A press elsewhere reaches no page below.
    window_.state.console.clear();
    Click(-0.99, -0.99);
    EXPECT_TRUE(window_.state.console.empty()) << lobbytest::Console(window_);

    // The code's field, then Accept with the code as typed (none).
    auto [fx, fy] = centre(28);
    Click(fx, fy);
    EXPECT_EQ(window_.focusedField, 7);
    auto [ax, ay] = centre(70);
    Click(ax, ay);
    EXPECT_TRUE(HasLine(window_, "confirmation queued until connected")) << lobbytest::Console(window_);
    EXPECT_TRUE(window_.agreementOpen);

    auto [dx, dy] = centre(71);
    Click(dx, dy);
    EXPECT_TRUE(HasLine(window_, "agreement declined"));
    EXPECT_TRUE(HasLine(window_, "logged out"));
    EXPECT_FALSE(window_.agreementOpen);
}

}  // namespace
