// The window manager's mouse step: pan, status band, hover-out checks,
// move and resize starts, the widget pass and the window events.
#include <SDL.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <string>
#include <vector>

#include "app/AppBase.h"
#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/Keyboard.h"
#include "app/Mouse.h"
#include "render/Velloc.h"
#include "render/WindowEnv.h"
#include "widgets/GLWindow.h"

namespace {

bool ButtonDown(const Mouse& m, int b) {
    const bool now[7] = {m.B1, m.B2, m.B3, m.B4, m.B5, m.B6, m.B7};
    return now[b];
}

bool ButtonWasDown(const Mouse& m, int b) {
    const bool before[7] = {m.prevB1, m.prevB2, m.prevB3, m.prevB4, m.prevB5, m.prevB6, m.prevB7};
    return before[b];
}

bool InRect(double x, double y, double x1, double y1, double x2, double y2) {
    return x1 <= x && x <= x2 && y2 <= y && y <= y1;
}

}  // namespace

void Velloc::TitleButtonOver(int i, std::uint64_t id) {
    switch (i) {
        case 0: EventMouseOverClose(id); break;
        case 1: EventMouseOverIconify(id); break;
        case 2: EventMouseOverWindowed(id); break;
        default: EventMouseOverMaximize(id); break;
    }
}

void Velloc::TitleButtonClick(int i, int button, std::uint64_t id) {
    switch (i) {
        case 0: EventMouseClickClose(button, id); break;
        case 1: EventMouseClickIconify(button, id); break;
        case 2: EventMouseClickWindowed(button, id); break;
        default: EventMouseClickMaximize(button, id); break;
    }
}

void Velloc::TitleButtonRelease(int i, int button, std::uint64_t id) {
    switch (i) {
        case 0: EventMouseReleaseClose(button, id); break;
        case 1: EventMouseReleaseIconify(button, id); break;
        case 2: EventMouseReleaseWindowed(button, id); break;
        default: EventMouseReleaseMaximize(button, id); break;
    }
}

void Velloc::TitleButtonOut(int i, std::uint64_t id) {
    switch (i) {
        case 0: EventMouseOutClose(id); break;
        case 1: EventMouseOutIconify(id); break;
        case 2: EventMouseOutWindowed(id); break;
        default: EventMouseOutMaximize(id); break;
    }
}

void Velloc::SendTitleButtonEvents(std::uint64_t id, double mx, double my, bool moved, const bool* down,
                                   const bool* up) {
    for (int i = 0; i < 4; ++i) {
        GLWindow* w = FindWindow(id);
        double bx1 = 0, by1 = 0, bx2 = 0, by2 = 0;
        if (!w || !w->GetTitleButtonRect(i, &bx1, &by1, &bx2, &by2) || !InRect(mx, my, bx1, by1, bx2, by2)) continue;
        if (moved && !DragActive) TitleButtonOver(i, id);
        for (int b = 0; b < 7; ++b)
            if (down[b]) TitleButtonClick(i, b, id);
        for (int b = 0; b < 7; ++b)
            if (up[b]) TitleButtonRelease(i, b, id);
    }
}

void Velloc::MouseProcessing() {
    CursorSetThisFrame = false;
    Mouse* mouse = g_Core ? g_Core->mouse : nullptr;
    if (!mouse) {
        MouseCaptured = false;
        return;
    }
    Mouse& m = *mouse;
    bool down[7], wentDown[7], wentUp[7];
    for (int b = 0; b < 7; ++b) {
        down[b] = ButtonDown(m, b);
        wentDown[b] = down[b] && !ButtonWasDown(m, b);
        wentUp[b] = !down[b] && ButtonWasDown(m, b);
    }
    const bool leftDown = down[0], leftPressed = wentDown[0];
    const bool middleDown = down[1], middlePressed = wentDown[1];
    const bool ctrl = (KeyModifiers() & KMOD_CTRL) != 0;
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    const double xp = m.x;
    const double yb = std::max(0.0, static_cast<double>(H - m.y));
    const double band = StatusBandPx();
    const bool overBand = StatusBandShown && StatusBandMouse && xp <= std::max(W, 1) && yb <= band;
    const bool onBandEdge = overBand && std::fabs(yb - band) <= 8;
    const bool moved = m.x != m.prevX || m.y != m.prevY;
    const double mx = m.normX, my = m.normY;

    auto finish = [&] {
        m.StorePrevious();
        if (DragActive) {
            m.dragX = mx;
            m.dragY = my;
        }
    };
    auto endRun = [&] {
        MouseCaptured = false;
        CursorSetThisFrame = false;
        finish();
    };

    // The status panel looks first: while its menu is open it takes every
    // run, otherwise only when no window interaction is under way.
    const bool panelLooks = TopPanelMouse && (PanelMenuOpen || (Mode == 0 && !DragActive && !AnyButtonPressed()));
    if (panelLooks && TopPanelOn && OnPanelAction(leftPressed, xp, yb)) {
        if (HoverWindow && FindWindow(CurrentWindowId)) EventMouseOut(CurrentWindowId);
        HoverWindow = false;
        bool* hovers[4] = {&HoverClose, &HoverIconify, &HoverWindowed, &HoverMaximize};
        for (int i = 0; i < 4; ++i) {
            if (*hovers[i]) TitleButtonOut(i, CurrentWindowId);
            *hovers[i] = false;
        }
        DragOffset = {};
        DragActive = DragReleasePending = MouseCaptured = CursorSetThisFrame = false;
        m.StorePrevious();
        return;
    }

    // Pan with Ctrl and the middle button.
    if (Mode == 4) {
        if (middleDown) {
            SetCursor(9, false);
            Pan.x = (xp - PressPx.x) * 2 / std::max(W, 1) + PanAtPress.x;
            Pan.y = (yb - PressPx.y) * 2 / std::max(H, 1) + PanAtPress.y;
        } else {
            Mode = 0;
            SetCursor(0, false);
        }
        endRun();
        return;
    }
    if (ctrl && middlePressed) {
        PressPx = {xp, yb};
        PanAtPress = Pan;
        Mode = 4;
        SetCursor(9, false);
        endRun();
        return;
    }

    // Status band height (transform edit mode only).
    bool bandControls = overBand || HeldStepper != 0;
    bool skipToWindows = false;
    if (!TransformEdit && Mode == 3) {
        Mode = 0;
        BandHeightAtPress = 0;
    }
    if (TransformEdit && Mode == 3) {
        if (leftDown) {
            SetCursor(7, true);
            MouseCaptured = true;
            StatusBandHeightPx = std::min(std::max(44.0, BandHeightAtPress + yb - PressPx.y),
                                          std::max(44.0, 0.45 * std::max(H, 1)));
        } else {
            Mode = 0;
            BandHeightAtPress = 0;
            if (g_Core && g_Core->app) {
                std::string error;
                if (!g_Core->app->Autosave(&error) && !error.empty())
                    g_Core->Log("(WW) Global status panel autosave failed: %s\n", error.c_str());
            }
            MouseCaptured = true;
        }
        skipToWindows = !bandControls;
    } else if (TransformEdit && onBandEdge) {
        SetCursor(7, true);
        if (leftPressed) {
            Mode = 3;
            MouseCaptured = true;
            PressPx = {xp, yb};
            BandHeightAtPress = StatusBandHeightPx;
            bandControls = true;
        }
    }

    // Status band controls: presses and releases over the band are its own.
    if (!skipToWindows && bandControls) {
        const bool consumed = overBand && (wentDown[0] || wentUp[0] || wentDown[1] || wentUp[1]);
        if (!leftDown) {
            HeldStepper = 0;
            NextStepMs = 0;
        }
        if (consumed || HeldStepper != 0) {
            endRun();
            return;
        }
    }

    // Hover-out checks.
    if (HoverWindow || AnyButtonHover()) {
        GLWindow* current = FindWindow(CurrentWindowId);
        if (!current) {
            HoverWindow = HoverClose = HoverIconify = HoverWindowed = HoverMaximize = false;
        } else if (!DragActive) {
            if (HoverWindow && !IsPointInWindow(current, mx - DragOffset.x, my - DragOffset.y)) {
                EventMouseOut(CurrentWindowId);
                HoverWindow = false;
            }
            bool* hovers[4] = {&HoverClose, &HoverIconify, &HoverWindowed, &HoverMaximize};
            for (int i = 0; i < 4; ++i) {
                if (!*hovers[i]) continue;
                GLWindow* w = FindWindow(CurrentWindowId);
                double bx1 = 0, by1 = 0, bx2 = 0, by2 = 0;
                const bool inside = w && w->GetTitleButtonRect(i, &bx1, &by1, &bx2, &by2) &&
                                    InRect(mx, my, bx1 + DragOffset.x, by1 + DragOffset.y, bx2 + DragOffset.x,
                                           by2 + DragOffset.y);
                if (!inside) {
                    TitleButtonOut(i, CurrentWindowId);
                    *hovers[i] = false;
                }
            }
        }
    }

    // Move start on a title bar.
    if (leftPressed && Mode == 0 && !DragActive) StartMoveOnTitleBar(mx, my);

    // Edge hit and resize start.
    std::uint64_t hitId = 0;
    int hitEdges = 0;
    bool found = HitTestResizeEdges(&hitId, &hitEdges);
    if (leftPressed && Mode == 0 && found && hitEdges != 0) {
        TargetWindowId = hitId;
        Mode = 2;
        ResizeEdges = hitEdges;
        ResizeCorner = IsCornerEdge(hitEdges);
        ResizeNotCorner = !ResizeCorner;
        ActivateWindow(hitId, false, false, false);
        SetCursor(ResizeCursorForEdges(hitEdges), false);
        DragActive = true;
        DragReleasePending = true;
        m.pressX = mx;
        m.pressY = my;
        PressNdc = {mx, my};
        PressPx = {xp, yb};
        found = HitTestResizeEdges(&hitId, &hitEdges);
    }
    const bool resizing = Mode == 2;
    ResizeHit = found || resizing;

    // Widget pass, top window first, until one takes the mouse.
    const std::vector<std::uint64_t> order(DrawOrder.begin(), DrawOrder.end());
    const std::uint64_t onlyId = resizing ? TargetWindowId : hitId;
    for (std::uint64_t id : order) {
        if (ResizeHit && id != onlyId) continue;
        GLWindow* w = FindWindow(id);
        if (!w) continue;
        w->MouseProcessing();
        if (MouseCaptured) break;
    }

    // Window events for the topmost window under the pointer.
    if (!MouseCaptured && !resizing && !found) {
        // A copy: the handlers may reorder the list (a left click raises).
        const std::vector<std::uint64_t> now(DrawOrder.begin(), DrawOrder.end());
        for (std::uint64_t id : now) {
            GLWindow* w = FindWindow(id);
            if (!w || !w->Visible || !w->Active || w->Iconified) continue;
            if (!IsPointInWindow(w, mx, my) || IsPointerOverWindowAbove(id)) continue;
            if (moved && !DragActive) EventMouseOver(id);
            for (int b = 0; b < 7; ++b)
                if (wentDown[b]) EventMouseClick(b, id, mx, my);
            for (int b = 0; b < 7; ++b)
                if (wentUp[b]) EventMouseRelease(b, id, mx, my);
            SendTitleButtonEvents(id, mx, my, moved, wentDown, wentUp);
            break;
        }
    }

    // Wrap-up.
    if (resizing) {
        if (GLWindow* target = FindWindow(TargetWindowId)) {
            if (!target->Focused) {
                ClearAllFocus();
                target->Focused = true;
            }
            CurrentWindowId = TargetWindowId;
            auto it = std::find(DrawOrder.begin(), DrawOrder.end(), TargetWindowId);
            if (it == DrawOrder.end())
                DrawOrder.push_front(TargetWindowId);
            else if (it != DrawOrder.begin())
                DrawOrder.splice(DrawOrder.begin(), DrawOrder, it);
        }
    }
    ResizeHit = false;
    auto restoreArrow = [this] {
        if (g_Core && g_Core->coreSDL) g_Core->coreSDL->SetCursor(0);
        ResizeCursorShownBefore = false;
        CursorKind = 0;
    };
    const bool arrowDue =
        Mode != 2 && !AnyButtonHover() && !ResizeCursorShownBefore && !CursorSetThisFrame && CursorKind != 0;
    if (!leftDown) {
        DragActive = false;
        if (!MouseCaptured && arrowDue) restoreArrow();
    } else if (!AnyButtonPressed()) {
        if (!MouseCaptured) {
            DragActive = true;
            DragReleasePending = true;
            if (!m.prevB1) {
                m.pressX = mx;
                m.pressY = my;
                PressNdc = {mx, my};
                PressPx = {xp, yb};
            }
        }
    } else if (!MouseCaptured && !DragActive && arrowDue) {
        restoreArrow();
    }
    MouseCaptured = false;
    CursorSetThisFrame = false;
    finish();
}
