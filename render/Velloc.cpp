/*
 * Owns the inner windows by id in Windows and keeps their stacking in DrawOrder, whose first id is
 * the topmost window. CreateWindow fills the map alone; ActivateWindow enters the id in the order
 * and gives it the focus, and the hit tests and the focus search then walk that order. Window
 * edges are normalised, the screen spanning -1 to 1 with y up, while panel and status band heights
 * are pixels, so code that mixes them reads the window size first.
 */
#include "render/Velloc.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/Mouse.h"
#include "app/util/GLColor.h"
#include "app/util/RuntimeConfig.h"
#include "app/util/Timer.h"
#include "render/Rend.h"
#include "render/WindowEnv.h"
#include "widgets/GLWindow.h"

Velloc::Velloc() = default;

Velloc::~Velloc() {
    for (auto& [id, w] : Windows) delete w;
    Windows.clear();
    delete ClickTimer;
    ClickTimer = nullptr;
}

bool Velloc::Init() {
    delete ClickTimer;
    ClickTimer = new Timer();
    lastClick_ = {};
    return true;
}

// Every window's Destroy() runs before the first delete, so a window being torn down can still
// reach the others through FindWindow.
void Velloc::Destroy() {
    for (auto& [id, w] : Windows)
        if (w) w->Destroy();
    for (auto& [id, w] : Windows) delete w;
    Windows.clear();
    delete ClickTimer;
    ClickTimer = nullptr;
    lastClick_ = {};
}

// ---- windows and focus ----

GLWindow* Velloc::CreateWindow(std::uint64_t id) {
    auto* w = new GLWindow(id);
    w->WindowID = id;
    auto it = Windows.find(id);
    // An old window with this id is destroyed while the map still holds it, then deleted below,
    // which ends all pointers to it.
    if (it != Windows.end() && it->second) it->second->Destroy();
    GLWindow*& slot = Windows[id];
    delete slot;
    slot = w;
    w->Init();
    return w;
}

GLWindow* Velloc::FindWindow(std::uint64_t id) const {
    auto it = Windows.find(id);
    return it == Windows.end() ? nullptr : it->second;
}

// splice moves the list node itself, so iterators into DrawOrder stay valid; an id that is not in
// the order is not added.
void Velloc::RaiseToFront(std::uint64_t id) {
    auto it = std::find(DrawOrder.begin(), DrawOrder.end(), id);
    if (it != DrawOrder.end() && it != DrawOrder.begin()) DrawOrder.splice(DrawOrder.begin(), DrawOrder, it);
}

// Refusals come before any focus change, so a false result leaves focus and order alone. With
// show, a hidden window becomes visible, but an iconified one also needs restore; without show, it
// must already be visible and active, and restore only clears Iconified.
bool Velloc::ActivateWindow(std::uint64_t id, bool restore, bool show, bool notify) {
    GLWindow* w = FindWindow(id);
    if (!w) return false;
    if (show) {
        if (restore) {
            w->Active = true;
            w->Visible = true;
            w->Iconified = false;
        } else {
            if (w->Iconified) return false;
            w->Active = true;
            w->Visible = true;
        }
    } else {
        if (!w->Visible || !w->Active) return false;
        if (restore)
            w->Iconified = false;
        else if (w->Iconified)
            return false;
    }
    // Clearing every window and child first leaves this window as the one with the focus.
    ClearAllFocus();
    w->Focused = true;
    CurrentWindowId = id;
    // A window activated for the first time is not in the order yet and enters it here, at the
    // top.
    auto it = std::find(DrawOrder.begin(), DrawOrder.end(), id);
    if (it == DrawOrder.end())
        DrawOrder.push_front(id);
    else if (it != DrawOrder.begin())
        DrawOrder.splice(DrawOrder.begin(), DrawOrder, it);
    if (!notify) return true;
    ShowNotification(0, "Window Activated", w->Caption.empty() ? "Window " + std::to_string(id) : w->Caption, 1300);
    return true;
}

bool WindowHasFocus(const GLWindow* w) {
    if (!w || !w->Visible || !w->Active || w->Iconified) return false;
    if (w->Focused) return true;
    for (const auto& [id, child] : w->Children)
        if (child && child->Focused) return true;
    return false;
}

void ClearWindowFocusRecursive(GLChildWindow* child) {
    if (!child) return;
    child->Focused = false;
    child->ForEachChild([](GLChildWindow* c) { ClearWindowFocusRecursive(c); });
}

GLChildWindow* FindFocusedChildRecursive(GLChildWindow* child) {
    if (!child || child->Focused) return child;
    GLChildWindow* found = nullptr;
    child->ForEachChild([&found](GLChildWindow* c) {
        if (!found) found = FindFocusedChildRecursive(c);
    });
    return found;
}

GLWindow* Velloc::FindFocusedWindow() const {
    for (std::uint64_t id : DrawOrder) {
        GLWindow* w = FindWindow(id);
        if (WindowHasFocus(w)) return w;
    }
    return nullptr;
}

void Velloc::ClearAllFocus() {
    for (auto& [id, w] : Windows) {
        if (!w) continue;
        w->Focused = false;
        for (auto& [cid, child] : w->Children) ClearWindowFocusRecursive(child);
    }
}

// ---- cursor ----

void Velloc::SetCursor(int kind, bool markFrame) {
    if (kind < 0 || kind > 10) kind = 0;  // outside the cursor table: the arrow
    if (kind != CursorKind) {
        if (g_Core && g_Core->coreSDL) g_Core->coreSDL->SetCursor(kind);
        CursorKind = kind;
    }
    // Outside the change test, so a cursor that stays the same still marks each frame that asks
    // for it; the arrow never does.
    if (kind != 0 && markFrame) CursorSetThisFrame = true;
}

// ---- zoom and pan ----

bool Velloc::StepUiZoom(int direction) {
    if (direction != 3 && direction != 4) return false;
    const double z = GetUiScale();
    double n = direction == 3 ? z + 0.1 : z - 0.1;
    // At a bound the clamp gives the old value back: from 3.0, zooming in yields 3.1, then 3.0,
    // and the call returns false with nothing changed.
    n = std::clamp(n, 0.2, 3.0);
    if (std::fabs(n - z) < 1e-9) return false;
    const double f = n / std::max(z, 1e-4);
    if (f > 0 && std::fabs(f - 1) >= 1e-9) RescaleWindows(f);
    SetUiScale(n);
    if (g_Core) g_Core->Log("Velloc UI zoom: %.2f\n", n);
    return true;
}

// Scales each centre about the origin and each half size by the same factor. With f = 2, edges at
// -0.5 and 0.1 have centre -0.2 and half width 0.3, giving -1.0 and 0.2. A window that would fall
// below its minimum size keeps that minimum around the scaled centre.
void Velloc::RescaleWindows(double f) {
    for (auto& [id, w] : Windows) {
        if (!w) continue;
        const double cx = (w->x1 + w->x2) / 2 * f;
        const double cy = (w->y1 + w->y2) / 2 * f;
        const double hw = std::max(std::fabs(w->x2 - w->x1) / 2 * f, w->MinWidthNdc() / 2);
        const double hh = std::max(std::fabs(w->y1 - w->y2) / 2 * f, w->MinHeightNdc() / 2);
        w->x1 = cx - hw;
        w->x2 = cx + hw;
        w->y1 = cy + hh;
        w->y2 = cy - hh;
    }
    Pan.x *= f;
    Pan.y *= f;
}

void Velloc::RescaleWindowsChecked(double f) {
    if (f > 0 && std::fabs(f - 1) >= 1e-9) RescaleWindows(f);
}

double Velloc::TopPanelHeightPx() const {
    if (!TopPanelOn) return 0.0;
    return TopPanelHeightForRows(static_cast<unsigned>(std::clamp(TopPanelRows, 1, 6)));
}

void Velloc::ResetPanZoom() {
    const double z = GetUiScale();
    if (z > 0 && std::fabs(z - 1) > 1e-9) {
        RescaleWindowsChecked(1 / z);
        SetUiScale(1);
    }
    Mode = 0;
    PressPx = {};
    PanAtPress = {};
    Pan = {};
    if (CursorKind != 0) {
        if (g_Core && g_Core->coreSDL) g_Core->coreSDL->SetCursor(0);
        CursorKind = 0;
    }
    if (g_Core) {
        g_Core->Log("Velloc global pan/zoom reset\n");
        ShowNotification(0, "Global Pan", "Reset to zero and zoom 100%", 1800);
    }
    SaveWindowState(RuntimeConfig::WindowStateFile());
}

void Velloc::SetTransformEditMode(bool on, bool save) {
    if (on == TransformEdit) return;
    TransformEdit = on;
    if (g_Core) ShowNotification(0, "Transform Mode", on ? "Enabled" : "Disabled", 1600);
    if (save) SaveWindowState(RuntimeConfig::WindowStateFile());
}

double Velloc::StatusBandPx() const { return std::clamp(std::max(StatusBandHeightPx, 44.0), 44.0, 256.0); }

bool Velloc::IsPointInWindow(const GLWindow* w, double x, double y) const {
    if (!w || !w->Visible || !w->Active || w->Iconified) return false;
    double ex = 0, ey = 0;
    if (TransformEdit && w->Resizable && !w->Maximized) {
        int W = 1, H = 1;
        WindowPixelSize(&W, &H);
        // The width spans two units, so a margin of 8 pixels in a 1600 pixel wide window adds 2 *
        // 8 / 1600 = 0.01 on each side.
        ex = 2 * w->ResizeMarginPx() / W;
        ey = 2 * w->ResizeMarginPx() / H;
    }
    return w->x1 - ex <= x && x <= w->x2 + ex && w->y2 - ey <= y && y <= w->y1 + ey;
}

bool Velloc::IsPointerOverWindow() const {
    if (!g_Core || !g_Core->coreSDL || !g_Core->mouse) return false;
    const Mouse& m = *g_Core->mouse;
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    // m.y counts down from the top, yb up from the bottom as the band heights do. With H = 900 and
    // m.y = 840, yb is 60, inside the default 69 pixel status band, so no window counts.
    const double yb = std::max(0, H - m.y);
    if (m.x > W || yb > H || yb >= H - TopPanelHeightPx() || yb <= StatusBandPx()) return false;
    for (std::uint64_t id : DrawOrder)
        if (IsPointInWindow(FindWindow(id), m.normX, m.normY)) return true;
    return false;
}

// Walks from the bottom window up and tests only those above id. An id missing from DrawOrder
// never sets passed, so the result is false.
bool Velloc::IsPointerOverWindowAbove(std::uint64_t id) const {
    if (!g_Core || !g_Core->mouse) return false;
    const double x = g_Core->mouse->normX, y = g_Core->mouse->normY;
    bool passed = false;
    for (auto it = DrawOrder.rbegin(); it != DrawOrder.rend(); ++it) {
        if (!passed) {
            passed = *it == id;
            continue;
        }
        GLWindow* w = FindWindow(*it);
        if (w && IsPointInWindow(w, x, y)) return true;
    }
    return false;
}

// ---- drawing helper of the panel and notifications ----

void FillPixelRect(const GLColor* colour, int W, int H, float x1, float y1, float x2, float y2) {
    Rend* rend = g_Core ? g_Core->rend : nullptr;
    if (!rend || !colour || !rend->Begin()) return;
    W = std::max(W, 1);
    H = std::max(H, 1);
    // Maps pixels to -1..1: with W = 800, x = 200 becomes -0.5. The max calls above keep a zero
    // size out of the divisions.
    rend->DrawQuad(colour, 2 * x1 / W - 1, 2 * y1 / H - 1, 2 * x2 / W - 1, 2 * y2 / H - 1);
    rend->End();
}

// ---- keyboard logging ----

void Velloc::LogUnhandledTextInput(char) {
    // The character itself stays out of the log: it may be part of a password.
    if (g_Core) g_Core->Log("Key Input: character not taken\n");
}

void Velloc::LogUnhandledKey(int) {
    if (g_Core) g_Core->Log("Key Input: KeySym not taken\n");
}
