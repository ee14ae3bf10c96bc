// Speed of the download side's text work: reading a map mirror's index page
// and building the sorted index, matching a battle's map name against the
// whole index (as the sync does before it downloads), the copy of the job
// list that the Downloads page takes each time it draws, and the reading of
// an index page that has no end (or is declared 1 TiB long) with the real
// curl and wget, from a server on loopback.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>

#include <algorithm>
#include <string>
#include <vector>

#include "lobby/downloads/DownloadManager.h"
#include "lobby/downloads/MapDownloads.h"
#include "lobby/downloads/MapMirror.h"
#include "lobby/downloads/ToolDiscovery.h"

namespace {

using namespace springlobby;

// An index page as a web server's folder listing writes it: one row per
// archive, names percent-encoded in the link.
std::string IndexPage(int maps) {
    std::string page = "<html><head><title>Index of /files/springrts/maps</title></head><body><table>\n";
    for (int i = 0; i < maps; ++i) {
        const std::string name = "Some%20Map%20Name%20v" + std::to_string(i % 97) + "_" + std::to_string(i) + ".sd7";
        page += "<tr><td valign=\"top\"><img src=\"/icons/unknown.gif\" alt=\"[   ]\"></td><td><a href=\"" + name +
                "\">" + name + "</a></td><td align=\"right\">2019-03-04 12:00  </td><td align=\"right\"> 12M</td></tr>\n";
    }
    return page + "</table></body></html>\n";
}

// Target: the same cost per link at 1,000, 20,000 and 200,000 links (within
// 1.5 times; "us_per_link"). Each size runs a few times and reports the
// fastest run beside the median: on a busy machine the other processes'
// share of the caches and the memory bus lands on single runs.
void PerLinkRuns(benchmark::internal::Benchmark* b) {
    b->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

void CountPerLink(benchmark::State& state, std::size_t links) {
    state.counters["us_per_link"] = benchmark::Counter(
        static_cast<double>(links) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The page faults the process took so far (memory touched for the first
// time since the system gave it).
long PageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

void CountFaultsPerLink(benchmark::State& state, long faults, std::size_t links) {
    state.counters["faults_per_1k_links"] =
        static_cast<double>(faults) * 1000.0 / (static_cast<double>(links) * static_cast<double>(state.iterations()));
}

void BM_ExtractMirrorLinks(benchmark::State& state) {
    const std::string page = IndexPage(static_cast<int>(state.range(0)));
    size_t found = 0;
    for (auto _ : state) {
        std::vector<std::string> names = ExtractMirrorLinks(page);
        found = names.size();
        benchmark::DoNotOptimize(names);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
    state.counters["links"] = static_cast<double>(found);
    CountPerLink(state, found);
    state.counters["page_MB"] = static_cast<double>(page.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ExtractMirrorLinks)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->Apply(PerLinkRuns);

void BM_BuildMirrorIndex(benchmark::State& state) {
    const std::vector<std::string> names = ExtractMirrorLinks(IndexPage(static_cast<int>(state.range(0))));
    std::vector<MirrorMapEntry> installed;
    const long faults = PageFaults();
    for (auto _ : state) {
        std::vector<MirrorMapEntry> index = BuildMirrorIndex(names, "http://files.example/files/springrts/maps");
        benchmark::DoNotOptimize(index);
        installed = std::move(index);
    }
    CountFaultsPerLink(state, PageFaults() - faults, names.size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
    CountPerLink(state, names.size());
}
BENCHMARK(BM_BuildMirrorIndex)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->Apply(PerLinkRuns);

// The whole refresh from the page to the installed index: the links read,
// the sorted entries built and installed in place of the last refresh's,
// which the download manager drops only then; per link.
void BM_MirrorIndexFromPage(benchmark::State& state) {
    const std::string page = IndexPage(static_cast<int>(state.range(0)));
    size_t links = 0;
    std::vector<MirrorMapEntry> installed;
    const long faults = PageFaults();
    for (auto _ : state) {
        std::vector<MirrorMapEntry> index =
            BuildMirrorIndex(ExtractMirrorLinks(page), "http://files.example/files/springrts/maps");
        links = index.size();
        benchmark::DoNotOptimize(index);
        installed = std::move(index);
    }
    CountFaultsPerLink(state, PageFaults() - faults, links);
    CountPerLink(state, links);
}
BENCHMARK(BM_MirrorIndexFromPage)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->Apply(PerLinkRuns);

// Every index name tested against a battle's map name, as one sync's map
// step does.
void BM_MatchMapAgainstIndex(benchmark::State& state) {
    const std::vector<std::string> names = ExtractMirrorLinks(IndexPage(static_cast<int>(state.range(0))));
    size_t matches = 0;
    for (auto _ : state) {
        const MapNameCandidates candidates = MakeMapNameCandidates("Some Map Name v26_12345.0");
        matches = 0;
        for (const std::string& name : names) matches += MirrorNameMatches(name, candidates) ? 1 : 0;
        benchmark::DoNotOptimize(matches);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
    state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(BM_MatchMapAgainstIndex)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The Downloads page's copy of 32 jobs whose logs hold lines lines each.
void BM_JobListCopy(benchmark::State& state) {
    DownloadManager manager;
    for (int j = 0; j < 32; ++j) {
        manager.AddJob("Map batch", "20 selected maps");
        for (int64_t l = 0; l < state.range(0); ++l)
            manager.UpdateCurrentJob({1, "map download Some Map Name v2.sd7: " + std::to_string(l % 101) + "%", false});
        manager.TakeEvents();
    }
    for (auto _ : state) {
        std::vector<DownloadJob> jobs = manager.Jobs();
        benchmark::DoNotOptimize(jobs);
    }
}
BENCHMARK(BM_JobListCopy)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);

// A field of /proc/self/status in KiB ("VmHWM:", the peak resident size).
long StatusKiB(const char* field) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    long value = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, std::strlen(field)) == 0) value = std::atol(line + std::strlen(field));
    std::fclose(status);
    return value;
}

// An HTTP server on loopback whose every answer is an index page without
// end: chunked, or under a declared length of 1 TiB; it writes until the
// client goes.
class EndlessPageServer {
public:
    explicit EndlessPageServer(bool chunked) : chunked_(chunked) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~EndlessPageServer() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable()) thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/maps"; }

private:
    void Serve() {
        std::string piece;
        for (int i = 0; i < 1024; ++i) piece += "<a href=\"map" + std::to_string(i % 97) + ".sd7\">map</a>\n";
        const std::string frame = chunked_ ? ToHex(piece.size()) + "\r\n" + piece + "\r\n" : piece;
        while (!stop_) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            char request[4096];
            (void)::recv(client, request, sizeof request, 0);
            const std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n") +
                                     (chunked_ ? "Transfer-Encoding: chunked\r\n" : "Content-Length: 1099511627776\r\n") +
                                     "\r\n";
            bool open = ::send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0;
            while (open && !stop_) open = ::send(client, frame.data(), frame.size(), MSG_NOSIGNAL) > 0;
            ::close(client);
        }
    }
    static std::string ToHex(std::size_t n) {
        static const char kHex[] = "0123456789abcdef";
        std::string out;
        do {
            out.insert(out.begin(), kHex[n % 16]);
            n /= 16;
        } while (n);
        return out;
    }

    bool chunked_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Target: an index page without end is refused within seconds, at the size
// cap (64 MiB), the lobby holding no more than about the cap ("peak_MiB",
// the largest resident size of the process so far). Argument 0: 0 chunked
// without end, 1 declared 1 TiB; 1: 0 curl, 1 wget.
void BM_IndexPageWithoutEnd(benchmark::State& state) {
    EndlessPageServer server(state.range(0) == 0);
    const std::string curl = state.range(1) == 0 ? FindTool("", {"curl"}) : std::string();
    const std::string wget = state.range(1) == 1 ? FindTool("", {"wget"}) : std::string();
    if (curl.empty() && wget.empty()) {
        state.SkipWithError("the tool is not installed");
        return;
    }
    // The peak resident size counted from here (what the benchmarks before
    // took is not this one's).
    if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear);
        std::fclose(clear);
    }
    std::string failure;
    for (auto _ : state) {
        std::vector<std::string> log;
        failure.clear();
        const std::vector<std::string> names = ScanMapMirrorIndex(server.Url(), curl, wget, log, &failure);
        benchmark::DoNotOptimize(names.data());
    }
    if (failure != "the index is larger than 64 MiB") state.SkipWithError(("not refused: " + failure).c_str());
    state.counters["peak_MiB"] = static_cast<double>(StatusKiB("VmHWM:")) / 1024.0;
}
BENCHMARK(BM_IndexPageWithoutEnd)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
