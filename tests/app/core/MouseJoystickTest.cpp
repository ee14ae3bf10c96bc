// Mouse events and the joystick reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <SDL_syswm.h>
#include <linux/joystick.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <vector>

#include "app/CoreSDL.h"
#include "app/Joystick.h"
#include "app/Keyboard.h"
#include "app/Mouse.h"
#include "app/util/GLColor.h"
#include "render/Velloc.h"
#include "tests/app/core/CoreFixture.h"
#include "widgets/GLWindow.h"

namespace {

// What one window saw in each mouse-processing run.
struct Seen {
    bool B1, B4, prevB4, B5, prevB5;
    double x, y;
    bool operator==(const Seen&) const = default;
};

class WatchWindow : public GLWindow {
public:
    using GLWindow::GLWindow;
    std::vector<Seen> seen;
    void MouseProcessing() override {
        const Mouse& m = *g_Core->mouse;
        seen.push_back({m.B1, m.B4, m.prevB4, m.B5, m.prevB5, m.normX, m.normY});
    }
};

struct MouseDesk {
    CoreFixture f;
    WatchWindow* window = nullptr;
    MouseDesk() {
        Core& core = f.core();
        core.coreSDL = new CoreSDL();  // not initialised: only its size is read
        core.coreSDL->width = 1600;
        core.coreSDL->height = 900;
        core.mouse = new Mouse();
        core.velloc = new Velloc();
        // As the application sets it up: no status panel or band takes the mouse.
        core.velloc->TopPanelOn = core.velloc->TopPanelMouse = false;
        core.velloc->StatusBandShown = core.velloc->StatusBandMouse = false;
        window = new WatchWindow(1);
        core.velloc->Windows[1] = window;
        window->x1 = -1;
        window->y1 = 1;
        window->x2 = 1;
        window->y2 = -1;
        core.velloc->DrawOrder = {1};
        SDL_SetModState(KMOD_NONE);
    }
    Mouse& mouse() { return *f.core().mouse; }
    void Wheel(int y, int x = 0) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = y;
        e.wheel.x = x;
        mouse().ProcessEvent(e);
    }
    void Button(Uint8 button, bool down, int x, int y) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = button;
        e.button.x = x;
        e.button.y = y;
        mouse().ProcessEvent(e);
    }
};

TEST(MouseWheel, OneNotchIsOnePressAndRelease) {
    struct Row {
        int y;
        std::vector<Seen> seen;
    } rows[] = {
        {1, {{false, true, false, false, false, -1, 1}, {false, false, true, false, false, -1, 1}}},
        {7, {{false, true, false, false, false, -1, 1}, {false, false, true, false, false, -1, 1}}},
        {-1, {{false, false, false, true, false, -1, 1}, {false, false, false, false, true, -1, 1}}},
        {-120, {{false, false, false, true, false, -1, 1}, {false, false, false, false, true, -1, 1}}},
        {0, {}},
    };
    for (const Row& r : rows) {
        MouseDesk d;
        d.Wheel(r.y, r.y == 0 ? 3 : 0);
        EXPECT_EQ(d.window->seen, r.seen) << r.y;
        EXPECT_FALSE(d.mouse().B4 || d.mouse().B5 || d.mouse().prevB4 || d.mouse().prevB5) << r.y;
    }
}

TEST(MouseWheel, CtrlOutsideEveryWindowChangesNothing) {
    MouseDesk d;
    SDL_SetModState(KMOD_LCTRL);
    const double zoom = GetUiScale();
    d.Wheel(1);
    d.Wheel(-1);
    SDL_SetModState(KMOD_NONE);
    EXPECT_TRUE(d.window->seen.empty());
    EXPECT_EQ(GetUiScale(), zoom);
    EXPECT_FALSE(d.mouse().B4 || d.mouse().B5);
}

// Ctrl counts as it was when the wheel turned: as of the key events handled
// before it, whatever SDL's state says once later events are queued.
TEST(MouseWheel, CtrlIsTakenFromTheKeyEventsHandledBeforeIt) {
    const struct {
        Uint32 ctrlEvent;
        SDL_Keymod live;
        double zoom;
    } rows[] = {
        {SDL_KEYDOWN, KMOD_NONE, 1.1},  // released after the wheel turned
        {SDL_KEYUP, KMOD_LCTRL, 1.0},   // pressed again after the wheel turned
    };
    for (const auto& r : rows) {
        MouseDesk d;
        d.f.core().keyboard = new Keyboard();
        SetUiScale(1.0);
        SDL_Event key{};
        key.key.type = r.ctrlEvent;
        key.key.keysym.sym = SDLK_LCTRL;
        key.key.keysym.mod = r.ctrlEvent == SDL_KEYDOWN ? KMOD_LCTRL : KMOD_NONE;
        d.f.core().keyboard->ProcessKeyEvent(key.key);
        SDL_SetModState(r.live);
        SDL_Event wheel{};
        wheel.type = SDL_MOUSEWHEEL;
        wheel.wheel.y = 1;
        wheel.wheel.mouseX = 800;
        wheel.wheel.mouseY = 450;
        d.mouse().ProcessEvent(wheel);
        SDL_SetModState(KMOD_NONE);
        EXPECT_NEAR(GetUiScale(), r.zoom, 1e-9) << r.ctrlEvent;
        // A zoom turns no wheel press; without Ctrl the window sees the notch.
        EXPECT_EQ(d.window->seen.empty(), r.zoom != 1.0) << r.ctrlEvent;
        EXPECT_EQ(d.mouse().x, 800);
        SetUiScale(1.0);
    }
}

TEST(MouseButtons, PositionButtonsAndPan) {
    MouseDesk d;
    d.f.core().velloc->Pan = {0.25, -0.5};
    d.Button(1, true, 400, 225);
    d.Button(6, true, 1200, 675);  // no button of ours, still processed
    d.Button(1, false, 1600, 900);
    const std::vector<Seen> expected = {{true, false, false, false, false, -0.75, 1.0},
                                        {true, false, false, false, false, 0.25, 0.0},
                                        {false, false, false, false, false, 0.75, -0.5}};
    EXPECT_EQ(d.window->seen, expected);
    EXPECT_EQ(d.mouse().x, 1600);
    EXPECT_EQ(d.mouse().prevX, 1600);
    EXPECT_FALSE(d.mouse().prevB1);
}

TEST(MouseButtons, MotionWithoutWindowManagerStillTracksPosition) {
    CoreFixture f;
    Mouse mouse;
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 1;
    e.motion.y = 1;
    EXPECT_TRUE(mouse.ProcessEvent(e));
    // No platform window: both sizes count as 1.
    EXPECT_DOUBLE_EQ(mouse.normX, 1.0);
    EXPECT_DOUBLE_EQ(mouse.normY, -1.0);
}

// A click's time is the X server's time of its button, handed over as a
// window-system event just before SDL's own: SDL stamps events when a frame
// pumps them, so clicks a slow frame apart would look far apart.
TEST(MouseButtons, ClickTimesAreTheWindowServersWhenItGivesThem) {
    struct Step {
        int xType;  // 0: no window-system event before the SDL event
        unsigned xButton;
        unsigned long xMs;
        Uint32 sdlType;  // 0: a key event in between
        int sdlButton;   // wheel: the notch's y
        Uint32 sdlMs;
        double seconds;
        ClickClock clock;
    };
    const Step steps[] = {
        {ButtonPress, 1, 1000, SDL_MOUSEBUTTONDOWN, 1, 5000, 1.0, ClickClock::WindowServer},
        {ButtonRelease, 1, 1050, SDL_MOUSEBUTTONUP, 1, 5400, 1.05, ClickClock::WindowServer},
        // No server time: SDL's stamp, on its own clock.
        {0, 0, 0, SDL_MOUSEBUTTONDOWN, 3, 5600, 5.6, ClickClock::SdlEvents},
        // A server time for another button is not this click's.
        {ButtonPress, 2, 1200, SDL_MOUSEBUTTONDOWN, 1, 5700, 5.7, ClickClock::SdlEvents},
        // One kept before a key event belongs to no click.
        {ButtonPress, 1, 1300, 0, 0, 0, 5.7, ClickClock::SdlEvents},
        {0, 0, 0, SDL_MOUSEBUTTONUP, 1, 5800, 5.8, ClickClock::SdlEvents},
        // Wheel buttons and the side buttons (X's 8 is SDL's 4).
        {ButtonPress, 5, 1400, SDL_MOUSEWHEEL, -1, 5900, 1.4, ClickClock::WindowServer},
        {ButtonPress, 8, 1500, SDL_MOUSEBUTTONDOWN, 4, 6000, 1.5, ClickClock::WindowServer},
        // The server's 32-bit milliseconds wrap; the time goes on.
        {ButtonPress, 1, 0xFFFFFF00ul, SDL_MOUSEBUTTONDOWN, 1, 6100, 0xFFFFFF00ul / 1000.0,
         ClickClock::WindowServer},
        {ButtonRelease, 1, 0x100ul, SDL_MOUSEBUTTONUP, 1, 6200, (0x100000000ull + 0x100) / 1000.0,
         ClickClock::WindowServer},
    };
    MouseDesk d;
    CoreSDL& sdl = *d.f.core().coreSDL;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.xMs);
        if (s.xType != 0) {
            SDL_SysWMmsg msg{};
            msg.subsystem = SDL_SYSWM_X11;
            msg.msg.x11.event.type = s.xType;
            msg.msg.x11.event.xbutton.button = s.xButton;
            msg.msg.x11.event.xbutton.time = s.xMs;
            SDL_Event e{};
            e.type = SDL_SYSWMEVENT;
            e.syswm.msg = &msg;
            sdl.HandleEvent(e);
        }
        SDL_Event e{};
        if (s.sdlType == 0) {
            e.type = SDL_KEYUP;
            e.key.keysym.sym = SDLK_a;
        } else if (s.sdlType == SDL_MOUSEWHEEL) {
            e.type = SDL_MOUSEWHEEL;
            e.wheel.y = s.sdlButton;
            e.wheel.timestamp = s.sdlMs;
        } else {
            e.type = s.sdlType;
            e.button.button = static_cast<Uint8>(s.sdlButton);
            e.button.timestamp = s.sdlMs;
        }
        sdl.HandleEvent(e);
        EXPECT_DOUBLE_EQ(d.mouse().buttonEventSeconds, s.seconds);
        EXPECT_EQ(d.mouse().buttonEventClock, s.clock);
    }
}

class JoystickPipe : public ::testing::Test {
protected:
    CoreFixture f;
    std::string path = (f.dir() / "js0").string();
    int writer = -1;
    void SetUp() override {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        writer = open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
    }
    void TearDown() override {
        if (writer >= 0) close(writer);
    }
    void Send(std::uint8_t type, std::uint8_t number, std::int16_t value) {
        js_event e{};
        e.type = type;
        e.number = number;
        e.value = value;
        ASSERT_EQ(write(writer, &e, sizeof e), static_cast<ssize_t>(sizeof e));
    }
};

TEST_F(JoystickPipe, EventsUpdateAxesAndButtons) {
    Joystick js(path);
    ASSERT_TRUE(js.Init());
    ASSERT_GE(js.device, 0);
    EXPECT_TRUE(fcntl(js.device, F_GETFD) & FD_CLOEXEC);
    EXPECT_NE(f.InfoLogText().find("Joystick Found: : 8 Axes, 12 Button\n"), std::string::npos);
    js.Poll();  // nothing there: returns at once
    struct Row {
        std::uint8_t type, number;
        std::int16_t value;
    } rows[] = {
        {JS_EVENT_BUTTON, 3, 1},
        {JS_EVENT_AXIS, 1, 32767},
        {JS_EVENT_AXIS, 7, -32767},
        {JS_EVENT_AXIS, 2, 16384},
        {JS_EVENT_BUTTON | JS_EVENT_INIT, 4, 1},  // initial state: ignored
        {JS_EVENT_AXIS | JS_EVENT_INIT, 0, 500},
        {JS_EVENT_BUTTON, 12, 1},  // outside the arrays
        {JS_EVENT_AXIS, 200, 1},
        {4, 0, 1},  // unknown type
        {JS_EVENT_BUTTON, 11, 1},
        {JS_EVENT_BUTTON, 11, 0},  // the latest value counts
    };
    for (const Row& r : rows) Send(r.type, r.number, r.value);
    js.Poll();
    EXPECT_EQ(js.buttons, (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(js.axes.size(), 8u);
    EXPECT_FLOAT_EQ(js.axes[0], 0.0f);
    EXPECT_FLOAT_EQ(js.axes[1], 1.0f);
    EXPECT_FLOAT_EQ(js.axes[2], 16384.0f / 32767.0f);
    EXPECT_FLOAT_EQ(js.axes[7], -1.0f);
    js.Destroy();
    EXPECT_EQ(js.device, -1);
    js.Poll();
}

TEST_F(JoystickPipe, AxisBeyondTheReportedCountIsIgnored) {
    Joystick js(path);
    js.axisCount = 2;  // as a device with two axes would report
    ASSERT_TRUE(js.Init());
    Send(JS_EVENT_AXIS, 5, 32767);
    Send(JS_EVENT_AXIS, 1, -32767);
    js.Poll();
    EXPECT_EQ(js.axes, (std::vector<float>{0.0f, -1.0f}));
}

TEST(JoystickMissing, ReportsAndPollsNothing) {
    CoreFixture f;
    Joystick js((f.dir() / "no-such-js").string());
    EXPECT_TRUE(js.Init());
    EXPECT_EQ(js.device, -1);
    EXPECT_EQ(js.axes.size(), 8u);
    EXPECT_EQ(js.buttons.size(), 12u);
    js.Poll();
    EXPECT_NE(f.InfoLogText().find("<Error> Joystick.Init()->open(\""), std::string::npos);
}

}  // namespace

namespace {

TEST(Cursor, KindsOutsideTheTableShowTheArrow) {
    struct Row {
        int kind;
        const char* logged;
    } rows[] = {{-5, "(0)"}, {-1, "(0)"}, {11, "(0)"}, {1000, "(0)"}, {10, "(10)"}, {4, "(4)"}};
    for (const Row& r : rows) {
        CoreFixture f;
        CoreSDL sdl;  // SDL video is not running, so creating a cursor fails
        sdl.SetCursor(r.kind);
        EXPECT_EQ(sdl.currentCursorKind, -1) << r.kind;
        EXPECT_NE(f.InfoLogText().find(std::string("(WW) SDL_CreateSystemCursor") + r.logged + " failed: "),
                  std::string::npos)
            << r.kind;
    }
}

TEST(Cursor, WindowManagerKeepsTheKindAndMarksTheFrame) {
    struct Row {
        int kind;
        bool mark;
        int kindAfter;
        bool marked;
    } rows[] = {{-3, true, 0, false}, {11, true, 0, false}, {0, true, 0, false},
                {10, false, 10, false}, {10, true, 10, true}, {5, true, 5, true}};
    for (const Row& r : rows) {
        Velloc v;
        v.SetCursor(r.kind, r.mark);
        EXPECT_EQ(v.CursorKind, r.kindAfter) << r.kind;
        EXPECT_EQ(v.CursorSetThisFrame, r.marked) << r.kind;
    }
}

TEST(EnvFlag, OnlyTheExactWordsCount) {
    struct Row {
        const char* value;  // null: unset
        bool on;
    } rows[] = {{"1", true},      {"true", true}, {"TRUE", true}, {"yes", true}, {"True", false}, {"on", false},
                {"", false},      {"0", false},   {"yes ", false}, {nullptr, false}};
    for (const Row& r : rows) {
        testsupport::ScopedEnv env("QUENMAR_TEST_FLAG", r.value);
        EXPECT_EQ(IsEnvFlagSet("QUENMAR_TEST_FLAG"), r.on) << (r.value ? r.value : "(unset)");
    }
}

}  // namespace
