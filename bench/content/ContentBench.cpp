// Speed of the content scan's parts: the file hash against plain reading,
// the scan of a data folder with 500 archives (a later start, and a first
// start until its maps are listed), starts with 300 archives of 1 and
// 20 MB (with archive bombs beside them), the side names of a game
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
#include <vector>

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

// Runs a shell script with its arguments; false when it fails.
bool RunScript(const std::string& script, const std::vector<std::string>& args) {
    const auto quote = [](const std::string& text) {
        std::string quoted = "'";
        for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    };
    std::string command = "sh -c " + quote(script) + " bench";
    for (const std::string& arg : args) command += " " + quote(arg);
    return std::system(command.c_str()) == 0;
}

// Shell lines that compile the map "tiny" (tiny.smf, tiny.smt) with the
// engine's mapcompile in the current folder and stage it with a mapinfo.lua
// in pack/, ready to be packed.
const char* const kTinyMapScript = R"SH(
convert -size 1024x1024 plasma:green-yellow -seed 1 -depth 8 -type TrueColor texture.png
convert -size 129x129 radial-gradient:white-black -depth 16 -colorspace Gray heightmap.png
HOME="$PWD" /usr/games/mapcompile -t texture.png -h heightmap.png -maxh 300 -minh 0 -ct 1 -o tiny >/dev/null 2>&1
mkdir -p pack/maps
cp tiny.smf tiny.smt pack/maps/
printf 'return { name = "Tiny" }\n' > pack/mapinfo.lua
)SH";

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
)SH" + std::string(kTinyMapScript) + R"SH(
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
        if (!RunScript(script, {base.string()})) std::fprintf(stderr, "scan fixture failed\n");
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

// A home whose ~/.spring/maps holds 300 map archives of about mb MB each (a
// real compiled map with a file of random bytes beside it, stored: 150 as
// .sd7, 150 as .sdz; hard links to two archives, so that the fixture takes
// 2 x mb MB of disk) and, when bombs is given, that many archive bombs:
// .sdz files of 121 MB whose 30 files each unpack to 3.9 GiB of zeros.
fs::path StartHome(int mb, int bombs) {
    const fs::path base = BenchDir() / ("start-" + std::to_string(mb) + "mb-" + std::to_string(bombs) + "bombs");
    const fs::path home = base / "home";
    if (fs::exists(base / "made")) return home;
    const std::string script = R"SH(
set -eu
B=$1; MB=$2; BOMBS=$3; SRC=$4
rm -rf "$B"; mkdir -p "$B/work/pack/maps" "$B/home/.spring/maps"
cd "$B/work"
)SH" + std::string(kTinyMapScript) + R"SH(
PAD=$(( MB * 1048576 - $(stat -c %s tiny.smf) - $(stat -c %s tiny.smt) ))
[ "$PAD" -gt 0 ] && head -c "$PAD" /dev/urandom > pack/maps/pad.bin
(cd pack && 7z a -t7z -mx0 ../Map.sd7 mapinfo.lua maps >/dev/null && 7z a -tzip -mx0 ../Map.sdz mapinfo.lua maps >/dev/null)
i=0
while [ $i -lt 150 ]; do
  ln Map.sd7 "$B/home/.spring/maps/Map $i.sd7"
  ln Map.sdz "$B/home/.spring/maps/Map $i.sdz"
  i=$((i+1))
done
if [ "$BOMBS" -gt 0 ]; then
  sh "$SRC/tests/lobby/window/scan/make-zip-bomb.sh" bomb.sdz 30 4187593113
  j=0
  while [ $j -lt "$BOMBS" ]; do ln bomb.sdz "$B/home/.spring/maps/Bomb $j.sdz"; j=$((j+1)); done
fi
: > "$B/made"
)SH";
    if (!RunScript(script, {base.string(), std::to_string(mb), std::to_string(bombs), QUENMAR_SOURCE_DIR}))
        std::fprintf(stderr, "start fixture failed\n");
    return home;
}

// One start's scan of the home: the seconds from its start until its maps
// and games are listed (handed on with nothing more looked for but the
// engine), and how many maps and broken maps it listed then.
struct Listed {
    double seconds = 0;
    std::size_t maps = 0, broken = 0;
};
Listed StartUntilListed(const fs::path& home) {
    setenv("HOME", home.c_str(), 1);
    std::atomic<bool> stop{false};
    ScanProgress progress;
    const auto t0 = std::chrono::steady_clock::now();
    auto scan = std::async(std::launch::async, [&] { return LocalContentScanner().Scan(Settings(), &stop, &progress); });
    std::uint64_t seen = 0;
    LocalContentDatabase db;
    ContentLooking looking = ContentLooking::All();
    while (looking.maps || looking.games) {
        if (!progress.TakeNewer(seen, db, looking)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Listed listed;
    listed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    listed.maps = db.maps.size();
    listed.broken = db.brokenMaps.size();
    scan.get();
    return listed;
}

// A second start (what the content cache knows of every archive, this
// process having forgotten it as a new one has) of 300 map archives of
// 20 MB each, beside the same start of 300 archives of 1 MB: "s_20mb" and
// "s_1mb" are the seconds until every map is listed, "ratio" the first
// over the second. Target: every map listed within 1 s of the scan's
// start, at most 1.2x the start of the small archives.
void BM_SecondStartOf300Archives(benchmark::State& state) {
    setenv("QUENMAR_SYSTEM_ENGINE", "off", 1);
    setenv("XDG_CACHE_HOME", (BenchDir() / "start-cache").c_str(), 1);
    const fs::path small = StartHome(1, 0), large = StartHome(20, 0);
    ForgetArchiveTestsOfThisProcess();
    StartUntilListed(small);  // the content cache filled
    StartUntilListed(large);
    double smallSeconds = 0, largeSeconds = 0;
    std::size_t maps = 0;
    for (auto _ : state) {
        ForgetArchiveTestsOfThisProcess();
        smallSeconds += StartUntilListed(small).seconds;
        ForgetArchiveTestsOfThisProcess();
        const Listed listed = StartUntilListed(large);
        largeSeconds += listed.seconds;
        maps = listed.maps;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["s_1mb"] = smallSeconds / n;
    state.counters["s_20mb"] = largeSeconds / n;
    state.counters["ratio"] = largeSeconds / smallSeconds;
    state.counters["maps"] = static_cast<double>(maps);
}
BENCHMARK(BM_SecondStartOf300Archives)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The first start (no content cache) and the second of 300 map archives of
// 20 MB each with 4 archive bombs beside them: "first_s" and "second_s" are
// the seconds until every map is listed (the bombs as broken), "maps" and
// "broken" what was listed. Target: the bombs hold nothing back (no test
// of them: they are broken for their size).
void BM_StartsOf300ArchivesWithBombs(benchmark::State& state) {
    setenv("QUENMAR_SYSTEM_ENGINE", "off", 1);
    const fs::path cacheHome = BenchDir() / "bombs-cache";
    setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
    const fs::path home = StartHome(20, 4);
    double first = 0, second = 0;
    Listed listed;
    for (auto _ : state) {
        fs::remove_all(cacheHome);
        ForgetArchiveTestsOfThisProcess();
        first += StartUntilListed(home).seconds;
        ForgetArchiveTestsOfThisProcess();
        listed = StartUntilListed(home);
        second += listed.seconds;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["first_s"] = first / n;
    state.counters["second_s"] = second / n;
    state.counters["maps"] = static_cast<double>(listed.maps);
    state.counters["broken"] = static_cast<double>(listed.broken);
}
BENCHMARK(BM_StartsOf300ArchivesWithBombs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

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
