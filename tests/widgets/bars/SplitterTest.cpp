// The splitter: layout and ratio limits, the bar drag and its listeners,
// events and keys to the panes, pane replacement, and its state nested in
// the window layout.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/render/wm/WmDesk.h"
#include "widgets/GLSplitter.h"

namespace {

// A pane that records what reaches it.
class Pane : public GLChildWindow {
public:
    using GLChildWindow::GLChildWindow;
    std::vector<std::string>* trace = nullptr;
    bool* destroyed = nullptr;
    void Note(const std::string& what) {
        if (trace) trace->push_back(std::to_string(ChildWindowID) + what);
    }
    void EventMouseClick(int b, double x, double y) override {
        GLChildWindow::EventMouseClick(b, x, y);
        Note("click" + std::to_string(b));
    }
    void EventMouseRelease(int b, double, double) override { Note("release" + std::to_string(b)); }
    void EventMouseOut() override {
        Hovered = false;
        Note("out");
    }
    bool EventKey(unsigned, bool, bool, bool) override {
        Note("key");
        return true;
    }
    bool EventTextInput(char) override {
        Note("text");
        return true;
    }
    void Destroy() override {
        if (destroyed) *destroyed = true;
        GLChildWindow::Destroy();
    }
};

// A frameless window over pixels (0, 0)..(800, 450); the splitter (id 1)
// fills it, panes 11 and 12 side by side with a 5-pixel bar (at 397.5 with
// the ratio 0.5).
struct SplitScene {
    std::vector<std::string> trace;
    std::vector<double> ratios;
    WmDesk desk;
    GLWindow* window = nullptr;
    GLSplitter* split = nullptr;
    Pane* first = nullptr;
    Pane* second = nullptr;
    SplitScene() {
        window = desk.AddWindow(1, -1, 1, 0, 0);
        window->HasTitleBar = window->Framed = false;
        window->Movable = window->Resizable = false;
        split = window->CreateChild<GLSplitter>(1);
        first = new Pane(11);
        second = new Pane(12);
        split->SetPanes(first, second, true);
        for (Pane* p : {first, second}) p->trace = &trace;
        split->RatioListeners.push_back([this](double r) { ratios.push_back(r); });
        window->GetChildRect(split, &split->x1, &split->y1, &split->x2, &split->y2);
        desk.TakeLog();
    }
};

}  // namespace

TEST(Splitter, RatioLimitsAndLayout) {
    SplitScene s;
    GLSplitter& sp = *s.split;
    EXPECT_EQ(s.first->ParentWindow, s.window);
    EXPECT_EQ(s.first->StateKey, "1:11:");
    sp.MinRatio = 0.6;
    sp.MaxRatio = 0.4;
    sp.BarSize = 1;
    sp.SplitRatio = 0.1;
    sp.ClampRatio();
    EXPECT_EQ(sp.MinRatio, 0.4);
    EXPECT_EQ(sp.MaxRatio, 0.6);
    EXPECT_EQ(sp.SplitRatio, 0.4);
    EXPECT_EQ(sp.BarSize, 2);

    // Narrower than its bar: the bar sits at the left edge, nothing divides by zero.
    const GLSplitter::Layout l = sp.ComputeLayout(0.5, 0.5, 0.5 + 1e-12, 0);
    EXPECT_NEAR(l.first[2] - l.first[0], 1e-9 * 0.4, 1e-15);
    EXPECT_NEAR(l.bar[0], 0.5, 1e-8);
    sp.Orientation = 1;
    const GLSplitter::Layout v = sp.ComputeLayout(-1, 1, 0, 0);
    EXPECT_NEAR(v.first[3], 1 - (1 - 2.0 / 900) * 0.4, 1e-12);  // stacked: the first pane on top
    EXPECT_NEAR(v.second[1], v.first[3] - 2.0 / 900, 1e-12);
}

TEST(Splitter, BarDragStopsAtTheLimitsAndCallsListenersOnChange) {
    SplitScene s;
    GLSplitter& sp = *s.split;
    s.desk.MoveTo(398, 200);
    EXPECT_TRUE(sp.BarHot);
    s.desk.Press(SDL_BUTTON_LEFT);
    EXPECT_EQ(sp.DragState, 1);
    s.desk.MoveTo(500, 200);
    EXPECT_NEAR(sp.SplitRatio, 500.0 / 795, 1e-9);  // the bar's left edge follows the pointer
    s.desk.MoveTo(790, 200);
    EXPECT_EQ(sp.SplitRatio, 0.9);
    const std::size_t calls = s.ratios.size();
    s.desk.MoveTo(795, 210);  // still past the end: no change, no call
    s.desk.MoveTo(795, 220);
    EXPECT_EQ(s.ratios.size(), calls);
    EXPECT_EQ(s.ratios.back(), 0.9);
    s.desk.Release(SDL_BUTTON_LEFT);
    EXPECT_EQ(sp.DragState, 0);
    s.desk.MoveTo(100, 200);
    EXPECT_EQ(sp.SplitRatio, 0.9);
    for (const std::string& t : s.trace) EXPECT_EQ(t.find("click"), std::string::npos) << t;
}

TEST(Splitter, PanesGetClicksAndKeysInOrder) {
    SplitScene s;
    s.desk.MoveTo(100, 200);
    s.desk.Click(SDL_BUTTON_LEFT);
    EXPECT_EQ(s.trace, (std::vector<std::string>{"11click0", "11release0"}));
    EXPECT_TRUE(s.first->Focused);
    EXPECT_FALSE(s.split->Focused);  // the splitter's own click logic stayed out
    s.trace.clear();
    s.desk.MoveTo(600, 200);
    s.desk.Click(SDL_BUTTON_RIGHT);
    EXPECT_EQ(s.trace, (std::vector<std::string>{"11out", "12click2", "12release2"}));
    s.desk.MoveTo(398, 200);  // a press on the bar focuses the splitter itself
    s.desk.Click(SDL_BUTTON_LEFT);
    EXPECT_TRUE(s.split->Focused);

    s.trace.clear();
    EXPECT_TRUE(s.split->HandleKey(SDLK_a, false, false, false));
    EXPECT_TRUE(s.split->HandleTextInput('a'));
    EXPECT_EQ(s.trace, (std::vector<std::string>{"11key", "11text"}));
    s.first->Visible = false;
    s.trace.clear();
    s.split->HandleKey(SDLK_a, false, false, false);
    EXPECT_EQ(s.trace, std::vector<std::string>{"12key"});
}

TEST(Splitter, ReplacedPanesAreDestroyed) {
    SplitScene s;
    bool firstGone = false, secondGone = false;
    s.first->destroyed = &firstGone;
    s.second->destroyed = &secondGone;
    auto* fresh = new Pane(13);
    s.split->SetPanes(s.first, fresh, true);  // the first pane stays
    EXPECT_FALSE(firstGone);
    EXPECT_TRUE(secondGone);
    EXPECT_EQ(s.split->Second, fresh);
    EXPECT_EQ(fresh->ParentWindow, s.window);
    EXPECT_EQ(fresh->StateKey, "1:13:");
    s.first->destroyed = nullptr;
}

TEST(Splitter, StateNestsThePanes) {
    SplitScene s;
    s.split->SplitRatio = 0.3;
    s.second->sx1 = 0.25;
    const nlohmann::json saved = Velloc::SaveChildStates(s.split);
    EXPECT_EQ(saved["split_ratio"], 0.3);
    EXPECT_EQ(saved["first"]["id"], 11);
    EXPECT_EQ(saved["second"]["sx1"], 0.25);

    GLSplitter other(1);
    other.Init();
    other.SetPanes(new Pane(11), new Pane(12), true);
    other.First->sx1 = 0.5;
    Velloc::ApplyChildStates(&other, nlohmann::json{{"split_ratio", 0.95}, {"second", saved["second"]}});
    EXPECT_EQ(other.SplitRatio, 0.9);
    EXPECT_EQ(other.First->sx1, 0.5);  // no "first": left alone
    EXPECT_EQ(other.Second->sx1, 0.25);
    Velloc::ApplyChildStates(&other, nlohmann::json{{"split_ratio", "0.2"}, {"first", 7}});
    EXPECT_EQ(other.SplitRatio, 0.9);
    EXPECT_EQ(other.First->sx1, 0.5);
    Velloc::ApplyChildStates(&other, saved);
    EXPECT_EQ(other.SplitRatio, 0.3);
    other.Destroy();
}
