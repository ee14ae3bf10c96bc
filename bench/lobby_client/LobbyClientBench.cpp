// Lines per second through line cutting and ParseServerLine for a login
// burst: the users, statuses, open battles and battle members a busy lobby
// server sends right after "ACCEPTED".
#include "lobby/core/LobbyClient.h"
#include "lobby/core/ServerLine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>

namespace {

std::string LoginBurst(int lines) {
    std::mt19937 rng(7);
    static const char* kCountries[] = {"DE", "US", "FR", "PL", "RU", "SE", "BR", "XX"};
    static const char* kMaps[] = {"Comet Catcher Redux", "DeltaSiegeDry", "Red Comet Remake 1.8",
                                  "All That Glitters v2.2", "Supreme Isthmus v1.6.4"};
    std::string out;
    int users = 0, battles = 0;
    for (int i = 0; i < lines; ++i) {
        const int kind = i < lines / 3 ? 0 : static_cast<int>(rng() % 10);
        const std::string user = "Player_" + std::to_string(rng() % 5000);
        if (kind == 0) {
            out += "ADDUSER " + user + std::to_string(users++) + " " + kCountries[rng() % 8] + " " +
                   std::to_string(100000 + rng() % 900000) + " SpringLobby 0.270 (win32)\n";
        } else if (kind <= 4) {
            out += "CLIENTSTATUS " + user + " " + std::to_string(rng() % 128) + "\n";
        } else if (kind == 5) {
            out += "BATTLEOPENED " + std::to_string(battles++) + " 0 0 " + user + " 192.168." +
                   std::to_string(rng() % 256) + "." + std::to_string(rng() % 256) + " 8452 " +
                   std::to_string(2 + rng() % 30) + " " + std::to_string(rng() % 2) + " 0 " +
                   std::to_string(static_cast<int>(rng())) + " Spring\t105.1.1-2511-g747f18b\t" +
                   kMaps[rng() % 5] + "\t[teh] Team game " + std::to_string(i) +
                   " | all welcome\tBeyond All Reason test-27212-7f4a2b1\r\n";
        } else {
            out += "JOINEDBATTLE " + std::to_string(rng() % (battles + 1)) + " " + user + "\n";
        }
    }
    return out;
}

void BM_LoginBurst(benchmark::State& state) {
    constexpr int kLines = 15000;
    const std::string burst = LoginBurst(kLines);
    std::int64_t lines = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        springlobby::LineBuffer buffer;
        std::string line;
        std::int64_t battles = 0;
        for (std::size_t pos = 0; pos < burst.size(); pos += 4096) {
            buffer.Append(std::string_view(burst).substr(pos, 4096));
            while (buffer.NextLine(line)) {
                springlobby::ServerCommand cmd = springlobby::ParseServerLine(line);
                if (cmd.command == "BATTLEOPENED") {
                    battles += springlobby::ParseBattleOpened(cmd).id >= 0;
                }
                benchmark::DoNotOptimize(cmd);
                ++lines;
            }
        }
        benchmark::DoNotOptimize(battles);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double burstMs = 1000.0 * seconds / static_cast<double>(state.iterations());
    state.counters["burst_ms"] = burstMs;
    // Target: the whole login burst is cut and parsed within one frame at 75 Hz.
    if (burstMs > 1000.0 / 75.0) state.SkipWithError("login burst takes longer than one frame");
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(burst.size()));
}
BENCHMARK(BM_LoginBurst)->Unit(benchmark::kMillisecond);

}  // namespace
