// The inner top-level window: a rectangle inside the SDL window with an
// optional frame, title bar and footer strip, owning its widgets.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

#include "widgets/GLChildWindow.h"

struct GLColor;

// One text group of the footer strip.
struct TitleSegment {
    std::string Key;
    std::string Text;
    int Alignment = 0;  // 0 left, 1 centre, 2 right; anything else counts as left
    int Order = 0;
    bool Shown = true;
};

// The result of a widget hit test.
struct ChildHit {
    int id = -1;
    GLChildWindow* widget = nullptr;
    bool outside = false;
};

class GLWindow {
public:
    GLWindow() = default;
    explicit GLWindow(std::uint64_t id) : WindowID(id) {}
    // Deletes widgets still present without their Destroy, and colours that
    // Destroy did not release.
    virtual ~GLWindow();
    GLWindow(const GLWindow&) = delete;
    GLWindow& operator=(const GLWindow&) = delete;

    virtual bool Init();
    // Destroys and deletes the widgets, then deletes the colours.
    virtual void Destroy();
    virtual void Draw(double offsetX, double offsetY);
    virtual void EventMouseOver() { Hovered = true; }
    virtual void EventMouseOut();
    virtual void EventMouseClick(int button, double x, double y);
    virtual void EventMouseRelease(int button, double x, double y);
    virtual void EventMouseDoubleClick(int button);
    virtual bool EventKey(unsigned, bool, bool, bool) { return false; }
    virtual void SaveExtraState(nlohmann::json&) {}
    virtual void ApplyExtraState(const nlohmann::json&) {}
    // Lets the widgets look at the mouse.
    virtual void MouseProcessing();

    // Constructs a widget under id (replacing one already there, which is
    // deleted without its Destroy), makes this window its parent and runs
    // its Init.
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
    void SetBackgroundColor(const GLColor& colour);

    // Click highlight of the border.
    void SetHighlight(bool enabled, double seconds);
    void StartHighlight();
    void UpdateHighlight();

    // Geometry; every size follows the current UI zoom.
    double FrameThicknessPx() const;
    double FrameInsetX() const;
    double FrameInsetY() const;
    double ResizeMarginPx() const;
    double MinWidthNdc() const;
    double MinHeightNdc() const;
    double TitleBarHeight() const;
    void GetClientRect(double* cx1, double* cy1, double* cx2, double* cy2) const;
    void GetChildRect(const GLChildWindow* child, double* cx1, double* cy1, double* cx2, double* cy2) const;
    // Title-bar buttons: 0 close, 2 windowed, 3 maximize; index 1 (iconify)
    // has no rectangle.
    bool GetTitleButtonRect(int index, double* bx1, double* by1, double* bx2, double* by2) const;
    bool GetFooterRect(double* fx1, double* top, double* fx2, double* bottom) const;
    double FooterHeightNdc() const;
    double FooterBorderWidthPx() const;
    double SegmentSpacingPx() const;

    void EnforceMinSize();
    void Maximize(bool on);
    void SetRestoreRect(double rx1, double ry1, double rx2, double ry2);
    void GetRestoreRect(double* rx1, double* ry1, double* rx2, double* ry2) const;

    // Title text and footer segments.
    void SetTitle(const std::string& text);
    void SetTitleSegment(const std::string& key, const std::string& text, int alignment, int order);
    void EraseTitleSegment(const std::string& key);

    // Drawing.
    void DrawChildren(double offsetX, double offsetY);
    void DrawFooterStrip(double offsetX, double offsetY);

    // Mouse dispatch to the widgets.
    void ChildWindowMouseProcessingScaling();
    // Also used by composite widgets over their nested widgets.
    static ChildHit HitTestChildren(const std::vector<int>& ids, const std::function<GLChildWindow*(int)>& lookup,
                                    const std::function<void(GLChildWindow*)>& visit, double x, double y);
    int ChildResizeHitFlags(const GLChildWindow* child, double cx1, double cy1, double cx2, double cy2,
                            double px, double py) const;
    bool UpdateChildDrag(double px, double py);
    bool BeginChildDrag(int childId, bool start, int flags, double px, double py, double rx1, double ry1,
                        double rx2, double ry2);
    void EndChildDrag();

    std::uint64_t WindowID = 0;
    bool Active = true;
    bool Visible = true;
    bool Iconified = false;
    bool Opaque = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    GLColor* BackgroundColor = nullptr;
    GLColor* BorderColor = nullptr;
    GLColor* FocusBorderColor = nullptr;
    bool Focused = false;
    bool DebugOverlay = false;
    bool BorderShown = true;
    double FrameThickness = 20;
    double ResizeMargin = 8;
    double MinWidth = 0, MinHeight = 0;
    bool HighlightEnabled = false;
    double HighlightSeconds = 5.0;
    bool Resizable = true;
    bool Movable = true;
    bool Framed = true;
    bool Dragged = false;
    bool HasTitleBar = true;
    bool Hovered = false;
    bool Maximized = false;
    std::string Caption;
    char CaptionBuffer[1024] = {};
    GLColor* TitleBarColor = nullptr;
    GLColor* CaptionColor = nullptr;
    double BaseTitleBarHeight = 0.0675;
    bool FooterShown = false;
    std::string TitleText;
    GLColor* FooterColor = nullptr;
    GLColor* FooterBorderColor = nullptr;
    GLColor* FooterTextColor = nullptr;
    double FooterHeight = 22;
    double FooterBorderWidth = 5;
    double SegmentSpacing = 6;
    int FooterFontSize = 0;
    std::map<std::string, TitleSegment> TitleSegments;
    std::map<int, GLChildWindow*> Children;
    std::string StateKey;
    int ChildDragMode = 0;  // 0 none, 1 widget move or resize, 2 footer height
    int DraggedChildId = -1;
    int ChildDragFlags = 0;
    double DragStartX = 0, DragStartY = 0;
    double DragStartRect[4] = {0, 0, 0, 0};
    double FooterDragStartHeight = 0;
    bool HasRestoreRect = false;
    double RestoreRect[4] = {0, 0, 0, 0};
    std::uint64_t HighlightDeadline = 0;
};

// Drawing helpers shared by the window's drawing.
void DrawWindowLine(const GLColor* colour, double x1, double y1, double x2, double y2, double width);
void FillWindowRect(const GLColor* colour, double x1, double y1, double x2, double y2);
void DrawWindowOutline(const GLColor* colour, double x1, double y1, double x2, double y2, double width);
// The widgets' outline: one closed polyline through the corners top-left,
// top-right, bottom-right and bottom-left.
void DrawClosedOutline(const GLColor* colour, double x1, double y1, double x2, double y2, double width);

// Footer text helpers.
std::vector<std::string> SplitTitleLines(const std::string& text);
std::string FitSegmentGroupText(const std::vector<const TitleSegment*>& group, double cellWidth, double width);

// Mouse dispatch helpers.
bool DispatchDoubleClickToDeepestChild(GLChildWindow* child, int button, double x, double y);
void PropagateParentWindowRecursive(GLChildWindow* child, GLWindow* window);
// A widget's edge flags (1 move, 2 left, 4 right, 8 top, 16 bottom) to a cursor kind.
int ChildCursorForFlags(int flags);
