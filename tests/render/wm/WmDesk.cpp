/*
 * Sets up just enough of the core for the window layer and turns a test's calls into SDL events
 * for the mouse. The constructor fills the core's pointers and the destructor empties them; button
 * and wheel events take their place from the mouse's own x and y, so a test moves the pointer
 * first.
 */
#include "tests/render/wm/WmDesk.h"

#include <cmath>

#include "app/util/GLColor.h"
#include "render/WindowEnv.h"

double g_deskNow = 100.0;

WmDesk::WmDesk(int w, int h) : width_(w), height_(h) {
    Core& c = f.core();
    c.coreSDL = new CoreSDL();  // never opened: only its size is read
    c.coreSDL->width = w;
    c.coreSDL->height = h;
    c.mouse = new Mouse();
    c.velloc = new Velloc();
    c.velloc->Init();
    // The program's start-up: no status panel or band takes the mouse.
    c.velloc->TopPanelOn = c.velloc->TopPanelMouse = false;
    c.velloc->StatusBandShown = c.velloc->StatusBandMouse = false;
    SetUiScale(1.0);
    SDL_SetModState(KMOD_NONE);
    g_deskNow = 100.0;
    // The lambda reads g_deskNow at each call, so a test moves time on by setting it.
    SetClockForTesting([] { return g_deskNow; });
    TakeLog();
}

WmDesk::~WmDesk() {
    // Clock, scale and key modifiers are global and would carry over into the next desk.
    SetClockForTesting(nullptr);
    SetUiScale(1.0);
    SDL_SetModState(KMOD_NONE);
    Core& c = f.core();
    // Destroy runs while the mouse and coreSDL still exist.
    c.velloc->Destroy();
    delete c.velloc;
    c.velloc = nullptr;
    delete c.mouse;
    c.mouse = nullptr;
    delete c.coreSDL;
    c.coreSDL = nullptr;
}

void WmDesk::MoveTo(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    Send(e);
}

void WmDesk::Press(int sdlButton, std::uint32_t stampMs) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.timestamp = stampMs;
    e.button.button = static_cast<Uint8>(sdlButton);
    e.button.x = mouse().x;
    e.button.y = mouse().y;
    Send(e);
}

void WmDesk::Release(int sdlButton, std::uint32_t stampMs) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONUP;
    e.button.timestamp = stampMs;
    e.button.button = static_cast<Uint8>(sdlButton);
    e.button.x = mouse().x;
    e.button.y = mouse().y;
    Send(e);
}

void WmDesk::Wheel(int dy, std::uint32_t stampMs) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.timestamp = stampMs;
    e.wheel.y = dy;
    e.wheel.mouseX = mouse().x;
    e.wheel.mouseY = mouse().y;
    Send(e);
}

std::string WmDesk::TakeLog() {
    const std::string all = f.InfoLogText();
    // Should the log have become shorter than the offset, substr would throw.
    const std::string out = logOffset_ <= all.size() ? all.substr(logOffset_) : std::string();
    logOffset_ = all.size();
    return out;
}
