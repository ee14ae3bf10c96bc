// The window manager: owns the inner windows, keeps their draw order and
// focus, holds the global pan, the UI zoom steps, the mouse state of the
// window layer, the per-frame mouse flags and the system cursor kind.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "render/ClickTime.h"
#include "render/Notifications.h"
#include "render/StatusPanel.h"
#include "render/SystemSamplers.h"

class GLWindow;
class GLChildWindow;
class Timer;
class Mouse;
struct GLColor;

class Velloc {
public:
    Velloc();
    virtual ~Velloc();
    Velloc(const Velloc&) = delete;
    Velloc& operator=(const Velloc&) = delete;

    // Life cycle.
    bool Init();
    // Destroys every window in ascending id order, then deletes them.
    void Destroy();
    void Update() {}
    void DrawExtras() {}

    // Windows.
    GLWindow* CreateWindow(std::uint64_t id);
    GLWindow* FindWindow(std::uint64_t id) const;
    bool ActivateWindow(std::uint64_t id, bool restore, bool show, bool notify);
    // The topmost window that has the focus, or null.
    GLWindow* FindFocusedWindow() const;
    void ClearAllFocus();

    // Cursor, zoom and pan.
    // Shows the system cursor of kind (0 arrow .. 10 hand).
    void SetCursor(int kind, bool markFrame);
    // 3 zooms in, 4 zooms out by 0.1; false at a bound or for another value.
    bool StepUiZoom(int direction);
    void RescaleWindows(double factor);
    void RescaleWindowsChecked(double factor);
    bool IsPointerOverWindow() const;
    bool IsPointInWindow(const GLWindow* w, double x, double y) const;
    bool IsPointerOverWindowAbove(std::uint64_t id) const;
    // Height of the status panel in pixels: 50 plus 34 per row beyond the
    // first, 0 while the panel is off.
    double TopPanelHeightPx() const;
    // Pan back to zero and zoom back to 1, then the layout is saved.
    void ResetPanZoom();
    // Transform edit mode on or off, announced; save writes the layout.
    void SetTransformEditMode(bool on, bool save);
    // The status band height in pixels as every user of it reads it.
    double StatusBandPx() const;

    // Mouse processing of the window layer, run after every mouse event and
    // once per frame while a button is held or an interaction runs.
    void MouseProcessing();
    void WindowFrameMouseProcessing();
    // Windows' resize edges: the first window from the top whose edge is
    // under the pointer; false when there is none.
    bool HitTestResizeEdges(std::uint64_t* id, int* edges) const;

    // Window events (the pointer entered, a button went down or up, the
    // pointer left), forwarded to the window under the pointer.
    void EventMouseOver(std::uint64_t id);
    void EventMouseClick(int button, std::uint64_t id, double x, double y);
    void EventMouseRelease(int button, std::uint64_t id, double x, double y);
    void EventMouseOut(std::uint64_t id);
    void EventMouseDoubleClick(int button, std::uint64_t id);

    // Title-bar buttons: close, iconify, windowed (restore) and maximize,
    // the events of button index 0, 1, 2 and 3 (VellocEvents.cpp).
    void EventMouseOverClose(std::uint64_t id) { TitleButtonOver(0, id); }
    void EventMouseClickClose(int button, std::uint64_t id) { TitleButtonClick(0, button, id); }
    void EventMouseReleaseClose(int button, std::uint64_t id) { TitleButtonRelease(0, button, id); }
    void EventMouseOutClose(std::uint64_t id) { TitleButtonOut(0, id); }
    void EventMouseOverIconify(std::uint64_t id) { TitleButtonOver(1, id); }
    void EventMouseClickIconify(int button, std::uint64_t id) { TitleButtonClick(1, button, id); }
    void EventMouseReleaseIconify(int button, std::uint64_t id) { TitleButtonRelease(1, button, id); }
    void EventMouseOutIconify(std::uint64_t id) { TitleButtonOut(1, id); }
    void EventMouseOverWindowed(std::uint64_t id) { TitleButtonOver(2, id); }
    void EventMouseClickWindowed(int button, std::uint64_t id) { TitleButtonClick(2, button, id); }
    void EventMouseReleaseWindowed(int button, std::uint64_t id) { TitleButtonRelease(2, button, id); }
    void EventMouseOutWindowed(std::uint64_t id) { TitleButtonOut(2, id); }
    void EventMouseOverMaximize(std::uint64_t id) { TitleButtonOver(3, id); }
    void EventMouseClickMaximize(int button, std::uint64_t id) { TitleButtonClick(3, button, id); }
    void EventMouseReleaseMaximize(int button, std::uint64_t id) { TitleButtonRelease(3, button, id); }
    void EventMouseOutMaximize(std::uint64_t id) { TitleButtonOut(3, id); }

    // Notifications: queued by anyone, expired by the frame loop, drawn last
    // in the frame.
    // A notification with an action is taken away by a left click on it,
    // which nothing under it gets; the application reads the actions of the
    // notifications clicked since it last asked, in their order.
    void ShowNotification(int kind, const std::string& title, const std::string& text, std::uint64_t durationMs,
                          const std::string& action = std::string());
    std::vector<std::string> TakeNotificationClicks();
    void ExpireNotifications();
    void DrawNotifications();

    // Snapping: the target outline shown while a window is moved.
    void DrawSnapPreview();

    // The global status panel: its layout (rebuilt at every use), its menu,
    // the pointer's first look (true when the panel took it), its drawing.
    PanelLayout BuildPanelLayout(bool withMenu) const;
    std::vector<PanelMenuEntry> BuildPanelMenu() const;
    bool OnPanelAction(bool pressed, double x, double y);
    void RunPanelAction(const std::string& actionId);
    void AutosaveTopPanel();
    void DrawStatusPanel();
    // The help window (id 9001): made on first use, then shown or hidden.
    bool ToggleHelpWindow();

    // CPU and memory figures of the panel, sampled at most every 180 and
    // 300 ms.
    void SampleCpuUsage();
    void SampleMemoryUsage();
    unsigned CpuCount() const;
    float CoreUsage(unsigned index) const;
    bool HasMemoryUsage() const { return MemoryUsageValid; }
    float MemoryUsage() const;

    // The window layout: built and written at exit, read back on request.
    nlohmann::json BuildWindowStateJson() const;
    // Writes the layout; false when it cannot be written.
    bool SaveWindowState(const std::string& path);
    bool LoadWindowState(const std::string& path);
    // Applies a layout document (taken by value: the repair of old layouts
    // works on its own copy).
    bool ApplyWindowStateJson(nlohmann::json document);
    static void NormalizeLegacyLayout(nlohmann::json& value);
    static nlohmann::json SaveChildStates(GLChildWindow* child);
    static void ApplyChildStates(GLChildWindow* child, const nlohmann::json& state);

    void LogUnhandledTextInput(char c);
    void LogUnhandledKey(int keySym);

    struct Point {
        double x = 0, y = 0;
    };
    struct SnapPreviewState {
        bool shown = false;
        int kind = 0;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    };

    std::map<std::uint64_t, GLWindow*> Windows;
    std::list<std::uint64_t> DrawOrder;
    bool CullingEnabled = true;
    bool CullingLog = false;
    std::vector<std::uint64_t> HiddenWindowIds;
    std::vector<std::uint64_t> PreviousHiddenWindowIds;
    std::uint64_t CurrentWindowId = 0;
    bool HoverWindow = false;
    bool HoverClose = false, HoverIconify = false, HoverWindowed = false, HoverMaximize = false;
    bool PressedClose = false, PressedIconify = false, PressedWindowed = false, PressedMaximize = false;
    Timer* ClickTimer = nullptr;
    int Mode = 0;  // 0 idle, 1 move, 2 resize, 3 status band resize, 4 pan
    std::uint64_t TargetWindowId = 0;
    int ResizeEdges = 0;  // 1 left, 2 right, 4 top, 8 bottom
    bool ResizeNotCorner = false, ResizeCorner = false;
    bool ResizeCursorShown = false;
    bool ResizeCursorShownBefore = false;
    Point PressNdc;
    Point PressPx;  // x from the left, y up from the bottom
    double BandHeightAtPress = 0;
    Point PanAtPress;
    bool TransformEdit = false;
    bool TopPanelOn = true;
    bool StatusBandMouse = true;
    bool TopPanelMouse = true;
    bool StatusBandShown = true;
    double StatusBandHeightPx = 69;
    Point Pan;
    SnapPreviewState SnapPreview;
    int HeldStepper = 0;
    bool HeldStepperPlus = false;
    std::uint64_t NextStepMs = 0;
    std::uint64_t RepeatIntervalMs = 10;
    int TopPanelRows = 3;
    int CursorKind = 0;
    Point DragOffset;
    std::vector<Notification> Notifications;
    // Where the notifications go (empty: the whole window); an application
    // that keeps its controls out of their way sets it as it draws.
    NotificationArea NotificationBounds;
    // Where the last frame drew the notifications that take clicks (window
    // pixels, y up from the bottom), and the actions of those clicked.
    struct ClickableNotification {
        std::uint64_t id = 0;
        double x = 0, y = 0, right = 0, top = 0;
    };
    std::vector<ClickableNotification> ClickableNotifications;
    std::vector<std::string> NotificationClicks;
    std::map<std::string, std::pair<std::string, std::string>> PanelTexts;
    std::vector<std::string> TextList;
    bool DragActive = false;
    bool DragReleasePending = false;
    bool MouseCaptured = false;
    bool CursorSetThisFrame = false;
    bool ResizeHit = false;
    bool PanelMenuOpen = false;
    std::uint64_t NextNotificationId = 1;
    // Status panel samplers and the FPS figure's cache.
    std::vector<CpuCoreSample> CoreSamples;
    std::int64_t LastCpuSampleMs = 0;
    float MemoryUsageSmoothed = 0.0f;
    std::int64_t LastMemorySampleMs = 0;
    bool MemoryUsageValid = false;
    std::uint64_t FpsCacheMs = 0;
    bool FpsCacheValid = false;
    double CachedFps = 0.0;

private:
    // The last reading of the per-core lines, kept to reuse its storage.
    std::vector<CpuTimes> cpuReadings_;
    void ToggleTaskWindow(std::uint64_t id);
    // The last click since Init (none before the first click, which is
    // therefore never the second of a double click).
    ClickTime lastClick_;
    double StopClickTimer();
    void StartClickTimer();
    bool AnyButtonHover() const { return HoverClose || HoverIconify || HoverWindowed || HoverMaximize; }
    bool AnyButtonPressed() const {
        return PressedClose || PressedIconify || PressedWindowed || PressedMaximize;
    }
    void RaiseToFront(std::uint64_t id);
    void ApplyResizeStep(GLWindow* w, double mx, double my);
    bool StartMoveOnTitleBar(double mx, double my);
    // The title-bar button events by button index, one table for the four
    // (VellocEvents.cpp), and a button's hover flag.
    bool& TitleButtonHover(int index);
    void TitleButtonOver(int index, std::uint64_t id);
    void TitleButtonClick(int index, int button, std::uint64_t id);
    void TitleButtonRelease(int index, int button, std::uint64_t id);
    void TitleButtonOut(int index, std::uint64_t id);
    void SendTitleButtonEvents(std::uint64_t id, double mx, double my, bool moved, const bool* down,
                               const bool* up);
    // The steps of MouseProcessing (VellocMouse.cpp).
    struct MouseRun;
    MouseRun ReadMouseRun(Mouse& m) const;
    void EndMouseRun(MouseRun& run, bool releaseCapture);
    bool PanelTakesPointer(MouseRun& run);
    bool PanStep(MouseRun& run);
    bool StatusBandStep(MouseRun& run);
    bool NotificationClickStep(MouseRun& run);
    void HoverOutChecks(const MouseRun& run);
    void StartResize(MouseRun& run, std::uint64_t id, int edges);
    void WidgetPass(std::uint64_t onlyId);
    void SendWindowEvents(const MouseRun& run);
    void FinishMouseRun(MouseRun& run, bool resizing);
};

// Focus helpers of the window layer.
bool WindowHasFocus(const GLWindow* w);
void ClearWindowFocusRecursive(GLChildWindow* child);
GLChildWindow* FindFocusedChildRecursive(GLChildWindow* child);
// Resize edge flags to a cursor kind, and whether they form a corner.
int ResizeCursorForEdges(int edges);
bool IsCornerEdge(int edges);
// The square around the top-left corner of a window without a title bar.
bool IsOverMoveHandle(const GLWindow* w, int W, int H, double x, double y);
// A solid rectangle in window pixels (y up from the bottom edge).
void FillPixelRect(const GLColor* colour, int W, int H, float x1, float y1, float x2, float y2);
