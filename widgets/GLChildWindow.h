// The widget base: a rectangle inside an inner window that receives keys,
// typed text and mouse processing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class GLWindow;

class GLChildWindow {
public:
    GLChildWindow() = default;
    explicit GLChildWindow(std::uint64_t id) : ChildWindowID(id) {}
    virtual ~GLChildWindow() = default;
    GLChildWindow(const GLChildWindow&) = delete;
    GLChildWindow& operator=(const GLChildWindow&) = delete;

    virtual bool Init();
    virtual void Destroy() {}
    virtual void Draw(double, double, double, double, double, double) {}
    virtual bool EventKey(unsigned, bool, bool, bool) { return false; }
    virtual bool EventTextInput(char) { return false; }
    virtual bool WantsPriorityKey(unsigned, bool, bool, bool) { return false; }
    // The key for EventKey when the widget is visible and active.
    virtual bool HandleKey(unsigned key, bool shift, bool ctrl, bool alt);
    virtual bool HandleTextInput(char c);
    virtual void ForEachChild(const std::function<void(GLChildWindow*)>&) {}
    virtual void MouseProcessing() {}

    std::uint64_t ChildWindowID = 0;
    bool Active = true;
    bool Visible = true;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    double sx1 = 0, sy1 = 0, sx2 = 1, sy2 = 1;
    bool Focused = false;
    bool Hovered = false;
    bool DebugOverlay = false;
    GLWindow* ParentWindow = nullptr;
    std::string StateKey;
    bool Resizable = true;
    bool Movable = true;
};
