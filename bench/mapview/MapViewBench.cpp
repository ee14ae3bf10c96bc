// The map preview's phases on synthetic maps of 512, 1024 and 2048 squares
// (4x4, 8x8 and 16x16 map units): cold and cached archive extraction, SMF
// load, terrain texture composition and mesh build.
//
// Target: a 2048-square map (scale 4) composes its 4096x4096 texture in
// under 0.5 s on one core. The 512- and 1024-square maps give the same
// 4096x4096 texture at scale 1 and 2: scale 2 decodes four times the tiles
// but builds each block's colours once, so it should stay within a small
// multiple of scale 1.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unistd.h>

#include "app/util/RuntimeConfig.h"
#include "lobby/mapview/MapArchive.h"
#include "lobby/mapview/MapMesh.h"
#include "lobby/mapview/SmfTerrain.h"

namespace fs = std::filesystem;

namespace {

// Appends the value as four bytes, lowest first, whatever the host's own byte order: 1024 (0x400)
// becomes 00 04 00 00. The cast to unsigned keeps the shifts well defined for negative values.
void PutI32(std::string& s, std::int32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xff));
}

// The stream is a temporary, so the file is flushed and closed when the statement ends; the zip
// command in Map can then read it whole.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// A map folder as the engine's compiler lays it out: every tile unique,
// random DXT1 data, rolling hills.
struct BenchMap {
    // folder is what gets zipped into archive, for the extraction benchmarks; smf is the loose
    // file inside it that the load, texture and mesh benchmarks read directly.
    fs::path folder, smf, archive;
};

// The benchmark's own folder, removed at exit (never destroyed before that).
const fs::path& Root() {
    static const fs::path* root = [] {
        const char* tmp = std::getenv("TMPDIR");
        auto* base = new fs::path(fs::path(tmp && *tmp ? tmp : "/tmp") /
                                  ("quenmar-mapview-bench-" + std::to_string(getpid())));
        fs::create_directories(*base);
        // Each benchmark calls Map before anything else, and Map comes through here, so the
        // variable is set before the first extraction or cache folder lookup.
        setenv("VELLOC_RUNTIME_DIR", (*base / "runtime").c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(Root(), ec);
        });
        return base;
    }();
    return *root;
}

// Builds the map of this size on first use and keeps it, since the benchmark library may call one
// function several times while it settles the iteration count. References handed out stay valid
// when other sizes are added, because std::map does not move its elements.
const BenchMap& Map(int squares) {
    static std::map<int, BenchMap> maps;
    auto it = maps.find(squares);
    if (it != maps.end()) return it->second;
    BenchMap m;
    const std::string name = "Bench" + std::to_string(squares);
    m.folder = Root() / name;
    m.smf = m.folder / "maps" / (name + ".smf");
    // One tile covers 4x4 squares: 512 squares give 128 * 128 = 16384 tiles, 2048 give 262144.
    const int tiles = (squares / 4) * (squares / 4);
    // Seeded with the size, so every run gets the same bytes.
    std::mt19937 rng(squares);

    std::string smf = "spring map file";
    smf.push_back('\0');
    for (std::int32_t v : {1, 7, squares, squares, 8, 8, 32}) PutI32(smf, v);
    float heights[2] = {-50.0f, 400.0f};
    smf.append(reinterpret_cast<const char*>(heights), 8);
    const std::size_t pointers = smf.size();
    // Placeholders, filled in by patch once the offset of a section is known; the ones not patched
    // stay 0.
    for (int i = 0; i < 8; ++i) PutI32(smf, 0);
    const auto patch = [&](std::size_t at, std::size_t value) {
        std::string v;
        PutI32(v, static_cast<std::int32_t>(value));
        // Replaces four bytes with four, so the length, and with it each offset already taken,
        // does not change.
        smf.replace(at, 4, v);
    };
    patch(pointers, smf.size());
    for (int z = 0; z <= squares; ++z) {
        for (int x = 0; x <= squares; ++x) {
            // Stays within 0 to 1, so the product fits 16 bits. At x = 0, z = 0 it is 0.75, stored
            // as 49151, bytes FF BF.
            const double h = 0.5 + 0.25 * std::sin(x * 0.05) + 0.25 * std::cos(z * 0.03);
            const auto v = static_cast<std::uint16_t>(h * 65535);
            smf.push_back(static_cast<char>(v & 0xff));
            smf.push_back(static_cast<char>(v >> 8));
        }
    }
    patch(pointers + 12, smf.size());
    for (int i = 0; i < 524288; ++i) smf.push_back(static_cast<char>(rng() & 0xff));
    patch(pointers + 8, smf.size());
    PutI32(smf, 1);
    PutI32(smf, tiles);
    PutI32(smf, tiles);
    smf += name + ".smt";
    smf.push_back('\0');
    // Entry i names tile i, so no tile is used twice and composing cannot gain from repeats.
    for (int i = 0; i < tiles; ++i) PutI32(smf, i);
    WriteBytes(m.smf, smf);

    std::string smt = "spring tilefile";
    smt.push_back('\0');
    for (std::int32_t v : {1, 0, 32, 1}) PutI32(smt, v);
    // The header is 16 bytes of text with its NUL plus four numbers, 32 in all. The rest is a
    // multiple of 4, so the four-byte copies below end exactly at the end.
    smt.resize(32 + std::size_t(tiles) * 680);
    for (std::size_t i = 32; i < smt.size(); i += 4) {
        const std::uint32_t r = rng();
        std::memcpy(&smt[i], &r, 4);
    }
    WriteBytes(m.folder / "maps" / (name + ".smt"), smt);
    WriteBytes(m.folder / "mapinfo.lua", "return { name = '" + name + "', hasWaterPlane = true }\n");
    m.archive = Root() / (name + ".sdz");
    // Zipped from inside the folder, so that mapinfo.lua and maps sit at the root of the archive.
    const std::string cmd = "cd '" + m.folder.string() + "' && zip -q -1 -r '" + m.archive.string() + "' mapinfo.lua maps";
    if (std::system(cmd.c_str()) != 0) std::abort();
    return maps.emplace(squares, std::move(m)).first->second;
}

void BM_ExtractCold(benchmark::State& state) {
    const BenchMap& m = Map(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        // Clears the cache of all sizes, with the clock stopped so that only the unpacking counts.
        fs::remove_all(RuntimeConfig::SpringMapArchivesDir(), ec);
        state.ResumeTiming();
        std::string smf, error;
        if (!ExtractMapArchive(m.archive, smf, error)) state.SkipWithError(error.c_str());
    }
}

void BM_ExtractCached(benchmark::State& state) {
    const BenchMap& m = Map(int(state.range(0)));
    std::string smf, error;
    // Fills the cache before the clock starts; otherwise the first round could be a cold one. A
    // failure shows up in the loop, which makes the same call.
    ExtractMapArchive(m.archive, smf, error);
    for (auto _ : state) {
        if (!ExtractMapArchive(m.archive, smf, error)) state.SkipWithError(error.c_str());
    }
}

void BM_SmfLoad(benchmark::State& state) {
    const BenchMap& m = Map(int(state.range(0)));
    for (auto _ : state) {
        SmfTerrain t;
        if (!t.Load(m.smf.string())) state.SkipWithError(t.warning.c_str());
        benchmark::DoNotOptimize(t.heights.data());
    }
}

// The map is loaded once, outside the timing. per_pixel is an inverted rate, time divided by
// pixels: 0.5 s for 4096 * 4096 pixels is about 29.8 ns each.
void BM_TextureCompose(benchmark::State& state) {
    const BenchMap& m = Map(int(state.range(0)));
    SmfTerrain t;
    t.Load(m.smf.string());
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    for (auto _ : state) {
        if (!t.BuildTerrainTexture(rgba, w, h)) state.SkipWithError("texture failed");
        benchmark::DoNotOptimize(rgba.data());
    }
    state.counters["width"] = w;
    state.counters["height"] = h;
    // Target for the scale-2 map (1024 squares): under 30 ns per pixel.
    state.counters["per_pixel"] = benchmark::Counter(double(w) * double(h) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Starts from the file's path rather than a loaded SmfTerrain; a non-empty error marks a failed
// build.
void BM_MeshBuild(benchmark::State& state) {
    const BenchMap& m = Map(int(state.range(0)));
    for (auto _ : state) {
        PreparedMapMesh mesh = BuildMapMesh(m.smf.string(), false);
        if (!mesh.error.empty()) state.SkipWithError(mesh.error.c_str());
        benchmark::DoNotOptimize(mesh.vertices.data());
    }
}

}  // namespace

// Wall time, because waiting for the disk or for another process would not show in this thread's
// CPU time.
BENCHMARK(BM_ExtractCold)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtractCached)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmfLoad)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextureCompose)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshBuild)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
