// The status panel without a display: its metrics and layout, its menu, the
// pointer through the real mouse road, and its actions (rows, task buttons,
// window entries, the window-state file).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/AppBase.h"
#include "app/util/RuntimeConfig.h"
#include "render/HelpText.h"
#include "render/Rend.h"
#include "render/StatusPanel.h"
#include "tests/render/wm/WmDesk.h"
#include "tests/support/TestSupport.h"
#include "widgets/GLScrollBarV.h"
#include "widgets/GLSplitter.h"
#include "widgets/GLTextArea.h"

namespace {

// An application whose autosave can be made to fail.
class AutosaveApp : public AppBase {
public:
    // Lets a test tell that no save was tried from one that was tried and succeeded.
    int calls = 0;
    // Serves as both switch and message: empty makes Autosave succeed, any text makes it fail with
    // that text.
    std::string error;
    void SetContext(const AppContext&) override {}
    AppContext GetContext() const override { return {}; }
    bool Init() override { return true; }
    bool LoadConfig() override { return true; }
    bool SaveConfig() override { return true; }
    bool SaveProject(const std::string&, std::string*) override { return true; }
    // The message is written on success too, as an empty string, so a caller's old text does not
    // survive.
    bool Autosave(std::string* e) override {
        ++calls;
        if (e) *e = error;
        return error.empty();
    }
    bool LoadProject(const std::string&, std::string*) override { return true; }
    void Update(double) override {}
    bool KeyPressed(int, bool, bool, bool, bool) override { return false; }
    std::string ProjectPath() const override { return {}; }
};

// A window that records its mouse events.
class Watch : public GLWindow {
public:
    using GLWindow::GLWindow;
    std::vector<std::string> seen;
    // The base class runs first, so the window behaves as usual and the record is only an
    // addition. Tests compare the whole list, which makes an unexpected extra event fail as well.
    void EventMouseClick(int b, double x, double y) override {
        GLWindow::EventMouseClick(b, x, y);
        seen.push_back("click" + std::to_string(b));
    }
    void EventMouseOver() override {
        GLWindow::EventMouseOver();
        seen.push_back("over");
    }
};

// A desk with the panel switched on and taking the mouse, a renderer
// without a context (text widths are estimates), eight sampled cores and an
// application.
class PanelDesk {
public:
    // The default of 1600 by 900 is the size that most expected pixel values below are worked out
    // for. The number of core samples matters too, since the width of the CPU block grows with it.
    explicit PanelDesk(int w = 1600, int h = 900) : d(w, h), height(h) {
        d.core().rend = new Rend();
        d.core().app = &app;
        d.wm().TopPanelOn = d.wm().TopPanelMouse = true;
        d.wm().CoreSamples.assign(8, CpuCoreSample{});
    }
    // Members are destroyed in reverse order, so app goes before d. Clearing both pointers first
    // keeps the desk from holding a dead application or renderer while it is torn down.
    ~PanelDesk() {
        d.core().app = nullptr;
        delete d.core().rend;
        d.core().rend = nullptr;
    }
    Velloc& wm() { return d.wm(); }
    // A left click at panel pixels (y up from the bottom).
    void ClickPanel(double x, double y) {
        // The desk takes y down from the top while panel rectangles count up from the bottom, so
        // panel y 840 in a window of 900 becomes 60.
        d.MoveTo(static_cast<int>(x), static_cast<int>(height - y));
        d.Click(SDL_BUTTON_LEFT);
    }
    void ClickCentre(const PxRect& r) { ClickPanel((r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2); }
    // The layout is kept in a member because the returned reference points into it; the next call
    // replaces the layout and ends that reference. The first match wins, so an empty action finds
    // the separator.
    const PanelMenuItem& Item(const std::string& action) {
        layout = wm().BuildPanelLayout(true);
        for (const PanelMenuItem& i : layout.menuItems)
            if (i.actionId == action) return i;
        ADD_FAILURE() << "no menu item " << action;
        return layout.menuItems.front();
    }
    // Start is clicked only when the menu is closed, since a click on it would otherwise close the
    // menu. Both clicks take the ordinary mouse path, so the action also depends on the item's
    // rectangle being where the layout says.
    void RunFromMenu(const std::string& action) {
        if (!wm().PanelMenuOpen) ClickCentre(wm().BuildPanelLayout(false).start);
        ClickCentre(Item(action).rect);
    }

    WmDesk d;
    AutosaveApp app;
    PanelLayout layout;
    int height;
};

void ExpectRect(const PxRect& r, double x1, double y1, double x2, double y2, const char* what) {
    EXPECT_NEAR(r.x1, x1, 1e-9) << what;
    EXPECT_NEAR(r.y1, y1, 1e-9) << what;
    EXPECT_NEAR(r.x2, x2, 1e-9) << what;
    EXPECT_NEAR(r.y2, y2, 1e-9) << what;
}

TEST(PanelLayout, HeightFollowsTheRowCount) {
    // One row takes 50 px and each further one adds 34, a button of 28 and a gap of 6: three rows
    // give 50 + 2 * 34 = 118. Zero counts as one row and seven as six.
    const double heights[] = {50, 50, 84, 118, 152, 186, 220, 220};
    for (unsigned rows = 0; rows <= 7; ++rows) EXPECT_EQ(TopPanelHeightForRows(rows), heights[rows]) << rows;
    PanelDesk p;
    // The member is a signed int, so a negative count must be brought up to one row before it is
    // used; turned into an unsigned number, -2 would be huge and land on the upper limit. A panel
    // that is switched off has no height, whatever its rows.
    const struct {
        int rows;
        bool on;
        double px;
    } cases[] = {{3, true, 118}, {0, true, 50}, {-2, true, 50}, {9, true, 220}, {3, false, 0}};
    for (const auto& c : cases) {
        p.wm().TopPanelRows = c.rows;
        p.wm().TopPanelOn = c.on;
        EXPECT_EQ(p.wm().TopPanelHeightPx(), c.px) << c.rows << " " << c.on;
    }
}

TEST(PanelLayout, BlocksAndTheFirstTaskButtonAt1600By900) {
    PanelDesk p;
    p.d.AddWindow(1, -1, 1, 1, -1)->SetTitle("Lobby");
    const PanelMetrics m = BuildPanelMetrics(p.wm());
    EXPECT_EQ(m.T0, 19);
    EXPECT_EQ(m.T1, 19);
    EXPECT_EQ(m.T2, 27);
    EXPECT_EQ(m.T3, 20);
    const PanelLayout L = p.wm().BuildPanelLayout(false);
    // The desk starts with three rows, so the panel is 118 px high and its lower edge is at 900 -
    // 118 = 782. The blocks keep 11 px from the panel's edges, which leaves 793 to 889 for them,
    // and stand 6 px apart, built up from the right.
    ExpectRect(L.panel, 0, 782, 1600, 900, "panel");
    ExpectRect(L.clock, 1329, 793, 1589, 889, "clock");
    // 8 cores: 7 gaps of 2, 8 bars of 8 and two margins of 6.
    ExpectRect(L.cpu, 1233, 793, 1323, 889, "cpu");
    // Gauge 68 plus the width of "100%" at 22 px (estimated 0.55 per px).
    ExpectRect(L.memory, 1227 - 134.4, 793, 1227, 889, "memory");
    ExpectRect(L.fps, 1227 - 134.4 - 6 - 76.75, 793, 1227 - 134.4 - 6, 889, "fps");
    // The first row is 28 px high and hangs from the top margin: 889 - 28 = 861. The first task
    // button follows the start button after a gap of 6, at 105 + 6 = 111.
    ExpectRect(L.start, 11, 861, 105, 889, "start");
    ASSERT_EQ(L.firstRowTasks.size(), 1u);
    ExpectRect(L.firstRowTasks[0].rect, 111, 861, 211, 889, "task");
    EXPECT_EQ(L.firstRowTasks[0].label, "Lobby");
    EXPECT_EQ(L.firstRowTasks[0].windowId, 1u);
    EXPECT_TRUE(L.menuItems.empty());
    // Two rows: a narrower clock and larger time and date sizes.
    p.wm().TopPanelRows = 2;
    // The metrics are a snapshot of the row count at the time of the call, so they have to be
    // built again after the change.
    const PanelMetrics two = BuildPanelMetrics(p.wm());
    EXPECT_EQ(two.clockWidth, 232);
    EXPECT_EQ(two.T2, 31);
    EXPECT_EQ(two.T3, 23);
}

TEST(PanelLayout, NarrowWindowsDropTheFpsThenTheMemoryThenTheCpuBlock) {
    // The loop goes from wide to narrow and overwrites these, so at the end each holds the
    // smallest width at which its block was still shown.
    int lastFps = 0, lastMemory = 0, lastCpu = 0;
    for (int w = 1600; w >= 24; w -= 4) {
        PanelDesk p(w, 600);
        const PanelLayout L = p.wm().BuildPanelLayout(false);
        const std::string at = "width " + std::to_string(w);
        EXPECT_TRUE(L.clock.HasArea()) << at;
        // A dropped block is left without an area and its coordinates are not looked at; one that
        // is shown has to stay right of the left margin.
        for (const PxRect* r : {&L.clock, &L.cpu, &L.memory, &L.fps})
            if (r->HasArea()) {
                EXPECT_GE(r->x1, 11) << at;
            }
        if (L.fps.HasArea()) lastFps = w;
        if (L.memory.HasArea()) lastMemory = w;
        if (L.cpu.HasArea()) lastCpu = w;
        // Blocks go from the left end: FPS first, the CPU block last.
        if (!L.cpu.HasArea()) {
            EXPECT_FALSE(L.memory.HasArea()) << at;
        }
        if (!L.memory.HasArea()) {
            EXPECT_FALSE(L.fps.HasArea()) << at;
        }
    }
    // A block that vanished earlier did so at a greater width. The last check makes sure that the
    // loop went far enough for the CPU block to vanish as well; otherwise the order would be only
    // partly tested.
    EXPECT_GT(lastFps, lastMemory);
    EXPECT_GT(lastMemory, lastCpu);
    EXPECT_GT(lastCpu, 24);
}

TEST(PanelLayout, TaskButtonsFlowOverTheRowsAndDropWhatDoesNotFit) {
    // Long titles make buttons of 320 px; buttons end 6 px left of the FPS
    // block (the task limit): 1060.25 with one row at 1600 px, 1039.85
    // with two.
    const std::string longTitle(60, 'x');
    struct Row {
        const char* name;
        int width, rows;
        double limit;
        std::vector<double> firstRowEnds;  // x2 of each button in row 0
        std::size_t otherRows;
    } rows[] = {
        {"one row: the third takes the remaining 297.25 px, the fourth none", 1600, 1, 1060.25,
         {431, 757, 1060.25}, 0},
        {"two rows: the third wraps", 1600, 2, 1039.85, {431, 757}, 3},
        {"one row: a remainder of 37.25 px gets no button", 1340, 1, 800.25, {431, 757}, 0},
    };
    for (const Row& r : rows) {
        PanelDesk p(r.width, 900);
        p.wm().TopPanelRows = r.rows;
        for (int id = 1; id <= 5; ++id) p.d.AddWindow(id, -1, 1, 1, -1)->SetTitle(longTitle);
        const PanelLayout L = p.wm().BuildPanelLayout(false);
        // The limit is checked against the layout first, so if a text width estimate changes, this
        // line fails and explains the wrong button ends after it.
        EXPECT_NEAR(L.fps.x1 - 6, r.limit, 1e-9) << r.name;
        // In the first row the buttons start at 111: 111 + 320 = 431, then 437 + 320 = 757, and
        // the third would start at 763. It is narrowed to the space left, 1060.25 - 763 = 297.25,
        // unless another row can take it whole.
        ASSERT_EQ(L.firstRowTasks.size(), r.firstRowEnds.size()) << r.name;
        for (std::size_t i = 0; i < r.firstRowEnds.size(); ++i)
            EXPECT_NEAR(L.firstRowTasks[i].rect.x2, r.firstRowEnds[i], 1e-9) << r.name << " " << i;
        // With two rows, three buttons of 320 px and two gaps need 972 px, which fits between the
        // left margin and 1039.85, so none of the five windows is dropped.
        EXPECT_EQ(L.otherRowTasks.size(), r.otherRows) << r.name;
        for (const PanelTaskButton& b : L.otherRowTasks) {
            EXPECT_EQ(b.rect.y2, 889 - 34) << r.name;  // second row: 28 + 6 below the first
            EXPECT_GE(b.rect.x1, 11) << r.name;
            EXPECT_LE(b.rect.x2, r.limit + 1e-9) << r.name;
        }
        // Labels are shortened to the button: (320 - 18) / 18 (the estimate
        // of "W" is at least 18 px) = 16 bytes.
        EXPECT_EQ(L.firstRowTasks[0].label, std::string(13, 'x') + "...") << r.name;
    }
}

TEST(PanelLayout, TaskLabelsAndTheWindowsThatGetButtons) {
    PanelDesk p;
    GLWindow* titled = p.d.AddWindow(4, -1, 1, 1, -1);
    titled->SetTitle("Battles | 3 open");
    p.d.AddWindow(8999, -1, 1, 1, -1);
    p.d.AddWindow(9001, -1, 1, 1, -1);  // the help window's id
    EXPECT_EQ(PanelTaskWindowIds(p.wm()), (std::vector<std::uint64_t>{4, 8999}));
    // The last argument asks for the id in front of a title. A window without a title shows its id
    // even when it is not asked for, and a null window is allowed and named by the id only when it
    // is.
    EXPECT_EQ(PanelTaskLabel(titled, 4, false), "Battles | 3 open");
    EXPECT_EQ(PanelTaskLabel(titled, 4, true), "[4] Battles | 3 open");
    EXPECT_EQ(PanelTaskLabel(p.wm().FindWindow(8999), 8999, false), "Window 8999");
    EXPECT_EQ(PanelTaskLabel(nullptr, 7, false), "Window");
    EXPECT_EQ(PanelTaskLabel(nullptr, 7, true), "Window 7");
}

TEST(PanelMenu, EntriesAndTheirPlace) {
    PanelDesk p;
    p.d.AddWindow(1, -1, 1, 1, -1)->SetTitle("Lobby");
    // Three ways of being out of sight: an invisible window and an iconified one are both marked
    // hidden, while an inactive one is marked closed. The help window at 9001 gets no entry, since
    // the menu already has one for it at the top.
    p.d.AddWindow(2, -1, 1, 1, -1)->Visible = false;
    p.d.AddWindow(3, -1, 1, 1, -1)->Active = false;
    p.d.AddWindow(5, -1, 1, 1, -1)->Iconified = true;
    p.d.AddWindow(9001, -1, 1, 1, -1);
    p.wm().TransformEdit = true;
    std::vector<std::string> labels, actions;
    for (const PanelMenuEntry& e : p.wm().BuildPanelMenu()) {
        labels.push_back(e.label);
        actions.push_back(e.actionId);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Help (F1)", "Save window state", "Load window state",
                                                "Transform Mode: ON", "Reset Pan/Zoom", "Panel Rows -", "Panel Rows +",
                                                "", "[1] Lobby", "[2] Window 2 [hidden]", "[3] Window 3 [closed]",
                                                "[5] Window 5 [hidden]"}));
    // The part after the colon is the window's id, not its place in the list, so it is 5 for the
    // fourth window entry.
    EXPECT_EQ(actions.back(), "window:5");
    const PanelLayout L = p.wm().BuildPanelLayout(true);
    // The widest label has 21 bytes of 10.45 px, plus margins of 10 and 20.
    const double right = 11 + 21 * 10.45 + 40;
    // Eleven entries of 28 px, a separator of 10 and margins of 20 make 338 px. The menu hangs 8
    // px below the panel, from 774 down to 436.
    ExpectRect(L.menu, 11, 782 - 8 - (20 + 10 + 11 * 28), right, 782 - 8, "menu");
    ASSERT_EQ(L.menuItems.size(), 12u);
    ExpectRect(L.menuItems[0].rect, 21, 774 - 10 - 28, right - 10, 774 - 10, "first item");
    ExpectRect(L.menuItems[7].rect, 21, 774 - 10 - 7 * 28 - 10, right - 10, 774 - 10 - 7 * 28, "separator");
    EXPECT_TRUE(L.menuItems[7].separator);
    // A short window: the menu's bottom edge stays 18 px above the bottom
    // and its items run on past it.
    PanelDesk small(1600, 300);
    // Twelve windows make 20 entries, one of them the separator: 20 + 10 + 19 * 28 = 562 px. The
    // menu's top is at 300 - 118 - 8 = 174, so its full height would end far below the window.
    for (int id = 1; id <= 12; ++id) small.d.AddWindow(id, -1, 1, 1, -1);
    const PanelLayout S = small.wm().BuildPanelLayout(true);
    EXPECT_EQ(S.menu.y1, 18);
    EXPECT_LT(S.menuItems.back().rect.y1, 18);
}

TEST(PanelMouse, StartOpensTheMenuAndAPressElsewhereClosesItUnseenByTheWindows) {
    PanelDesk p;
    Watch* w = p.d.AddWindow<Watch>(1, -1, 1, 1, -1);
    w->HasTitleBar = false;
    const PanelLayout L = p.wm().BuildPanelLayout(false);
    p.ClickCentre(L.start);
    EXPECT_TRUE(p.wm().PanelMenuOpen);
    EXPECT_TRUE(w->seen.empty());
    // A press on an empty part of the panel or of the menu keeps it open.
    p.ClickPanel(800, 840);
    // The separator is the entry with an empty action, so this is a press inside the menu that has
    // nothing to run.
    p.ClickCentre(p.Item("").rect);
    EXPECT_TRUE(p.wm().PanelMenuOpen);
    // A press on the window closes the menu and goes no further.
    p.ClickPanel(800, 300);
    EXPECT_FALSE(p.wm().PanelMenuOpen);
    EXPECT_TRUE(w->seen.empty());
    // The next press reaches the window.
    p.ClickPanel(800, 300);
    // The whole list is compared, which also shows that the press that closed the menu was not
    // passed on late.
    EXPECT_EQ(w->seen, (std::vector<std::string>{"click0"}));
    // Start opens and closes.
    p.ClickCentre(L.start);
    p.ClickCentre(L.start);
    EXPECT_FALSE(p.wm().PanelMenuOpen);
}

TEST(PanelMouse, HoveringThePanelKeepsThePointerFromTheWindowsAndShowsTheArrow) {
    PanelDesk p;
    Watch* w = p.d.AddWindow<Watch>(1, -1, 1, 1, -1);
    w->HasTitleBar = false;
    // A cursor other than the arrow is set first, or the check for kind 0 could pass without the
    // panel doing anything.
    p.wm().SetCursor(10, false);
    // This y counts down from the top: 30 lies within the panel's 118 px, and 450 is in the middle
    // of the window below it.
    p.d.MoveTo(800, 30);
    EXPECT_TRUE(w->seen.empty());
    EXPECT_EQ(p.wm().CursorKind, 0);
    p.d.MoveTo(800, 450);
    EXPECT_EQ(w->seen, (std::vector<std::string>{"over"}));
    // Back over the panel: the window is told the pointer left.
    p.d.MoveTo(800, 30);
    EXPECT_FALSE(w->Hovered);
    // Switched off, the panel takes nothing.
    p.wm().TopPanelOn = false;
    w->seen.clear();
    // One pixel beside the last place, so the pointer really moves, at a height where the panel
    // held it back before.
    p.d.MoveTo(801, 30);
    EXPECT_EQ(w->seen, (std::vector<std::string>{"over"}));
}

TEST(PanelMouse, TaskButtonsHideTheFocusedWindowAndBringItBack) {
    PanelDesk p;
    GLWindow* a = p.d.AddWindow(1, -1, 1, 0, 0);
    GLWindow* b = p.d.AddWindow(2, 0, 1, 1, 0);
    p.wm().ActivateWindow(1, true, true, false);
    // One layout serves the whole test, because a hidden window keeps its button and the buttons
    // do not move. That is also what lets the second click bring the window back.
    const PanelLayout L = p.wm().BuildPanelLayout(false);
    ASSERT_EQ(L.firstRowTasks.size(), 2u);
    p.ClickCentre(L.firstRowTasks[0].rect);
    EXPECT_FALSE(a->Visible);
    // Hiding the focused window does not pass the focus on to the other one.
    EXPECT_EQ(p.wm().FindFocusedWindow(), nullptr);
    p.ClickCentre(L.firstRowTasks[0].rect);
    EXPECT_TRUE(a->Visible && a->Focused);
    EXPECT_EQ(p.wm().DrawOrder.front(), 1u);
    // An unfocused window is brought to the front without a notification.
    p.ClickCentre(L.firstRowTasks[1].rect);
    EXPECT_TRUE(b->Focused);
    EXPECT_FALSE(a->Focused);
    EXPECT_EQ(p.wm().DrawOrder.front(), 2u);
    EXPECT_TRUE(p.wm().Notifications.empty());
    // From the open menu a task button works too and closes the menu.
    p.ClickCentre(L.start);
    // The second window has the focus at this point, so the same button now hides it. The press is
    // not used up by closing the menu, unlike a press on a window.
    p.ClickCentre(L.firstRowTasks[1].rect);
    EXPECT_FALSE(b->Visible);
    EXPECT_FALSE(p.wm().PanelMenuOpen);
}

TEST(PanelActions, RowsStepWithinOneToSixAndAutosave) {
    struct Row {
        int from;
        const char* action;
        int to;
    } rows[] = {{3, "panel_rows_up", 4}, {6, "panel_rows_up", 6}, {3, "panel_rows_down", 2},
                {1, "panel_rows_down", 1}, {0, "panel_rows_down", 1}};
    for (const Row& r : rows) {
        PanelDesk p;
        p.wm().TopPanelRows = r.from;
        p.RunFromMenu(r.action);
        const std::string at = std::string(r.action) + " from " + std::to_string(r.from);
        EXPECT_EQ(p.wm().TopPanelRows, r.to) << at;
        EXPECT_FALSE(p.wm().PanelMenuOpen) << at;
        // At a limit the action still closes the menu but has no other effect, so holding on to
        // the last row does not write the state again and again.
        if (r.to == r.from) {
            EXPECT_TRUE(p.wm().Notifications.empty()) << at;
            EXPECT_EQ(p.app.calls, 0) << at;
            continue;
        }
        ASSERT_EQ(p.wm().Notifications.size(), 1u) << at;
        const Notification& n = p.wm().Notifications[0];
        EXPECT_EQ(n.Kind, 0) << at;
        EXPECT_EQ(n.Title, "Top Panel") << at;
        EXPECT_EQ(n.Text, "Rows: " + std::to_string(r.to)) << at;
        EXPECT_EQ(n.Duration, 1500u) << at;
        EXPECT_EQ(p.app.calls, 1) << at;
    }
    PanelDesk p;
    p.wm().TopPanelRows = 3;
    // The new row count stays in force when saving it fails: four rows give 152 px. The reason
    // ends up in the log as a warning.
    p.app.error = "disk full";
    p.RunFromMenu("panel_rows_up");
    EXPECT_EQ(p.wm().TopPanelHeightPx(), 152);
    EXPECT_NE(p.d.TakeLog().find("(WW) Top panel autosave failed: disk full\n"), std::string::npos);
}

TEST(PanelActions, WindowEntriesTransformModeAndPanReset) {
    PanelDesk p;
    GLWindow* a = p.d.AddWindow(1, -0.5, 0.5, 0.5, -0.5);
    a->Caption = "Lobby";
    a->Visible = false;
    p.d.AddWindow(2, -1, 1, 0, 0);
    // Activating a window from the menu makes it visible and announces it, while a task button
    // does so silently.
    p.RunFromMenu("window:1");
    EXPECT_TRUE(a->Visible && a->Focused);
    ASSERT_EQ(p.wm().Notifications.size(), 1u);
    EXPECT_EQ(p.wm().Notifications[0].Title, "Window Activated");
    EXPECT_EQ(p.wm().Notifications[0].Text, "Lobby");
    // No id, id 0, an id that is not a number and an unknown action are all ignored. They are
    // passed in directly because the menu offers no such entries; the count stays at the one
    // notification from before.
    for (const char* none : {"window:", "window:0", "window:x1", "unknown"}) {
        p.wm().RunPanelAction(none);
        EXPECT_EQ(p.wm().Notifications.size(), 1u) << none;
    }

    // The toggle is expected to leave a window-state file behind, so the folder for it is made
    // first.
    std::filesystem::create_directories(std::filesystem::path(RuntimeConfig::WindowStateFile()).parent_path());
    p.RunFromMenu("toggle_transform");
    EXPECT_TRUE(p.wm().TransformEdit);
    EXPECT_EQ(p.wm().Notifications.back().Text, "Enabled");
    EXPECT_EQ(p.Item("toggle_transform").label, "Transform Mode: ON");
    EXPECT_TRUE(std::filesystem::exists(RuntimeConfig::WindowStateFile()));

    // Setting the scale alone leaves the window's coordinates as they are. The reset multiplies
    // them by new over old scale, 1 / 2, which takes the left edge from -0.5 to -0.25.
    SetUiScale(2.0);
    p.wm().Pan = {0.3, -0.2};
    p.RunFromMenu("reset_pan");
    EXPECT_EQ(GetUiScale(), 1.0);
    EXPECT_EQ(p.wm().Pan.x, 0.0);
    EXPECT_NEAR(a->x1, -0.25, 1e-12);  // scaled back about the centre
    EXPECT_EQ(p.wm().Notifications.back().Title, "Global Pan");
    EXPECT_NE(p.d.TakeLog().find("Velloc global pan/zoom reset\n"), std::string::npos);
}

TEST(PanelActions, SaveAndLoadGoThroughTheWindowStateFile) {
    PanelDesk p;
    GLWindow* a = p.d.AddWindow(2, -0.5, 0.5, 0.25, -0.25);
    const std::filesystem::path file = RuntimeConfig::WindowStateFile();
    std::filesystem::create_directories(file.parent_path());

    p.RunFromMenu("save_state");
    ASSERT_TRUE(std::filesystem::exists(file));
    // The text is searched as written, so this depends on the file's spacing as well as on the
    // revision number.
    EXPECT_NE(testsupport::ReadFile(file).find("\"layout_revision\": 24"), std::string::npos);
    EXPECT_EQ(p.wm().Notifications.back().Text, "Saved window state");
    EXPECT_EQ(p.wm().Notifications.back().Kind, 1);
    EXPECT_EQ(p.wm().Notifications.back().Duration, 1800u);

    // Both a window's edge and a panel value are changed after saving, so that loading has
    // something to bring back in each: -0.5 and the three rows that were set at the time of the
    // save.
    a->x1 = 0.1;
    p.wm().TopPanelRows = 5;
    p.RunFromMenu("load_state");
    EXPECT_EQ(p.wm().Notifications.back().Text, "Loaded window state");
    EXPECT_NEAR(a->x1, -0.5, 1e-12);
    EXPECT_EQ(p.wm().TopPanelRows, 3);

    // Failures are reported by the error notification only.
    std::filesystem::remove(file);
    p.RunFromMenu("load_state");
    EXPECT_EQ(p.wm().Notifications.back().Text, "Failed to load window state");
    EXPECT_EQ(p.wm().Notifications.back().Kind, 3);
    EXPECT_EQ(p.wm().Notifications.back().Duration, 3200u);
    // A folder cannot be opened for writing as a file, which makes the save fail without relying
    // on access rights. It must still be there afterwards, so a failed save does not clear what is
    // in its way.
    std::filesystem::create_directories(file);  // a folder in the file's place
    p.RunFromMenu("save_state");
    EXPECT_EQ(p.wm().Notifications.back().Text, "Failed to save window state");
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

}  // namespace

namespace {

std::vector<std::string> Lines(const std::string& text) {
    // Starting with one empty line keeps back() valid from the first character on. A text with n
    // newlines gives n + 1 lines, so "a\n" ends in an empty one and blank lines keep their place.
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == '\n')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

TEST(HelpWindow, TheTwoColumnsStandSideBySide) {
    const std::vector<std::string> keys = Lines(HelpKeyText()), descriptions = Lines(HelpDescriptionText());
    // The columns belong together only by line number. A difference in length would shift the
    // pairs and let the lookup below read past the end of the descriptions, so the test stops
    // here.
    ASSERT_EQ(keys.size(), descriptions.size());
    // The key must match a whole line, and the first such line counts. A missing key returns a
    // message instead, so the failed comparison names it.
    auto beside = [&](const std::string& key) {
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return descriptions[i];
        return std::string("(no key ") + key + ")";
    };
    EXPECT_EQ(beside("F1"), "Toggle this help window");
    EXPECT_EQ(beside("Alt+F2"), "Save window state");
    EXPECT_EQ(beside("F3"), "Load window state");
    EXPECT_EQ(beside("Ctrl+Shift+Tab"), "Cycle focus to previous window");
    EXPECT_EQ(beside("Ctrl+MouseWheel"), "Adjust global UI zoom");
    EXPECT_EQ(beside("Ctrl+Alt+Left/Right"), "Tile focused window");
    // Some descriptions run on over several lines; only the one level with the key is compared,
    // hence the comma at the end.
    EXPECT_EQ(beside("Drag titlebar"), "Move GLWindow,");
    EXPECT_EQ(beside("Ctrl+Middle drag"), "Pan global UI");
    EXPECT_EQ(beside("Panel task button"), "Restore/focus minimized");
    EXPECT_EQ(beside("Alt+PgUp/PgDn"), "Adjust capture FPS");
    EXPECT_EQ(beside("Alt+Home/End"), "Adjust perf update modulo");
    // The key entries in their order, with the headings before them.
    const std::vector<std::string> order = {"Function Keys", "F1", "F12", "Ctrl+F12", "Edit and View", "Ctrl+Tab",
                                            "Ctrl+0", "Reset global pan and zoom", "Mouse", "Drag titlebar",
                                            "Status Bar", "Start button", "Right-click", "Alt+Home/End"};
    // The position is carried from one key to the next and never goes back, so the list must
    // appear in this order, though other lines may stand between. Once a key is missing the end is
    // reached, and the keys after it are reported too.
    std::size_t at = 0;
    for (const std::string& key : order) {
        while (at < keys.size() && keys[at] != key) ++at;
        EXPECT_LT(at, keys.size()) << key << " missing or out of order";
    }
}

TEST(HelpWindow, FirstToggleMakesItThenItHidesAndShowsAgainAtTheTop) {
    PanelDesk p;
    // Another window holds the focus first, so that the help window has to take it away.
    p.d.AddWindow(1, -1, 1, 1, -1)->Focused = true;
    ASSERT_TRUE(p.wm().ToggleHelpWindow());
    GLWindow* w = p.wm().FindWindow(9001);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Visible && w->Active && w->Focused);
    EXPECT_FALSE(p.wm().FindWindow(1)->Focused);
    EXPECT_EQ(p.wm().DrawOrder.front(), 9001u);
    EXPECT_EQ(w->Caption, "Help (F1)");
    EXPECT_EQ(w->x1, -0.68);
    EXPECT_EQ(w->y2, -0.58);
    EXPECT_EQ(w->FrameThickness, 8);
    EXPECT_EQ(w->BaseTitleBarHeight, 0.0825);
    EXPECT_FLOAT_EQ(w->BackgroundColor->b, 0.11f);
    EXPECT_FLOAT_EQ(w->TitleBarColor->g, 0.14f);
    EXPECT_FLOAT_EQ(w->BorderColor->r, 0.64f);
    // The casts give null for a child of another type, and the assertions after them stop the test
    // before such a pointer is used.
    auto* splitter = dynamic_cast<GLSplitter*>(w->FindChild(0));
    auto* bar = dynamic_cast<GLScrollBarV*>(w->FindChild(1));
    ASSERT_NE(splitter, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(splitter->SplitRatio, 0.3);
    EXPECT_EQ(splitter->MinRatio, 0.22);
    EXPECT_EQ(splitter->MaxRatio, 0.44);
    EXPECT_FALSE(splitter->ShowOutline);
    EXPECT_EQ(bar->sx1, 0.94);
    EXPECT_EQ(bar->Position, 1);
    auto* keys = dynamic_cast<GLTextArea*>(splitter->First);
    auto* descriptions = dynamic_cast<GLTextArea*>(splitter->Second);
    ASSERT_NE(keys, nullptr);
    ASSERT_NE(descriptions, nullptr);
    EXPECT_EQ(keys->Text, HelpKeyText());
    EXPECT_EQ(descriptions->Text, HelpDescriptionText());
    // Only the descriptions are active. They hold the scroll bar and the link to the keys, so the
    // two columns can scroll together from one place.
    EXPECT_FALSE(keys->Active);
    EXPECT_TRUE(descriptions->Active);
    EXPECT_TRUE(keys->ReadOnly && descriptions->ReadOnly);
    EXPECT_EQ(descriptions->ScrollBar, bar);
    EXPECT_EQ(descriptions->LinkedArea, keys);
    EXPECT_EQ(descriptions->TextInset, 8);
    EXPECT_EQ(descriptions->LineSpacing, 1.18);
    EXPECT_FALSE(descriptions->ShowBorder);
    EXPECT_EQ(descriptions->FontSize, 14);
    EXPECT_EQ(PanelTaskWindowIds(p.wm()), (std::vector<std::uint64_t>{1}));

    // Hidden: focus and draw order stay.
    ASSERT_TRUE(p.wm().ToggleHelpWindow());
    // Hiding clears both flags, yet the window stays focused and in front. Code that looks for the
    // focused window has to reckon with one that is not shown.
    EXPECT_FALSE(w->Visible || w->Active);
    EXPECT_TRUE(w->Focused);
    EXPECT_EQ(p.wm().DrawOrder.front(), 9001u);

    // Shown again, scrolled back to the top, the same window.
    p.wm().ActivateWindow(1, true, true, false);
    keys->ScrollRow = descriptions->ScrollRow = 7;
    bar->Position = 0.2;
    ASSERT_TRUE(p.wm().ToggleHelpWindow());
    // The same pointer comes back: the window is made once and then only shown and hidden, so
    // pointers to its children stay good across toggles.
    EXPECT_EQ(p.wm().FindWindow(9001), w);
    EXPECT_TRUE(w->Visible && w->Focused);
    EXPECT_FALSE(p.wm().FindWindow(1)->Focused);
    EXPECT_EQ(p.wm().DrawOrder.front(), 9001u);
    EXPECT_EQ(keys->ScrollRow, 0);
    EXPECT_EQ(descriptions->ScrollRow, 0);
    EXPECT_EQ(bar->Position, 1);

    // The panel's "help" action is the same toggle.
    p.RunFromMenu("help");
    EXPECT_FALSE(w->Visible);
}

}  // namespace
