// The inner top-level window: a rectangle inside the SDL window that owns
// its widgets and receives keys and mouse processing from the window manager.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "widgets/GLChildWindow.h"

class GLWindow {
public:
    GLWindow() = default;
    explicit GLWindow(std::uint64_t id) : WindowID(id) {}
    // Deletes widgets still present without their Destroy.
    virtual ~GLWindow();
    GLWindow(const GLWindow&) = delete;
    GLWindow& operator=(const GLWindow&) = delete;

    virtual bool Init();
    // Destroys and deletes the widgets.
    virtual void Destroy();
    virtual void Draw(double offsetX, double offsetY);
    virtual void EventMouseOver() { Hovered = true; }
    virtual void EventMouseOut() { Hovered = false; }
    virtual void EventMouseClick(int, double, double) {}
    virtual void EventMouseRelease(int, double, double) {}
    virtual void EventMouseDoubleClick(int) {}
    virtual bool EventKey(unsigned, bool, bool, bool) { return false; }
    // Lets the widgets look at the mouse.
    virtual void MouseProcessing();

    void SetTitle(const std::string& text) { TitleText = text; }

    // Constructs a widget under id (replacing one already there), makes this
    // window its parent and runs its Init.
    template <class Widget, class... Args>
    Widget* CreateChild(int id, Args&&... args) {
        auto* child = new Widget(static_cast<std::uint64_t>(id), std::forward<Args>(args)...);
        auto it = Children.find(id);
        if (it != Children.end()) {
            delete it->second;
            it->second = child;
        } else {
            Children[id] = child;
        }
        child->ParentWindow = this;
        child->Init();
        return child;
    }
    GLChildWindow* FindChild(int id) const;

    std::uint64_t WindowID = 0;
    bool Active = true;
    bool Visible = true;
    bool Iconified = false;
    bool Opaque = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool Focused = false;
    bool DebugOverlay = false;
    bool BorderShown = true;
    double FrameThickness = 20;
    double ResizeMargin = 8;
    double MinWidth = 0, MinHeight = 0;
    bool Resizable = true;
    bool Movable = true;
    bool Framed = true;
    bool Dragged = false;
    bool HasTitleBar = true;
    bool Hovered = false;
    bool Maximized = false;
    std::string Caption;
    bool FooterShown = false;
    std::string TitleText;
    std::map<int, GLChildWindow*> Children;
    std::string StateKey;
};
