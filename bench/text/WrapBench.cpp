// Wrapping a word without a blank, as a server's line of a megabyte is: the
// label wrap (notices, dialogs, status lines) and the chat wrap (Chat and
// Log pages) lay it out whole into lines of 60 cells. Target: a word of
// 1 MB costs at most 20 times one of 50 KB (it is 20 times as long: the
// cost grows with the text, not faster).
#include <benchmark/benchmark.h>

#include <ctime>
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

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Processor seconds one layout of the word takes: the best of a few runs,
// each the mean of repeats layouts (a short word's are too short to time
// alone).
double Seconds(const std::function<std::size_t()>& wrap, int repeats) {
    double best = 1e9;
    for (int run = 0; run < 7; ++run) {
        const double start = ThreadSeconds();
        for (int i = 0; i < repeats; ++i) benchmark::DoNotOptimize(wrap());
        best = std::min(best, (ThreadSeconds() - start) / repeats);
    }
    return best;
}

void Ratio(benchmark::State& state, const std::function<std::size_t(const std::string&)>& wrap) {
    const std::string small = Word(50 * 1000), large = Word(1000 * 1000);
    double smallSeconds = 0, largeSeconds = 0;
    for (auto _ : state) {
        smallSeconds = Seconds([&] { return wrap(small); }, 20);
        largeSeconds = Seconds([&] { return wrap(large); }, 1);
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
