// Long randomised runs of the SMF loader, the texture composition, the mesh
// build and the zip reader over mutated files: no crash, no sanitizer
// report, results that keep their invariants, nothing written outside the
// output folder. QUENMAR_FUZZ_ITERATIONS sets the number of rounds.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "MapTestData.h"
#include "lobby/mapview/MapArchive.h"
#include "lobby/mapview/MapFiles.h"
#include "lobby/mapview/MapMesh.h"
#include "lobby/mapview/SmfTerrain.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Unset or empty gives the caller's fallback. Text that is not a number becomes 0 in atoi and is
// raised to 1, so a test never passes by running no rounds.
int Iterations(int fallback) {
    const char* env = std::getenv("QUENMAR_FUZZ_ITERATIONS");
    return env && *env ? std::max(1, std::atoi(env)) : fallback;
}

// Flips bits, writes boundary numbers, cuts, grows or splices the data.
std::string Mutate(std::string data, std::mt19937& rng, std::size_t hotStart, std::size_t hotEnd) {
    const int edits = 1 + int(rng() % 6);
    // The loop ends early once the data is empty, because the position below is taken modulo
    // data.size().
    for (int e = 0; e < edits && !data.empty(); ++e) {
        // Most edits hit the headers and tables, where the numbers live.
        std::size_t at = rng() % 4 != 0 && hotEnd > hotStart ? hotStart + rng() % (hotEnd - hotStart) : rng() % data.size();
        // The hot range was measured on the unmutated data, and an earlier edit may have shortened
        // it, so the position is pulled back inside.
        at = std::min(at, data.size() - 1);
        switch (rng() % 7) {
        case 0: data[at] = static_cast<char>(data[at] ^ (1 << (rng() % 8))); break;
        case 1: data[at] = static_cast<char>(rng() & 0xff); break;
        case 2: {
            static const std::uint32_t kNumbers[] = {0, 1, 2, 0x7fffffff, 0x80000000, 0xffffffff, 0xfffffff0,
                                                     16384, 16385, 1024, 1025, 65535, 65536, 4096, 2048, 2049};
            const std::uint32_t v = kNumbers[rng() % (sizeof kNumbers / sizeof kNumbers[0])];
            // Writes the number in little-endian order and stops at the end of the data, so a
            // position in the last three bytes gets only its low bytes.
            for (int i = 0; i < 4 && at + std::size_t(i) < data.size(); ++i)
                data[at + std::size_t(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
            break;
        }
        // Cuts everything from the position on; position 0 leaves an empty string and ends the
        // loop.
        case 3: data.resize(at); break;
        case 4: data.insert(at, std::string(1 + rng() % 64, static_cast<char>(rng() & 0xff))); break;
        case 5: data.erase(at, 1 + rng() % 64); break;
        default: {
            // Copies a short run over another place without changing the length. The run is
            // limited by whichever of the two positions is nearer the end: with 100 bytes, from 90
            // and at 95, it has at most 5 bytes. substr makes a copy first, so overlapping ranges
            // do no harm.
            const std::size_t from = rng() % data.size();
            const std::size_t n = std::min<std::size_t>(1 + rng() % 32, data.size() - std::max(from, at));
            data.replace(at, n, data.substr(from, n));
            break;
        }
        }
    }
    return data;
}

}  // namespace

TEST(MapFuzz, SmfLoaderTextureAndMeshSurviveMutatedFiles) {
    TempDir dir;
    // The seed is fixed, so a failure comes back on the next run, and the round number in the
    // messages tells where to stop.
    std::mt19937 rng(20261213);
    const int rounds = Iterations(1500);
    for (int round = 0; round < rounds; ++round) {
        maptest::SynthMap m;
        // Sizes from 1 to 24 include many that are not multiples of 4, which exercises the
        // rounding up of the tile table.
        m.mapx = 1 + int(rng() % 24);
        m.mapy = 1 + int(rng() % 24);
        m.withMinimap = rng() % 8 == 0;
        // The unmutated range is in order, from -99..0 up to 0..299; a reversed range can only
        // come from the mutation.
        m.minHeight = -float(rng() % 100);
        m.maxHeight = float(rng() % 300);
        m.heights = maptest::Heights(m.mapx, m.mapy, [&](int, int) { return int(rng() & 0xffff); });
        const int tiles = 1 + int(rng() % 5);
        m.tileFiles = {{"x.smt", tiles}};
        const std::string smf = maptest::SmfBytes(m);
        const std::string smt = maptest::SmtBytes(tiles, rng() % 2 ? tiles : 0, rng());
        // Counts back from the end of the file: 4 bytes for each block of 4 x 4 squares, rounded
        // up, and 20 bytes in front of them. A 5 x 9 map has 2 x 3 blocks, so the range starts 44
        // bytes before the end.
        const std::size_t tableAt = smf.size() - std::size_t((m.mapx + 3) / 4) * std::size_t((m.mapy + 3) / 4) * 4 - 20;
        // Four folders are used in turn. An x.smd written in one round stays there, so it can also
        // meet the maps of later rounds.
        const fs::path folder = dir / ("r" + std::to_string(round % 4));
        // Two rounds in three aim at the first 84 bytes, the others at the table. Mutate still
        // sends about a quarter of its edits anywhere.
        WriteFile(folder / "maps" / "x.smf", rng() % 3 ? Mutate(smf, rng, 0, 84) : Mutate(smf, rng, tableAt, smf.size()));
        WriteFile(folder / "maps" / "x.smt", rng() % 2 ? smt : Mutate(smt, rng, 0, std::min<std::size_t>(smt.size(), 700)));
        if (rng() % 4 == 0) WriteFile(folder / "maps" / "x.smd", "[water]\nminheight = -5\nmaxheight=" + std::to_string(rng() % 100));

        const std::string path = (folder / "maps" / "x.smf").string();
        PreparedMapMesh mesh = BuildMapMesh(path, true);
        const SmfTerrain& t = mesh.terrain;
        // Refusing a damaged file is a valid result, but the terrain must then not claim to be
        // loaded.
        if (!mesh.error.empty()) {
            ASSERT_FALSE(t.loaded) << round;
            continue;
        }
        ASSERT_TRUE(t.loaded) << round;
        // Heights sit on the corners of the squares, one more than the squares in each direction:
        // a 5 x 3 map has 6 x 4 = 24.
        ASSERT_EQ(t.heights.size(), std::size_t(t.mapx + 1) * std::size_t(t.mapy + 1)) << round;
        ASSERT_LE(t.minHeight, t.maxHeight) << round;
        // Minimap and tile index are all or nothing: a partly read one must not be left behind,
        // since later code indexes them by their full size.
        ASSERT_TRUE(t.minimap.empty() || t.minimap.size() == 1024u * 1024u * 4u) << round;
        ASSERT_TRUE(t.tileIndex.empty() ||
                    t.tileIndex.size() == std::size_t((t.mapx + 3) / 4) * std::size_t((t.mapy + 3) / 4))
            << round;
        ASSERT_LE(t.tileFiles.size(), 1024u);
        ASSERT_FALSE(mesh.vertices.empty());
        // An index past the last vertex would make the draw call read outside the vertex buffer.
        for (std::uint32_t i : mesh.indices) ASSERT_LT(i, mesh.vertices.size()) << round;
        if (mesh.textureReady) {
            ASSERT_LE(mesh.textureWidth, 4096);
            ASSERT_LE(mesh.textureHeight, 4096);
            ASSERT_EQ(mesh.texture.size(), std::size_t(mesh.textureWidth) * std::size_t(mesh.textureHeight) * 4) << round;
        }
    }
}

TEST(MapFuzz, ZipReaderSurvivesMutatedArchives) {
    TempDir dir;
    const std::string smf = maptest::SmfBytes(maptest::SynthMap{});
    const std::string smt = maptest::SmtBytes(3, 3, 1);
    WriteFile(dir / "stage" / "maps" / "x.smf", smf);
    WriteFile(dir / "stage" / "maps" / "x.smt", smt);
    WriteFile(dir / "stage" / "mapinfo.lua", "return {}\n");
    std::vector<std::string> seeds;
    // The first archive is compressed, the second (-0) stores the files as they are, so the damage
    // reaches both ways of reading an entry.
    for (const char* flags : {"-q -X -r", "-q -X -0 -r"}) {
        const fs::path zip = dir / (std::string("seed") + std::to_string(seeds.size()) + ".zip");
        // Needs the zip program on the machine. The cd keeps the entry names relative, such as
        // maps/x.smf.
        auto r = testsupport::RunShell("cd " + testsupport::ShellQuote((dir / "stage").string()) + " && zip " + flags + " " +
                                       testsupport::ShellQuote(zip.string()) + " mapinfo.lua maps");
        ASSERT_EQ(r.status, 0) << r.output;
        seeds.push_back(testsupport::ReadFile(zip));
    }
    std::mt19937 rng(7);
    const int rounds = Iterations(1500);
    for (int round = 0; round < rounds; ++round) {
        const std::string& seed = seeds[rng() % seeds.size()];
        // Headers of the central directory and the end record are the
        // interesting part: the last 200 bytes, or the local headers.
        const std::size_t tail = seed.size() > 200 ? seed.size() - 200 : 0;
        const std::string bytes = rng() % 3 ? Mutate(seed, rng, tail, seed.size()) : Mutate(seed, rng, 0, 120);
        const fs::path work = dir / "work";
        // Start from an empty folder, or files of an earlier round would spoil the count of
        // entries below.
        fs::remove_all(work);
        const fs::path out = work / "out";
        fs::create_directories(out);
        WriteFile(work / "a.zip", bytes);
        std::string error;
        const bool ok = ExtractZipMapPayload(work / "a.zip", out, error);
        // Success and an error text exclude each other, and a failure must give a reason.
        ASSERT_EQ(ok, error.empty()) << round;
        // Nothing beside the output folder but the archive itself.
        std::size_t entries = 0;
        // An entry name that climbs out of the output folder with ".." would show up here as a
        // third entry.
        for (const auto& e : fs::directory_iterator(work)) {
            ++entries;
            ASSERT_TRUE(e.path() == out || e.path() == work / "a.zip") << round << ": " << e.path();
        }
        ASSERT_EQ(entries, 2u);
        // Runs after a failed extraction too, so files written before the error must keep the same
        // rules.
        for (auto it = fs::recursive_directory_iterator(out); it != fs::recursive_directory_iterator(); ++it) {
            if (!it->is_regular_file()) continue;
            std::string ext = it->path().extension().string(), file = it->path().filename().string();
            // Names are compared in lower case. The cast is needed because tolower is undefined
            // for negative char values.
            for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (ext == ".smf" || ext == ".smt") {
                ASSERT_LE(it->file_size(), kMaxZipEntryBytes);
            } else {
                ASSERT_TRUE(ext == ".smd" || file == "mapinfo.lua") << it->path();
                ASSERT_LE(it->file_size(), mapfiles::kMaxSideFileBytes);
            }
        }
    }
}
