// The window manager's mouse step: pan, status band, hover-out checks,
// move and resize starts, the widget pass and the window events.
//
// Sections:
//   title-bar buttons   their events sent for the window under the pointer
//   the mouse step      MouseProcessing and the pointer's reading for a run
//   its steps           one function each, in the order the step runs them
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

// ---- title-bar buttons ----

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

// ---- the mouse step ----

// What one run of the mouse step reads of the pointer: buttons held, just
// pressed and just released (0 left, 1 middle, 2 right, ...), the window's
// size, the pointer in pixels (x from the left, y up from the bottom) and in
// normalised units, and where it is against the status band.
struct Velloc::MouseRun {
    Mouse& m;
    bool down[7], wentDown[7], wentUp[7];
    bool ctrl;
    int W = 1, H = 1;
    double xp, yb;
    double band;
    bool overBand, onBandEdge;
    bool moved;
    double mx, my;
    bool LeftDown() const { return down[0]; }
    bool LeftPressed() const { return wentDown[0]; }
};

Velloc::MouseRun Velloc::ReadMouseRun(Mouse& m) const {
    MouseRun r{m};
    for (int b = 0; b < 7; ++b) {
        r.down[b] = ButtonDown(m, b);
        r.wentDown[b] = r.down[b] && !ButtonWasDown(m, b);
        r.wentUp[b] = !r.down[b] && ButtonWasDown(m, b);
    }
    r.ctrl = (KeyModifiers() & KMOD_CTRL) != 0;
    WindowPixelSize(&r.W, &r.H);
    r.xp = m.x;
    r.yb = std::max(0.0, static_cast<double>(r.H - m.y));
    r.band = StatusBandPx();
    r.overBand = StatusBandShown && StatusBandMouse && r.xp <= std::max(r.W, 1) && r.yb <= r.band;
    r.onBandEdge = r.overBand && std::fabs(r.yb - r.band) <= 8;
    r.moved = m.x != m.prevX || m.y != m.prevY;
    r.mx = m.normX;
    r.my = m.normY;
    return r;
}

// Steps of the mouse step, in order (each returns true when it ends the run):
//   PanelTakesPointer    the status panel's first look
//   PanStep              Ctrl and middle-button pan
//   StatusBandStep       the band's height drag and its own controls
//   HoverOutChecks       out events for what the pointer left
//   (move start on a title bar, resize start on an edge)
//   WidgetPass           the windows' widgets, top first
//   SendWindowEvents     over, click, release and title-bar button events
//   FinishMouseRun       resize focus, drag arming and the arrow cursor
void Velloc::MouseProcessing() {
    CursorSetThisFrame = false;
    Mouse* mouse = g_Core ? g_Core->mouse : nullptr;
    if (!mouse) {
        MouseCaptured = false;
        return;
    }
    MouseRun run = ReadMouseRun(*mouse);
    if (PanelTakesPointer(run) || PanStep(run) || StatusBandStep(run) || NotificationClickStep(run)) return;
    HoverOutChecks(run);

    // Move start on a title bar.
    if (run.LeftPressed() && Mode == 0 && !DragActive) StartMoveOnTitleBar(run.mx, run.my);

    std::uint64_t hitId = 0;
    int hitEdges = 0;
    bool found = HitTestResizeEdges(&hitId, &hitEdges);
    if (run.LeftPressed() && Mode == 0 && found && hitEdges != 0) {
        StartResize(run, hitId, hitEdges);
        found = HitTestResizeEdges(&hitId, &hitEdges);
    }
    const bool resizing = Mode == 2;
    ResizeHit = found || resizing;
    WidgetPass(resizing ? TargetWindowId : hitId);
    if (!MouseCaptured && !resizing && !found) SendWindowEvents(run);
    FinishMouseRun(run, resizing);
}

// ---- its steps ----

void Velloc::EndMouseRun(MouseRun& run, bool releaseCapture) {
    if (releaseCapture) {
        MouseCaptured = false;
        CursorSetThisFrame = false;
    }
    run.m.StorePrevious();
    if (DragActive) {
        run.m.dragX = run.mx;
        run.m.dragY = run.my;
    }
}

bool Velloc::PanelTakesPointer(MouseRun& run) {
    // While its menu is open the panel takes every run, otherwise only when
    // no window interaction is under way.
    const bool panelLooks = TopPanelMouse && (PanelMenuOpen || (Mode == 0 && !DragActive && !AnyButtonPressed()));
    if (!panelLooks || !TopPanelOn || !OnPanelAction(run.LeftPressed(), run.xp, run.yb)) return false;
    if (HoverWindow && FindWindow(CurrentWindowId)) EventMouseOut(CurrentWindowId);
    HoverWindow = false;
    for (int i = 0; i < 4; ++i) {
        if (TitleButtonHover(i)) TitleButtonOut(i, CurrentWindowId);
        TitleButtonHover(i) = false;
    }
    DragOffset = {};
    DragActive = DragReleasePending = MouseCaptured = CursorSetThisFrame = false;
    run.m.StorePrevious();
    return true;
}

bool Velloc::PanStep(MouseRun& run) {
    const bool middleDown = run.down[1], middlePressed = run.wentDown[1];
    if (Mode == 4) {
        if (middleDown) {
            SetCursor(9, false);
            Pan.x = (run.xp - PressPx.x) * 2 / std::max(run.W, 1) + PanAtPress.x;
            Pan.y = (run.yb - PressPx.y) * 2 / std::max(run.H, 1) + PanAtPress.y;
        } else {
            Mode = 0;
            SetCursor(0, false);
        }
        EndMouseRun(run, true);
        return true;
    }
    if (run.ctrl && middlePressed) {
        PressPx = {run.xp, run.yb};
        PanAtPress = Pan;
        Mode = 4;
        SetCursor(9, false);
        EndMouseRun(run, true);
        return true;
    }
    return false;
}

bool Velloc::StatusBandStep(MouseRun& run) {
    // The band's height (transform edit mode only).
    bool bandControls = run.overBand || HeldStepper != 0;
    bool skipToWindows = false;
    if (!TransformEdit && Mode == 3) {
        Mode = 0;
        BandHeightAtPress = 0;
    }
    if (TransformEdit && Mode == 3) {
        if (run.LeftDown()) {
            SetCursor(7, true);
            MouseCaptured = true;
            StatusBandHeightPx = std::min(std::max(44.0, BandHeightAtPress + run.yb - PressPx.y),
                                          std::max(44.0, 0.45 * std::max(run.H, 1)));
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
    } else if (TransformEdit && run.onBandEdge) {
        SetCursor(7, true);
        if (run.LeftPressed()) {
            Mode = 3;
            MouseCaptured = true;
            PressPx = {run.xp, run.yb};
            BandHeightAtPress = StatusBandHeightPx;
            bandControls = true;
        }
    }

    // The band's controls: presses and releases over the band are its own.
    if (skipToWindows || !bandControls) return false;
    const bool consumed = run.overBand && (run.wentDown[0] || run.wentUp[0] || run.wentDown[1] || run.wentUp[1]);
    if (!run.LeftDown()) {
        HeldStepper = 0;
        NextStepMs = 0;
    }
    if (!consumed && HeldStepper == 0) return false;
    EndMouseRun(run, true);
    return true;
}

bool Velloc::NotificationClickStep(MouseRun& run) {
    if (ClickableNotifications.empty() || Mode != 0 || DragActive) return false;
    const auto over = std::find_if(ClickableNotifications.begin(), ClickableNotifications.end(),
                                   [&](const ClickableNotification& b) {
                                       return b.x <= run.xp && run.xp <= b.right && b.y <= run.yb && run.yb <= b.top;
                                   });
    if (over == ClickableNotifications.end()) return false;
    SetCursor(10, true);
    if (!run.LeftPressed()) return false;
    const std::uint64_t id = over->id;
    ClickableNotifications.erase(over);
    const auto n = std::find_if(Notifications.begin(), Notifications.end(),
                                [&](const Notification& note) { return note.Id == id; });
    if (n != Notifications.end()) {
        NotificationClicks.push_back(n->Action);
        Notifications.erase(n);
    }
    EndMouseRun(run, true);
    return true;
}

void Velloc::HoverOutChecks(const MouseRun& run) {
    if (!HoverWindow && !AnyButtonHover()) return;
    GLWindow* current = FindWindow(CurrentWindowId);
    if (!current) {
        HoverWindow = HoverClose = HoverIconify = HoverWindowed = HoverMaximize = false;
        return;
    }
    if (DragActive) return;
    if (HoverWindow && !IsPointInWindow(current, run.mx - DragOffset.x, run.my - DragOffset.y)) {
        EventMouseOut(CurrentWindowId);
        HoverWindow = false;
    }
    for (int i = 0; i < 4; ++i) {
        if (!TitleButtonHover(i)) continue;
        GLWindow* w = FindWindow(CurrentWindowId);
        double bx1 = 0, by1 = 0, bx2 = 0, by2 = 0;
        const bool inside = w && w->GetTitleButtonRect(i, &bx1, &by1, &bx2, &by2) &&
                            InRect(run.mx, run.my, bx1 + DragOffset.x, by1 + DragOffset.y, bx2 + DragOffset.x,
                                   by2 + DragOffset.y);
        if (!inside) {
            TitleButtonOut(i, CurrentWindowId);
            TitleButtonHover(i) = false;
        }
    }
}

void Velloc::StartResize(MouseRun& run, std::uint64_t id, int edges) {
    TargetWindowId = id;
    Mode = 2;
    ResizeEdges = edges;
    ResizeCorner = IsCornerEdge(edges);
    ResizeNotCorner = !ResizeCorner;
    ActivateWindow(id, false, false, false);
    SetCursor(ResizeCursorForEdges(edges), false);
    DragActive = true;
    DragReleasePending = true;
    run.m.pressX = run.mx;
    run.m.pressY = run.my;
    PressNdc = {run.mx, run.my};
    PressPx = {run.xp, run.yb};
}

void Velloc::WidgetPass(std::uint64_t onlyId) {
    // Top window first, until one takes the mouse; while an edge is hit or
    // a resize runs, only that window.
    const std::vector<std::uint64_t> order(DrawOrder.begin(), DrawOrder.end());
    for (std::uint64_t id : order) {
        if (ResizeHit && id != onlyId) continue;
        GLWindow* w = FindWindow(id);
        if (!w) continue;
        w->MouseProcessing();
        if (MouseCaptured) break;
    }
}

void Velloc::SendWindowEvents(const MouseRun& run) {
    // The topmost window under the pointer. A copy of the order: the
    // handlers may reorder the list (a left click raises).
    const std::vector<std::uint64_t> now(DrawOrder.begin(), DrawOrder.end());
    for (std::uint64_t id : now) {
        GLWindow* w = FindWindow(id);
        if (!w || !w->Visible || !w->Active || w->Iconified) continue;
        if (!IsPointInWindow(w, run.mx, run.my) || IsPointerOverWindowAbove(id)) continue;
        if (run.moved && !DragActive) EventMouseOver(id);
        for (int b = 0; b < 7; ++b)
            if (run.wentDown[b]) EventMouseClick(b, id, run.mx, run.my);
        for (int b = 0; b < 7; ++b)
            if (run.wentUp[b]) EventMouseRelease(b, id, run.mx, run.my);
        SendTitleButtonEvents(id, run.mx, run.my, run.moved, run.wentDown, run.wentUp);
        break;
    }
}

void Velloc::FinishMouseRun(MouseRun& run, bool resizing) {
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
    if (!run.LeftDown()) {
        DragActive = false;
        if (!MouseCaptured && arrowDue) restoreArrow();
    } else if (!AnyButtonPressed()) {
        if (!MouseCaptured) {
            DragActive = true;
            DragReleasePending = true;
            if (!run.m.prevB1) {
                run.m.pressX = run.mx;
                run.m.pressY = run.my;
                PressNdc = {run.mx, run.my};
                PressPx = {run.xp, run.yb};
            }
        }
    } else if (!MouseCaptured && !DragActive && arrowDue) {
        restoreArrow();
    }
    EndMouseRun(run, true);
}
