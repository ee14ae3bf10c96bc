// CPU time of a text area holding 1,000 or 100,000 lines of 50 bytes (the
// latter 5 MB): typing one character, scrolling one page (Page Down), and
// drawing one frame of it on a real OpenGL context (Xvfb, or SDL's
// offscreen driver when there is no display) with its scroll bar.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <cstdio>
#include <string>

#include "bench/support/GlBench.h"
#include "render/WindowEnv.h"
#include "widgets/GLScrollBarV.h"
#include "widgets/GLTextArea.h"

namespace {

// 49 bytes and a line feed per line.
std::string Lines(int n) {
    std::string text;
    text.reserve(static_cast<std::size_t>(n) * 50);
    char line[64];
    for (int i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "%06d the quick brown fox jumps over the lazy do%s", i, i + 1 < n ? "\n" : "");
        text += line;
    }
    return text;
}

// A focused, editable area at the left half of a 1600x900 window with
// 20-pixel text and an attached bar, caret in the middle of the text.
struct Area {
    GLTextArea area{1};
    GLScrollBarV bar{2};
    explicit Area(int lines) {
        SetWindowPixelSizeForTesting(1600, 900);
        area.Init();
        bar.Init();
        area.MaxLength = 16 << 20;
        area.FontSize = 20;
        area.Focused = true;
        area.x1 = -0.95, area.y1 = 0.9, area.x2 = -0.05, area.y2 = -0.9;
        bar.x1 = -0.04, bar.y1 = 0.9, bar.x2 = 0.0, bar.y2 = -0.9;
        area.SetText(Lines(lines), false);
        area.SetCaret(static_cast<int>(area.Text.size() / 2), false);
        area.AttachScrollBar(&bar);
        area.EnsureCaretVisible(20);
    }
    ~Area() {
        area.Destroy();
        bar.Destroy();
    }
};

void BM_TypeOneCharacter(benchmark::State& state) {
    Area a(static_cast<int>(state.range(0)));
    for (auto _ : state) a.area.HandleTextInput('x');
    state.counters["bytes"] = static_cast<double>(a.area.Text.size());
}
BENCHMARK(BM_TypeOneCharacter)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_ScrollOnePage(benchmark::State& state) {
    Area a(static_cast<int>(state.range(0)));
    a.area.SetCaret(0, false);
    for (auto _ : state) {
        if (a.area.Caret >= static_cast<int>(a.area.Text.size())) a.area.SetCaret(0, false);
        a.area.HandleKey(SDLK_PAGEDOWN, false, false, false);
    }
    state.counters["scroll_row"] = a.area.ScrollRow;
}
BENCHMARK(BM_ScrollOnePage)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_DrawFrame(benchmark::State& state) {
    static GlBench gl("quenmar-widgets-bench", false);
    if (!gl.ok) {
        state.SkipWithError("no OpenGL context with the renderer");
        return;
    }
    Area a(static_cast<int>(state.range(0)));
    // A selection over a few rows of the page shown.
    a.area.SetCaret(a.area.Caret + 120, true);
    a.area.Draw(a.area.x1, a.area.y1, a.area.x2, a.area.y2, 0, 0);  // the glyph atlas is built once
    glFinish();
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        a.area.Draw(a.area.x1, a.area.y1, a.area.x2, a.area.y2, 0, 0);
        a.bar.Draw(a.bar.x1, a.bar.y1, a.bar.x2, a.bar.y2, 0, 0);
        glFinish();
    }
    state.counters["rows_shown"] = a.area.VisibleRowCount(20);
}
BENCHMARK(BM_DrawFrame)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
