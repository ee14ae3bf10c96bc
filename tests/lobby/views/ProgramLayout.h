// Where the program's 1600 x 900 window shows a text or a control's label,
// for the tests that click the program under Xvfb: the frame drawn as the
// program draws it, without a display, through the page recorder, in a
// window of the same height whose cells are the font's at 1600 (see
// TextFitChecks.h), with the state the test gives the program. The places
// come from the pages' own layout, so they follow it when it changes.
#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CoreSDL.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "app/Core.h"
#include "render/Rend.h"
#include "tests/app/core/CoreFixture.h"
#include "tests/render/wm/DemoHost.h"

namespace programlayout {

// A box of the window in normalised units, and its middle.
struct Box {
    double x0 = 0, top = 0, x1 = 0, bottom = 0;
    double X() const { return (x0 + x1) / 2; }
    double Y() const { return (top + bottom) / 2; }
};

// What a frame drew: its texts and boxes (see SetPageDrawRecorder) and the
// places that take clicks.
struct Frame {
    std::vector<DrawnItem> drawn;
    std::vector<ClickRegion> regions;
};

// The frame drawn with the tab open in a window of width x height (the
// cells of the font there: see TextFitChecks.h), after setUp has given the
// lobby window the state to draw; with viewSetUp, a first frame is drawn,
// then viewSetUp gives the view what the program's view has after it (a
// list scrolled), and the frame after that is the one recorded.
inline Frame DrawnFrameOfSize(int width, int height, int tab, const std::function<void(SpringLobbyWindow&)>& setUp,
                              const std::function<void(SpringLobbyView&)>& viewSetUp = {}) {
    CoreFixture fixture;
    fixture.core().coreSDL = new CoreSDL();
    fixture.core().coreSDL->width = (width * 2 + 1) / 3;
    fixture.core().coreSDL->height = height;
    Frame frame;
    SpringLobbyWindow window(1);
    auto view = std::make_unique<SpringLobbyView>(52000, &window);
    window.standalone = true;
    if (setUp) setUp(window);
    window.activeTab = tab;
    if (viewSetUp) {
        view->Draw(-1, 1, 1, -1, 0, 0);
        viewSetUp(*view);
    }
    SetPageDrawRecorder(&frame.drawn);
    view->Draw(-1, 1, 1, -1, 0, 0);
    SetPageDrawRecorder(nullptr);
    frame.regions = view->clickRegions;
    return frame;
}

// The same in the program's 1600 x 900 window.
inline Frame DrawnFrame(int tab, const std::function<void(SpringLobbyWindow&)>& setUp = {}) {
    return DrawnFrameOfSize(1600, 900, tab, setUp);
}

// The frames of the tabs as DrawnFrame's, but drawn with the program's font
// in a window of the program's size on the test's display, for where the
// font's own measures count (wrapped lines go its glyph cells' height
// apart, which DrawnFrame's estimate does not know). The window is opened
// and closed inside: call it before the program's window is there. The
// test program links DemoHost.cpp and runs with the graphics driver kept
// (guitest.sh gl-exec); empty when the window could not be made.
inline std::vector<Frame> FontFrames(const std::vector<int>& tabs,
                                     const std::function<void(SpringLobbyWindow&)>& setUp = {}) {
    const char* tmp = std::getenv("TMPDIR");
    DemoHost host("ProgramLayout", std::string(tmp ? tmp : "/tmp") + "/layout-infolog.txt");
    std::vector<Frame> frames;
    if (!host.ok()) return frames;
    CoreSDL& sdl = *host.core().coreSDL;
    if (sdl.width != 1600 || sdl.height != 900) return frames;
    SpringLobbyWindow window(1);
    auto view = std::make_unique<SpringLobbyView>(52000, &window);
    window.standalone = true;
    if (setUp) setUp(window);
    for (const int tab : tabs) {
        window.activeTab = tab;
        Frame& frame = frames.emplace_back();
        SetPageDrawRecorder(&frame.drawn);
        view->Draw(-1, 1, 1, -1, 0, 0);
        SetPageDrawRecorder(nullptr);
        frame.regions = view->clickRegions;
    }
    return frames;
}

// Where the frame drew the text (the first of that text drawn whole) or
// the named box, if it did.
inline std::optional<Box> BoxOf(const Frame& frame, const std::string& text) {
    for (const DrawnItem& t : frame.drawn)
        if (t.text == text) return Box{t.x0, t.top, t.x1, t.bottom};
    return std::nullopt;
}

// The place that takes clicks under the text (a control's label, a row's
// name): the last drawn there, as a click finds it.
inline std::optional<Box> ControlOf(const Frame& frame, const std::string& label) {
    const std::optional<Box> text = BoxOf(frame, label);
    if (!text) return std::nullopt;
    for (auto r = frame.regions.rbegin(); r != frame.regions.rend(); ++r)
        if (r->x0 <= text->X() && text->X() <= r->x1 && r->bottom <= text->Y() && text->Y() <= r->top)
            return Box{r->x0, r->top, r->x1, r->bottom};
    return std::nullopt;
}

}  // namespace programlayout
