// Text in other scripts, drawn by the real renderer on a real OpenGL
// context: the CPU time of a Chat page frame whose lines mix accented Latin,
// Greek, Cyrillic, Japanese and symbols against the same frame of ASCII lines
// of as many cells (target: within 1.5 times), and the glyph pages' memory
// after 20,000 distinct code points were drawn (bounded by their budget).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <ctime>
#include <string>

#include "app/util/GLColor.h"
#include "app/util/Utf8.h"
#include "bench/support/GlBench.h"
#include "bench/support/LobbyBench.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

constexpr int kMessages = 1000;

GlBench& Setup() {
    static GlBench setup("quenmar-script-text-bench", true);
    return setup;
}

// 40 cells each: héllo wörld garçon Ωμέγα Привет 日本語 ✓, and ASCII.
const std::string kMixed =
    "h\xC3\xA9llo w\xC3\xB6rld gar\xC3\xA7on \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 "
    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE2\x9C\x93";
const std::string kAscii = "hello world garcon omega privet nihong v";

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// The lobby window on the Chat page of "main" with 1,000 lines of the text.
struct ChatLobby : BenchLobby {
    explicit ChatLobby(const std::string& text) {
        window.activeTab = kTabChat;
        window.state.loggedIn = window.state.connected = true;
        window.state.userName = "alice";
        window.state.currentChannel = "main";
        for (int i = 0; i < kMessages; ++i) {
            springlobby::ChatMessage m;
            m.channel = "main";
            m.sender = "user" + std::to_string(i % 37);
            m.time = "12:00:00";
            m.text = text + " " + std::to_string(1000 + i);
            window.state.AddChannelMessage(m);
        }
        for (int i = 0; i < 3; ++i) Frame();
    }
    void Frame() {
        glClear(GL_COLOR_BUFFER_BIT);
        window.Draw(0, 0);
        glFinish();
    }
};

void RunChatFrame(benchmark::State& state, const std::string& text) {
    if (!Setup().ok) {
        state.SkipWithError("no OpenGL context with the renderer");
        return;
    }
    SetUiScale(1.0);
    ChatLobby lobby(text);
    for (auto _ : state) lobby.Frame();
    state.counters["lines_shown"] = static_cast<double>(lobby.window.view->textRegions.size());
    state.counters["glyph_page_kb"] = Setup().core->rend->ttf->GlyphPageBytes() / 1024.0;
}

void BM_ChatFrameAsciiLines(benchmark::State& state) { RunChatFrame(state, kAscii); }
BENCHMARK(BM_ChatFrameAsciiLines)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_ChatFrameMixedScriptLines(benchmark::State& state) { RunChatFrame(state, kMixed); }
BENCHMARK(BM_ChatFrameMixedScriptLines)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Both frames in turn, in one run: the mixed frame's CPU time over the
// ASCII frame's (target: at most 1.5).
void BM_ChatFrameMixedOverAscii(benchmark::State& state) {
    if (!Setup().ok) {
        state.SkipWithError("no OpenGL context with the renderer");
        return;
    }
    SetUiScale(1.0);
    ChatLobby ascii(kAscii), mixed(kMixed);
    double asciiSeconds = 0, mixedSeconds = 0;
    for (auto _ : state) {
        double t = ProcessCpuSeconds();
        ascii.Frame();
        asciiSeconds += ProcessCpuSeconds() - t;
        t = ProcessCpuSeconds();
        mixed.Frame();
        mixedSeconds += ProcessCpuSeconds() - t;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ascii_ms"] = asciiSeconds / n * 1e3;
    state.counters["mixed_ms"] = mixedSeconds / n * 1e3;
    state.counters["mixed_over_ascii"] = asciiSeconds > 0 ? mixedSeconds / asciiSeconds : 0;
}
BENCHMARK(BM_ChatFrameMixedOverAscii)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(3.0);

// 20,000 distinct code points (CJK ideographs from U+4E00), drawn 50 a line
// at the lobby's text size: the glyph pages stay within their budget, the
// least recently used going. The time is that of one pass over all of them.
void BM_GlyphPagesAfter20000CodePoints(benchmark::State& state) {
    if (!Setup().ok) {
        state.SkipWithError("no OpenGL context with the renderer");
        return;
    }
    TTF& ttf = *Setup().core->rend->ttf;
    const GLColor white(1, 1, 1, 1);
    std::size_t most = 0;
    for (auto _ : state) {
        for (char32_t first = 0x4E00; first < 0x4E00 + 20000; first += 50) {
            std::string line;
            for (char32_t cp = first; cp < first + 50; ++cp) line += EncodeUtf8(cp);
            ttf.DrawText(line.c_str(), 20, &white, -1.0f, 0.0f);
            most = std::max(most, ttf.GlyphPageBytes());
        }
        glFinish();
    }
    state.counters["glyph_page_bytes"] = static_cast<double>(ttf.GlyphPageBytes());
    state.counters["most_glyph_page_bytes"] = static_cast<double>(most);
    state.counters["budget_bytes"] = static_cast<double>(ttf.glyphPageBudget);
    state.counters["pages"] = ttf.GlyphPageCount();
    state.counters["glyphs_kept"] = static_cast<double>(ttf.cache->pageGlyphs.size());
}
BENCHMARK(BM_GlyphPagesAfter20000CodePoints)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
