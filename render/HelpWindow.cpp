// The framework's help window (id 9001): a two-column reference of keys and
// mouse gestures, made on first use and afterwards shown or hidden.
#include <algorithm>

#include "app/util/GLColor.h"
#include "render/HelpText.h"
#include "render/Velloc.h"
#include "widgets/GLWindow.h"

namespace {

constexpr std::uint64_t kHelpWindowId = 9001;

void SetRgb(GLColor* c, float r, float g, float b) {
    if (!c) return;
    c->r = r;
    c->g = g;
    c->b = b;
}

void StyleHelpWindow(GLWindow* w) {
    w->Active = false;
    w->Visible = false;
    w->x1 = -0.68;
    w->y1 = 0.78;
    w->x2 = 0.68;
    w->y2 = -0.58;
    w->Caption = "Help (F1)";
    w->FrameThickness = 8;
    w->BaseTitleBarHeight = 0.0825;
    w->SetBackgroundColor(GLColor(0.05f, 0.07f, 0.11f, 1));
    SetRgb(w->BorderColor, 0.64f, 0.72f, 0.9f);
    SetRgb(w->TitleBarColor, 0.1f, 0.14f, 0.24f);
    SetRgb(w->CaptionColor, 0.94f, 0.96f, 1);
}

}  // namespace

bool Velloc::ToggleHelpWindow() {
    GLWindow* w = FindWindow(kHelpWindowId);
    if (!w) {
        StyleHelpWindow(CreateWindow(kHelpWindowId));
        DrawOrder.push_front(kHelpWindowId);
        w = FindWindow(kHelpWindowId);
        if (!w) return false;
    }
    const bool wasVisible = w->Visible;
    w->Visible = w->Active = !wasVisible;
    if (wasVisible) return true;  // hidden: focus and draw order stay
    ClearAllFocus();
    w->Focused = true;
    RaiseToFront(kHelpWindowId);
    return true;
}
