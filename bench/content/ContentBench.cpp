// Speed of the content scan's parts: the file hash against plain reading,
// the scan of a data folder with 500 archives (a later start, and a first
// start until its maps are listed), the side names of a game
// whose side file names a great many sides, and one resolver pass over the
// battles of a busy server.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>

#include "lobby/content/ContentResolver.h"
#include "lobby/content/ContentScan.h"
#include "lobby/content/FileHash.h"
#include "lobby/content/LocalContent.h"
#include "lobby/content/RapidRepo.h"

namespace {

namespace fs = std::filesystem;
using namespace springlobby;

fs::path BenchDir() {
    const char* tmp = std::getenv("TMPDIR");
    fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "quenmar-content-bench";
    fs::create_directories(dir);
    return dir;
}

const fs::path& BigFile() {
    static const fs::path file = [] {
        fs::path path = BenchDir() / "big.bin";
        std::ofstream out(path, std::ios::binary);
        std::mt19937_64 random(1);
        std::string block(1 << 20, '\0');
        for (int mb = 0; mb < 256; ++mb) {
            for (std::size_t i = 0; i < block.size(); i += 8) {
                const std::uint64_t v = random();
                std::memcpy(&block[i], &v, 8);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        return path;
    }();
    return file;
}

// Reads the file the way HashFile does, without hashing.
std::size_t ReadOnly(const fs::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return 0;
    unsigned char block[8192];
    std::size_t total = 0, got;
    unsigned char sink = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        total += got;
        sink ^= block[got - 1];
    }
    std::fclose(file);
    benchmark::DoNotOptimize(sink);
    return total;
}

void BM_ReadFile256MB(benchmark::State& state) {
    const fs::path& file = BigFile();
    ReadOnly(file);  // warm the page cache
    for (auto _ : state) benchmark::DoNotOptimize(ReadOnly(file));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(file)));
}
BENCHMARK(BM_ReadFile256MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Target: at least 0.8 GB/s warm. "hash_per_read" is the hash's time over
// the time of reading alone.
void BM_HashFile256MB(benchmark::State& state) {
    const fs::path& file = BigFile();
    ReadOnly(file);
    const auto t0 = std::chrono::steady_clock::now();
    ReadOnly(file);
    const double readSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double hashSeconds = 0;
    for (auto _ : state) {
        const auto h0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(HashFile(file));
        hashSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - h0).count();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(file)));
    state.counters["hash_per_read"] = hashSeconds / static_cast<double>(state.iterations()) / readSeconds;
}
BENCHMARK(BM_HashFile256MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// A data folder with 250 maps (a real compiled map, packed with 7-Zip as
// .sd7 and as .sdz) and 250 small game archives.
const fs::path& ScanHome() {
    static const fs::path home = [] {
        const fs::path base = BenchDir() / "scan";
        const fs::path home = base / "home";
        const std::string script = R"SH(
set -eu
B=$1
rm -rf "$B"; mkdir -p "$B/work/pack/maps" "$B/home/.spring/maps" "$B/home/.spring/games"
cd "$B/work"
convert -size 1024x1024 plasma:green-yellow -seed 1 -depth 8 -type TrueColor texture.png
convert -size 129x129 radial-gradient:white-black -depth 16 -colorspace Gray heightmap.png
HOME="$B/work" /usr/games/mapcompile -t texture.png -h heightmap.png -maxh 300 -minh 0 -ct 1 -o tiny >/dev/null 2>&1
cp tiny.smf tiny.smt pack/maps/
printf 'return { name = "Tiny" }\n' > pack/mapinfo.lua
(cd pack && 7z a -t7z ../Tiny.sd7 mapinfo.lua maps >/dev/null && 7z a -tzip ../Tiny.sdz mapinfo.lua maps >/dev/null)
mkdir -p game/gamedata
printf 'return { name = "Game" }\n' > game/modinfo.lua
head -c 200000 /dev/urandom > game/gamedata/blob.bin
(cd game && 7z a -tzip ../game.sdz modinfo.lua gamedata >/dev/null)
i=0
while [ $i -lt 125 ]; do
  cp Tiny.sd7 "$B/home/.spring/maps/Map $i.sd7"
  cp Tiny.sdz "$B/home/.spring/maps/Map $i.sdz"
  cp game.sdz "$B/home/.spring/games/Game $i.sdz"
  cp game.sdz "$B/home/.spring/games/Zero-K $i.sdz"
  i=$((i+1))
done
)SH";
        const std::string command = "sh -c '" + [&] {
            std::string quoted;
            for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
            return quoted;
        }() + "' bench '" + base.string() + "'";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "scan fixture failed\n");
        return home;
    }();
    return home;
}

// A later start: every map archive's test is known from the content cache
// (this process has forgotten them, as a new one has).
void BM_ScanOf500Archives(benchmark::State& state) {
    const fs::path& home = ScanHome();
    setenv("HOME", home.c_str(), 1);
    setenv("QUENMAR_SYSTEM_ENGINE", "off", 1);
    LocalContentScanner().Scan(Settings());  // the content cache filled
    std::size_t found = 0;
    for (auto _ : state) {
        ForgetArchiveTestsOfThisProcess();
        const LocalContentDatabase db = LocalContentScanner().Scan(Settings());
        found = db.maps.size() + db.games.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["archives"] = static_cast<double>(found);
}
BENCHMARK(BM_ScanOf500Archives)->Unit(benchmark::kMillisecond)->UseRealTime();

// A first start with the 500 archives: no content cache, so that every
// map archive is tested with 7-Zip, and an installed engine whose version
// probe does not answer. The time is the one from the scan's start until
// its maps and games are listed (handed on with nothing more looked for
// but the engine); "maps" is how many were listed then.
// Target: maps listed within 10 s of the start on this machine, with the
// probe still waiting.
void BM_FirstStartUntilMapsListed(benchmark::State& state) {
    const fs::path& home = ScanHome();
    setenv("HOME", home.c_str(), 1);
    const fs::path engines = BenchDir() / "stalled-engine";
    fs::create_directories(engines);
    {
        std::ofstream out(engines / "spring", std::ios::trunc);
        out << "#!/bin/sh\nsleep 600 & wait\n";
    }
    fs::permissions(engines / "spring", fs::perms::owner_all);
    setenv("QUENMAR_SYSTEM_ENGINE", engines.c_str(), 1);
    const fs::path cacheHome = BenchDir() / "cache";
    setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
    std::size_t maps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ForgetArchiveTestsOfThisProcess();
        fs::remove_all(cacheHome);
        std::atomic<bool> stop{false};
        ScanProgress progress;
        state.ResumeTiming();
        auto scan = std::async(std::launch::async,
                               [&] { return LocalContentScanner().Scan(Settings(), &stop, &progress); });
        std::uint64_t seen = 0;
        LocalContentDatabase db;
        ContentLooking looking = ContentLooking::All();
        while (looking.maps || looking.games) {
            if (!progress.TakeNewer(seen, db, looking)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.PauseTiming();
        maps = db.maps.size();
        stop = true;
        scan.get();
        state.ResumeTiming();
    }
    state.counters["maps"] = static_cast<double>(maps);
}
BENCHMARK(BM_FirstStartUntilMapsListed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A game folder whose side file names the given number of sides.
fs::path SideGame(int sides) {
    const fs::path game = BenchDir() / ("sides-" + std::to_string(sides));
    fs::create_directories(game / "gamedata");
    std::ofstream out(game / "gamedata/sidedata.tdf", std::ios::binary | std::ios::trunc);
    for (int i = 0; i < sides; ++i) out << "[side" << i << "]\n{\nname=Side" << i << ";\n}\n";
    return game;
}

// Target: time in proportion to the number of sides (300,000 sides under
// 1 s); "us_per_side" stays flat from 5,000 to 300,000.
void BM_SideNamesOfAGameFolder(benchmark::State& state) {
    const int sides = static_cast<int>(state.range(0));
    const fs::path game = SideGame(sides);
    std::size_t read = 0;
    for (auto _ : state) {
        read = LoadGameSides(game, "Game").size();
        benchmark::DoNotOptimize(read);
    }
    state.counters["sides"] = static_cast<double>(read);
    state.counters["us_per_side"] = benchmark::Counter(static_cast<double>(sides) * 1e-6,
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_SideNamesOfAGameFolder)->Arg(5000)->Arg(20000)->Arg(300000)->Unit(benchmark::kMillisecond)->UseRealTime();

struct ServerContent {
    LocalContentDatabase db;
    std::vector<BattleInfo> battles;
};

// 3,000 maps, 500 games, 12 engines; 300 battles of which about two thirds
// name local content.
const ServerContent& Server() {
    static const ServerContent content = [] {
        ServerContent s;
        std::mt19937 random(3);
        const char* words[] = {"Comet", "Catcher", "Redux", "Desert", "Tempest", "Delta", "Siege", "Glacier",
                               "Islands", "Ravaged", "Altored", "Divide", "Quicksilver", "Throne", "Eye"};
        auto name = [&](int i) {
            return std::string(words[random() % 15]) + " " + words[random() % 15] + " v" + std::to_string(i % 7) +
                   "." + std::to_string(i);
        };
        for (int i = 0; i < 3000; ++i) {
            const std::string n = name(i);
            std::string file = n;
            for (char& c : file)
                if (c == ' ') c = '_';
            s.db.maps.push_back(LocalMap{n, file + (i % 2 ? ".sd7" : ".sdz"), "0123456789abcdef", "/m/" + file});
        }
        for (int i = 0; i < 500; ++i) {
            const std::string n = "Game " + std::string(words[i % 15]) + " test-" + std::to_string(i);
            s.db.games.push_back(LocalGame{n, "game:" + std::to_string(i), n, "deadbeef" + std::to_string(i),
                                           "/g/" + n, {"ARM", "CORE"}});
        }
        for (int i = 0; i < 12; ++i)
            s.db.engines.push_back(LocalEngine{"105.1." + std::to_string(i) + "-2511-gabc",
                                               "/e/105.1." + std::to_string(i) + "/spring", 2});
        for (int i = 0; i < 300; ++i) {
            BattleInfo b;
            b.id = i;
            const bool local = i % 3 != 0;
            b.engineVersion = "105.1." + std::to_string(local ? i % 12 : 40 + i) + "-2511-gABC";
            b.map = local ? s.db.maps[(i * 37) % 3000].name : "Missing Map " + std::to_string(i);
            b.game = local ? s.db.games[(i * 11) % 500].name : "Missing Game " + std::to_string(i);
            s.battles.push_back(std::move(b));
        }
        return s;
    }();
    return content;
}

// Target: under 2 ms for the whole pass.
void BM_ResolverPass300Battles(benchmark::State& state) {
    const ServerContent& s = Server();
    const ContentResolver resolver;
    for (auto _ : state) {
        std::vector<BattleInfo> battles = s.battles;
        resolver.ResolveBattles(battles, s.db);
        benchmark::DoNotOptimize(battles.data());
    }
}
BENCHMARK(BM_ResolverPass300Battles)->Unit(benchmark::kMicrosecond);

// The same pass one battle at a time, searching the lists for each battle.
void BM_ResolverPass300BattlesOneByOne(benchmark::State& state) {
    const ServerContent& s = Server();
    const ContentResolver resolver;
    for (auto _ : state) {
        std::vector<BattleInfo> battles = s.battles;
        for (BattleInfo& b : battles) b = resolver.ResolveBattleContent(std::move(b), s.db);
        benchmark::DoNotOptimize(battles.data());
    }
}
BENCHMARK(BM_ResolverPass300BattlesOneByOne)->Unit(benchmark::kMillisecond);

}  // namespace
