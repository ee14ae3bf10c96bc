// Mouse dispatch from a window to its widgets, through the real pointer
// road (event, pointer record, window manager), without OpenGL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/render/wm/WmDesk.h"

namespace {

// A widget that records its events as short words.
class Probe : public GLChildWindow {
public:
    using GLChildWindow::GLChildWindow;
    std::vector<std::string>* trace = nullptr;
    bool claimOutside = false;  // also takes a band left of its rectangle
    void Note(const std::string& what) {
        if (trace) trace->push_back(std::to_string(ChildWindowID) + what);
    }
    void EventMouseOver() override {
        GLChildWindow::EventMouseOver();
        Note("over");
    }
    void EventMouseOut() override {
        GLChildWindow::EventMouseOut();
        Note("out");
    }
    void EventMouseClick(int b, double x, double y) override {
        GLChildWindow::EventMouseClick(b, x, y);
        Note("click" + std::to_string(b));
    }
    void EventMouseRelease(int b, double x, double y) override {
        GLChildWindow::EventMouseRelease(b, x, y);
        Note("release" + std::to_string(b));
    }
    void EventMouseDoubleClick(int b) override {
        GLChildWindow::EventMouseDoubleClick(b);
        Note("double" + std::to_string(b));
    }
    bool IsInside(double x, double y) const override {
        if (claimOutside && x >= x1 - 0.1 && x < x1 && y2 <= y && y <= y1) return true;
        return GLChildWindow::IsInside(x, y);
    }
    bool EventKey(unsigned, bool, bool, bool) override {
        Note("key");
        return true;
    }
};

struct Scene {
    WmDesk desk;
    std::vector<std::string> trace;
    GLWindow* back = nullptr;
    GLWindow* front = nullptr;
    Probe* w1 = nullptr;
    Probe* w2 = nullptr;
    Scene() {
        back = desk.AddWindow(1, -0.9, 0.9, 0.1, -0.5);
        front = desk.AddWindow(2, 0.0, 0.8, 0.9, -0.6);
        front->HasTitleBar = back->HasTitleBar = false;
        front->Framed = back->Framed = false;
        // Two overlapping widgets in the front window: 1 on the left two
        // thirds, 2 on the right two thirds.
        w1 = front->CreateChild<Probe>(1);
        w2 = front->CreateChild<Probe>(2);
        w1->sx2 = 2.0 / 3;
        w2->sx1 = 1.0 / 3;
        for (Probe* p : {w1, w2}) p->trace = &trace;
        desk.TakeLog();
    }
};

TEST(WidgetDispatch, HighestIdWinsTheOverlapAndCoversTheOther) {
    Scene s;
    s.desk.MoveToNdc(0.1, 0.0);  // only widget 1
    EXPECT_EQ(s.trace, (std::vector<std::string>{"1over"}));
    s.trace.clear();
    s.desk.MoveToNdc(0.45, 0.0);  // the overlap
    s.desk.Click(SDL_BUTTON_LEFT);
    EXPECT_EQ(s.trace, (std::vector<std::string>{"1out", "2over", "2click0", "2release0"}));
    EXPECT_TRUE(s.w2->Focused);
    EXPECT_FALSE(s.w1->Focused);
    const std::string log = s.desk.TakeLog();
    EXPECT_NE(log.find("GLChildWindow::EventMouseClick(), ChildWindowID = 2\n"), std::string::npos) << log;
    EXPECT_NE(log.find("GLChildWindow::EventMouseOut(), ChildWindowID = 1\n"), std::string::npos) << log;
}

TEST(WidgetDispatch, AWidgetClaimingPointsOutsideItsRectangleBeatsHigherIds) {
    Scene s;
    s.w1->sx1 = 0.5;  // widget 1 now on the middle; its claimed band reaches into widget 2's left part
    s.w1->sx2 = 0.9;
    s.w1->claimOutside = true;
    s.w2->sx1 = 0.0;
    s.w2->sx2 = 1.0;
    s.desk.MoveToNdc(0.4, 0.0);  // in widget 2 and in widget 1's claimed band
    std::vector<int> ids = {1, 2};
    const ChildHit hit = s.front->HitTestChildren(
        ids, [&](int id) { return s.front->FindChild(id); }, nullptr, 0.4, 0.0);
    EXPECT_EQ(hit.id, 1);
    EXPECT_TRUE(hit.outside);
    const ChildHit plain = s.front->HitTestChildren(
        ids, [&](int id) { return s.front->FindChild(id); }, nullptr, 0.7, 0.0);
    EXPECT_EQ(plain.id, 2);
    EXPECT_FALSE(plain.outside);
}

TEST(WidgetDispatch, DoubleClickRuleOfWidgets) {
    struct Step {
        double at;
        int sdlButton;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> clicks;  // the widget's click and double events in order
        bool focused;
    } rows[] = {
        {"two left 0.2 s apart", {{0, 1}, {0.2, 1}}, {"2click0", "2double0", "2click0"}, true},
        {"two right 0.2 s apart", {{0, 3}, {0.2, 3}}, {"2click2", "2double2", "2click2"}, false},
        {"left right left", {{0, 1}, {0.1, 3}, {0.2, 1}}, {"2click0", "2click2", "2click0"}, true},
        {"left 0.31 s later", {{0, 1}, {0.31, 1}}, {"2click0", "2click0"}, true},
        {"three left", {{0, 1}, {0.25, 1}, {0.5, 1}}, {"2click0", "2double0", "2click0", "2double0", "2click0"}, true},
    };
    for (const Row& r : rows) {
        Scene s;
        s.desk.MoveToNdc(0.8, 0.0);
        for (const Step& st : r.steps) {
            g_deskNow = 200.0 + st.at;
            s.desk.Click(st.sdlButton);
        }
        std::vector<std::string> got;
        for (const std::string& t : s.trace)
            if (t.find("click") != std::string::npos || t.find("double") != std::string::npos) got.push_back(t);
        // The double-click event comes from inside the click handling, so it
        // lands before the click's own trace line.
        EXPECT_EQ(got, r.clicks) << r.name;
        EXPECT_EQ(s.w2->Focused, r.focused) << r.name;
    }
}

// Clicks are timed by their button events' own stamps, however late a slow
// frame handles them, by both rules: the widget's own (clicks on a widget)
// and the window manager's (clicks on a window without widgets). A wheel
// notch is timed by its own event, not by the click before it.
TEST(WidgetDispatch, DoubleClicksAreTimedByTheirEvents) {
    struct Step {
        std::uint32_t stampMs;
        double handledAt;
        int sdlButton;  // 0: a wheel notch up
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> clicks;  // the widget's click and double events
        bool windowDouble;                // the bare window's double click
    } rows[] = {
        {"stamped 0.1 s apart, handled 0.4 s apart", {{5000, 0, 1}, {5100, 0.4, 1}},
         {"2click0", "2double0", "2click0"}, true},
        {"stamped 0.6 s apart, handled 0.1 s apart", {{5000, 0, 1}, {5600, 0.1, 1}}, {"2click0", "2click0"}, false},
        {"a wheel notch stamped 0.6 s after a click", {{5000, 0, 1}, {5600, 0.1, 0}}, {"2click0", "2click3"}, false},
    };
    for (const Row& r : rows) {
        for (const bool onWidget : {true, false}) {
            Scene s;
            s.desk.MoveToNdc(onWidget ? 0.8 : -0.5, 0.0);  // widget 2, or only the back window
            s.desk.TakeLog();
            for (const Step& st : r.steps) {
                g_deskNow = 200.0 + st.handledAt;
                if (st.sdlButton == 0)
                    s.desk.Wheel(1, st.stampMs);
                else
                    s.desk.Click(st.sdlButton, st.stampMs);
            }
            if (!onWidget) {
                const std::string log = s.desk.TakeLog();
                EXPECT_EQ(log.find("GLWindow::EventMouseDoubleClick(), WindowID = 1\n") != std::string::npos,
                          r.windowDouble)
                    << r.name << "\n"
                    << log;
                continue;
            }
            std::vector<std::string> got;
            for (const std::string& t : s.trace)
                if (t.find("click") != std::string::npos || t.find("double") != std::string::npos) got.push_back(t);
            EXPECT_EQ(got, r.clicks) << r.name;
        }
    }
}

TEST(WidgetDispatch, ALeftClickOnAWidgetRaisesItsWindow) {
    Scene s;
    s.desk.wm().DrawOrder = {1, 2};  // the back window on top
    s.desk.MoveToNdc(0.5, 0.0);      // only in the front window
    s.desk.Click(SDL_BUTTON_LEFT);
    EXPECT_EQ(s.desk.wm().DrawOrder.front(), 2u);
    EXPECT_EQ(s.desk.wm().FindFocusedWindow(), s.front);
}

TEST(WidgetDispatch, CoveredWindowsWidgetsSeeNothing) {
    Scene s;
    Probe* under = s.back->CreateChild<Probe>(7);
    under->trace = &s.trace;
    s.desk.MoveToNdc(0.05, 0.0);  // in both windows; the front one is on top
    s.desk.Click(SDL_BUTTON_LEFT);
    for (const std::string& t : s.trace) EXPECT_NE(t[0], '7') << t;
    EXPECT_FALSE(under->Focused);
}

TEST(WidgetDispatch, KeysReachOnlyVisibleActiveWidgets) {
    Scene s;
    s.w1->Visible = false;
    EXPECT_FALSE(s.w1->HandleKey(1, false, false, false));
    s.w2->Active = false;
    EXPECT_FALSE(s.w2->HandleKey(1, false, false, false));
    s.w2->Active = true;
    EXPECT_TRUE(s.w2->HandleKey(1, false, false, false));
    EXPECT_EQ(s.trace, (std::vector<std::string>{"2key"}));
}

TEST(WidgetDispatch, HitAreaMovesWithADraggedWindow) {
    Scene s;
    s.w2->x1 = 0.0;
    s.w2->y1 = 0.5;
    s.w2->x2 = 0.2;
    s.w2->y2 = 0.0;
    EXPECT_TRUE(s.w2->IsInside(0.0, 0.5));  // the exact corner
    s.front->Dragged = true;
    s.desk.wm().DragOffset = {0.1, 0};
    EXPECT_FALSE(s.w2->IsInside(0.05, 0.5));
    EXPECT_TRUE(s.w2->IsInside(0.25, 0.5));
    s.front->Dragged = false;
    s.desk.wm().DragOffset = {0, 0};
}

}  // namespace

namespace {

TEST(TransformEdit, EdgeFlagsOfAWidget) {
    WmDesk d;
    GLWindow* w = d.AddWindow(1, -0.5, 0.5, 0.5, -0.5);
    GLChildWindow c(3);
    // Edit margin 8 pixels: 0.01 x 0.0178 normalised at 1600x900.
    struct Row {
        bool movable, resizable;
        double px, py;
        int flags;
    } rows[] = {
        {true, true, 0.0, 0.2, 1},      // top-left corner: the move grip
        {false, true, 0.0, 0.2, 10},    // not movable: a top-left resize
        {false, false, 0.0, 0.2, 0},    // the lobby view: never
        {true, true, 0.2, 0.0, 4},      // right edge
        {true, true, 0.2, -0.2, 20},    // bottom-right corner
        {true, true, 0.1, 0.0, 0},      // inside
        {true, true, 0.005, 0.1, 2},    // left edge, inside the margin
    };
    for (const Row& r : rows) {
        c.Movable = r.movable;
        c.Resizable = r.resizable;
        EXPECT_EQ(w->ChildResizeHitFlags(&c, 0.0, 0.2, 0.2, -0.2, r.px, r.py), r.flags) << r.px << "," << r.py;
    }
    EXPECT_EQ(w->ChildResizeHitFlags(nullptr, 0, 0, 0, 0, 0, 0), 0);
    const int kinds[][2] = {{1, 9}, {10, 1}, {12, 2}, {18, 3}, {20, 4}, {2, 5}, {4, 6}, {8, 7}, {16, 8}, {0, 0}};
    for (const auto& k : kinds) EXPECT_EQ(ChildCursorForFlags(k[0]), k[1]) << k[0];
}

TEST(TransformEdit, DraggedWidgetsStayInTheClientArea) {
    WmDesk d;
    GLWindow* w = d.AddWindow(1, -0.5, 0.5, 0.5, -0.5);
    w->Framed = false;
    w->HasTitleBar = false;  // client area = the window
    GLChildWindow* c = w->CreateChild<GLChildWindow>(1);
    struct Row {
        int flags;
        double toX, toY;
        double sx1, sy1, sx2, sy2;
    } rows[] = {
        // Moved far right: stops with its right edge on the client edge.
        {1, 2.0, 0.0, 0.9, 0.4, 1.0, 0.6},
        // Its left edge dragged past its right edge: 48 pixels wide.
        {2, 0.9, 0.0, 0.5 - 48.0 / 800, 0.4, 0.5, 0.6},
        // Its bottom edge dragged below the client area: clamped.
        {16, 0.0, -3.0, 0.4, 0.4, 0.5, 1.0},
    };
    for (const Row& r : rows) {
        c->sx1 = 0.4;
        c->sx2 = 0.5;
        c->sy1 = 0.4;
        c->sy2 = 0.6;
        double a, b, e, f;
        w->GetChildRect(c, &a, &b, &e, &f);
        ASSERT_TRUE(w->BeginChildDrag(1, true, r.flags, a, b, a, b, e, f));
        EXPECT_TRUE(w->UpdateChildDrag(a + r.toX, b + r.toY));
        EXPECT_NEAR(c->sx1, r.sx1, 1e-9) << r.flags;
        EXPECT_NEAR(c->sy1, r.sy1, 1e-9) << r.flags;
        EXPECT_NEAR(c->sx2, r.sx2, 1e-9) << r.flags;
        EXPECT_NEAR(c->sy2, r.sy2, 1e-9) << r.flags;
        w->EndChildDrag();
        EXPECT_EQ(w->ChildDragMode, 0);
    }
    EXPECT_FALSE(w->BeginChildDrag(1, false, 1, 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(w->BeginChildDrag(1, true, 0, 0, 0, 0, 0, 0, 0));
    // A drag of a widget that went away ends quietly.
    w->BeginChildDrag(9, true, 1, 0, 0, 0, 0, 0, 0);
    EXPECT_FALSE(w->UpdateChildDrag(0.1, 0.1));
    EXPECT_EQ(w->ChildDragMode, 0);
}

TEST(TransformEdit, FooterHeightFollowsTheDragOfItsTopEdge) {
    struct Row {
        int dy;  // pixels, up is positive
        double height;
    } rows[] = {{30, 52}, {-30, 18}, {0, 22}};
    for (const Row& r : rows) {
        WmDesk d;
        GLWindow* w = d.AddWindow(1, -0.5, 0.5, 0.5, -0.5);
        w->FooterShown = true;
        d.wm().TransformEdit = true;
        double fx1, top, fx2, bottom;
        ASSERT_TRUE(w->GetFooterRect(&fx1, &top, &fx2, &bottom));
        const int y = d.PxY(top) + 1;  // just below the strip's top edge
        d.MoveTo(d.PxX(0.0), y);
        d.Press(SDL_BUTTON_LEFT);
        EXPECT_EQ(w->ChildDragMode, 2);
        d.MoveTo(d.PxX(0.0), y - r.dy);
        d.Release(SDL_BUTTON_LEFT);
        EXPECT_EQ(w->ChildDragMode, 0);
        EXPECT_NEAR(w->FooterHeight, r.height, 1.2) << r.dy;  // the pointer moves in whole pixels
        EXPECT_EQ(d.wm().Mode, 0);
    }
}

}  // namespace
