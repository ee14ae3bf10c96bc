// Wrapping a word without a blank, as a server's line of a megabyte is: the
// label wrap (notices, dialogs, status lines) and the chat wrap (Chat and
// Log pages) lay it out whole into lines of 60 cells. Target: a word of
// 1 MB costs at most 20 times one of 50 KB (it is 20 times as long: the
// cost grows with the text, not faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/util/Text.h"
#include "lobby/views/SpringLobbyView.h"

namespace {

// A word of the length with a separator now and then (an address's path).
std::string Word(std::size_t bytes) {
    std::string word;
    word.reserve(bytes);
    while (word.size() < bytes) word += word.size() % 997 == 0 ? '/' : static_cast<char>('a' + word.size() % 26);
    return word;
}

// Seconds one layout of the word takes, the best of a few runs.
double Seconds(const std::function<std::size_t()>& wrap) {
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(wrap());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void Ratio(benchmark::State& state, const std::function<std::size_t(const std::string&)>& wrap) {
    const std::string small = Word(50 * 1000), large = Word(1000 * 1000);
    double smallSeconds = 0, largeSeconds = 0;
    for (auto _ : state) {
        smallSeconds = Seconds([&] { return wrap(small); });
        largeSeconds = Seconds([&] { return wrap(large); });
    }
    state.counters["ms_50KB"] = smallSeconds * 1000;
    state.counters["ms_1MB"] = largeSeconds * 1000;
    state.counters["x_50KB"] = smallSeconds > 0 ? largeSeconds / smallSeconds : 0;  // target: at most 20
}

void BM_LabelWrapOf1MBOver50KB(benchmark::State& state) {
    std::vector<std::string> lines;
    Ratio(state, [&](const std::string& word) { return WrapLabelLinesInto(word, 60, 1 << 30, lines); });
}
BENCHMARK(BM_LabelWrapOf1MBOver50KB)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ChatWrapOf1MBOver50KB(benchmark::State& state) {
    // Without a window a cell is 0.01 wide: 60 cells.
    Ratio(state, [](const std::string& word) { return WrapChatText("[12:00] server: ", word, 13, 0, 0.6).size(); });
}
BENCHMARK(BM_ChatWrapOf1MBOver50KB)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
