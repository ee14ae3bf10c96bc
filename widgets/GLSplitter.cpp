/*
 * Splits one rectangle into two panes and a bar, and passes drawing and input on to the panes.
 * Draw stores the rectangle; Draw, the click handler and MouseProcessing each compute the layout
 * afresh from it and SplitRatio, so a changed ratio needs no further update. The mouse pass
 * handles the bar first, then sends events to at most one pane, then lets the panes do their own
 * processing. Keys, typed text and saved state go to the splitter itself first, then to First,
 * then to Second.
 */
#include "widgets/GLSplitter.h"

#include <SDL2/SDL_opengl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/Mouse.h"
#include "app/util/GLColor.h"
#include "render/Rend.h"
#include "render/Velloc.h"
#include "render/WindowEnv.h"
#include "widgets/GLWindow.h"
#include "widgets/WidgetInput.h"

namespace {

// r holds x1, y1, x2, y2 with y1 as the top. The edges count as inside, so a point on the line
// between a pane and the bar lies in both.
bool InRect(double x, double y, const double* r, double dx, double dy) {
    return r[0] + dx <= x && x <= r[2] + dx && r[3] + dy <= y && y <= r[1] + dy;
}

bool NonEmpty(const double* r) { return r[0] < r[2] && r[1] > r[3]; }

void SetRect(GLChildWindow* w, const double* r) {
    w->x1 = r[0];
    w->y1 = r[1];
    w->x2 = r[2];
    w->y2 = r[3];
}

}  // namespace

GLSplitter::~GLSplitter() {
    delete Second;
    delete First;
    delete BarColor;
    delete BarHotColor;
    delete OutlineColor;
}

// Leaves the panes alone: they get their Init from SetPanes. The old colours go first, so a second
// Init does not leak them.
bool GLSplitter::Init() {
    GLChildWindow::Init();
    delete BarColor;
    delete BarHotColor;
    delete OutlineColor;
    BarColor = new GLColor(0.22f, 0.3f, 0.48f, 1.0f);
    BarHotColor = new GLColor(0.35f, 0.5f, 0.78f, 1.0f);
    OutlineColor = new GLColor(0.78f, 0.82f, 0.9f, 1.0f);
    ClampRatio();
    return true;
}

// Each pane gets its Destroy before it is deleted, and the pointers are nulled so that the
// destructor finds nothing left to delete.
void GLSplitter::Destroy() {
    if (First) First->Destroy();
    if (Second) Second->Destroy();
    delete First;
    delete Second;
    First = Second = nullptr;
    GLChildWindow::Destroy();
    delete BarColor;
    delete BarHotColor;
    delete OutlineColor;
    BarColor = BarHotColor = OutlineColor = nullptr;
}

// A pane that is already held may be passed again, in either place: it is neither destroyed nor
// deleted, so passing Second and First in that order swaps them. With init it does get Init again.
void GLSplitter::SetPanes(GLChildWindow* first, GLChildWindow* second, bool init) {
    // One pane cannot sit in both places.
    if (second == first) second = nullptr;
    std::unique_ptr<GLChildWindow> newFirst(first), newSecond(second);
    GLChildWindow* const old[2] = {First, Second};
    for (GLChildWindow* o : old)
        if (o && o != first && o != second) o->Destroy();
    First = newFirst.release();
    Second = newSecond.release();
    // Deleted after the members have changed, so First and Second do not point at a deleted pane.
    for (GLChildWindow* o : old)
        if (o && o != First && o != Second) delete o;
    for (GLChildWindow* pane : {First, Second}) {
        if (!pane) continue;
        // The window is set before Init, so a pane's Init can already use it.
        PropagateParentWindowRecursive(pane, ParentWindow);
        if (init) pane->Init();
    }
}

// The limits are repaired before the ratio, which is measured against them. The negated tests also
// catch NaN: with limits 0.1 and 0.9 a NaN ratio becomes 0.1, and 0.95 becomes 0.9.
void GLSplitter::ClampRatio() {
    if (!(MinRatio >= 0)) MinRatio = 0;
    if (!(MaxRatio <= 1)) MaxRatio = 1;
    if (MinRatio > MaxRatio) std::swap(MinRatio, MaxRatio);
    if (!(SplitRatio >= MinRatio)) SplitRatio = MinRatio;
    if (SplitRatio > MaxRatio) SplitRatio = MaxRatio;
    if (!(BarSize >= 2)) BarSize = 2;
}

void GLSplitter::SetRatio(bool notify, double value) {
    const double before = SplitRatio;
    SplitRatio = value;
    ClampRatio();
    // Compares the clamped values, so dragging on past a limit stays silent: at 0.9 with MaxRatio
    // 0.9, a request for 0.95 calls no listener.
    if (!notify || !(std::fabs(SplitRatio - before) > 1e-9)) return;
    for (const auto& listener : RatioListeners) listener(SplitRatio);
}

GLSplitter::Layout GLSplitter::ComputeLayout(double lx1, double ly1, double lx2, double ly2) const {
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    Layout l{};
    if (Orientation == 0) {
        const double b = BarSize / W;
        // The ratio divides what the bar leaves over. From 0.2 to 0.7 with W = 1000 and BarSize
        // 10, b is 0.01 and free is 0.49; ratio 0.5 puts the bar at 0.445 to 0.455, with 0.245 on
        // each side. The 1e-9 floors keep free positive when the bar is wider than the rectangle;
        // the second pane then comes out reversed, and Draw skips it through NonEmpty.
        const double free = std::max(std::max(lx2 - lx1, 1e-9) - b, 1e-9);
        const double s = lx1 + free * SplitRatio;
        l = Layout{{lx1, ly1, s, ly2}, {s, ly1, s + b, ly2}, {s + b, ly1, lx2, ly2}, b};
    } else {
        const double b = BarSize / H;
        const double free = std::max(std::max(ly1 - ly2, 1e-9) - b, 1e-9);
        // Measured down from the top edge, since y grows upward: First is the upper pane.
        const double s = ly1 - free * SplitRatio;
        l = Layout{{lx1, ly1, lx2, s}, {lx1, s, lx2, s - b}, {lx1, s - b, lx2, ly2}, b};
    }
    return l;
}

// ParentWindow is a public field that can change after SetPanes, so drawing and the mouse pass
// both check it. The recursive walk runs just for a pane whose window differs.
void GLSplitter::AdoptParentWindow() {
    for (GLChildWindow* pane : {First, Second})
        if (pane && pane->ParentWindow != ParentWindow) PropagateParentWindowRecursive(pane, ParentWindow);
}

void GLSplitter::Draw(double dx1, double dy1, double dx2, double dy2, double ox, double oy) {
    x1 = dx1;
    y1 = dy1;
    x2 = dx2;
    y2 = dy2;
    if (!Visible || !(x1 < x2) || !(y1 > y2)) return;
    AdoptParentWindow();
    ClampRatio();
    const Layout l = ComputeLayout(x1, y1, x2, y2);
    Rend* rend = CoreRend();
    const double* rects[2] = {l.first, l.second};
    GLChildWindow* panes[2] = {First, Second};
    for (int i = 0; i < 2; ++i) {
        GLChildWindow* pane = panes[i];
        const double* r = rects[i];
        if (!pane || !pane->Visible || !NonEmpty(r)) continue;
        if (rend) {
            // Clipped to its own part, so a pane's drawing does not spill over the bar or the
            // other pane. The clip is cleared again before the bar and outline are drawn.
            rend->SetClipRect(static_cast<float>(r[0] + ox), static_cast<float>(r[1] + oy),
                              static_cast<float>(r[2] + ox), static_cast<float>(r[3] + oy));
        }
        pane->Draw(r[0], r[1], r[2], r[3], ox, oy);
        if (rend) rend->ClearClip();
    }
    FillWindowRect(BarHot ? BarHotColor : BarColor, l.bar[0] + ox, l.bar[1] + oy, l.bar[2] + ox, l.bar[3] + oy);
    if (ShowOutline)
        DrawClosedOutline(Focused ? YellowColor() : OutlineColor, x1 + ox, y1 + oy, x2 + ox, y2 + oy, OutlineWidth);
}

void GLSplitter::DrawInParent(double ox, double oy) { DrawInClientRect(ox, oy); }

void GLSplitter::EventMouseOut() {
    Hovered = false;
    BarHot = false;
    Mouse* mouse = CoreMouse();
    // A quick drag can leave the splitter while the button is still down; the drag then goes on
    // and ends when the button is up.
    if (!(mouse && mouse->B1) && DragState == 1) DragState = 0;
    for (GLChildWindow* pane : {First, Second})
        if (pane && pane->Hovered) pane->EventMouseOut();
}

void GLSplitter::EventMouseClick(int button, double x, double y) {
    if (button != 0 || !IsInside(x, y)) return;
    double dx = 0, dy = 0;
    GetParentDragOffset(&dx, &dy);
    const Layout l = ComputeLayout(x1, y1, x2, y2);
    if (InRect(x, y, l.bar, dx, dy)) GLChildWindow::EventMouseClick(button, x, y);
}

// The first one to return true ends the search, so First gets a key before Second whenever both
// would take it.
bool GLSplitter::HandleKey(unsigned key, bool shift, bool ctrl, bool alt) {
    if (GLChildWindow::HandleKey(key, shift, ctrl, alt)) return true;
    if (First && First->HandleKey(key, shift, ctrl, alt)) return true;
    return Second && Second->HandleKey(key, shift, ctrl, alt);
}

bool GLSplitter::HandleTextInput(char c) {
    if (GLChildWindow::HandleTextInput(c)) return true;
    if (First && First->HandleTextInput(c)) return true;
    return Second && Second->HandleTextInput(c);
}

void GLSplitter::ForEachChild(const std::function<void(GLChildWindow*)>& fn) {
    if (!fn) return;
    if (First) fn(First);
    if (Second) fn(Second);
}

void GLSplitter::ForEachChild(const std::function<void(const GLChildWindow*)>& fn) const {
    if (!fn) return;
    if (First) fn(First);
    if (Second) fn(Second);
}

void GLSplitter::SaveState(nlohmann::json& out, const SaveChildFn& nested) {
    GLChildWindow::SaveState(out, nested);
    if (!out.is_object()) return;
    out["split_ratio"] = SplitRatio;
    if (!nested) return;
    // Indexing creates the entry, which nested then fills. The object test above is needed because
    // a string key on an array would throw.
    if (First) nested(First, out["first"]);
    if (Second) nested(Second, out["second"]);
}

void GLSplitter::ApplyState(const nlohmann::json& in, const ApplyChildFn& nested) {
    GLChildWindow::ApplyState(in, nested);
    if (in.is_object()) {
        auto ratio = in.find("split_ratio");
        if (ratio != in.end() && ratio->is_number()) SplitRatio = ratio->get<double>();
    }
    // Clamped after loading, because a saved ratio may lie outside the current limits; a missing
    // or non-numeric one leaves the old ratio. Listeners are not called.
    ClampRatio();
    if (!in.is_object() || !nested) return;
    auto first = in.find("first");
    if (First && first != in.end() && first->is_object()) nested(First, *first);
    auto second = in.find("second");
    if (Second && second != in.end() && second->is_object()) nested(Second, *second);
}

void GLSplitter::MouseProcessing() {
    if (!Active || !Visible || !(x1 < x2) || !(y1 > y2)) return;
    Mouse* mouse = CoreMouse();
    if (!mouse) return;
    Velloc* velloc = CoreVelloc();
    AdoptParentWindow();
    const double mx = mouse->normX, my = mouse->normY;
    const MouseButtons btn = ReadMouseButtons(*mouse);
    double dx = 0, dy = 0;
    GetParentDragOffset(&dx, &dy);
    // Computed once, before the drag below can change the ratio: the panes keep these rectangles
    // for this pass, and the next Draw uses the new ratio.
    const Layout l = ComputeLayout(x1, y1, x2, y2);
    const bool inside = IsInside(mx, my);
    const bool onBar = InRect(mx, my, l.bar, dx, dy);
    BarHot = inside && onBar;

    const double* rects[2] = {l.first, l.second};
    GLChildWindow* panes[2] = {First, Second};
    std::vector<int> candidates;
    for (int i = 0; i < 2; ++i)
        if (panes[i] && panes[i]->Visible && panes[i]->Active) candidates.push_back(i);
    ChildHit picked;
    if (!onBar)
        picked = GLWindow::HitTestChildren(
            candidates, [&panes](int i) { return panes[i]; },
            [&](GLChildWindow* pane) { SetRect(pane, rects[pane == First ? 0 : 1]); }, mx, my);

    // The bar drag.
    if (btn.wentDown[0] && BarHot) {
        // Set by a press on the bar and kept while the button is down, so the drag goes on when
        // the pointer runs ahead of the bar.
        DragState = 1;
        CaptureMouse();
    }
    if (btn.down[0] && DragState == 1) {
        // These locals hide the members of the same names; they are the rectangle with the drag
        // offset added.
        const double sx1 = x1 + dx, sy1 = y1 + dy, sx2 = x2 + dx, sy2 = y2 + dy;
        // The inverse of ComputeLayout, which puts the bar's leading edge at the pointer: from 0.2
        // to 0.7 with a 0.01 bar, mx = 0.445 gives 0.245 / 0.49 = 0.5.
        const double ratio = Orientation == 0 ? (mx - sx1) / std::max(sx2 - sx1 - l.barSize, 1e-9)
                                              : (sy1 - my) / std::max(sy1 - sy2 - l.barSize, 1e-9);
        SetRatio(true, ratio);
        CaptureMouse();
    }
    if (!btn.down[0]) DragState = 0;

    // Events to the panes.
    const bool moved = PointerMoved(*mouse);
    bool taken = false;
    for (int i : candidates) {
        GLChildWindow* pane = panes[i];
        SetRect(pane, rects[i]);
        if (!inside) {
            if (pane->Hovered) pane->EventMouseOut();
            continue;
        }
        const bool hit = pane->IsInside(mx, my);
        if (hit && (picked.id < 0 || picked.id == i)) {
            // One pane at most gets the events, and none does while the mouse is already captured.
            if (taken || (velloc && velloc->MouseCaptured)) continue;
            if (moved) pane->EventMouseOver();
            for (int b = 0; b < 7; ++b)
                if (btn.wentDown[b]) pane->EventMouseClick(b, mx, my);
            // Releases follow presses, so a press and release seen in the same pass arrive in that
            // order.
            for (int b = 0; b < 7; ++b)
                if (btn.wentUp[b]) pane->EventMouseRelease(b, mx, my);
            taken = true;
        } else if (pane->Hovered) {
            pane->EventMouseOut();
        }
    }
    for (int i : candidates) {
        GLChildWindow* pane = panes[i];
        SetRect(pane, rects[i]);
        const bool hit = inside && pane->IsInside(mx, my);
        // Processing also runs for a pane the pointer is outside of, so a drag begun in it can go
        // on and end. It is skipped for a pane that contains the pointer when the hit test picked
        // the other one.
        if (hit && picked.id >= 0 && picked.id != i) continue;
        pane->MouseProcessing();
    }
    // Left until both panes have done their own processing, so this claim on the mouse does not
    // come before theirs.
    if (taken) CaptureMouse();
}
