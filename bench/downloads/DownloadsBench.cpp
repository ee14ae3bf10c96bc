// Speed of the download side's text work: reading a map mirror's index page
// and building the sorted index, matching a battle's map name against the
// whole index (as the sync does before it downloads), and the copy of the
// job list that the Downloads page takes each time it draws.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lobby/downloads/DownloadManager.h"
#include "lobby/downloads/MapDownloads.h"
#include "lobby/downloads/MapMirror.h"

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

}  // namespace
