// The terrain texture composed from SMT tiles: sizes and scale, identity with
// a plain texel-by-texel composition, tile-file rules, and a compiled map
// against the compiler's source image.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include "MapTestData.h"
#include "lobby/mapview/SmfTerrain.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using maptest::SynthMap;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The texel at full-texture position (x, y), decoded the plain way: the
// whole tile through DecodeDxt1.
class ReferenceTexture {
public:
    // Keeps a reference to the terrain, which must outlive this object, but its own copy of the
    // files. They must be in the order of t.tileFiles, because Texel uses one index for both.
    ReferenceTexture(const SmfTerrain& t, std::vector<std::string> files) : t_(t), files_(std::move(files)) {}

    // Finds the tile under (x, y) in the index, then the file owning that tile number, and returns
    // the texel's four RGBA bytes. With mapx = 10 there are 3 tiles across, so (70, 40) uses index
    // entry 1 * 3 + 2 = 5. The position must lie inside the texture.
    const std::uint8_t* Texel(int x, int y) {
        const int tilesX = (t_.mapx + 3) / 4;
        std::uint32_t number = static_cast<std::uint32_t>(t_.tileIndex[std::size_t(y / 32) * tilesX + x / 32]);
        std::size_t f = 0;
        // Tile numbers run on through the files in table order. With counts of 5 and 7, number 8
        // is tile 8 - 5 = 3 of the second file. The loop has no end check, so a number outside the
        // total, or a negative one made huge by the cast, would run past the list.
        while (number >= static_cast<std::uint32_t>(t_.tileFiles[f].tileCount)) {
            number -= static_cast<std::uint32_t>(t_.tileFiles[f].tileCount);
            ++f;
        }
        auto key = std::make_pair(f, number);
        auto it = cache_.find(key);
        if (it == cache_.end()) {
            std::vector<std::uint8_t> bytes(files_[f].begin(), files_[f].end());
            std::vector<std::uint8_t> rgba;
            // A tile occupies 680 bytes after the 32-byte file header, so tile 3 starts at 2072;
            // the 32 x 32 image decoded here is its first 512 bytes. EXPECT is used because ASSERT
            // would not compile in a function that returns a value.
            EXPECT_TRUE(DecodeDxt1(bytes, 32 + 680 * std::size_t(number), 32, 32, rgba));
            it = cache_.emplace(key, std::move(rgba)).first;
        }
        // The pointer stays valid through later calls, since std::map does not move its entries
        // when others are added.
        return &it->second[(std::size_t(y % 32) * 32 + std::size_t(x % 32)) * 4];
    }

private:
    const SmfTerrain& t_;
    std::vector<std::string> files_;
    std::map<std::pair<std::size_t, std::uint32_t>, std::vector<std::uint8_t>> cache_;
};

// Checks output pixels against the reference: every pixel for small
// textures, else the corners, the edges and a random sample.
void ExpectSameAsReference(const SmfTerrain& t, const std::vector<std::string>& files,
                           const std::vector<std::uint8_t>& out, int w, int h, int s, const std::string& what) {
    ReferenceTexture ref(t, files);
    const int fullW = 8 * t.mapx, fullH = 8 * t.mapy;
    std::vector<std::pair<int, int>> points;
    // The product is formed in 64 bits before it is compared with the limit of 262144 pixels.
    if (std::int64_t(w) * h <= 512 * 512) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) points.emplace_back(x, y);
    } else {
        // The fixed seed makes each run test the same pixels, so a failure can be repeated.
        std::mt19937 rng(7);
        for (int i = 0; i < 20000; ++i) points.emplace_back(int(rng() % unsigned(w)), int(rng() % unsigned(h)));
        // The last row and column are added in full because tiles cut off by the map's edge end up
        // there.
        for (int x = 0; x < w; ++x) points.emplace_back(x, h - 1);
        for (int y = 0; y < h; ++y) points.emplace_back(w - 1, y);
        points.emplace_back(0, 0);
    }
    int mismatches = 0;
    for (auto [X, Y] : points) {
        // Each output pixel stands for a group of s x s texels and keeps the last one of it: with
        // s = 2, pixel 3 covers texels 6 and 7 and keeps 7. The limit holds the position inside
        // the full texture.
        const int x = std::min(s * X + s - 1, fullW - 1);
        const int y = std::min(s * Y + s - 1, fullH - 1);
        const std::uint8_t* want = ref.Texel(x, y);
        const std::uint8_t* got = &out[(std::size_t(Y) * w + X) * 4];
        // All mismatches are counted, but only the first three are printed, so a badly wrong
        // texture does not flood the log.
        if (!std::equal(want, want + 4, got) && ++mismatches <= 3) {
            ADD_FAILURE() << what << ": pixel (" << X << "," << Y << ") differs from texel (" << x << "," << y << ")";
        }
    }
    EXPECT_EQ(mismatches, 0) << what;
}

// What a texture test needs, filled in by MakeSynth: the folder on disk, the loaded terrain, and
// the tile files' contents in table order for ReferenceTexture. The folder is declared first and
// therefore removed last.
struct Synth {
    TempDir dir;
    SmfTerrain terrain;
    std::vector<std::string> files;
};

// A map with the given tile files (written beside the SMF file under their
// own names) and a random tile index.
void MakeSynth(Synth& s, int mapx, int mapy, std::vector<std::pair<std::string, int>> tileFiles,
               std::uint32_t seed) {
    SynthMap m;
    m.mapx = mapx;
    m.mapy = mapy;
    int total = 0;
    for (auto& [name, count] : tileFiles) {
        m.tileFiles.push_back({name, count});
        // Adding the tiles counted so far gives each non-empty file its own seed, so that taking a
        // tile from the wrong file shows up in the pixels.
        s.files.push_back(maptest::SmtBytes(count, count, seed + std::uint32_t(total)));
        WriteFile(s.dir / "maps" / name, s.files.back());
        total += count;
    }
    std::mt19937 rng(seed);
    const std::size_t entries = std::size_t((mapx + 3) / 4) * std::size_t((mapy + 3) / 4);
    // The remainder keeps each number below the total, so each entry has an owner. At least one
    // tile is required, or this would divide by zero.
    for (std::size_t i = 0; i < entries; ++i) m.tileIndex.push_back(static_cast<std::int32_t>(rng() % unsigned(total)));
    WriteFile(s.dir / "maps" / "x.smf", maptest::SmfBytes(m));
    // A failing ASSERT leaves just this helper; the calling test carries on after it.
    ASSERT_TRUE(s.terrain.Load((s.dir / "maps" / "x.smf").string())) << s.terrain.warning;
}

}  // namespace

// The expected sizes show one step s for both axes, the smallest that brings the longer side to
// 4096 or less. 600 x 8 squares are 4800 x 64 texels, so s = 2 and the height is halved to 32 too,
// although it would have fitted. 2048 squares need s = 4, and one square more on either axis is
// refused.
TEST(TerrainTexture, SizesScaleAndKeptTexels) {
    struct Case {
        int mapx, mapy;
        bool ok;
        int w, h, s;
    } cases[] = {
        {10, 6, true, 80, 48, 1},        // third tile column cut at x = 80
        {512, 512, true, 4096, 4096, 1}, // full texture
        {1024, 512, true, 4096, 2048, 2},
        {600, 8, true, 2400, 32, 2},
        {602, 6, true, 2408, 24, 2},     // last tile column and row cut at the edge
        {2048, 4, true, 4096, 8, 4},
        {1536, 12, true, 4096, 32, 3},
        {2049, 4, false, 0, 0, 0},
        {4, 2049, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.mapx) + "x" + std::to_string(c.mapy);
        Synth s;
        MakeSynth(s, c.mapx, c.mapy, {{"a.smt", 5}, {"b.smt", 7}}, 11);
        std::vector<std::uint8_t> out;
        // The start value of -1 cannot pass for a real size if the call forgets to set it.
        int w = -1, h = -1;
        ASSERT_EQ(s.terrain.BuildTerrainTexture(out, w, h), c.ok) << what;
        if (!c.ok) continue;
        EXPECT_EQ(w, c.w) << what;
        EXPECT_EQ(h, c.h) << what;
        ASSERT_EQ(out.size(), std::size_t(w) * std::size_t(h) * 4) << what;
        ExpectSameAsReference(s.terrain, s.files, out, w, h, c.s, what);
    }
}

// One four-tile map is tried with many tile files. A stored name is first looked up from the SMF
// file's folder with its folder part, then by its last part alone, split at either kind of slash.
TEST(TerrainTexture, TileFileRules) {
    struct Case {
        const char* what;
        std::string smtName;  // the name stored in the SMF file
        std::string writeAs;  // where the file is written, relative to the map folder's "maps"
        std::string smt;      // file content; empty: the default good file
        std::vector<std::int32_t> index;
        bool ok;
    };
    const std::string good = maptest::SmtBytes(4, 4, 3);
    // Patches one 32-bit header field, lowest byte first, in a copy of the good file: 16 is the
    // version, 20 the tile count, 24 the tile size and 28 the compression.
    auto header = [&](int at, std::int32_t v) {
        std::string s = good;
        for (int i = 0; i < 4; ++i) s[std::size_t(at + i)] = static_cast<char>((std::uint32_t(v) >> (8 * i)) & 0xff);
        return s;
    };
    const std::vector<std::int32_t> idx = {0, 1, 2, 3};
    // A header count of 0 is accepted as unknown, but 3 is too few for the 4 tiles the SMF file
    // claims. In the last row the file does exist at the place named, so being outside the folder
    // is what must stop it.
    Case cases[] = {
        {"beside the SMF", "x.smt", "x.smt", "", idx, true},
        {"second try after the slash", "maps/x.smt", "x.smt", "", idx, true},
        {"second try after a backslash", "maps\\x.smt", "x.smt", "", idx, true},
        {"folder part kept", "sub/x.smt", "sub/x.smt", "", idx, true},
        {"header count 0 is unknown", "x.smt", "x.smt", header(20, 0), idx, true},
        {"header count below the SMF's", "x.smt", "x.smt", header(20, 3), idx, false},
        {"one byte short", "x.smt", "x.smt", good.substr(0, good.size() - 1), idx, false},
        {"bad magic", "x.smt", "x.smt", "spring tilefilX" + good.substr(15), idx, false},
        {"version 2", "x.smt", "x.smt", header(16, 2), idx, false},
        {"tile size 16", "x.smt", "x.smt", header(24, 16), idx, false},
        {"compression 0", "x.smt", "x.smt", header(28, 0), idx, false},
        {"shorter than a header", "x.smt", "x.smt", good.substr(0, 31), idx, false},
        {"missing file", "y.smt", "x.smt", "", idx, false},
        {"tile -1 has no owner", "x.smt", "x.smt", "", {0, 1, -1, 3}, false},
        {"tile 4 past the range", "x.smt", "x.smt", "", {0, 1, 4, 3}, false},
        {"outside the map folder", "../x.smt", "../x.smt", "", idx, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        SynthMap m;
        m.mapx = 8;
        m.mapy = 8;
        m.tileFiles = {{c.smtName, 4}};
        m.tileIndex = c.index;
        WriteFile(dir / "maps" / "x.smf", maptest::SmfBytes(m));
        WriteFile(dir / "maps" / c.writeAs, c.smt.empty() ? good : c.smt);
        SmfTerrain t;
        // Loading succeeds in each case, even with the tile file missing, because tile files are
        // opened only when the texture is built.
        ASSERT_TRUE(t.Load((dir / "maps" / "x.smf").string())) << c.what;
        std::vector<std::uint8_t> out;
        int w = 0, h = 0;
        EXPECT_EQ(t.BuildTerrainTexture(out, w, h), c.ok) << c.what;
    }
}

TEST(TerrainTexture, TileFilesMustBeRegularFilesInsideTheMapFolder) {
    TempDir dir;
    const std::string good = maptest::SmtBytes(4, 4, 3);
    WriteFile(dir / "elsewhere" / "x.smt", good);
    fs::create_directories(dir / "maps");
    fs::create_symlink(dir / "elsewhere" / "x.smt", dir / "maps" / "link.smt");
    fs::create_symlink(dir / "elsewhere", dir / "maps" / "linkdir");
    fs::create_symlink("/dev/zero", dir / "maps" / "zero.smt");
    const std::string absolute = (dir / "elsewhere" / "x.smt").string();
    // Four of these names lead to the good tiles outside maps: through a linked file, a linked
    // folder, an absolute path and a climb with "..". The fifth leads to a device without an end.
    for (const std::string& name : {std::string("link.smt"), std::string("linkdir/x.smt"), std::string("zero.smt"),
                                    absolute, std::string("../elsewhere/x.smt")}) {
        SynthMap m;
        m.tileFiles = {{name, 4}};
        WriteFile(dir / "maps" / "x.smf", maptest::SmfBytes(m));
        SmfTerrain t;
        ASSERT_TRUE(t.Load((dir / "maps" / "x.smf").string()));
        std::vector<std::uint8_t> out;
        int w = 0, h = 0;
        EXPECT_FALSE(t.BuildTerrainTexture(out, w, h)) << name;
    }
}

TEST(TerrainTexture, EmptyTileCountEntryStillHasToOpen) {
    TempDir dir;
    SynthMap m;
    // The first entry owns no tiles, so tiles 0 to 3 all belong to x.smt and no pixel depends on
    // empty.smt. The build is still refused while that file is missing.
    m.tileFiles = {{"empty.smt", 0}, {"x.smt", 4}};
    m.tileIndex = {0, 1, 2, 3};
    WriteFile(dir / "maps" / "x.smf", maptest::SmfBytes(m));
    WriteFile(dir / "maps" / "x.smt", maptest::SmtBytes(4, 4, 1));
    SmfTerrain t;
    ASSERT_TRUE(t.Load((dir / "maps" / "x.smf").string()));
    std::vector<std::uint8_t> out;
    int w = 0, h = 0;
    EXPECT_FALSE(t.BuildTerrainTexture(out, w, h));
    WriteFile(dir / "maps" / "empty.smt", maptest::SmtBytes(0, 0, 1));
    // The same terrain succeeds without a reload, so the earlier failure was not remembered and
    // the files are looked up anew.
    EXPECT_TRUE(t.BuildTerrainTexture(out, w, h));
    t.Clear();
    // A refused build also resets its outputs: w and out were filled by the call before and must
    // be empty now.
    EXPECT_FALSE(t.BuildTerrainTexture(out, w, h));
    EXPECT_EQ(w, 0);
    EXPECT_TRUE(out.empty());
}

TEST(TerrainTexture, RepeatedTileFileIsReadOnceAndAllTileFilesAreCapped) {
    // 64 entries name one file (by two names, one found by the second try):
    // it is read once, so a cap of two files' size is enough.
    TempDir dir;
    const std::string smt = maptest::SmtBytes(16, 16, 5);
    WriteFile(dir / "maps" / "x.smt", smt);
    SynthMap m;
    m.mapx = 16;
    m.mapy = 16;
    std::mt19937 rng(3);
    // 64 entries of 16 tiles make 1024 tile numbers, the range the index draws from, so the tiles
    // used are spread over both spellings of the name.
    for (int i = 0; i < 64; ++i) m.tileFiles.push_back({i % 2 ? "x.smt" : "maps/x.smt", 16});
    for (int i = 0; i < 16; ++i) m.tileIndex.push_back(static_cast<std::int32_t>(rng() % 1024));
    WriteFile(dir / "maps" / "x.smf", maptest::SmfBytes(m));
    SmfTerrain t;
    ASSERT_TRUE(t.Load((dir / "maps" / "x.smf").string())) << t.warning;
    std::vector<std::uint8_t> out;
    int w = 0, h = 0;
    ASSERT_TRUE(t.BuildTerrainTexture(out, w, h, 2 * smt.size()));
    // The reference finds its bytes by table entry, so it needs one copy for each of the 64
    // entries even though they are all the same file.
    ExpectSameAsReference(t, std::vector<std::string>(64, smt), out, w, h, 1, "one file named 64 times");
    // One byte less than a single file must be refused, which shows that the one read is counted
    // in full.
    EXPECT_FALSE(t.BuildTerrainTexture(out, w, h, smt.size() - 1));

    // Distinct files count together, each as far as its tiles reach: bytes
    // after the last tile are not read.
    Synth s;
    MakeSynth(s, 16, 16, {{"a.smt", 5}, {"b.smt", 7}}, 9);
    // Must come after MakeSynth, which writes the file without the extra bytes. The reference goes
    // on using s.files[0], which lacks them.
    WriteFile(s.dir / "maps" / "a.smt", s.files[0] + std::string(1 << 20, 'x'));
    // Two headers of 32 bytes and 5 + 7 tiles of 680 bytes make 8224. This is the exact limit: it
    // passes as the cap, and 8223 fails.
    const std::uint64_t needed = 2 * 32 + 12 * 680;
    EXPECT_TRUE(s.terrain.BuildTerrainTexture(out, w, h, needed));
    ExpectSameAsReference(s.terrain, s.files, out, w, h, 1, "two files");
    EXPECT_FALSE(s.terrain.BuildTerrainTexture(out, w, h, needed - 1));
    EXPECT_TRUE(s.terrain.BuildTerrainTexture(out, w, h));  // the real cap
}

TEST(TerrainTextureCompiled, MatchesTheSourceImageWithinDxt1Error) {
    if (maptest::MapCompilePath().empty()) GTEST_SKIP() << "mapcompile is not installed";
    TempDir dir;
    maptest::CompiledMap map;
    std::string error;
    // 128 squares give a texture of 8 * 128 = 1024 on a side, small enough for s = 1, so output
    // and source can be compared pixel by pixel.
    ASSERT_TRUE(maptest::CompileMap(dir.Path(), "Tiles", 128, 0, 200, map, error)) << error;
    SmfTerrain t;
    ASSERT_TRUE(t.Load(map.smf.string())) << t.warning;
    std::vector<std::uint8_t> out;
    int w = 0, h = 0;
    ASSERT_TRUE(t.BuildTerrainTexture(out, w, h));
    ASSERT_EQ(w, 1024);
    ASSERT_EQ(h, 1024);
    double sum = 0;
    int worst = 0;
    for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h); ++i) {
        for (int ch = 0; ch < 3; ++ch) {
            // The output has four bytes per pixel and the source image three, hence the two
            // strides.
            const int d = std::abs(int(out[i * 4 + std::size_t(ch)]) - int(map.texture[i * 3 + std::size_t(ch)]));
            sum += d;
            worst = std::max(worst, d);
        }
    }
    EXPECT_LT(sum / (double(w) * h * 3), 4.0);
    EXPECT_LE(worst, 16);
}

// The bytes this process has read so far (the kernel's count).
std::uint64_t BytesReadSoFar() {
    // Reading this file is itself counted, so two calls in a row differ by a little even if
    // nothing else was read.
    const std::string io = testsupport::ReadFile("/proc/self/io");
    const std::size_t at = io.find("rchar: ");
    // Skips the 7 characters of the label; stoull stops at the end of the line. Without such a
    // line the result is 0.
    return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

// Tile files whose sizes together pass the cap are refused before any of
// them is read, not after the cap's worth has been read.
TEST(TerrainTexture, TileFilesPastTheCapAreRefusedUnread) {
    Synth s;
    std::vector<std::pair<std::string, int>> files;
    // A file of 1540 tiles takes 32 + 1540 * 680 = 1047232 bytes, so twelve come to about 12 MiB:
    // over the 8 MiB cap used first and under the 16 MiB used at the end.
    for (int i = 0; i < 12; ++i) files.push_back({"t" + std::to_string(i) + ".smt", 1540});  // about 1 MiB each
    MakeSynth(s, 16, 16, files, 11);
    std::vector<std::uint8_t> out;
    int w = 0, h = 0;
    const std::uint64_t cap = 8ull << 20;
    const std::uint64_t before = BytesReadSoFar();
    EXPECT_FALSE(s.terrain.BuildTerrainTexture(out, w, h, cap));
    // The allowance covers the counter's own reads and small incidental ones, but is far below the
    // size of a single tile file, so reading even one of them would fail the test.
    EXPECT_LT(BytesReadSoFar() - before, 64u * 1024u);
    // With a higher cap the same files are accepted, so it was the cap that refused them before.
    EXPECT_TRUE(s.terrain.BuildTerrainTexture(out, w, h, 16ull << 20));
}

