/*
 * Holds an inner window's widgets and colours, times its border highlight and works out its
 * geometry. Coordinates are normalised, running from -1 to 1 with y upward, so y1 is the top edge
 * and y2 the bottom, and a length of p pixels becomes 2 * p / W or 2 * p / H. Init allocates the
 * colours and Destroy releases them together with the widgets. The client rectangle is built from
 * the frame, title bar and footer sizes, and widget rectangles are fractions of it, so they follow
 * when the window is resized or maximized.
 */
#include "widgets/GLWindow.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "app/Core.h"
#include "app/util/GLColor.h"
#include "render/Velloc.h"
#include "render/WindowEnv.h"

// Defined here because the header only forward-declares GLColor, and delete needs the complete
// type.
GLWindow::~GLWindow() {
    for (auto& [id, child] : Children) delete child;
    Children.clear();
    // Destroy normally released the colours already; a window deleted
    // without it must not leak them.
    for (GLColor* c : {BackgroundColor, BorderColor, FocusBorderColor, TitleBarColor, CaptionColor, FooterColor,
                       FooterBorderColor, FooterTextColor})
        delete c;
}

bool GLWindow::Init() {
    auto make = [](GLColor*& slot, const GLColor& value) {
        // Freeing the old value first lets Init run twice without leaking.
        delete slot;
        slot = new GLColor(value);
    };
    make(BackgroundColor, GLColor());
    make(BorderColor, GLColor(0.5f, 0.5f, 0.5f, 1.0f));
    // The shared yellow is copied so that the window owns, and may delete, its own object.
    make(FocusBorderColor, *YellowColor());
    make(TitleBarColor, GLColor(0.75f, 0.75f, 0.0f, 1.0f));
    make(CaptionColor, GLColor(0.0f, 0.0f, 0.0f, 1.0f));
    make(FooterColor, GLColor(0.1f, 0.1f, 0.14f, 0.95f));
    make(FooterBorderColor, GLColor(0.55f, 0.55f, 0.62f, 1.0f));
    make(FooterTextColor, GLColor(0.92f, 0.92f, 0.96f, 1.0f));
    std::snprintf(CaptionBuffer, sizeof CaptionBuffer, "WindowID = %" PRIu64, WindowID);
    Caption = CaptionBuffer;
    // The longest 64-bit id has 20 digits, so with the colon and terminator 22 of the 32 bytes are
    // used. Id 7 gives "7:".
    char key[32];
    std::snprintf(key, sizeof key, "%" PRIu64 ":", WindowID);
    StateKey = key;
    return true;
}

void GLWindow::Destroy() {
    // Two passes: each widget's Destroy runs while its siblings still exist, and deletion starts
    // only afterwards.
    for (auto& [id, child] : Children)
        if (child) child->Destroy();
    for (auto& [id, child] : Children) delete child;
    Children.clear();
    for (GLColor** slot : {&BackgroundColor, &BorderColor, &FocusBorderColor, &TitleBarColor, &CaptionColor,
                           &FooterColor, &FooterBorderColor, &FooterTextColor}) {
        // Nulling each slot makes the destructor's later delete harmless.
        delete *slot;
        *slot = nullptr;
    }
}

GLChildWindow* GLWindow::FindChild(int id) const {
    auto it = Children.find(id);
    return it == Children.end() ? nullptr : it->second;
}

void GLWindow::SetBackgroundColor(const GLColor& colour) {
    // Writes into the owned object rather than swapping the pointer, so it has no effect before
    // Init or after Destroy.
    if (BackgroundColor) *BackgroundColor = colour;
}

// ---- highlight ----

void GLWindow::SetHighlight(bool enabled, double seconds) {
    HighlightEnabled = enabled;
    HighlightSeconds = std::max(seconds, 0.0);
    // UpdateHighlight returns early when disabled, so the border must be switched back on here or
    // it could stay hidden.
    if (!enabled) {
        HighlightDeadline = 0;
        BorderShown = true;
    }
}

void GLWindow::StartHighlight() {
    if (!HighlightEnabled) return;
    // Seconds become an absolute millisecond deadline; 5.0 gives now + 5000. Another call restarts
    // the period.
    HighlightDeadline = TicksMs() + static_cast<std::uint64_t>(std::llround(std::max(HighlightSeconds, 0.0) * 1000));
    BorderShown = true;
}

void GLWindow::UpdateHighlight() {
    if (!HighlightEnabled) return;
    // A deadline of 0 means no highlight was started, so an enabled highlight keeps the border
    // hidden until StartHighlight.
    BorderShown = HighlightDeadline != 0 && HighlightDeadline >= TicksMs();
}

// ---- geometry ----

double GLWindow::FrameThicknessPx() const { return ScaleClamp(FrameThickness, 1, 256); }

double GLWindow::FrameInsetX() const {
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    // In pixels this is a quarter of the frame thickness: 20 px at W = 1000 gives 0.01, which is 5
    // px.
    return 0.5 * FrameThicknessPx() / W;
}

double GLWindow::FrameInsetY() const {
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    return 0.5 * FrameThicknessPx() / H;
}

double GLWindow::ResizeMarginPx() const { return ScaleClamp(ResizeMargin, 2, 128); }

double GLWindow::MinWidthNdc() const {
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    return 2.0 / W * std::max(MinWidth, 0.0);
}

double GLWindow::MinHeightNdc() const {
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    return 2.0 / H * std::max(MinHeight, 0.0);
}

double GLWindow::TitleBarHeight() const {
    // Capped at 45% of the window height so a low window keeps some client area. With a scale of 1
    // and the base of 0.0675, a window 0.1 high gets 0.045.
    return std::min(std::max(0.45 * std::fabs(y1 - y2), 0.0),
                    std::max(GetUiScale() * std::max(BaseTitleBarHeight, 0.0), 0.0));
}

void GLWindow::GetClientRect(double* cx1, double* cy1, double* cx2, double* cy2) const {
    const double ix = Framed ? FrameInsetX() : 0.0;
    const double iy = Framed ? FrameInsetY() : 0.0;
    if (cx1) *cx1 = x1 + ix;
    if (cx2) *cx2 = x2 - ix;
    if (cy1) *cy1 = HasTitleBar ? y1 - TitleBarHeight() : y1 - iy;
    if (cy2) *cy2 = y2 + iy + (FooterShown ? FooterHeightNdc() : 0.0);
}

void GLWindow::GetChildRect(const GLChildWindow* child, double* rx1, double* ry1, double* rx2,
                            double* ry2) const {
    double a = 0, b = 0, c = 0, d = 0;
    if (child) {
        double cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
        GetClientRect(&cx1, &cy1, &cx2, &cy2);
        // Vertical fractions count down from the top because cy2 - cy1 is negative: with cy1 =
        // 0.8, cy2 = -0.8 and sy1 = 0.25, the top is 0.4. A null child yields zeros.
        a = cx1 + child->sx1 * (cx2 - cx1);
        c = cx1 + child->sx2 * (cx2 - cx1);
        b = cy1 + child->sy1 * (cy2 - cy1);
        d = cy1 + child->sy2 * (cy2 - cy1);
    }
    if (rx1) *rx1 = a;
    if (ry1) *ry1 = b;
    if (rx2) *rx2 = c;
    if (ry2) *ry2 = d;
}

bool GLWindow::GetTitleButtonRect(int index, double* bx1, double* by1, double* bx2, double* by2) const {
    if (!HasTitleBar || !Visible) return false;
    const double c = TitleBarHeight();
    if (c <= 0) return false;
    double g = 0;
    // g is the distance from the inner right edge to the button's right side, in title bar
    // heights. Each button is 0.55 wide, so they span 0.18 to 0.73, 0.74 to 1.29 and 1.3 to 1.85
    // without overlapping.
    switch (index) {
        case 0: g = 0.18; break;
        case 2: g = 0.74; break;
        case 3: g = 1.3; break;
        default: return false;
    }
    const double fx = FrameInsetX(), fy = FrameInsetY();
    const double right = x2 - fx - g * c;
    if (bx2) *bx2 = right;
    if (bx1) *bx1 = right - 0.55 * c;
    if (by1) *by1 = y1 - fy - 0.18 * c;
    if (by2) *by2 = y1 - fy - c + 0.18 * c;
    return true;
}

bool GLWindow::GetFooterRect(double* fx1, double* top, double* fx2, double* bottom) const {
    if (!FooterShown || Iconified) return false;
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    const double f = ScaleClamp(FrameThickness, 1, 256);
    // Must match FooterHeightNdc, which GetClientRect uses to keep widgets above the strip. A
    // scaled height of 22 px at H = 1000 gives 0.044.
    const double h = 2.0 / H * ScaleClamp(std::max(FooterHeight, 0.0), 0, 512);
    if (h <= 0) return false;
    const double l = x1 + 0.5 * f / W, r = x2 - 0.5 * f / W;
    const double b = y2 + 0.5 * f / H, t = b + h;
    if (fx1) *fx1 = l;
    if (fx2) *fx2 = r;
    if (bottom) *bottom = b;
    if (top) *top = t;
    return r > l && t > b;
}

double GLWindow::FooterHeightNdc() const {
    if (!FooterShown) return 0.0;
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    return 2.0 / H * ScaleClamp(std::max(FooterHeight, 0.0), 0, 512);
}

double GLWindow::FooterBorderWidthPx() const { return ScaleClamp(FooterBorderWidth, 1, 128); }

double GLWindow::SegmentSpacingPx() const { return ScaleClamp(SegmentSpacing, 0, 256); }

// ---- size and state ----

void GLWindow::EnforceMinSize() {
    const double mw = MinWidthNdc(), mh = MinHeightNdc();
    const double w = std::fabs(x2 - x1), h = std::fabs(y1 - y2);
    if (w >= mw && h >= mh) return;
    // Grows around the centre: x from 0 to 0.1 with a minimum of 0.2 becomes -0.05 to 0.15. A side
    // that is already long enough keeps its length.
    const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    const double hw = std::max(w, mw) / 2, hh = std::max(h, mh) / 2;
    x1 = cx - hw;
    y1 = cy + hh;
    x2 = cx + hw;
    y2 = cy - hh;
}

void GLWindow::Maximize(bool on) {
    if (!on) {
        if (Maximized && HasRestoreRect) {
            x1 = RestoreRect[0];
            y1 = RestoreRect[1];
            x2 = RestoreRect[2];
            y2 = RestoreRect[3];
            // The minimum is fixed in pixels, so the saved rectangle may be too small if the SDL
            // window has changed size since.
            EnforceMinSize();
        }
        Maximized = false;
        return;
    }
    // Maximizing again recomputes the rectangle but must not overwrite the saved one with the
    // maximized bounds.
    if (!Maximized) SetRestoreRect(x1, y1, x2, y2);
    const double m = Clamp(8, 4, 24);
    Velloc* velloc = g_Core ? g_Core->velloc : nullptr;
    const double t = (velloc ? velloc->TopPanelHeightPx() : 0.0) + m;
    const double b = velloc ? velloc->StatusBandPx() : 69.0;
    Maximized = true;
    Iconified = false;
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    // Pixel margins to normalised edges: m = 8 at W = 1600 gives x1 = -0.99, and b = 69 at H = 800
    // gives y2 = 2 * 77 / 800 - 1 = -0.8075.
    x1 = 2 * m / W - 1;
    x2 = 1 - 2 * m / W;
    y1 = 1 - 2 * t / H;
    y2 = 2 * (b + m) / H - 1;
}

void GLWindow::SetRestoreRect(double rx1, double ry1, double rx2, double ry2) {
    RestoreRect[0] = rx1;
    RestoreRect[1] = ry1;
    RestoreRect[2] = rx2;
    RestoreRect[3] = ry2;
    HasRestoreRect = true;
}

void GLWindow::GetRestoreRect(double* rx1, double* ry1, double* rx2, double* ry2) const {
    if (rx1) *rx1 = RestoreRect[0];
    if (ry1) *ry1 = RestoreRect[1];
    if (rx2) *rx2 = RestoreRect[2];
    if (ry2) *ry2 = RestoreRect[3];
}
