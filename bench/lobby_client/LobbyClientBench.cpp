// Lines per second through line cutting and ParseServerLine for a login
// burst: the users, statuses, open battles and battle members a busy lobby
// server sends right after "ACCEPTED".
#include "lobby/core/LobbyClient.h"
#include "lobby/core/ServerLine.h"

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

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
                   std::to_string(100000 + rng() % 900000) + " Fernclient 0.270 (win32)\n";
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

// Time from the server's greeting to the login line arriving at the
// server. Argument 0: the main thread takes the client's events every
// millisecond and queues the line as soon as it sees the greeting (a lobby
// window that waits for its frame waits longer still): what the network
// thread adds between a queued line and the socket. Argument 1: the login
// handed to Connect as the greeting reply, as the lobby window does for a
// pending login: the network thread writes it as soon as it has read the
// greeting, whatever the main thread does. Target: well under one frame.
void BM_GreetingToLogin(benchmark::State& state) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        state.SkipWithError("no loopback listener");
        return;
    }
    using Clock = std::chrono::steady_clock;
    springlobby::LobbyClient client;
    client.SetTrustSource([](const std::string&, std::int32_t) {
        springlobby::ServerTrust trust;
        trust.plainAllowed = true;
        return trust;
    });
    for (auto _ : state) {
        std::atomic<double> seconds{-1};
        std::thread server([&] {
            const int c = ::accept(listener, nullptr, nullptr);
            if (c < 0) return;
            // The client's first turns pass before the greeting comes.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            auto greeted = Clock::now();
            const char greeting[] = "TASSERVER 0.38 * 8201 0\n";
            if (::send(c, greeting, sizeof greeting - 1, 0) > 0) {
                // The client asks for TLS first; this server offers none, and
                // the client, allowed to go on in the clear, hands the greeting
                // over once the refusal is in: the login's wait starts there.
                std::string got;
                char buffer[256];
                ssize_t n = 0;
                for (;;) {
                    const std::size_t end = got.find('\n');
                    if (end == std::string::npos) {
                        if ((n = ::recv(c, buffer, sizeof buffer, 0)) <= 0) break;
                        got.append(buffer, static_cast<std::size_t>(n));
                        continue;
                    }
                    const std::string line = got.substr(0, end);
                    got.erase(0, end + 1);
                    if (line == "STLS") {
                        const char refusal[] = "FAILED cmd=STLS msg=no TLS here\n";
                        greeted = Clock::now();
                        if (::send(c, refusal, sizeof refusal - 1, 0) <= 0) break;
                    } else if (line.rfind("LOGIN ", 0) == 0) {
                        seconds = std::chrono::duration<double>(Clock::now() - greeted).count();
                        break;
                    }
                }
            }
            ::close(c);
        });
        const std::string login = "LOGIN bench 0123456789abcdefghijkl== 0 * Quenmar 0.1";
        const bool reply = state.range(0) == 1;
        client.Connect("127.0.0.1", ntohs(addr.sin_port), reply ? login : std::string());
        bool sent = reply;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!sent && Clock::now() < deadline) {
            for (const springlobby::LobbyEvent& e : client.TakeEvents())
                if (e.kind == springlobby::LobbyEventKind::LineReceived && e.text.rfind("TASSERVER", 0) == 0) {
                    client.Send(login);
                    sent = true;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        server.join();
        client.Disconnect();
        if (seconds < 0) {
            state.SkipWithError("the login line did not arrive");
            break;
        }
        state.SetIterationTime(seconds);
    }
    ::close(listener);
    state.SetLabel(state.range(0) == 1 ? "greeting reply" : "queued by the main thread");
}
BENCHMARK(BM_GreetingToLogin)->Arg(0)->Arg(1)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
