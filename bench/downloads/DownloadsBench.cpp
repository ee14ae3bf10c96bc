// Speed of the download side's text work: reading a map mirror's index page
// and building the sorted index, matching a battle's map name against the
// whole index (as the sync does before it downloads), and the copy of the
// job list that the Downloads page takes each time it draws.
#include <benchmark/benchmark.h>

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
    state.counters["page_MB"] = static_cast<double>(page.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ExtractMirrorLinks)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_BuildMirrorIndex(benchmark::State& state) {
    const std::vector<std::string> names = ExtractMirrorLinks(IndexPage(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        std::vector<MirrorMapEntry> index = BuildMirrorIndex(names, "http://files.example/files/springrts/maps");
        benchmark::DoNotOptimize(index);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_BuildMirrorIndex)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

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
