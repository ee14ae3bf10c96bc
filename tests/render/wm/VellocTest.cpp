// The window manager: zoom, activation, focus and draw order, the mouse
// step with its window events, double clicks, pan and title-bar buttons.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/util/GLColor.h"
#include "tests/render/wm/WmDesk.h"

namespace {

// A window that records its events.
class Watch : public GLWindow {
public:
    using GLWindow::GLWindow;
    // Event names in the order they arrive, with the window's button number appended, such as
    // "click0". The tests compare the whole list, so an event that is missing, extra or out of
    // order fails them.
    std::vector<std::string> seen;
    void EventMouseOver() override {
        GLWindow::EventMouseOver();
        // A run of mouse-over events leaves one entry, so the lists don't depend on how often the
        // pointer is reported. An over that came after a click would still be added, so the
        // expected lists also show that none does.
        if (seen.empty() || seen.back() != "over") seen.push_back("over");
    }
    void EventMouseOut() override {
        GLWindow::EventMouseOut();
        seen.push_back("out");
    }
    void EventMouseClick(int b, double x, double y) override {
        GLWindow::EventMouseClick(b, x, y);
        seen.push_back("click" + std::to_string(b));
    }
    // Like the other overrides, this runs the base handler first, so a recorded window still
    // behaves as a plain GLWindow does.
    void EventMouseRelease(int b, double x, double y) override {
        GLWindow::EventMouseRelease(b, x, y);
        seen.push_back("release" + std::to_string(b));
    }
    void EventMouseDoubleClick(int b) override {
        GLWindow::EventMouseDoubleClick(b);
        seen.push_back("double" + std::to_string(b));
    }
};

// The front of DrawOrder is the topmost window. The copy into a vector lets a test compare the
// order with a literal list.
std::vector<std::uint64_t> Order(const Velloc& v) { return {v.DrawOrder.begin(), v.DrawOrder.end()}; }

TEST(VellocZoom, StepsOfOneTenthBetweenTheBounds) {
    // Direction 3 zooms in and 4 zooms out; 5 and 0 change nothing. A step that would pass a bound
    // stops on it and still counts as a change: 2.95 + 0.1 gives 3.0 and true. Starting on the
    // bound gives false.
    struct Row {
        double from;
        int direction;
        bool changed;
        double to;
    } rows[] = {{3.0, 3, false, 3.0}, {0.2, 4, false, 0.2}, {1.0, 5, false, 1.0}, {1.0, 0, false, 1.0},
                {1.0, 3, true, 1.1},  {1.0, 4, true, 0.9},  {2.95, 3, true, 3.0}, {0.25, 4, true, 0.2}};
    for (const Row& r : rows) {
        WmDesk d;
        // The scale is set through a free function and not through the desk, so each row sets its
        // own start value.
        SetUiScale(r.from);
        EXPECT_EQ(d.wm().StepUiZoom(r.direction), r.changed) << r.from << " " << r.direction;
        EXPECT_NEAR(GetUiScale(), r.to, 1e-12) << r.from << " " << r.direction;
    }
    // From the lower bound to the upper one in 28 steps and back.
    WmDesk d;
    SetUiScale(0.2);
    // (3.0 - 0.2) / 0.1 is 28 steps. The loops end when a step reports no change, so a rounding
    // remainder near a bound must not count as one more step.
    int up = 0, down = 0;
    while (d.wm().StepUiZoom(3)) ++up;
    while (d.wm().StepUiZoom(4)) ++down;
    EXPECT_EQ(up, 28);
    EXPECT_EQ(down, 28);
    EXPECT_NEAR(GetUiScale(), 0.2, 1e-9);
}

TEST(VellocZoom, ScalesWindowsAndPanAboutTheCentre) {
    WmDesk d;
    GLWindow* w = d.AddWindow(1, 0.1, 0.5, 0.3, 0.1);
    // This window is 0.02 wide and high, and scaling alone would make it 0.022. The minimum wins:
    // the screen spans 2 normalised units, so 160 pixels of 1600 are 0.2, and so are 90 of 900.
    GLWindow* tiny = d.AddWindow(2, -0.01, 0.01, 0.01, -0.01);
    tiny->MinWidth = 160;  // 0.2 normalised at 1600 pixels
    tiny->MinHeight = 90;  // 0.2 at 900
    d.wm().Pan = {0.2, -0.1};
    // One step from 1.0 to 1.1 multiplies each coordinate by 1.1 about the origin, so 0.5 becomes
    // 0.55 and the pan's 0.2 becomes 0.22.
    ASSERT_TRUE(d.wm().StepUiZoom(3));
    EXPECT_NEAR(w->x1, 0.11, 1e-12);
    EXPECT_NEAR(w->x2, 0.33, 1e-12);
    EXPECT_NEAR(w->y1, 0.55, 1e-12);
    EXPECT_NEAR(w->y2, 0.11, 1e-12);
    EXPECT_NEAR(d.wm().Pan.x, 0.22, 1e-12);
    EXPECT_NEAR(d.wm().Pan.y, -0.11, 1e-12);
    EXPECT_NEAR(tiny->x2 - tiny->x1, 0.2, 1e-12);  // never below the minimum size
    EXPECT_NEAR(tiny->y1 - tiny->y2, 0.2, 1e-12);
    EXPECT_NE(d.TakeLog().find("Velloc UI zoom: 1.10\n"), std::string::npos);
}

TEST(VellocZoom, TheWheelZoomGateNeedsAWindowAboveTheBand) {
    struct Row {
        int x, y;
        bool over;
    } rows[] = {{800, 450, true}, {800, 900 - 70, true}, {800, 900 - 69, false}, {20, 20, false}, {1601, 450, false}};
    for (const Row& r : rows) {
        WmDesk d;
        // The window covers x from 80 to 1520 and y from 45 to about 895 in pixels. Both points
        // near the bottom are therefore over it, and only the band of 69 pixels tells them apart;
        // 20,20 misses the window itself.
        d.AddWindow(1, -0.9, 0.9, 0.9, -0.99);
        d.MoveTo(r.x, r.y);
        EXPECT_EQ(d.wm().IsPointerOverWindow(), r.over) << r.x << "," << r.y;
    }
}

TEST(VellocWindows, ActivateShowsRaisesAndFocuses) {
    struct Row {
        const char* name;
        // restore and show are passed to ActivateWindow and answer different states: an iconified
        // window needs restore, a hidden one needs show. Neither stands in for the other, and a
        // visible window needs neither.
        bool iconified, visible, restore, show;
        bool result;
    } rows[] = {
        {"iconified, no restore", true, true, false, true, false},
        {"iconified, restore", true, true, true, true, true},
        {"hidden, show", false, false, false, true, true},
        {"hidden, no show", false, false, true, false, false},
        {"visible, no show", false, true, false, false, true},
    };
    for (const Row& r : rows) {
        WmDesk d;
        GLWindow* a = d.AddWindow(1, -1, 1, 0, 0);
        d.AddWindow(2, 0, 1, 1, 0);
        a->Iconified = r.iconified;
        a->Visible = r.visible;
        // Window 2 starts in front and focused, so a successful call has both an order and a focus
        // to take over, while a refused call must leave the order at 2, 1.
        d.wm().Windows.at(2)->Focused = true;
        EXPECT_EQ(d.wm().ActivateWindow(1, r.restore, r.show, false), r.result) << r.name;
        if (!r.result) {
            EXPECT_EQ(Order(d.wm()), (std::vector<std::uint64_t>{2, 1})) << r.name;
            continue;
        }
        EXPECT_EQ(Order(d.wm()), (std::vector<std::uint64_t>{1, 2})) << r.name;
        EXPECT_TRUE(a->Focused && a->Visible && !a->Iconified) << r.name;
        EXPECT_FALSE(d.wm().Windows.at(2)->Focused) << r.name;
        EXPECT_EQ(d.wm().CurrentWindowId, 1u) << r.name;
    }
    WmDesk d;
    // With an empty caption the notification falls back to "Window 5". The unknown id 6 is tried
    // first with the same flags, so the later count of one notification also shows that the
    // refused call announced nothing.
    d.AddWindow(5, -1, 1, 0, 0)->Caption = "";
    d.wm().DrawOrder.clear();
    EXPECT_FALSE(d.wm().ActivateWindow(6, true, true, true));
    EXPECT_TRUE(d.wm().DrawOrder.empty());
    EXPECT_TRUE(d.wm().ActivateWindow(5, true, true, true));  // missing from the order: inserted at the front
    EXPECT_EQ(Order(d.wm()), (std::vector<std::uint64_t>{5}));
    ASSERT_EQ(d.wm().Notifications.size(), 1u);
    EXPECT_EQ(d.wm().Notifications[0].Text, "Window 5");
}

TEST(VellocWindows, CreateWindowReplacesTheOldOneAndKeepsTheOrder) {
    WmDesk d;
    d.AddWindow<Watch>(3, -1, 1, 0, 0);
    // Id 9 has no window. CreateWindow must neither add a second 3 nor drop the 9, so code that
    // walks the draw order can meet ids for which FindWindow gives null.
    d.wm().DrawOrder = {3, 9};
    GLWindow* fresh = d.wm().CreateWindow(3);
    EXPECT_EQ(d.wm().FindWindow(3), fresh);
    // The failed cast shows that the old Watch was replaced by a plain window. Comparing addresses
    // would not prove it, since freed memory can be handed out again.
    EXPECT_EQ(dynamic_cast<Watch*>(fresh), nullptr);
    EXPECT_EQ(fresh->Caption, "WindowID = 3");
    EXPECT_EQ(Order(d.wm()), (std::vector<std::uint64_t>{3, 9}));
    EXPECT_EQ(d.wm().FindWindow(9), nullptr);
}

TEST(VellocWindows, CursorChangesOnlyWhenTheKindChanges) {
    WmDesk d;
    d.wm().SetCursor(0, true);
    EXPECT_FALSE(d.wm().CursorSetThisFrame);
    // The flag follows the second argument, not the change of kind: this call changes the kind and
    // leaves the flag clear, while the next one repeats kind 10 with true and sets it. Kind 0
    // leaves it clear even with true.
    d.wm().SetCursor(10, false);
    EXPECT_FALSE(d.wm().CursorSetThisFrame);
    EXPECT_EQ(d.wm().CursorKind, 10);
    d.wm().SetCursor(10, true);
    EXPECT_TRUE(d.wm().CursorSetThisFrame);
}

struct TwoWindows {
    WmDesk d;
    Watch* left = nullptr;
    Watch* right = nullptr;
    TwoWindows() {
        // The windows overlap for x from -0.2 to 0.2. The tests use x = -0.5 to hit only the left
        // one and x = 0.5 to hit only the right one.
        left = d.AddWindow<Watch>(1, -0.8, 0.8, 0.2, -0.6);
        right = d.AddWindow<Watch>(2, -0.2, 0.6, 0.8, -0.8);  // on top
        for (Watch* w : {left, right}) w->HasTitleBar = false;
    }
};

TEST(VellocMouse, ClicksFocusAndRaiseOnlyTheTopmostWindowUnderThePointer) {
    struct Row {
        double x, y;
        // SDL numbers left, middle and right 1, 2 and 3; the windows receive 0, 1 and 2.
        int sdlButton;
        std::vector<std::uint64_t> order;
        std::vector<std::string> left, right;
    } rows[] = {
        // In the overlap: only the window on top.
        {0.0, 0.0, SDL_BUTTON_LEFT, {2, 1}, {}, {"over", "click0", "release0"}},
        // The lower window, left button: raised before it gets the click.
        {-0.5, 0.0, SDL_BUTTON_LEFT, {1, 2}, {"over", "click0", "release0"}, {}},
        // Right and middle buttons do not raise.
        {-0.5, 0.0, SDL_BUTTON_RIGHT, {2, 1}, {"over", "click2", "release2"}, {}},
        {-0.5, 0.0, SDL_BUTTON_MIDDLE, {2, 1}, {"over", "click1", "release1"}, {}},
    };
    for (const Row& r : rows) {
        TwoWindows t;
        t.d.MoveToNdc(r.x, r.y);
        t.d.Click(r.sdlButton);
        EXPECT_EQ(Order(t.d.wm()), r.order) << r.x << " " << r.sdlButton;
        EXPECT_EQ(t.left->seen, r.left) << r.x << " " << r.sdlButton;
        EXPECT_EQ(t.right->seen, r.right) << r.x << " " << r.sdlButton;
        // A left click on the window itself (no widget) focuses it.
        if (r.sdlButton == SDL_BUTTON_LEFT) {
            EXPECT_EQ(t.d.wm().FindFocusedWindow(), r.order.front() == 1 ? t.left : t.right);
        }
    }
}

TEST(VellocMouse, DoubleClickRuleOfWindows) {
    // The limit lies between 0.29 and 0.31 seconds and looks at time only: left then right counts,
    // and reports the second button. The double click comes before the second press, which is
    // still delivered as a normal click.
    struct Row {
        const char* name;
        int first, second;
        double gap;
        std::vector<std::string> seen;
    } rows[] = {
        {"two right 0.2 s", SDL_BUTTON_RIGHT, SDL_BUTTON_RIGHT, 0.2,
         {"over", "click2", "release2", "double2", "click2", "release2"}},
        {"left then right 0.2 s", SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, 0.2,
         {"over", "click0", "release0", "double2", "click2", "release2"}},
        {"two left 0.29 s", SDL_BUTTON_LEFT, SDL_BUTTON_LEFT, 0.29,
         {"over", "click0", "release0", "double0", "click0", "release0"}},
        {"two left 0.31 s", SDL_BUTTON_LEFT, SDL_BUTTON_LEFT, 0.31,
         {"over", "click0", "release0", "click0", "release0"}},
    };
    for (const Row& r : rows) {
        TwoWindows t;
        t.d.MoveToNdc(0.5, 0.0);
        t.d.Click(r.first);
        // The desk's clock is moved by hand, so gaps just under and just over the limit can be
        // tested without waiting.
        g_deskNow += r.gap;
        t.d.Click(r.second);
        EXPECT_EQ(t.right->seen, r.seen) << r.name;
    }
    // The very first click is never a double click, and the timer is shared
    // by the windows: a click on one and then on the other is one.
    TwoWindows t;
    t.d.MoveToNdc(-0.5, 0.0);
    t.d.Click(SDL_BUTTON_RIGHT);
    t.d.MoveToNdc(0.5, 0.0);
    // The test adds no time between the two clicks, so this window gets a double click although it
    // had no first click of its own.
    t.d.Click(SDL_BUTTON_RIGHT);
    EXPECT_EQ(t.left->seen, (std::vector<std::string>{"over", "click2", "release2", "out"}));
    EXPECT_EQ(t.right->seen, (std::vector<std::string>{"over", "double2", "click2", "release2"}));
}

TEST(VellocMouse, LeftClickOnAWindowEdgeIsSuppressed) {
    TwoWindows t;
    t.d.TakeLog();
    t.d.MoveToNdc(0.8, 0.0);  // the right edge of the window on top
    t.d.Press(SDL_BUTTON_LEFT);
    // Mode 2 is a resize in progress. The press still focuses the window, but the edge drag takes
    // the click, and the right side follows the pointer from 0.8 to 0.85.
    EXPECT_EQ(t.d.wm().Mode, 2);
    EXPECT_EQ(t.d.wm().CursorKind, 6);
    EXPECT_TRUE(t.right->Focused);
    t.d.MoveToNdc(0.85, 0.0);
    t.d.Release(SDL_BUTTON_LEFT);
    EXPECT_EQ(t.d.wm().Mode, 0);
    EXPECT_NEAR(t.right->x2, 0.85, 1e-9);
    // A mouse-over may or may not have arrived before the drag; what must not appear is a click or
    // a release.
    EXPECT_TRUE(t.right->seen.empty() || t.right->seen == std::vector<std::string>{"over"});
    // Direct: a left click during a resize only logs.
    t.d.wm().Mode = 2;
    t.d.wm().EventMouseClick(0, 2, 0, 0);
    t.d.wm().Mode = 0;
    EXPECT_NE(t.d.TakeLog().find("Velloc::EventMouseClick() suppressed during top-level resize, InWindowID = 2\n"),
              std::string::npos);
}

TEST(VellocMouse, CtrlMiddleDragPans) {
    WmDesk d(800, 600);
    Watch* w = d.AddWindow<Watch>(1, -1, 1, 1, -1);
    w->Resizable = false;
    d.MoveTo(400, 300);
    // This drops the mouse-over from the move above, so that the later check for an empty list
    // speaks only of the drag.
    w->seen.clear();
    SDL_SetModState(KMOD_RCTRL);
    d.Press(SDL_BUTTON_MIDDLE);
    EXPECT_EQ(d.wm().Mode, 4);
    EXPECT_EQ(d.wm().CursorKind, 9);
    d.MoveTo(500, 300);
    // 100 pixels of 800 are an eighth of a span of 2, which is 0.25.
    EXPECT_NEAR(d.wm().Pan.x, 0.25, 1e-12);
    EXPECT_NEAR(d.wm().Pan.y, 0.0, 1e-12);
    d.Release(SDL_BUTTON_MIDDLE);
    // The modifier state belongs to SDL and not to the desk, so it would stay set for the click
    // below and for later cases.
    SDL_SetModState(KMOD_NONE);
    EXPECT_EQ(d.wm().Mode, 0);
    EXPECT_EQ(d.wm().CursorKind, 0);
    EXPECT_TRUE(w->seen.empty());
    // Without Ctrl the middle button reaches the window as button 1.
    d.Click(SDL_BUTTON_MIDDLE);
    EXPECT_EQ(w->seen, (std::vector<std::string>{"click1", "release1"}));
}

TEST(VellocTitleButtons, ReleaseOverAButtonActsAndLogs) {
    struct Row {
        int index;
        const char* clickLog;
        const char* releaseLog;
    } rows[] = {
        {0, "Close Window Click: InWindowID = 4, ButtonID = 0\n", "Close Window Release: InWindowID = 4, ButtonID = 0\n"},
        {3, "Maximize Window Click: InWindowID = 4, ButtonID = 0\n",
         "Maximize Window Release: InWindowID = 4, ButtonID = 0\n"},
        {2, "Windowed Window Click: InWindowID = 4, ButtonID = 0\n",
         "Windowed Window Release: InWindowID = 4, ButtonID = 0\n"},
    };
    for (const Row& r : rows) {
        WmDesk d;
        GLWindow* w = d.AddWindow(4, -0.5, 0.5, 0.5, -0.5);
        if (r.index == 2) w->Maximize(true);
        double bx1, by1, bx2, by2;
        // The rectangle is read after any Maximize, because the button moves with the window and
        // an earlier reading would aim the click at the wrong place.
        ASSERT_TRUE(w->GetTitleButtonRect(r.index, &bx1, &by1, &bx2, &by2));
        d.MoveToNdc((bx1 + bx2) / 2, (by1 + by2) / 2);
        d.Click(SDL_BUTTON_LEFT);
        const std::string log = d.TakeLog();
        EXPECT_NE(log.find(r.clickLog), std::string::npos) << log;
        EXPECT_NE(log.find(r.releaseLog), std::string::npos) << log;
        EXPECT_EQ(d.wm().Mode, 0) << r.index;  // a press on a button starts no move
        switch (r.index) {
            // Closing hides and deactivates the window but does not destroy it, so the pointer can
            // still be read here.
            case 0: EXPECT_FALSE(w->Visible || w->Active); break;
            case 3: EXPECT_TRUE(w->Maximized); break;
            case 2:
                EXPECT_FALSE(w->Maximized);
                // Going back to windowed restores the exact rectangle from before Maximize.
                EXPECT_DOUBLE_EQ(w->x1, -0.5);
                break;
        }
        d.MoveToNdc(0.0, 0.0);
        if (r.index != 0) {
            EXPECT_NE(d.TakeLog().find("Window Mouse Out InWindowID = 4\n"), std::string::npos);
        }
    }
}

TEST(VellocTitleButtons, DoubleClickOnTheTitleBandTogglesMaximize) {
    WmDesk d;
    GLWindow* w = d.AddWindow(4, -0.5, 0.5, 0.5, -0.5);
    d.MoveToNdc(-0.2, 0.5 - 0.03);
    d.Click(SDL_BUTTON_LEFT);
    // 0.1 seconds is well inside the double-click limit, and both clicks land 0.03 below the top
    // edge, about 13 pixels, which is in the title band.
    g_deskNow += 0.1;
    d.Click(SDL_BUTTON_LEFT);
    EXPECT_TRUE(w->Maximized);
    // The presses on the band must not leave a move in progress once the window is maximised.
    EXPECT_EQ(d.wm().Mode, 0);
    EXPECT_NEAR(w->x1, -0.99, 1e-12);
}

TEST(VellocWindows, MaximizedRectangleLeavesTheWorkArea) {
    WmDesk d;
    d.wm().TopPanelOn = true;  // three rows: 118 pixels
    GLWindow* w = d.AddWindow(1, -0.5, 0.5, 0.5, -0.5);
    w->Maximize(true);
    EXPECT_NEAR(w->x1, -0.99, 1e-12);
    EXPECT_NEAR(w->x2, 0.99, 1e-12);
    // 252 is twice 126 pixels: the panel's 118 and a margin of 8, doubled because the height spans
    // 2 units. Likewise 154 is twice 77, the bottom band's 69 and the same margin; 0.01 at the
    // sides is also 8 pixels of 1600.
    EXPECT_NEAR(w->y1, 1 - 252.0 / 900, 1e-12);
    EXPECT_NEAR(w->y2, 154.0 / 900 - 1, 1e-12);
}

}  // namespace
