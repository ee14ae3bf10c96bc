// What the test-only demo programs share: the runtime folders seeded from
// the source tree with the info log the test names, the 1600x900 start size,
// a core with its platform window, pointer, keyboard, renderer and window
// manager set up as the application sets them (no status panel, no status
// band), a frame loop that runs the real event and pointer roads, draws
// the windows, the snap preview and the notifications and keeps the core's
// frame timer, and the tear-down.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class Core;
class GLWindow;
class Velloc;

class DemoHost {
public:
    // name: the program's name, used for the command line it parses and
    // the "<name> ready" line.
    DemoHost(const char* name, const std::string& infoLog);
    ~DemoHost();
    DemoHost(const DemoHost&) = delete;
    DemoHost& operator=(const DemoHost&) = delete;

    // Whether the platform window, the renderer and the window manager
    // started.
    bool ok() const { return ok_; }
    Core& core() { return *core_; }
    Velloc& wm();

    // A window with the id, its corners (normalised) and caption, put in
    // front of the draw order.
    GLWindow* AddWindow(std::uint64_t id, double x1, double y1, double x2, double y2, const char* caption);

    // Frames until the window closes or the seconds run out; afterFrame runs
    // after each frame is on screen with the window's pixel size, and
    // "<name> ready" is logged after the first.
    void Run(double seconds, const std::function<void(int w, int h)>& afterFrame);

    // When set, draws and presents each frame in place of the window pass
    // above (for example the renderer's own frame, Rend::DrawFrame).
    std::function<void(int w, int h)> drawFrame;

private:
    std::string name_;
    Core* core_ = nullptr;
    bool ok_ = false;
};
