// A test-only program: one inner window holding an editable text area with
// an attached scroll bar, and a splitter whose panes are a read-only text
// area with colour markup and an empty editable one ("notes"), drawn with
// the real renderer in a real SDL window and driven by the real pointer and
// keyboard roads. It loads the window layout from STATEFILE at start when
// the file exists and writes it there at exit, and logs where the widgets
// are ("WidgetDemo layout ...", pixels) and what they hold ("WidgetDemo
// state ...") whenever that changes, and "WidgetDemo ready" once the first
// frame is on screen.
//   WidgetDemo INFOLOG STATEFILE [SECONDS]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/Core.h"
#include "render/Velloc.h"
#include "tests/render/wm/DemoHost.h"
#include "widgets/GLScrollBarV.h"
#include "widgets/GLSplitter.h"
#include "widgets/GLTextArea.h"
#include "widgets/GLWindow.h"

namespace {

int W = 1600, H = 900;

int Px(double x) { return static_cast<int>(std::lround((x + 1) / 2 * W)); }
int Py(double y) { return static_cast<int>(std::lround((1 - y) / 2 * H)); }

std::string Rect(double x1, double y1, double x2, double y2) {
    return std::to_string(Px(x1)) + "," + std::to_string(Py(y1)) + "," + std::to_string(Px(x2)) + "," +
           std::to_string(Py(y2));
}

std::string Rect(const GLChildWindow* w) { return Rect(w->x1, w->y1, w->x2, w->y2); }

// A text area's first text row: the text's left edge and the first row's
// top, in pixels.
std::string TextOrigin(const GLTextArea* a) {
    return std::to_string(Px(a->x1 + a->TextInset / W)) + "," + std::to_string(Py(a->y1 - a->TextInset / H));
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7f || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Sixty lines of 21 bytes, but line 2 holds a two-byte character (22 bytes).
std::string EditorText() {
    std::string text;
    for (int i = 0; i < 60; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%sline %02d of the %seditor", i ? "\n" : "", i, i == 2 ? "\xC3\xA9" : "");
        text += line;
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: WidgetDemo INFOLOG STATEFILE [SECONDS]\n");
        return 2;
    }
    const std::string stateFile = argv[2];
    const double seconds = argc > 3 ? std::atof(argv[3]) : 120.0;
    DemoHost host("WidgetDemo", argv[1]);
    if (!host.ok()) return 1;
    Core& core = host.core();
    Velloc& wm = host.wm();
    GLWindow* w = wm.CreateWindow(2);
    w->x1 = -0.95;
    w->y1 = 0.9;
    w->x2 = 0.95;
    w->y2 = -0.9;
    w->Caption = "Quenmar widget demo";
    wm.DrawOrder.push_front(2);

    auto* editor = w->CreateChild<GLTextArea>(1);
    editor->FontSize = 20;
    editor->sx1 = 0.02, editor->sy1 = 0.02, editor->sx2 = 0.46, editor->sy2 = 0.6;
    editor->SetText(EditorText(), false);
    auto* bar = w->CreateChild<GLScrollBarV>(2);
    bar->sx1 = 0.465, bar->sy1 = 0.02, bar->sx2 = 0.49, bar->sy2 = 0.6;
    editor->AttachScrollBar(bar);

    auto* split = w->CreateChild<GLSplitter>(3);
    split->sx1 = 0.52, split->sy1 = 0.02, split->sx2 = 0.98, split->sy2 = 0.6;
    auto* markup = new GLTextArea(31);
    auto* notes = new GLTextArea(32);
    split->SetPanes(markup, notes, true);
    markup->FontSize = notes->FontSize = 20;
    markup->MarkupMode = 1;
    markup->ReadOnly = true;
    markup->SetText("{red}RRRR{-} {#00FF00}GGGG{-} {blue}BBBB\nplain {yellow}yellow{-} again", false);
    notes->Placeholder = "notes";

    if (std::filesystem::exists(stateFile)) {
        const bool loaded = wm.LoadWindowState(stateFile);
        core.Log("WidgetDemo loaded %s: %s\n", stateFile.c_str(), loaded ? "yes" : "no");
    }

    std::string lastLayout, lastState;
    host.Run(seconds, [&](int width, int height) {
        W = width;
        H = height;
        double t[4] = {};
        bar->GetThumbRect(&t[0], &t[1], &t[2], &t[3]);
        const GLSplitter::Layout sl = split->ComputeLayout(split->x1, split->y1, split->x2, split->y2);
        const int px = editor->FontSizePx();
        const std::string layout =
            "WidgetDemo layout editor=" + Rect(editor) + " editor_text=" + TextOrigin(editor) + " bar=" + Rect(bar) +
            " thumb=" + Rect(t[0], t[1], t[2], t[3]) + " split=" + Rect(split) +
            " splitbar=" + Rect(sl.bar[0], sl.bar[1], sl.bar[2], sl.bar[3]) + " markup_text=" + TextOrigin(markup) +
            " notes=" + Rect(notes) + " cell=" + std::to_string(std::lround(editor->CellWidth(px) * W / 2)) +
            " row=" + std::to_string(std::lround(editor->LineHeight(px) * H / 2)) + "\n";
        if (layout != lastLayout) {
            core.Log("%s", layout.c_str());
            lastLayout = layout;
        }
        char state[512];
        std::snprintf(state, sizeof state,
                      "WidgetDemo state editor=%d,%d,%d,%d bar=%.4f,%d ratio=%.4f split_hot=%d notes_focus=%d notes=",
                      editor->Caret, editor->SelectionAnchor, editor->ScrollRow, editor->Focused ? 1 : 0,
                      bar->Position, bar->Dragging ? 1 : 0, split->SplitRatio, split->BarHot ? 1 : 0,
                      notes->Focused ? 1 : 0);
        const std::string full = state + Escaped(notes->Text) + "\n";
        if (full != lastState) {
            core.Log("%s", full.c_str());
            lastState = full;
        }
    });
    return wm.SaveWindowState(stateFile) ? 0 : 1;
}
