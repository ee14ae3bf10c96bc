// The global status panel and the glyph-grid widget on a real X screen: the
// test-only program WmDemoPanel draws them with the real renderer, xdotool
// clicks the panel's buttons and menu items, and screenshots are read by
// pixels. The layout and the window manager's state come from the
// program's log lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/GuiProgram.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::Rgb;
using testsupport::Screenshot;

constexpr int kH = 900;

struct Box {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // panel pixels, y up from the bottom
    // Screen pixel of a point given from the left and bottom edges.
    int Sx(double dx) const { return static_cast<int>(std::lround(x1 + dx)); }
    int Sy(double dy) const { return kH - static_cast<int>(std::lround(y1 + dy)); }
    int CentreX() const { return static_cast<int>(std::lround((x1 + x2) / 2)); }
    int CentreY() const { return kH - static_cast<int>(std::lround((y1 + y2) / 2)); }
};

// One run of the demo program.
class Demo {
public:
    explicit Demo(const char* mode, const std::function<void(const std::filesystem::path&)>& prepare = {}) {
        if (prepare) prepare(log_);
        testsupport::GuiProgramOptions options;
        options.output = (dir_ / "out.txt").string();
        options.withErrors = true;
        pid_ = testsupport::StartGuiProgram({WM_DEMO_PANEL, log_, "300", mode}, options);
    }
    ~Demo() { testsupport::StopGuiProgram(pid_); }
    Demo(const Demo&) = delete;
    Demo& operator=(const Demo&) = delete;

    std::string Log() const { return testsupport::ReadFile(log_); }
    std::string Output() const { return testsupport::ReadFile(dir_ / "out.txt"); }

    // Waits until the log satisfies ok; the deadlines are generous, for a
    // busy machine.
    bool WaitFor(const std::function<bool(const std::string&)>& ok, int seconds = 60) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (ok(Log())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool Ready() const {
        return WaitFor([](const std::string& log) { return log.find("WmDemoPanel ready") != std::string::npos; },
                       180);
    }

    // The newest line that starts with prefix, without it.
    static std::string Last(const std::string& log, const std::string& prefix) {
        const std::size_t at = log.rfind(prefix);
        if (at == std::string::npos) return {};
        const std::size_t start = at + prefix.size();
        return log.substr(start, log.find('\n', start) - start);
    }
    std::string State() const { return Last(Log(), "WmDemoPanel state "); }
    // Waits until the newest state line matches pattern.
    bool WaitState(const std::string& pattern) const {
        const std::regex re(pattern);
        return WaitFor([&](const std::string& log) {
            return std::regex_search(Last(log, "WmDemoPanel state "), re);
        });
    }

    // Where the log ends now: a mark for WaitSeen.
    std::size_t Mark() const { return Log().size(); }
    // Waits until some state line written after mark matches pattern. A
    // notice fades after a while, so on a loaded machine the newest line may
    // already be the one without it.
    bool WaitSeen(std::size_t mark, const std::string& pattern) const {
        const std::regex re(pattern);
        const std::string prefix = "WmDemoPanel state ";
        return WaitFor([&](const std::string& log) {
            for (std::size_t at = log.find(prefix, mark); at != std::string::npos;
                 at = log.find(prefix, at + prefix.size())) {
                const std::size_t start = at + prefix.size();
                if (std::regex_search(log.substr(start, log.find('\n', start) - start), re)) return true;
            }
            return false;
        });
    }
    // What the log gained since mark (the newest state line if nothing), for
    // a failure's message.
    std::string SeenStates(std::size_t mark) const {
        const std::string log = Log();
        return mark < log.size() ? log.substr(mark) : State();
    }

    // The newest complete layout block.
    std::map<std::string, Box> Layout() const {
        const std::string log = Log();
        const std::size_t end = log.rfind("WmDemoPanel layout end");
        const std::size_t begin = log.rfind("WmDemoPanel layout begin", end);
        std::map<std::string, Box> boxes;
        if (end == std::string::npos || begin == std::string::npos) return boxes;
        std::istringstream in(log.substr(begin, end - begin));
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t at = line.find("WmDemoPanel rect ");
            if (at == std::string::npos) continue;
            std::istringstream words(line.substr(at + 17));
            std::string name;
            Box b;
            words >> name >> b.x1 >> b.y1 >> b.x2 >> b.y2;
            boxes[name] = b;
        }
        return boxes;
    }

    void Click(int x, int y) const {
        EXPECT_EQ(testsupport::GuiTest("click " + std::to_string(x) + " " + std::to_string(y)).status, 0);
    }
    void Click(const Box& b) const { Click(b.CentreX(), b.CentreY()); }
    // Moves the pointer off the panel, so that nothing shows hovered.
    void Park() const { EXPECT_EQ(testsupport::GuiTest("xdo mousemove 800 600").status, 0); }

    const std::filesystem::path& Dir() const { return dir_.Path(); }

private:
    testsupport::TempDir dir_;
    std::string log_ = (dir_ / "demo.log").string();
    pid_t pid_ = -1;
};

Screenshot Shot(const char* name) {
    // The panel is redrawn every frame; give the last change a few frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Screenshot shot;
    std::string error;
    EXPECT_TRUE(shot.Take(&error)) << error;
    testsupport::KeepShot(shot, name);
    return shot;
}

::testing::AssertionResult Colour(const Screenshot& shot, int x, int y, Rgb want, const char* what, int tolerance = 8) {
    const Rgb got = shot.At(x, y);
    if (testsupport::Near(got, want, tolerance)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " at " << x << "," << y << ": " << got.r << " " << got.g << " "
                                         << got.b << ", expected " << want.r << " " << want.g << " " << want.b;
}

// Pixels in a box (panel pixels) for which pick holds.
int Count(const Screenshot& shot, const Box& b, const std::function<bool(Rgb)>& pick) {
    int n = 0;
    for (int y = b.Sy(b.y2 - b.y1); y <= b.Sy(0); ++y)
        for (int x = b.Sx(0); x <= b.Sx(b.x2 - b.x1); ++x)
            if (x >= 0 && y >= 0 && x < shot.Width() && y < shot.Height() && pick(shot.At(x, y))) ++n;
    return n;
}

bool Red(Rgb c) { return c.r > 180 && c.g < 90 && c.b < 60; }
bool Yellow(Rgb c) { return c.r > 170 && c.g > 150 && c.b < 110; }
bool Green(Rgb c) { return testsupport::Near(c, Rgb{46, 209, 128}, 24); }
bool Bright(Rgb c) { return c.r + c.g + c.b > 450; }

TEST(WmDemoPanel, PanelSectionsButtonsAndMenuActions) {
    Demo demo("panel");
    ASSERT_TRUE(demo.Ready()) << demo.Output();
    ASSERT_TRUE(demo.WaitState("menu=0 rows=3 w1=110:\\S+ w2=111:")) << demo.State();
    std::map<std::string, Box> L = demo.Layout();
    for (const char* name : {"panel", "start", "memory", "fps", "cpu", "clock", "task:1", "task:2"})
        ASSERT_EQ(L.count(name), 1u) << name << " missing from the layout";
    EXPECT_EQ(L["panel"].y2 - L["panel"].y1, 118);

    // The sections, each by its fill just inside its outline.
    demo.Park();
    Screenshot shot = Shot("panel-3-rows");
    EXPECT_TRUE(Colour(shot, 800, 30, {15, 20, 29}, "panel strip"));
    EXPECT_TRUE(Colour(shot, 800, kH - static_cast<int>(L["panel"].y1) - 2, {209, 199, 61}, "gold bottom edge"));
    EXPECT_TRUE(Colour(shot, L["start"].Sx(4), L["start"].CentreY(), {20, 66, 36}, "Start button"));
    EXPECT_TRUE(Colour(shot, L["memory"].Sx(3), L["memory"].CentreY(), {20, 30, 36}, "memory block"));
    EXPECT_TRUE(Colour(shot, L["fps"].Sx(3), L["fps"].CentreY(), {20, 30, 26}, "FPS block"));
    EXPECT_TRUE(Colour(shot, L["cpu"].Sx(3), L["cpu"].CentreY(), {20, 26, 41}, "CPU block"));
    EXPECT_TRUE(Colour(shot, L["clock"].Sx(3), L["clock"].CentreY(), {4, 5, 8}, "clock block"));
    // Window 2 is focused: its button has the focused look, window 1's the
    // normal one.
    EXPECT_TRUE(Colour(shot, L["task:2"].Sx(4), L["task:2"].CentreY(), {46, 56, 26}, "focused task"));
    EXPECT_TRUE(Colour(shot, L["task:1"].Sx(4), L["task:1"].CentreY(), {36, 46, 66}, "normal task"));
    // Labels, the FPS figure and the memory text: light ink in each.
    for (const char* name : {"start", "task:1", "task:2", "fps"})
        EXPECT_GT(Count(shot, L[name], Bright), 20) << name << " has no text";
    const Box& mem = L["memory"];
    EXPECT_GT(Count(shot, {mem.x1 + (mem.x2 - mem.x1) * 0.6, mem.y1, mem.x2, mem.y2}, Bright), 20) << "memory text";
    // The gauge's arc: the machine uses some of its memory.
    EXPECT_GT(Count(shot, mem, Green), 30) << "memory arc";
    // CPU bars: the first bar's cap is red; some bar further on is blue.
    const Box& cpu = L["cpu"];
    const int capY = cpu.Sy(cpu.y2 - cpu.y1 - 6 - 1);
    const Rgb first = shot.At(cpu.Sx(7), capY);
    EXPECT_GT(first.r, first.g + 60) << first.r << " " << first.g << " " << first.b;
    bool blue = false;
    for (int x = cpu.Sx(6); x < cpu.Sx(cpu.x2 - cpu.x1 - 6); ++x)
        blue = blue || shot.At(x, capY).b > shot.At(x, capY).r + 60;
    const std::string state = demo.State();
    std::smatch cores;
    ASSERT_TRUE(std::regex_search(state, cores, std::regex("cores=(\\d+)"))) << state;
    if (std::stoi(cores[1]) >= 3) {
        EXPECT_TRUE(blue) << "no blue bar cap";
    }
    // Three rows: the time in red seven-segment digits over the yellow date.
    const Box& clock = L["clock"];
    const double split = clock.y1 + 0.34 * (clock.y2 - clock.y1);
    EXPECT_GT(Count(shot, {clock.x1, split, clock.x2, clock.y2}, Red), 100) << "seven-segment digits";
    EXPECT_GT(Count(shot, {clock.x1, clock.y1, clock.x2, split}, Yellow), 20) << "date";

    // Start opens the menu; its items are laid out below the panel.
    demo.Click(L["start"]);
    ASSERT_TRUE(demo.WaitState("menu=1")) << demo.State();
    L = demo.Layout();
    for (const char* name : {"menu", "help", "save_state", "load_state", "toggle_transform", "reset_pan",
                             "panel_rows_down", "panel_rows_up", "window:1", "window:2"})
        ASSERT_EQ(L.count(name), 1u) << name << " missing from the menu";
    shot = Shot("menu-open");
    EXPECT_TRUE(Colour(shot, L["start"].Sx(4), L["start"].CentreY(), {31, 87, 51}, "Start with the menu open"));
    EXPECT_TRUE(Colour(shot, L["menu"].Sx(3), L["menu"].CentreY(), {18, 23, 33}, "menu", 10));
    EXPECT_TRUE(Colour(shot, static_cast<int>(L["reset_pan"].x2) - 4, L["reset_pan"].CentreY(), {28, 36, 46},
                       "menu item"));
    EXPECT_GT(Count(shot, L["help"], Bright), 20) << "menu label";

    // "Panel Rows +": four rows, 152 px, announced.
    std::size_t mark = demo.Mark();
    demo.Click(L["panel_rows_up"]);
    ASSERT_TRUE(demo.WaitSeen(mark, "menu=0 rows=4 .*notice=Top Panel/Rows: 4")) << demo.SeenStates(mark);
    ASSERT_TRUE(demo.WaitState("menu=0 rows=4 ")) << demo.State();
    demo.Park();
    shot = Shot("panel-4-rows");
    EXPECT_TRUE(Colour(shot, 800, 140, {15, 20, 29}, "panel grown to 152 px"));
    EXPECT_EQ(demo.Layout()["panel"].y1, kH - 152);

    // One row: the clock is yellow text only, no seven-segment digits.
    for (int rows = 3; rows >= 1; --rows) {
        demo.Click(demo.Layout()["start"]);
        ASSERT_TRUE(demo.WaitState("menu=1")) << demo.State();
        demo.Click(demo.Layout()["panel_rows_down"]);
        ASSERT_TRUE(demo.WaitState("menu=0 rows=" + std::to_string(rows) + " ")) << demo.State();
    }
    demo.Park();
    shot = Shot("panel-1-row");
    L = demo.Layout();
    EXPECT_EQ(L["panel"].y2 - L["panel"].y1, 50);
    EXPECT_EQ(Count(shot, L["clock"], Red), 0);
    EXPECT_GT(Count(shot, L["clock"], Yellow), 20) << "time text";
    EXPECT_TRUE(Colour(shot, 800, 80, {0, 0, 0}, "below the one-row panel", 3));

    // "Save window state" writes the real window-state file.
    const std::string stateFile = Demo::Last(demo.Log(), "WmDemoPanel statefile ");
    ASSERT_FALSE(stateFile.empty());
    std::filesystem::remove(stateFile);
    demo.Click(L["start"]);
    ASSERT_TRUE(demo.WaitState("menu=1")) << demo.State();
    mark = demo.Mark();
    demo.Click(demo.Layout()["save_state"]);
    ASSERT_TRUE(demo.WaitSeen(mark, "notice=Window State/Saved window state")) << demo.SeenStates(mark);
    nlohmann::json doc = nlohmann::json::parse(testsupport::ReadFile(stateFile), nullptr, false);
    ASSERT_TRUE(doc.is_object()) << testsupport::ReadFile(stateFile);
    EXPECT_EQ(doc["schema"], 4);
    EXPECT_EQ(doc["top_panel_rows"], 1);
    nlohmann::json* second = nullptr;
    for (nlohmann::json& w : doc["windows"])
        if (w["id"] == 2) second = &w;
    ASSERT_NE(second, nullptr);
    EXPECT_NEAR((*second)["x1"].get<double>(), 0.1, 1e-9);

    // "Load window state" reads it back: window 2 moved to the left edge
    // and the rows set to 2 in the file.
    (*second)["x1"] = -0.9;
    doc["top_panel_rows"] = 2;
    testsupport::WriteFile(stateFile, doc.dump(2) + "\n");
    demo.Click(demo.Layout()["start"]);
    ASSERT_TRUE(demo.WaitState("menu=1")) << demo.State();
    mark = demo.Mark();
    demo.Click(demo.Layout()["load_state"]);
    ASSERT_TRUE(demo.WaitSeen(mark, "menu=0 rows=2 .* w2=11.:80,.*notice=Window State/Loaded window state"))
        << demo.SeenStates(mark);

    // The focused window's task button hides it; the next press brings it
    // back, focused and in front.
    L = demo.Layout();
    if (!std::regex_search(demo.State(), std::regex("w2=111:"))) {
        demo.Click(L["task:2"]);
        ASSERT_TRUE(demo.WaitState("w2=111:")) << demo.State();
    }
    demo.Click(L["task:2"]);
    ASSERT_TRUE(demo.WaitState("w2=010:")) << demo.State();
    demo.Click(L["task:2"]);
    ASSERT_TRUE(demo.WaitState("w2=111:.* front=2")) << demo.State();
    // The menu entry of window 1 brings it to the front with a notification.
    demo.Click(L["start"]);
    ASSERT_TRUE(demo.WaitState("menu=1")) << demo.State();
    mark = demo.Mark();
    demo.Click(demo.Layout()["window:1"]);
    ASSERT_TRUE(demo.WaitSeen(mark, "w1=111:.* front=1 .*notice=Window Activated/Lobby window"))
        << demo.SeenStates(mark);

    // "Help (F1)" opens the help window in front, both columns at the top.
    demo.Click(L["start"]);
    ASSERT_TRUE(demo.WaitState("menu=1")) << demo.State();
    demo.Click(demo.Layout()["help"]);
    ASSERT_TRUE(demo.WaitState("menu=0 .* w9001=111:256,99,1344,711 front=9001 cores=\\d+ help=0/0"))
        << demo.State();
    // Every description stands beside its key: no line of either column wraps.
    EXPECT_TRUE(demo.WaitState("wrapped=0")) << demo.State();
    EXPECT_EQ(demo.Layout().count("task:9001"), 0u);
    demo.Park();
    shot = Shot("help-open");
    EXPECT_TRUE(Colour(shot, 300, 690, {13, 18, 28}, "help window background"));
    // The key column (left) and the description column (right), light text
    // on their panes.
    const Box keyColumn{330, kH - 650.0, 560, kH - 200.0}, descriptionColumn{640, kH - 650.0, 1220, kH - 200.0};
    EXPECT_GT(Count(shot, keyColumn, Bright), 200) << "key column text";
    EXPECT_GT(Count(shot, descriptionColumn, Bright), 200) << "description column text";
    EXPECT_TRUE(Colour(shot, 1200, 660, {20, 26, 41}, "text pane fill"));
    // The wheel over the descriptions scrolls both columns; over the keys
    // it does nothing.
    EXPECT_EQ(testsupport::GuiTest("xdo mousemove 900 400 click 5").status, 0);
    ASSERT_TRUE(demo.WaitState("help=3/3")) << demo.State();
    EXPECT_EQ(testsupport::GuiTest("xdo mousemove 450 400 click 5").status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(demo.WaitState("help=3/3")) << demo.State();
    // Hidden by the menu again; shown once more, back at the top.
    for (const char* pattern : {"menu=0 .* w9001=00.:.* front=9001", "menu=0 .* w9001=111:.* help=0/0"}) {
        demo.Click(L["start"]);
        ASSERT_TRUE(demo.WaitState("menu=1")) << demo.State();
        demo.Click(demo.Layout()["help"]);
        ASSERT_TRUE(demo.WaitState(pattern)) << demo.State();
    }
}

TEST(WmDemoPanel, GlyphGridDrawsTheProjectsListing) {
    // Names of one length, so that every line shows its end in the 16
    // visible columns; a blank inside each name gives an empty cell.
    const std::vector<std::string> names = {"map one.sd7", "map six.sd7", "map two.sd7", "zz folder x"};
    Demo demo("quadrix", [&](const std::filesystem::path& log) {
        const std::filesystem::path projects = log.string() + ".d/projects";
        for (const std::string& n : names) {
            if (n.rfind("zz", 0) == 0)
                std::filesystem::create_directories(projects / n);
            else
                testsupport::WriteFile(projects / n, "x");
        }
    });
    ASSERT_TRUE(demo.Ready()) << demo.Output();
    const std::string projects = Demo::Last(demo.Log(), "WmDemoPanel projects ");
    ASSERT_FALSE(projects.empty());
    Screenshot shot = Shot("glyph-grid");
    // Row j shows the last 15 bytes of entry j's path and the line's blank;
    // rows past the last entry are empty. Cells are 16 x 32 pixels from the
    // top-left corner.
    for (int row = 0; row < 16; ++row) {
        std::string shown(16, ' ');
        if (row < static_cast<int>(names.size())) {
            const std::string path = projects + "/" + names[static_cast<std::size_t>(row)];
            shown = path.substr(path.size() - 15) + " ";
        }
        for (int column = 0; column < 16; ++column) {
            int ink = 0;
            for (int y = row * 32; y < (row + 1) * 32; ++y)
                for (int x = column * 16; x < (column + 1) * 16; ++x) ink += Bright(shot.At(x, y)) ? 1 : 0;
            const char c = shown[static_cast<std::size_t>(column)];
            if (c == ' ')
                EXPECT_EQ(ink, 0) << "row " << row << " column " << column << " should be empty";
            else
                EXPECT_GT(ink, 3) << "row " << row << " column " << column << " should show '" << c << "'";
        }
    }
    // Nothing right of the 16 columns or below the 16 rows.
    EXPECT_EQ(Count(shot, {260, 0, 1600, 900}, Bright), 0);
    EXPECT_EQ(Count(shot, {0, 0, 256, 900 - 516}, Bright), 0);
}

}  // namespace
