// Window events of the window manager and the title-bar buttons.
#include <cinttypes>

#include "app/Core.h"
#include "app/util/Timer.h"
#include "render/ClickTime.h"
#include "render/Velloc.h"
#include "widgets/GLWindow.h"

// The do-while makes the macro one statement, fit for an if without braces; its arguments are not
// evaluated without g_Core.
#define WmLog(...)                               \
    do {                                         \
        if (g_Core) g_Core->Log(__VA_ARGS__);    \
    } while (0)

// A negative stored time stands for no earlier click and gives -1 instead of an interval.
// ClickTimer only receives a copy of the result; the stored click stays until StartClickTimer
// replaces it.
double Velloc::StopClickTimer() {
    if (lastClick_.seconds < 0) return -1;
    const double elapsed = SecondsBetweenClicks(lastClick_, CurrentClickTime(g_Core ? g_Core->mouse : nullptr));
    if (ClickTimer) ClickTimer->elapsed = elapsed;
    return elapsed;
}

void Velloc::StartClickTimer() { lastClick_ = CurrentClickTime(g_Core ? g_Core->mouse : nullptr); }

void Velloc::EventMouseOver(std::uint64_t id) {
    HoverWindow = true;
    CurrentWindowId = id;
    if (GLWindow* w = FindWindow(id)) w->EventMouseOver();
}

void Velloc::EventMouseClick(int button, std::uint64_t id, double x, double y) {
    // A left press that belongs to a resize stops here, before the click time, order and focus are
    // touched.
    if (button == 0 && (Mode == 2 || ResizeHit)) {
        WmLog("Velloc::EventMouseClick() suppressed during top-level resize, InWindowID = %" PRIu64 "\n", id);
        return;
    }
    // Measured before StartClickTimer below, which would otherwise make each click its own
    // predecessor. A second click sends the double click first and then the normal click; looking
    // the window up again covers a handler that removed it.
    if (IsDoubleClickInterval(StopClickTimer())) {
        if (GLWindow* w = FindWindow(id)) w->EventMouseDoubleClick(button);
    }
    if (button == 0) RaiseToFront(id);
    StartClickTimer();
    // Focus is dropped before the window gets the click, so its handler can set the new focus.
    ClearAllFocus();
    if (GLWindow* w = FindWindow(id)) {
        w->StartHighlight();
        w->EventMouseClick(button, x, y);
    }
}

void Velloc::EventMouseRelease(int button, std::uint64_t id, double x, double y) {
    // Ends the drag even when the window is gone.
    if (button == 0) DragActive = false;
    if (GLWindow* w = FindWindow(id)) w->EventMouseRelease(button, x, y);
}

void Velloc::EventMouseOut(std::uint64_t id) {
    if (GLWindow* w = FindWindow(id)) w->EventMouseOut();
}

void Velloc::EventMouseDoubleClick(int button, std::uint64_t id) {
    if (GLWindow* w = FindWindow(id)) w->EventMouseDoubleClick(button);
}

// ---- title-bar buttons ----

namespace {

// The title-bar buttons by the index GLWindow::GetTitleButtonRect takes:
// the name their log lines give, their hover and pressed flags, and what a
// release over the button does to its window.
struct TitleButton {
    const char* name;
    bool Velloc::*hover;
    bool Velloc::*pressed;
    void (*release)(Velloc& wm, GLWindow& w);
};

// The order must match the indexes the title-bar wrappers in the header pass: 0 close, 1 iconify,
// 2 windowed, 3 maximize.
const TitleButton kTitleButtons[4] = {
    {"Close", &Velloc::HoverClose, &Velloc::PressedClose,
     [](Velloc&, GLWindow& w) {
         // The window object stays in Windows, so ActivateWindow with show and restore can bring
         // it back.
         w.Active = false;
         w.Visible = false;
     }},
    {"Iconify", &Velloc::HoverIconify, &Velloc::PressedIconify,
     [](Velloc& wm, GLWindow& w) {
         // Iconified stays false, so ActivateWindow with show succeeds with or without restore.
         w.Visible = false;
         w.Iconified = false;
         wm.ClearAllFocus();
     }},
    {"Windowed", &Velloc::HoverWindowed, &Velloc::PressedWindowed, [](Velloc&, GLWindow& w) { w.Maximize(false); }},
    {"Maximize", &Velloc::HoverMaximize, &Velloc::PressedMaximize, [](Velloc&, GLWindow& w) { w.Maximize(true); }},
};

// Indices past the table are the last button's, as they always were.
const TitleButton& TitleButtonAt(int index) { return kTitleButtons[index >= 0 && index < 3 ? index : 3]; }

}  // namespace

bool& Velloc::TitleButtonHover(int index) { return this->*TitleButtonAt(index).hover; }

void Velloc::TitleButtonOver(int index, std::uint64_t id) {
    const TitleButton& b = TitleButtonAt(index);
    WmLog("EventMouseOver%s()\n", b.name);
    this->*b.hover = true;
    CurrentWindowId = id;
}

// A press only sets the flag; the button's action waits for TitleButtonRelease.
void Velloc::TitleButtonClick(int index, int button, std::uint64_t id) {
    const TitleButton& b = TitleButtonAt(index);
    WmLog("%s Window Click: InWindowID = %" PRIu64 ", ButtonID = %d\n", b.name, id, button);
    this->*b.pressed = true;
}

void Velloc::TitleButtonRelease(int index, int button, std::uint64_t id) {
    const TitleButton& b = TitleButtonAt(index);
    WmLog("%s Window Release: InWindowID = %" PRIu64 ", ButtonID = %d\n", b.name, id, button);
    if (GLWindow* w = FindWindow(id)) b.release(*this, *w);
    // Cleared after the action, and also when no window has this id.
    this->*b.pressed = false;
}

void Velloc::TitleButtonOut(int index, std::uint64_t id) {
    WmLog("%s Window Mouse Out InWindowID = %" PRIu64 "\n", TitleButtonAt(index).name, id);
}
