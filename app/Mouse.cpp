/*
 * Turns SDL pointer events into the state the window code reads, then runs that code through
 * RunProcessing. ProcessEvent stores pixels and button flags first, then the click's time, then
 * the normalised position, so the handlers see one consistent event. A click's time comes from the
 * X event noted just before it when the two match, else from SDL's stamp.
 */
#include "app/Mouse.h"

#include <SDL_syswm.h>

#include <algorithm>

#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/Keyboard.h"
#include "render/Velloc.h"

// B6 and B7 have no number here. Any number outside 1 to 5 gives null, which ProcessEvent takes as
// no flag to set, though it still times and processes the event.
bool* Mouse::Button(int number) {
    switch (number) {
        case 1: return &B1;
        case 2: return &B2;
        case 3: return &B3;
        case 4: return &B4;
        case 5: return &B5;
        default: return nullptr;
    }
}

// In an 800 by 600 window, pixel (200, 150) becomes (-0.5, 0.5) before the pan is taken off; y is
// flipped so that up is positive. The floor of 1 keeps a zero size from dividing by zero.
void Mouse::UpdateNormalized() {
    int w = 1, h = 1;
    if (g_Core && g_Core->coreSDL) {
        w = std::max(g_Core->coreSDL->width, 1);
        h = std::max(g_Core->coreSDL->height, 1);
    }
    normX = 2.0 * x / w - 1.0;
    normY = 1.0 - 2.0 * y / h;
    if (g_Core && g_Core->velloc) {
        normX -= g_Core->velloc->Pan.x;
        normY -= g_Core->velloc->Pan.y;
    }
}

void Mouse::RunProcessing() {
    if (g_Core && g_Core->velloc) {
        g_Core->velloc->MouseProcessing();
        g_Core->velloc->WindowFrameMouseProcessing();
    }
}

void Mouse::NoteWindowSystemEvent(const SDL_SysWMmsg* msg) {
    pendingServerButton_ = 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!msg || msg->subsystem != SDL_SYSWM_X11) return;
    const XEvent& xe = msg->msg.x11.event;
    if (xe.type != ButtonPress && xe.type != ButtonRelease) return;
    pendingServerButton_ = static_cast<int>(xe.xbutton.button);
    pendingServerMs_ = static_cast<std::uint32_t>(xe.xbutton.time);
#else
    (void)msg;
#endif
}

void Mouse::TakeEventTime(int sdlButton, Uint32 sdlStamp) {
    // X buttons 1-3 are SDL's, 4-7 the wheel (SDL gives 4 up, 5 down) and
    // 8 and up SDL's 4 and up.
    const int x = pendingServerButton_;
    const bool same = x != 0 && (x <= 3 ? x == sdlButton : x <= 7 ? (sdlButton == 4 || sdlButton == 5)
                                                                  : x - 4 == sdlButton);
    pendingServerButton_ = 0;
    if (same) {
        // A drop of more than half the 32-bit range is a wrap; a smaller one is just an event out
        // of order. After 4294967000, a stamp of 500 adds 2^32 and gives 4294967.796 seconds.
        if (sawServerTime_ && pendingServerMs_ < lastServerMs_ && lastServerMs_ - pendingServerMs_ > 0x80000000u)
            serverWraps_ += 1ull << 32;
        sawServerTime_ = true;
        lastServerMs_ = pendingServerMs_;
        buttonEventSeconds = static_cast<double>(serverWraps_ + pendingServerMs_) / 1000.0;
        buttonEventClock = ClickClock::WindowServer;
        return;
    }
    buttonEventSeconds = sdlStamp != 0 ? sdlStamp / 1000.0 : -1;
    buttonEventClock = ClickClock::SdlEvents;
}

bool Mouse::ProcessEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_MOUSEMOTION:
            x = event.motion.x;
            y = event.motion.y;
            UpdateNormalized();
            RunProcessing();
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            x = event.button.x;
            y = event.button.y;
            if (bool* b = Button(event.button.button)) *b = event.type == SDL_MOUSEBUTTONDOWN;
            TakeEventTime(event.button.button, event.button.timestamp);
            UpdateNormalized();
            RunProcessing();
            break;
        case SDL_MOUSEWHEEL: {
            // Where the pointer and Ctrl were when the wheel turned, not
            // where they are after the events queued behind it.
            x = std::max(event.wheel.mouseX, 0);
            y = std::max(event.wheel.mouseY, 0);
            // Ctrl with the wheel is used up here even over no window: no button pulses and
            // RunProcessing is not called, so the windows see no scroll.
            if (KeyModifiers() & KMOD_CTRL) {
                UpdateNormalized();
                Velloc* v = g_Core ? g_Core->velloc : nullptr;
                if (v && v->IsPointerOverWindow()) {
                    if (event.wheel.y > 0) v->StepUiZoom(3);
                    else if (event.wheel.y < 0) v->StepUiZoom(4);
                }
                break;
            }
            bool* pulse = event.wheel.y > 0 ? &B4 : event.wheel.y < 0 ? &B5 : nullptr;
            if (!pulse) break;
            // The pulse is a click of its own: timed by this event, not by
            // the button event before it.
            TakeEventTime(event.wheel.y > 0 ? 4 : 5, event.wheel.timestamp);
            *pulse = true;
            // The wheel sends no release, so the handlers run once with the flag up and once with
            // it down. The position is worked out again between the runs in case the first changed
            // the pan or window size.
            UpdateNormalized();
            RunProcessing();
            *pulse = false;
            UpdateNormalized();
            RunProcessing();
            break;
        }
        default:
            break;
    }
    // Reached by the early breaks too, so a kept server time never outlives the next event
    // handled.
    pendingServerButton_ = 0;
    return true;
}

// Until this runs, B1 set with prevB1 clear marks a fresh press; calling it before the handlers
// have compared them would lose the press.
void Mouse::StorePrevious() {
    prevB1 = B1;
    prevB2 = B2;
    prevB3 = B3;
    prevB4 = B4;
    prevB5 = B5;
    prevB6 = B6;
    prevB7 = B7;
    prevNormX = normX;
    prevNormY = normY;
    prevX = x;
    prevY = y;
}

void Mouse::UpdateDragDelta() {
    dragDeltaX = dragX - pressX;
    dragDeltaY = dragY - pressY;
}
