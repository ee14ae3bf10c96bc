// The framework's help window (id 9001): a two-column reference of keys and
// mouse gestures, made on first use and afterwards shown or hidden.
#include <algorithm>

#include "app/util/GLColor.h"
#include "render/HelpText.h"
#include "render/Velloc.h"
#include "widgets/GLScrollBarV.h"
#include "widgets/GLSplitter.h"
#include "widgets/GLTextArea.h"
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

// Places a widget under key (a widget already there is destroyed and
// deleted), makes w its window and runs its Init.
template <class Widget>
Widget* PutChild(GLWindow* w, int key) {
    auto* widget = new Widget(key);
    GLChildWindow*& slot = w->Children[key];
    GLChildWindow* old = slot;
    if (old) old->Destroy();
    slot = widget;
    delete old;
    widget->ParentWindow = w;
    widget->Init();
    return widget;
}

// The panes' text size: small enough that no line of either column wraps
// at the window's size as made, so that every description stays beside its
// key (the areas' automatic size, a tenth of their height, would wrap most
// of them).
constexpr int kHelpFontSize = 14;

void StylePane(GLTextArea* pane) {
    pane->ReadOnly = true;
    pane->FontSize = kHelpFontSize;
    pane->Placeholder.clear();
    pane->TextInset = 8;
    pane->LineSpacing = 1.18;
    pane->ShowBorder = false;
    SetRgb(pane->FillColor, 0.08f, 0.1f, 0.16f);
    SetRgb(pane->TextColor, 0.92f, 0.95f, 1);
    pane->ScrollRow = 0;
}

// Both columns from the top, the scroll bar on the descriptions, the keys
// following them.
void FillPanes(GLSplitter* splitter, GLScrollBarV* bar) {
    auto* keys = dynamic_cast<GLTextArea*>(splitter->First);
    auto* descriptions = dynamic_cast<GLTextArea*>(splitter->Second);
    if (keys) {
        keys->SetText(HelpKeyText(), false);
        keys->ScrollRow = 0;
    }
    if (descriptions) {
        descriptions->SetText(HelpDescriptionText(), false);
        descriptions->ScrollRow = 0;
        descriptions->AttachScrollBar(bar);
        descriptions->LinkedArea = keys;
    }
    bar->Position = 1;
    bar->ClampValues();
}

// A widget's rectangle relative to the window's client area.
void Place(GLChildWindow* widget, double sx1, double sy1, double sx2, double sy2) {
    widget->sx1 = sx1;
    widget->sy1 = sy1;
    widget->sx2 = sx2;
    widget->sy2 = sy2;
}

void AddHelpWidgets(GLWindow* w) {
    auto* splitter = PutChild<GLSplitter>(w, 0);
    auto* bar = PutChild<GLScrollBarV>(w, 1);
    Place(splitter, 0.04, 0.05, 0.93, 0.95);
    splitter->ShowOutline = false;
    splitter->SplitRatio = 0.3;
    splitter->MinRatio = 0.22;
    splitter->MaxRatio = 0.44;
    splitter->BarSize = 10;
    SetRgb(splitter->BarColor, 0.18f, 0.26f, 0.42f);
    SetRgb(splitter->BarHotColor, 0.34f, 0.48f, 0.76f);
    Place(bar, 0.94, 0.05, 0.97, 0.95);
    SetRgb(bar->TrackColor, 0.12f, 0.14f, 0.19f);
    SetRgb(bar->ThumbColor, 0.3f, 0.56f, 0.88f);
    SetRgb(bar->ThumbHoverColor, 0.48f, 0.72f, 1);
    SetRgb(bar->OutlineColor, 0.54f, 0.6f, 0.74f);
    bar->Position = 1;
    auto* keys = new GLTextArea(0);
    auto* descriptions = new GLTextArea(1);
    splitter->SetPanes(keys, descriptions, true);
    StylePane(keys);
    StylePane(descriptions);
    keys->Active = false;  // only the descriptions take the mouse and the wheel
    FillPanes(splitter, bar);
}

}  // namespace

bool Velloc::ToggleHelpWindow() {
    GLWindow* w = FindWindow(kHelpWindowId);
    if (!w) {
        GLWindow* made = CreateWindow(kHelpWindowId);
        StyleHelpWindow(made);
        AddHelpWidgets(made);
        DrawOrder.push_front(kHelpWindowId);
        w = FindWindow(kHelpWindowId);
        if (!w) return false;
    }
    const bool wasVisible = w->Visible;
    w->Visible = w->Active = !wasVisible;
    if (wasVisible) return true;  // hidden: focus and draw order stay
    auto* splitter = dynamic_cast<GLSplitter*>(w->FindChild(0));
    auto* bar = dynamic_cast<GLScrollBarV*>(w->FindChild(1));
    if (splitter && bar) FillPanes(splitter, bar);  // every opening starts at the top
    ClearAllFocus();
    w->Focused = true;
    RaiseToFront(kHelpWindowId);
    return true;
}
