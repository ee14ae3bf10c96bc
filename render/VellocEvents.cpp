// Window events of the window manager and the title-bar buttons.
#include <cinttypes>

#include "app/Core.h"
#include "app/Mouse.h"
#include "app/util/Timer.h"
#include "render/Velloc.h"
#include "render/WindowEnv.h"
#include "widgets/GLWindow.h"

#define WmLog(...)                               \
    do {                                         \
        if (g_Core) g_Core->Log(__VA_ARGS__);    \
    } while (0)

namespace {

// The time of the click being handled: its button event's own time when it
// has one (two clicks a slow frame apart are still a double click), else
// now. eventTime tells which clock it is on.
double ClickSeconds(bool& eventTime) {
    const Mouse* mouse = g_Core ? g_Core->mouse : nullptr;
    eventTime = mouse && mouse->buttonEventSeconds >= 0;
    return eventTime ? mouse->buttonEventSeconds : MonotonicSeconds();
}

}  // namespace

double Velloc::StopClickTimer() {
    if (!clickTimerStarted_) return -1;
    bool eventTime = false;
    const double now = ClickSeconds(eventTime);
    // Times on different clocks say nothing about the interval.
    const double elapsed = eventTime == clickTimerOnEventTime_ ? now - clickTimerStart_ : -1;
    if (ClickTimer) ClickTimer->elapsed = elapsed;
    return elapsed;
}

void Velloc::StartClickTimer() {
    clickTimerStart_ = ClickSeconds(clickTimerOnEventTime_);
    clickTimerStarted_ = true;
}

void Velloc::EventMouseOver(std::uint64_t id) {
    HoverWindow = true;
    CurrentWindowId = id;
    if (GLWindow* w = FindWindow(id)) w->EventMouseOver();
}

void Velloc::EventMouseClick(int button, std::uint64_t id, double x, double y) {
    if (button == 0 && (Mode == 2 || ResizeHit)) {
        WmLog("Velloc::EventMouseClick() suppressed during top-level resize, InWindowID = %" PRIu64 "\n", id);
        return;
    }
    const double since = StopClickTimer();
    if (since >= 0 && since < static_cast<double>(0.3f)) {
        if (GLWindow* w = FindWindow(id)) w->EventMouseDoubleClick(button);
    }
    if (button == 0) RaiseToFront(id);
    StartClickTimer();
    ClearAllFocus();
    if (GLWindow* w = FindWindow(id)) {
        w->StartHighlight();
        w->EventMouseClick(button, x, y);
    }
}

void Velloc::EventMouseRelease(int button, std::uint64_t id, double x, double y) {
    if (button == 0) DragActive = false;
    if (GLWindow* w = FindWindow(id)) w->EventMouseRelease(button, x, y);
}

void Velloc::EventMouseOut(std::uint64_t id) {
    if (GLWindow* w = FindWindow(id)) w->EventMouseOut();
}

void Velloc::EventMouseDoubleClick(int button, std::uint64_t id) {
    if (GLWindow* w = FindWindow(id)) w->EventMouseDoubleClick(button);
}

// ---- close ----

void Velloc::EventMouseOverClose(std::uint64_t id) {
    WmLog("EventMouseOverClose()\n");
    HoverClose = true;
    CurrentWindowId = id;
}

void Velloc::EventMouseClickClose(int button, std::uint64_t id) {
    WmLog("Close Window Click: InWindowID = %" PRIu64 ", ButtonID = %d\n", id, button);
    PressedClose = true;
}

void Velloc::EventMouseReleaseClose(int button, std::uint64_t id) {
    WmLog("Close Window Release: InWindowID = %" PRIu64 ", ButtonID = %d\n", id, button);
    if (GLWindow* w = FindWindow(id)) {
        w->Active = false;
        w->Visible = false;
    }
    PressedClose = false;
}

void Velloc::EventMouseOutClose(std::uint64_t id) { WmLog("Close Window Mouse Out InWindowID = %" PRIu64 "\n", id); }

// ---- iconify ----

void Velloc::EventMouseOverIconify(std::uint64_t id) {
    WmLog("EventMouseOverIconify()\n");
    HoverIconify = true;
    CurrentWindowId = id;
}

void Velloc::EventMouseClickIconify(int button, std::uint64_t id) {
    WmLog("Iconify Window Click: InWindowID = %" PRIu64 ", ButtonID = %d\n", id, button);
    PressedIconify = true;
}

void Velloc::EventMouseReleaseIconify(int button, std::uint64_t id) {
    WmLog("Iconify Window Release: InWindowID = %" PRIu64 ", ButtonID = %d\n", id, button);
    if (GLWindow* w = FindWindow(id)) {
        w->Visible = false;
        w->Iconified = false;
        ClearAllFocus();
    }
    PressedIconify = false;
}

void Velloc::EventMouseOutIconify(std::uint64_t id) {
    WmLog("Iconify Window Mouse Out InWindowID = %" PRIu64 "\n", id);
}

// ---- windowed ----

void Velloc::EventMouseOverWindowed(std::uint64_t id) {
    WmLog("EventMouseOverWindowed()\n");
    HoverWindowed = true;
    CurrentWindowId = id;
}

void Velloc::EventMouseClickWindowed(int button, std::uint64_t id) {
    WmLog("Windowed Window Click: InWindowID = %" PRIu64 ", ButtonID = %d\n", id, button);
    PressedWindowed = true;
}

void Velloc::EventMouseReleaseWindowed(int button, std::uint64_t id) {
    WmLog("Windowed Window Release: InWindowID = %" PRIu64 ", ButtonID = %d\n", id, button);
    if (GLWindow* w = FindWindow(id)) w->Maximize(false);
    PressedWindowed = false;
}

void Velloc::EventMouseOutWindowed(std::uint64_t id) {
    WmLog("Windowed Window Mouse Out InWindowID = %" PRIu64 "\n", id);
}

// ---- maximize ----

void Velloc::EventMouseOverMaximize(std::uint64_t id) {
    WmLog("EventMouseOverMaximize()\n");
    HoverMaximize = true;
    CurrentWindowId = id;
}

void Velloc::EventMouseClickMaximize(int button, std::uint64_t id) {
    WmLog("Maximize Window Click: InWindowID = %" PRIu64 ", ButtonID = %d\n", id, button);
    PressedMaximize = true;
}

void Velloc::EventMouseReleaseMaximize(int button, std::uint64_t id) {
    WmLog("Maximize Window Release: InWindowID = %" PRIu64 ", ButtonID = %d\n", id, button);
    if (GLWindow* w = FindWindow(id)) w->Maximize(true);
    PressedMaximize = false;
}

void Velloc::EventMouseOutMaximize(std::uint64_t id) {
    WmLog("Maximize Window Mouse Out InWindowID = %" PRIu64 "\n", id);
}
