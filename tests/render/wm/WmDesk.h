// A core with a window manager, a pointer and a 1600x900 platform window
// that is never opened: the window layer runs on it without OpenGL.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/Mouse.h"
#include "render/Velloc.h"
#include "tests/app/core/CoreFixture.h"
#include "widgets/GLWindow.h"

// The clock the window layer reads while a desk exists.
extern double g_deskNow;

class WmDesk {
public:
    explicit WmDesk(int w = 1600, int h = 900);
    ~WmDesk();

    Core& core() { return f.core(); }
    Velloc& wm() { return *f.core().velloc; }
    Mouse& mouse() { return *f.core().mouse; }

    // A window of class T placed in the map (top of the draw order) with
    // its Init run.
    template <class T = GLWindow>
    T* AddWindow(std::uint64_t id, double x1, double y1, double x2, double y2) {
        auto* w = new T(id);
        w->x1 = x1;
        w->y1 = y1;
        w->x2 = x2;
        w->y2 = y2;
        wm().Windows[id] = w;
        wm().DrawOrder.push_front(id);
        w->Init();
        return w;
    }

    // Pointer input as the event pump hands it over, in window pixels;
    // button events stamped with SDL's milliseconds (0: no time).
    void MoveTo(int x, int y);
    void Press(int sdlButton, std::uint32_t stampMs = 0);
    void Release(int sdlButton, std::uint32_t stampMs = 0);
    void Click(int sdlButton, std::uint32_t stampMs = 0) {
        Press(sdlButton, stampMs);
        Release(sdlButton, stampMs);
    }
    // One wheel notch up (dy > 0) or down where the pointer is.
    void Wheel(int dy, std::uint32_t stampMs = 0);
    // Pixel of a normalised point.
    int PxX(double x) const { return static_cast<int>(std::lround((x + 1) / 2 * width_)); }
    int PxY(double y) const { return static_cast<int>(std::lround((1 - y) / 2 * height_)); }
    void MoveToNdc(double x, double y) { MoveTo(PxX(x), PxY(y)); }

    // What was logged since the last call.
    std::string TakeLog();

private:
    CoreFixture f;
    int width_, height_;
    std::size_t logOffset_ = 0;
    void Send(const SDL_Event& e) { mouse().ProcessEvent(e); }
};
