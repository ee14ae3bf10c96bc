// CPU time of one lobby frame on the Chat page with 10,000 messages in the
// channel, drawn by the real renderer on a real OpenGL context: the frame
// as it is drawn while nothing changes (the wrapped lines kept), the frame
// after one new message (wrapped onto the end), and the frame after the
// font size changed (every message wrapped again); and the wrap of the
// 10,000 messages on its own, which the kept lines save each frame.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <string>
#include <vector>

#include "app/util/GLColor.h"
#include "bench/support/GlBench.h"
#include "bench/support/LobbyBench.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

constexpr int kMessages = 10000;

GlBench& Setup() {
    static GlBench setup("quenmar-chat-bench", true);
    return setup;
}

springlobby::ChatMessage Message(int i) {
    springlobby::ChatMessage m;
    m.channel = "main";
    m.sender = "user" + std::to_string(i % 37);
    m.time = "12:00:00";
    switch (i % 4) {
        case 0: m.text = "short line " + std::to_string(i); break;
        case 1:
            m.text = "a longer message that runs on for a while, so that it needs two or three lines of the "
                     "pane when the window is of the usual size, number " +
                     std::to_string(i);
            break;
        case 2: m.text = "see https://example.org/replays/" + std::to_string(i) + " for the replay, alice"; break;
        default: m.text = "gg wp " + std::string(static_cast<std::size_t>(i % 90), 'o'); break;
    }
    return m;
}

// The lobby window on the Chat page of the channel "main" with 10,000
// messages.
struct Lobby : BenchLobby {
    Lobby() {
        window.activeTab = kTabChat;
        window.state.loggedIn = window.state.connected = true;
        window.state.userName = "alice";
        window.state.currentChannel = "main";
        for (int i = 0; i < kMessages; ++i) window.state.AddChannelMessage(Message(i));
    }
    SpringLobbyView& View() { return *window.view; }
};

void Warm(SpringLobbyWindow& window) {
    for (int i = 0; i < 3; ++i) {
        window.Draw(0, 0);
        glFinish();
    }
}

enum class Change { None, NewMessage, FontSize };

void RunChatFrames(benchmark::State& state, Change change) {
    if (!Setup().ok) {
        state.SkipWithError("no OpenGL context with the renderer");
        return;
    }
    SetUiScale(1.0);
    Lobby lobby;
    Warm(lobby.window);
    int next = kMessages;
    bool larger = false;
    for (auto _ : state) {
        if (change == Change::NewMessage) lobby.window.state.AddChannelMessage(Message(next++));
        if (change == Change::FontSize) {
            larger = !larger;
            SetUiScale(larger ? 1.1 : 1.0);
        }
        glClear(GL_COLOR_BUFFER_BIT);
        lobby.window.Draw(0, 0);
        glFinish();
    }
    SetUiScale(1.0);
    const ChatWrapCache& cache = lobby.View().chatWrap;
    state.counters["messages"] = static_cast<double>(cache.messageCount);
    state.counters["wrapped_lines"] = static_cast<double>(cache.lineCount);
    state.counters["lines_shown"] = static_cast<double>(lobby.View().textRegions.size());
}

void BM_ChatFrame(benchmark::State& state) { RunChatFrames(state, Change::None); }
BENCHMARK(BM_ChatFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_ChatFrameAfterNewMessage(benchmark::State& state) { RunChatFrames(state, Change::NewMessage); }
BENCHMARK(BM_ChatFrameAfterNewMessage)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_ChatFrameAfterFontSizeChange(benchmark::State& state) { RunChatFrames(state, Change::FontSize); }
BENCHMARK(BM_ChatFrameAfterFontSizeChange)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The Chat page with as many channels and private chats as the lobby keeps
// (arg 1) or with ten of each (arg 0), its channel list open: the page reads
// only the rows it shows. Target: the same time for both.
void BM_ChatFrameWithChannels(benchmark::State& state) {
    if (!Setup().ok) {
        state.SkipWithError("no OpenGL context with the renderer");
        return;
    }
    SetUiScale(1.0);
    Lobby lobby;
    const std::size_t channels = state.range(0) ? springlobby::kMaxChannels : 10;
    const std::size_t privates = state.range(0) ? springlobby::kMaxPrivateChats : 10;
    for (std::size_t i = 0; i < channels; ++i) lobby.window.state.AddChannelUser("channel" + std::to_string(i), "bob");
    for (std::size_t i = 0; i < privates; ++i) lobby.window.state.GetOrAddChannel("pm:user" + std::to_string(i));
    lobby.View().chatChannelsCollapsed = false;
    Warm(lobby.window);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        lobby.window.Draw(0, 0);
        glFinish();
    }
    state.counters["channels"] = static_cast<double>(lobby.window.state.channels.size());
}
BENCHMARK(BM_ChatFrameWithChannels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Every message wrapped to the pane's width, as a change of the text cell
// makes the page do; without the drawing, whose CPU time (the software
// rasteriser's threads included) dominates the frames above.
void BM_WrapAllMessages(benchmark::State& state) {
    if (!Setup().ok) {
        state.SkipWithError("no OpenGL context with the renderer");
        return;
    }
    SetUiScale(1.0);
    std::vector<springlobby::ChatMessage> messages;
    for (int i = 0; i < kMessages; ++i) messages.push_back(Message(i));
    std::size_t lines = 0;
    for (auto _ : state) {
        lines = 0;
        for (const springlobby::ChatMessage& m : messages)
            lines += WrapChatText("[" + m.channel + "] " + m.sender + ": ", m.text, 13, 0, 1.084).size();
    }
    state.counters["messages"] = kMessages;
    state.counters["wrapped_lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_WrapAllMessages)->Unit(benchmark::kMillisecond);

}  // namespace
