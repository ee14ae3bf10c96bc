// The widget base: a rectangle inside an inner window, kept both absolute
// and relative to the window's client area, that the window draws and hands
// mouse events, keys and typed text.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "render/ClickTime.h"

class GLWindow;
struct GLColor;

class GLChildWindow {
public:
    GLChildWindow() = default;
    explicit GLChildWindow(std::uint64_t id) : ChildWindowID(id) {}
    // Deletes BackgroundColor only when Destroy did not run.
    virtual ~GLChildWindow();
    GLChildWindow(const GLChildWindow&) = delete;
    GLChildWindow& operator=(const GLChildWindow&) = delete;

    using SaveChildFn = std::function<void(GLChildWindow*, nlohmann::json&)>;
    using ApplyChildFn = std::function<void(GLChildWindow*, const nlohmann::json&)>;

    virtual bool Init();
    virtual void Destroy();
    virtual void Draw(double x1, double y1, double x2, double y2, double offsetX, double offsetY);
    virtual void DrawOverlay(double, double, double, double, double, double) {}
    virtual void DrawInParent(double offsetX, double offsetY);
    virtual void EventMouseOver() { Hovered = true; }
    virtual void EventMouseOut();
    virtual void EventMouseClick(int button, double x, double y);
    virtual void EventMouseRelease(int button, double x, double y);
    virtual void EventMouseDoubleClick(int button);
    virtual bool EventKey(unsigned, bool, bool, bool) { return false; }
    virtual bool EventTextInput(char) { return false; }
    virtual bool WantsPriorityKey(unsigned, bool, bool, bool) { return false; }
    // The key for EventKey when the widget is visible and active.
    virtual bool HandleKey(unsigned key, bool shift, bool ctrl, bool alt);
    virtual bool HandleTextInput(char c);
    virtual void ForEachChild(const std::function<void(GLChildWindow*)>&) {}
    virtual void ForEachChild(const std::function<void(const GLChildWindow*)>&) const {}
    // Saved layout state (the base saves and applies the parts its mask
    // selects; composite widgets save their nested widgets through the
    // callbacks).
    virtual void SaveState(nlohmann::json& out, const SaveChildFn& nested);
    virtual void ApplyState(const nlohmann::json& in, const ApplyChildFn& nested);
    virtual std::string GetStateType() const { return "widget"; }
    virtual int GetStateMask() const { return 31; }
    virtual bool ShouldSaveState() const { return GetStateMask() != 0; }
    virtual int GetStateVersion() const { return 1; }
    virtual bool CanMigrateState(int savedVersion) const { return savedVersion == GetStateVersion(); }
    virtual bool MigrateState(nlohmann::json& state, int savedVersion);
    virtual void SaveCustomState(nlohmann::json&) {}
    virtual void ApplyCustomState(const nlohmann::json&) {}
    virtual bool IsInside(double x, double y) const;
    virtual void MouseProcessing() {}
    virtual void DrawDebugOverlay(double x1, double y1, double x2, double y2, double offsetX, double offsetY);

    void SetBackgroundColor(const GLColor& colour);
    // The window manager's drag offset while the parent window is moved.
    void GetParentDragOffset(double* dx, double* dy) const;
    void GetDisplayRect(double* ox1, double* oy1, double* ox2, double* oy2) const;
    // The plain rectangle test, with the parent's drag offset.
    bool IsInsideRect(double x, double y) const;
    // Draw at the rectangle that the parent window's client area gives the
    // relative rectangle; nothing without a parent window.
    void DrawInClientRect(double offsetX, double offsetY);

    std::uint64_t ChildWindowID = 0;
    bool Active = true;
    bool Visible = true;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    double sx1 = 0, sy1 = 0, sx2 = 1, sy2 = 1;
    GLColor* BackgroundColor = nullptr;
    bool Focused = false;
    bool Hovered = false;
    bool DebugOverlay = false;
    GLWindow* ParentWindow = nullptr;
    std::string Anchor = "CenterMiddle";
    std::string StateKey;
    bool Resizable = true;
    bool Movable = true;
    double MinWidth = 48, MinHeight = 28;
    double EditMargin = 8;
    ClickTime LastClick;
    int LastClickButton = -1;
};
