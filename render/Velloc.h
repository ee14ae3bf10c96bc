// The window manager: owns the inner windows, keeps their draw order and
// focus, holds the global pan, the mouse flags of the window layer and the
// system cursor kind.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>

class GLWindow;
class Timer;

class Velloc {
public:
    Velloc() = default;
    virtual ~Velloc();
    Velloc(const Velloc&) = delete;
    Velloc& operator=(const Velloc&) = delete;

    bool Init();
    // Destroys every window in ascending id order, then deletes them.
    void Destroy();
    void Update() {}
    void DrawExtras() {}

    GLWindow* CreateWindow(std::uint64_t id);
    GLWindow* FindWindow(std::uint64_t id) const;
    // The topmost window that has the focus, or null.
    GLWindow* FindFocusedWindow() const;
    void ClearAllFocus();

    // Shows the system cursor of kind (0 arrow .. 10 hand).
    void SetCursor(int kind, bool markFrame);
    // 3 zooms in, 4 zooms out by 0.1; false at a bound or for another value.
    bool StepUiZoom(int direction);
    void RescaleWindows(double factor);
    bool IsPointerOverWindow() const;
    bool IsPointInWindow(const GLWindow* w, double x, double y) const;

    void MouseProcessing();
    void WindowFrameMouseProcessing() {}
    void ExpireNotifications() {}
    // Writes the window layout; false when it cannot be written.
    bool SaveWindowState(const std::string& path);

    void LogUnhandledTextInput(char c);
    void LogUnhandledKey(int keySym);

    struct Point {
        double x = 0, y = 0;
    };

    std::map<std::uint64_t, GLWindow*> Windows;
    std::list<std::uint64_t> DrawOrder;
    bool CullingEnabled = true;
    bool CullingLog = false;
    std::uint64_t CurrentWindowId = 0;
    Timer* ClickTimer = nullptr;
    int Mode = 0;
    bool TransformEdit = false;
    bool TopPanelOn = true;
    bool StatusBandMouse = true;
    bool TopPanelMouse = true;
    bool StatusBandShown = true;
    double StatusBandHeightPx = 69;
    Point Pan;
    int CursorKind = 0;
    Point DragOffset;
    std::map<std::string, std::pair<std::string, std::string>> PanelTexts;
    bool DragActive = false;
    bool DragReleasePending = false;
    bool MouseCaptured = false;
    bool CursorSetThisFrame = false;
    bool ResizeHit = false;
};
