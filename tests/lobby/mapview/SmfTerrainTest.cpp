// The SMF loader, the DXT1 decoder and the key readers, on synthetic files
// written byte by byte and on maps compiled by the engine's mapcompile.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>

#include "MapTestData.h"
#include "lobby/mapview/MapFiles.h"
#include "lobby/mapview/SmfTerrain.h"
#include "tests/support/TestSupport.h"

using maptest::SynthMap;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Overwrites four bytes at offset at with value, lowest byte first, so 16385 (0x4001) becomes 01
// 40 00 00. The cast to unsigned gives a negative value its two's complement bytes: -4 becomes fc
// ff ff ff. The string is taken by value, so one good file can serve as the base for many broken
// ones. The caller must keep at + 3 inside the string, because the index is not checked.
std::string Patched(std::string bytes, std::size_t at, std::int32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xff);
    return bytes;
}

// Copies the float's bits into an integer with memcpy and lets Patched store them. A conversion by
// value would change the number and could not carry NaN or infinity.
std::string PatchedFloat(std::string bytes, std::size_t at, float value) {
    std::int32_t bits;
    std::memcpy(&bits, &value, 4);
    return Patched(std::move(bytes), at, bits);
}

// Writes bytes as maps/x.smf under dir and loads that file. Load's result is dropped on purpose:
// callers read loaded and warning from the returned terrain, which also lets them examine a failed
// load. A second call with the same dir replaces the first file.
SmfTerrain LoadBytes(const TempDir& dir, const std::string& bytes) {
    const auto path = dir / "maps" / "x.smf";
    WriteFile(path, bytes);
    SmfTerrain t;
    t.Load(path.string());
    return t;
}

}  // namespace

// Each case damages one good file and expects one exact text, so the cases also fix the order of
// the checks: header size and magic first, then version, sizes and height range, and the
// heightmap's place in the file last.
TEST(SmfTerrainLoad, RefusesBrokenHeadersWithTheirTexts) {
    // The default map has 8 x 8 squares, hence 9 x 9 = 81 height samples of two bytes. They follow
    // the 84-byte header, so the heights end at byte 84 + 162 = 246.
    const std::string good = maptest::SmfBytes(SynthMap{});
    // The offsets patched below are header fields: 16 version, 24 mapx, 28 mapy, 32 squareSize, 44
    // and 48 the height range, 52 the heightmap offset. The size limits come in pairs. 16384 *
    // 131072 is 2^31, one more than a signed 32-bit int holds, and is refused as a dimension;
    // 16384 * 131071 still fits, so that file gets as far as the heightmap check and fails there.
    // For the heights, -3e38 and 3e38 are both valid floats, but their distance of 6e38 is not.
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"83 bytes", good.substr(0, 83), "Unsupported map: expected classic Spring SMF header"},
        {"bad magic", "spring map fil!" + good.substr(15), "Unsupported map: expected classic Spring SMF header"},
        {"84-byte header only", good.substr(0, 84), "Missing or truncated SMF heightmap"},
        {"version 3", Patched(good, 16, 3), "Unsupported or invalid SMF dimensions/version"},
        {"version 0", Patched(good, 16, 0), "Unsupported or invalid SMF dimensions/version"},
        {"mapx 0", Patched(good, 24, 0), "Unsupported or invalid SMF dimensions/version"},
        {"mapy 16385", Patched(good, 28, 16385), "Unsupported or invalid SMF dimensions/version"},
        {"squareSize 0", Patched(good, 32, 0), "Unsupported or invalid SMF dimensions/version"},
        {"mapx 16384 without data", Patched(good, 24, 16384), "Missing or truncated SMF heightmap"},
        {"negative heightmap offset", Patched(good, 52, -4), "Missing or truncated SMF heightmap"},
        {"heightmap one byte short", good.substr(0, 84 + 81 * 2 - 1), "Missing or truncated SMF heightmap"},
        {"heightmap offset past the end", Patched(good, 52, 1 << 30), "Missing or truncated SMF heightmap"},
        // Sizes whose products would not fit, and heights that are not numbers.
        {"mapx 16384, squareSize 131072", Patched(Patched(good, 24, 16384), 32, 131072),
         "Unsupported or invalid SMF dimensions/version"},
        {"mapy 8, squareSize 2^31 - 1", Patched(good, 32, 0x7fffffff), "Unsupported or invalid SMF dimensions/version"},
        {"mapx 16384, squareSize 131071", Patched(Patched(good, 24, 16384), 32, 131071),
         "Missing or truncated SMF heightmap"},
        {"NaN minHeight", PatchedFloat(good, 44, std::nanf("")), "Unsupported or invalid SMF dimensions/version"},
        {"infinite maxHeight", PatchedFloat(good, 48, INFINITY), "Unsupported or invalid SMF dimensions/version"},
        {"span past the float range", PatchedFloat(PatchedFloat(good, 44, -3e38f), 48, 3e38f),
         "Unsupported or invalid SMF dimensions/version"},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps files of an earlier case from being found.
        TempDir dir;
        SmfTerrain t = LoadBytes(dir, c.bytes);
        EXPECT_FALSE(t.loaded) << c.what;
        EXPECT_EQ(t.warning, c.error) << c.what;
    }
    SmfTerrain missing;
    EXPECT_FALSE(missing.Load("/nonexistent/x.smf"));
    EXPECT_EQ(missing.warning, "Unable to open SMF map: /nonexistent/x.smf");

    // The header is judged before the rest is read: a 2 GiB file (sparse,
    // it takes no disk) with a bad header gets the header's text, one with a
    // good header is too large to read.
    for (const auto& [header, error] : {std::pair{Patched(good, 16, 3), "Unsupported or invalid SMF dimensions/version"},
                                        std::pair{good, "Unable to open SMF map: "}}) {
        TempDir dir;
        const auto path = dir / "maps" / "x.smf";
        WriteFile(path, header);
        // Growing the file leaves its first bytes as they were and makes the rest read as zeros,
        // so the header is still the one written above.
        std::filesystem::resize_file(path, 2ull << 30);
        SmfTerrain t;
        EXPECT_FALSE(t.Load(path.string()));
        // Only the start of the warning is compared, because the second text is followed by the
        // path, which differs with each temporary folder.
        EXPECT_EQ(t.warning.substr(0, std::strlen(error)), error);
    }
    // A path with control bytes is named with them escaped.
    SmfTerrain named;
    // The newline and the escape byte must come out as the printable text \x0a and \x1b. The b
    // after \x0a is the name's own letter and not part of the escape.
    EXPECT_FALSE(named.Load("/nonexistent/a\nb\x1b[2J.smf"));
    EXPECT_EQ(named.warning, "Unable to open SMF map: /nonexistent/a\\x0ab\\x1b[2J.smf");
}

// Width and height differ and each sample encodes its position, so mixing up x and z would show:
// the sample at (12, 5) is 12005, which still fits in 16 bits. The range is given upside down and
// the tile size is negative, and both have to be repaired by the loader instead of refused.
TEST(SmfTerrainLoad, ReadsHeaderHeightsAndSwapsTheRange) {
    TempDir dir;
    SynthMap m;
    m.mapx = 12;
    m.mapy = 5;
    m.squareSize = 16;
    m.tileSize = -3;
    m.minHeight = 100;
    m.maxHeight = -50;
    m.heights = maptest::Heights(12, 5, [](int x, int z) { return x * 1000 + z; });
    SmfTerrain t = LoadBytes(dir, maptest::SmfBytes(m));
    ASSERT_TRUE(t.loaded) << t.warning;
    EXPECT_EQ(t.warning, "");
    EXPECT_EQ(t.mapx, 12);
    EXPECT_EQ(t.mapy, 5);
    EXPECT_EQ(t.squareSize, 16);
    // A tile size of -3 is raised to 1.
    EXPECT_EQ(t.tileSize, 1);
    EXPECT_EQ(t.minHeight, -50);
    EXPECT_EQ(t.maxHeight, 100);
    // Swapping the range does not touch the samples; they are kept as the raw numbers from the
    // file.
    EXPECT_EQ(t.heights, m.heights);
    EXPECT_TRUE(t.minimap.empty());
    EXPECT_TRUE(t.tileFiles.empty());
    EXPECT_TRUE(t.hasWater);  // below 0, and no side file turns water off
    EXPECT_EQ(t.smfPath, (dir / "maps" / "x.smf").string());
}

// Once header and heights are good, the map counts as loaded. Trouble in the minimap or the tile
// table costs that part alone and at most leaves a warning.
TEST(SmfTerrainLoad, MinimapAndTileTableProblemsAreWarnings) {
    SynthMap withMinimap;
    withMinimap.withMinimap = true;
    const std::string full = maptest::SmfBytes(withMinimap);

    SynthMap tiles;
    // Ten squares need (10 + 3) / 4 = 3 tiles across and six need (6 + 3) / 4 = 2 down, so neither
    // side is a whole number of tiles and the index must hold 6 entries.
    tiles.mapx = 10;
    tiles.mapy = 6;  // 3 x 2 tiles
    tiles.tileFiles = {{"a.smt", 4}, {"maps/b.smt", -7}};
    tiles.tileIndex = {0, 1, 2, 3, -1, 5};
    const std::string table = maptest::SmfBytes(tiles);
    // This map has 11 x 7 height samples of two bytes after the 84-byte header, which puts the
    // table at 84 + 154 = 238.
    const std::size_t tableAt = 84 + 11 * 7 * 2;

    // The cut positions follow the table's layout: 8 bytes of table header starting with the file
    // count, then for each file a 4-byte tile count and a name ending in NUL. So tableAt + 8 + 4 +
    // 6 passes the first entry ("a.smt" and its NUL), + 2 more ends inside the second count, and +
    // 4 + 3 more ends after "map" of the second name. An index that is one byte short is dropped
    // whole, without a warning, while the file names stay.
    struct Case {
        const char* what;
        std::string bytes;
        std::string warning;
        std::size_t minimapBytes;
        std::size_t tileFiles;
        std::size_t indexEntries;
    } cases[] = {
        {"good minimap", full, "", 1024 * 1024 * 4, 0, 0},
        {"short minimap", full.substr(0, full.size() - 1),
         "SMF minimap is missing or not classic DXT1; terrain will use a fallback colour", 0, 0, 0},
        {"good tile table", table, "", 0, 2, 6},
        {"1025 tile files", Patched(table, tableAt, 1025), "Unsupported SMF tile-file table", 0, 0, 0},
        {"table offset past the end", Patched(table, 60, 1 << 30), "Unsupported SMF tile-file table", 0, 0, 0},
        {"short tile index", table.substr(0, table.size() - 1), "", 0, 2, 0},
        {"name without NUL", table.substr(0, tableAt + 8 + 4 + 6 + 4 + 3), "", 0, 2, 0},
        {"count cut short", table.substr(0, tableAt + 8 + 4 + 6 + 2), "Truncated SMF tile-file reference", 0, 1, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        SmfTerrain t = LoadBytes(dir, c.bytes);
        // Has to hold for each case, whatever its warning, because the heights are intact in all
        // of them.
        ASSERT_TRUE(t.loaded) << c.what << ": " << t.warning;
        EXPECT_EQ(t.warning, c.warning) << c.what;
        EXPECT_EQ(t.minimap.size(), c.minimapBytes) << c.what;
        EXPECT_EQ(t.tileFiles.size(), c.tileFiles) << c.what;
        EXPECT_EQ(t.tileIndex.size(), c.indexEntries) << c.what;
    }

    TempDir dir;
    SmfTerrain t = LoadBytes(dir, table);
    ASSERT_EQ(t.tileFiles.size(), 2u);
    EXPECT_EQ(t.tileFiles[0].name, "a.smt");
    EXPECT_EQ(t.tileFiles[0].tileCount, 4);
    EXPECT_EQ(t.tileFiles[1].name, "maps/b.smt");
    EXPECT_EQ(t.tileFiles[1].tileCount, 0);  // negative counts become 0
    // Tile numbers are kept as stored, even -1 and 5, which no tile file owns. They are judged
    // when the terrain texture is built, not here.
    EXPECT_EQ(t.tileIndex, tiles.tileIndex);

    // A name without NUL runs to the end of the file; a further entry is
    // then truncated.
    SynthMap three = tiles;
    // A third file leaves the layout of the first two entries unchanged, so the same cut position
    // still ends after "map". The loader then looks for a third entry with no bytes left.
    three.tileFiles.push_back({"c.smt", 1});
    const std::string table3 = maptest::SmfBytes(three);
    SmfTerrain cut3 = LoadBytes(dir, table3.substr(0, tableAt + 8 + 4 + 6 + 4 + 3));
    EXPECT_EQ(cut3.warning, "Truncated SMF tile-file reference");
    ASSERT_EQ(cut3.tileFiles.size(), 2u);
    EXPECT_EQ(cut3.tileFiles[1].name, "map");
    EXPECT_TRUE(cut3.tileIndex.empty());

    // "name without NUL": the last name runs to the end of the file.
    SmfTerrain cut = LoadBytes(dir, table.substr(0, tableAt + 8 + 4 + 6 + 4 + 3));
    ASSERT_EQ(cut.tileFiles.size(), 2u);
    EXPECT_EQ(cut.tileFiles[1].name, "map");
}

// The expectations pin down these rules: there is water when the range that finally applies starts
// below 0 and voidWater is not set. hasWaterPlane does not change that either way. An smd file can
// replace the header's range, but needs both its heights for that, and its range is not taken when
// there is a mapinfo.lua.
TEST(SmfTerrainLoad, WaterAndHeightRangeFromSideFiles) {
    // Some rows record how loosely the side files are read. "voidWater = 0, x = true" counts as
    // true, because a true shortly after the equals sign is enough, while a true behind a long gap
    // does not count. An smd height is accepted without a [WATER] section, and -5.5e3 is read as
    // -5.5 because reading stops at the e. A pair of heights too far apart for a float is ignored,
    // so the header's -5 still gives water.
    struct Case {
        const char* what;
        const char* mapinfo;  // null: none
        const char* smd;      // null: none
        float minH, maxH;     // header range
        bool water;
        float wantMin, wantMax;
    } cases[] = {
        {"no side file, below 0", nullptr, nullptr, -10, 10, true, -10, 10},
        {"no side file, all above 0", nullptr, nullptr, 5, 10, false, 5, 10},
        {"no side file, all below 0", nullptr, nullptr, -20, -10, true, -20, -10},
        {"hasWaterPlane", "local m = { hasWaterPlane = true, }\n", nullptr, -10, 10, true, -10, 10},
        {"mapinfo without water keys", "local m = { name = 'x' }\n", nullptr, -10, 10, true, -10, 10},
        {"hasWaterPlane false leaves the water", "hasWaterPlane = false\n", nullptr, -10, 10, true, -10, 10},
        {"water but all above 0", "hasWaterPlane = true\n", nullptr, 5, 10, false, 5, 10},
        {"voidWater turns it off", "voidWater = true,\nhasWaterPlane = true,\n", nullptr, -10, 10, false, -10, 10},
        {"voidWater with comment", "voidWater = true -- no sea\n", nullptr, -10, 10, false, -10, 10},
        {"voidWater commented out", "-- voidWater = true\n", nullptr, -10, 10, true, -10, 10},
        {"voidWater true too far", "voidWater =                    true\n", nullptr, -10, 10, true, -10, 10},
        {"voidWater = 0, x = true", "voidWater = 0, x = true\n", nullptr, -10, 10, false, -10, 10},
        {"voidWater false", "voidWater = false\n", nullptr, -10, 10, true, -10, 10},
        {"voidWater last line without newline", "voidWater = true", nullptr, -10, 10, false, -10, 10},
        {"mapinfo beats smd", "voidWater = true\n", "[WATER]\nminheight = -20\nmaxheight = 300\n", 5, 10, false, 5,
         10},
        {"smd range", nullptr, "[MAP]\n{\n [WATER]\n MinHeight = -20;\n maxheight = 300;\n}\n", 5, 10, true, -20,
         300},
        {"smd range without a water section", nullptr, "[MAP]\nminheight = -20\nmaxheight = 300\n", 5, 10, true, -20,
         300},
        {"smd range all above 0", nullptr, "[water]\nminheight = 20\nmaxheight = 300\n", -5, 10, false, 20, 300},
        {"smd exponent cut", nullptr, "[water]\nMinHeight=-5.5e3\nMaxHeight=7\n", 5, 10, true, -5.5f, 7},
        {"smd with only min", nullptr, "[water]\nminheight = -20\n", 5, 10, false, 5, 10},
        {"smd range past the float range", nullptr,
         "[water]\nminheight = -300000000000000000000000000000000000000\n"
         "maxheight = 300000000000000000000000000000000000000\n",
         -5, 10, true, -5, 10},
    };
    for (const Case& c : cases) {
        TempDir dir;
        SynthMap m;
        m.minHeight = c.minH;
        m.maxHeight = c.maxH;
        WriteFile(dir / "maps" / "x.smf", maptest::SmfBytes(m));
        // mapinfo.lua belongs in the folder above maps, the smd file beside the SMF file under the
        // same base name. A null pointer leaves the file out, which is a different case from an
        // empty one.
        if (c.mapinfo) WriteFile(dir / "mapinfo.lua", c.mapinfo);
        if (c.smd) WriteFile(dir / "maps" / "x.smd", c.smd);
        SmfTerrain t;
        ASSERT_TRUE(t.Load((dir / "maps" / "x.smf").string())) << c.what;
        EXPECT_EQ(t.hasWater, c.water) << c.what;
        EXPECT_FLOAT_EQ(t.minHeight, c.wantMin) << c.what;
        EXPECT_FLOAT_EQ(t.maxHeight, c.wantMax) << c.what;
    }
}

// The first link leads to a good map, so following it would make Load succeed. The second leads to
// a device that delivers zeros without end, which a loader reading to the end of the file would
// not get through.
TEST(SmfTerrainLoad, OpensOnlyRegularFilesWithoutFollowingLinks) {
    TempDir dir;
    SynthMap m;
    m.minHeight = -10;
    m.maxHeight = 10;
    WriteFile(dir / "real.smf", maptest::SmfBytes(m));
    std::filesystem::create_directories(dir / "maps");
    std::filesystem::create_symlink(dir / "real.smf", dir / "maps" / "link.smf");
    std::filesystem::create_symlink("/dev/zero", dir / "maps" / "zero.smf");
    for (const char* name : {"link.smf", "zero.smf"}) {
        SmfTerrain t;
        const std::string path = (dir / "maps" / name).string();
        EXPECT_FALSE(t.Load(path)) << name;
        EXPECT_EQ(t.warning, "Unable to open SMF map: " + path);
    }
    // A mapinfo.lua that is a link is not read either: its voidWater does
    // not turn the water off.
    WriteFile(dir / "other.lua", "voidWater = true\n");
    WriteFile(dir / "maps" / "x.smf", maptest::SmfBytes(m));
    std::filesystem::create_symlink(dir / "other.lua", dir / "mapinfo.lua");
    // The header's range of -10 to 10 gives water by itself, so a false hasWater here could come
    // only from the linked file.
    SmfTerrain t;
    ASSERT_TRUE(t.Load((dir / "maps" / "x.smf").string()));
    EXPECT_TRUE(t.hasWater);
}

// Checks that a mapping is released in its full length, and not just as far as bytes were read
// into it. The write-only descriptor separates the two: nothing can be read, so size() is 0, yet
// the mapping is there.
TEST(MapFiles, UnmapsWhatItMappedHoweverLittleWasRead) {
    TempDir dir;
    WriteFile(dir / "x.smt", std::string(256 << 10, 's'));
    // Readable, and a descriptor that cannot be read (as a file that shrank
    // after it was measured): both mappings are gone once released.
    for (int flags : {O_RDONLY, O_WRONLY}) {
        const int fd = open((dir / "x.smt").c_str(), flags | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // Declared outside the block because the address is needed after file has been destroyed.
        void* at = nullptr;
        {
            mapfiles::MappedFile file;
            // Map succeeds for the unreadable descriptor too; that nothing was read shows in
            // size() alone. The second argument, 1 MiB, is well above the file's 256 KiB.
            ASSERT_TRUE(file.Map(fd, 1 << 20));
            EXPECT_EQ(file.size(), flags == O_RDONLY ? std::size_t(256 << 10) : 0u);
            at = const_cast<std::uint8_t*>(file.data());
            ASSERT_NE(at, nullptr);
            // msync serves as a probe: it returns 0 if the whole range is mapped and fails with
            // ENOMEM if some of it is not, without the test having to touch the memory.
            EXPECT_EQ(msync(at, 256 << 10, MS_ASYNC), 0);
        }
        // The destructor has run by now, so the same probe must fail. Reading through at here
        // would crash instead of reporting anything.
        EXPECT_EQ(msync(at, 256 << 10, MS_ASYNC), -1) << flags;
        EXPECT_EQ(errno, ENOMEM) << flags;
    }
}

// Clear drops the loaded data and the path but leaves the sizes and the height range, so code that
// reads mapx or maxHeight afterwards still sees the last map's values.
TEST(SmfTerrainLoad, ClearKeepsSizesAndRange) {
    TempDir dir;
    SynthMap m;
    m.mapx = 4;
    m.mapy = 4;
    m.withMinimap = true;
    SmfTerrain t = LoadBytes(dir, maptest::SmfBytes(m));
    ASSERT_TRUE(t.loaded);
    t.Clear();
    EXPECT_FALSE(t.loaded);
    EXPECT_TRUE(t.heights.empty());
    EXPECT_TRUE(t.minimap.empty());
    EXPECT_TRUE(t.smfPath.empty());
    EXPECT_EQ(t.mapx, 4);
    EXPECT_EQ(t.maxHeight, 100);
    // The two heights may come in either order; the smaller becomes the minimum. This also works
    // on a cleared terrain.
    t.SetHeightRange(7, -3);
    EXPECT_EQ(t.minHeight, -3);
    EXPECT_EQ(t.maxHeight, 7);
}

// A block is two 16-bit colours and 32 bits of indices, two bits per texel with texel 0 lowest, so
// texel 3 is at bit 6 and texel 15 at bit 30. If c0 > c1, entries 2 and 3 lie at one and two
// thirds of the way: from 255 to 0 that gives 170 and 85. Otherwise entry 2 is the mean, (0 + 255)
// / 2 = 127 rounded down, and entry 3 is black. Widening the channels rounds down as well: red 1
// of 31 is 8.2 and becomes 8, green 1 of 63 is 4.05 and becomes 4.
TEST(Dxt1, DecodesPalettesAndTexelOrder) {
    struct Case {
        const char* what;
        std::uint16_t c0, c1;
        std::uint32_t bits;
        int texel;  // 0..15, row-major in the block
        std::uint8_t rgb[3];
    } cases[] = {
        {"white/black entry 0", 0xFFFF, 0x0000, 0x0, 0, {255, 255, 255}},
        {"white/black entry 1", 0xFFFF, 0x0000, 0x1, 0, {0, 0, 0}},
        {"white/black entry 2", 0xFFFF, 0x0000, 0x2, 0, {170, 170, 170}},
        {"white/black entry 3", 0xFFFF, 0x0000, 0x3, 0, {85, 85, 85}},
        {"equal colours, index 3 is black", 0x07E0, 0x07E0, 0x3u << 6, 3, {0, 0, 0}},
        {"equal colours, index 2 is the colour", 0x07E0, 0x07E0, 0x2u << 6, 3, {0, 255, 0}},
        {"c0 < c1 mean", 0x001F, 0xF800, 0x2u << 30, 15, {127, 0, 127}},
        {"row 1 col 0 from byte 1", 0xF800, 0x001F, 0x1u << 8, 4, {0, 0, 255}},
        {"red 5 bits truncated", 0x0800, 0x0000, 0x0, 0, {8, 0, 0}},
        {"green 6 bits truncated", 0x0020, 0x0000, 0x0, 0, {0, 4, 0}},
    };
    for (const Case& c : cases) {
        const std::string block = maptest::Dxt1Block(c.c0, c.c1, c.bits);
        std::vector<std::uint8_t> data(block.begin(), block.end());
        std::vector<std::uint8_t> out;
        ASSERT_TRUE(DecodeDxt1(data, 0, 4, 4, out)) << c.what;
        // 4 x 4 texels of four bytes each.
        ASSERT_EQ(out.size(), 64u);
        const std::uint8_t* px = &out[std::size_t(c.texel) * 4];
        EXPECT_EQ(px[0], c.rgb[0]) << c.what;
        EXPECT_EQ(px[1], c.rgb[1]) << c.what;
        EXPECT_EQ(px[2], c.rgb[2]) << c.what;
        EXPECT_EQ(px[3], 255) << c.what;
    }
    // Blocks run row by row; texels outside the image are skipped.
    std::string two = maptest::Dxt1Block(0xF800, 0, 0) + maptest::Dxt1Block(0x001F, 0, 0);
    // An image of 6 x 3 needs two blocks side by side, the second used for two of its columns and
    // both for three of their rows.
    std::vector<std::uint8_t> data(two.begin(), two.end());
    data.insert(data.begin(), 3, 0);  // offset 3
    // The output starts with old content of the wrong size, which a successful decode has to
    // replace.
    std::vector<std::uint8_t> out(5, 9);
    ASSERT_TRUE(DecodeDxt1(data, 3, 6, 3, out));
    ASSERT_EQ(out.size(), 6u * 3 * 4);
    EXPECT_EQ(out[0], 255);                     // (0,0) red
    EXPECT_EQ(out[(2 * 6 + 5) * 4 + 2], 255);   // (5,2) blue
    std::vector<std::uint8_t> untouched(5, 9);
    // The data is 3 + 16 = 19 bytes long, so two blocks from offset 4 would end at 20, one byte
    // too far. The check must come before the output is touched.
    EXPECT_FALSE(DecodeDxt1(data, 4, 6, 3, untouched));
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(5, 9));
    // An offset past the end is a case of its own: 19 - 100 in unsigned arithmetic would wrap to a
    // huge remaining size.
    EXPECT_FALSE(DecodeDxt1(data, 100, 4, 4, untouched));
}

// Both readers ignore the case of the key and work on plain text without parsing Lua or smd
// syntax. ReadFloatKey takes the first equals sign after the key, even on a later line:
// "minheight: 4" followed by "other = 9" gives 9. The number ends at an exponent, so 1e99999 is 1,
// while a plain number too large for a float counts as not found.
TEST(KeyReaders, FloatAndBoolRules) {
    struct FloatCase {
        const char* text;
        const char* key;
        bool found;
        float value;
    } floats[] = {
        {"MinHeight = -20;", "minheight", true, -20},
        {"minheight=\t+3.25", "MINHEIGHT", true, 3.25f},
        {"minheight = -5.5e3", "minheight", true, -5.5f},
        {"minheight = ;", "minheight", false, 0},
        {"minheight = --", "minheight", false, 0},
        {"minheight", "minheight", false, 0},
        {"minheight =   ", "minheight", false, 0},
        {"maxheight = 1", "minheight", false, 0},
        {"minheight: 4\nother = 9", "minheight", true, 9},
        {"minheight = 1e99999", "minheight", true, 1},
        {"minheight = 999999999999999999999999999999999999999999", "minheight", false, 0},
    };
    for (const auto& c : floats) {
        float v = 0;
        EXPECT_EQ(ReadFloatKey(c.text, c.key, v), c.found) << c.text;
        // The value is compared only where a number is expected; for the other rows the return
        // value is the whole check.
        if (c.found) {
            EXPECT_FLOAT_EQ(v, c.value) << c.text;
        }
    }
    // A false does not settle the answer: "hasWaterPlane = false, x = true" reads as true because
    // a true follows closely. Without an equals sign the key has no value, and neither 1 nor a
    // missing key counts as true.
    struct BoolCase {
        const char* text;
        const char* key;
        bool value;
    } bools[] = {
        {"hasWaterPlane = true", "haswaterplane", true},
        {"HASWATERPLANE=TRUE", "hasWaterPlane", true},
        {"hasWaterPlane = false, x = true", "hasWaterPlane", true},
        {"hasWaterPlane = false", "hasWaterPlane", false},
        {"hasWaterPlane = 1\nhasWaterPlane = true", "hasWaterPlane", true},
        {"hasWaterPlane = 1", "hasWaterPlane", false},
        {"hasWaterPlane true", "hasWaterPlane", false},
        {"", "hasWaterPlane", false},
    };
    for (const auto& c : bools) EXPECT_EQ(ReadBoolKey(c.text, c.key), c.value) << c.text;
}

// A real map from the engine's compiler: sizes, heights, tile table, water
// and minimap.
TEST(SmfTerrainCompiled, LoadsWhatMapcompileWrote) {
    if (maptest::MapCompilePath().empty()) GTEST_SKIP() << "mapcompile is not installed";
    TempDir dir;
    maptest::CompiledMap map;
    std::string error;
    // 128 x 128 squares with heights from -50 to 300, so the map has ground below 0 and should
    // have water.
    ASSERT_TRUE(maptest::CompileMap(dir.Path(), "Compiled", 128, -50, 300, map, error)) << error;
    WriteFile(dir / "mapinfo.lua", "local mapinfo = {\n  name = 'Compiled',\n  voidWater = false,\n"
                                   "  hasWaterPlane = true, -- shallow sea\n}\nreturn mapinfo\n");
    SmfTerrain t;
    ASSERT_TRUE(t.Load(map.smf.string())) << t.warning;
    EXPECT_EQ(t.warning, "");
    EXPECT_EQ(t.mapx, 128);
    EXPECT_EQ(t.mapy, 128);
    EXPECT_EQ(t.squareSize, 8);
    EXPECT_EQ(t.tileSize, 32);
    EXPECT_FLOAT_EQ(t.minHeight, -50);
    EXPECT_FLOAT_EQ(t.maxHeight, 300);
    EXPECT_TRUE(t.hasWater);
    EXPECT_EQ(t.heights, map.heights);
    ASSERT_EQ(t.tileFiles.size(), 1u);
    EXPECT_EQ(t.tileFiles[0].name, "Compiled.smt");
    EXPECT_EQ(t.tileFiles[0].tileCount, 32 * 32);
    ASSERT_EQ(t.tileIndex.size(), 32u * 32u);
    // The index simply counts up, which means that the compiled map stores its 32 x 32 tiles in
    // map order with no tile shared.
    for (std::size_t i = 0; i < t.tileIndex.size(); ++i) ASSERT_EQ(t.tileIndex[i], static_cast<std::int32_t>(i));

    // The minimap is the texture scaled to 1024 (here the same size),
    // within DXT1's error.
    ASSERT_EQ(t.minimap.size(), 1024u * 1024u * 4u);
    // Two measures are needed: the mean over all channels catches a general shift in colour, the
    // largest single difference catches a misplaced block that the mean would hide.
    double sum = 0;
    int worst = 0;
    for (int y = 0; y < 1024; ++y) {
        for (int x = 0; x < 1024; ++x) {
            std::uint8_t want[3];
            maptest::SourceTexel(x, y, 1024, want);
            for (int ch = 0; ch < 3; ++ch) {
                const int d = std::abs(int(t.minimap[(std::size_t(y) * 1024 + x) * 4 + ch]) - int(want[ch]));
                sum += d;
                worst = std::max(worst, d);
            }
            // Alpha gets no tolerance: it must be 255 everywhere.
            ASSERT_EQ(t.minimap[(std::size_t(y) * 1024 + x) * 4 + 3], 255);
        }
    }
    EXPECT_LT(sum / (1024.0 * 1024.0 * 3.0), 4.0);
    EXPECT_LE(worst, 16);

    // Without the mapinfo.lua the ground below 0 still has water; a
    // mapinfo.lua with voidWater turns it off.
    std::filesystem::remove(dir / "mapinfo.lua");
    // The same object is loaded again, so its earlier water state must be worked out afresh from
    // the files now present.
    ASSERT_TRUE(t.Load(map.smf.string()));
    EXPECT_TRUE(t.hasWater);
    WriteFile(dir / "mapinfo.lua", "return { name = 'Compiled', voidWater = true }\n");
    ASSERT_TRUE(t.Load(map.smf.string()));
    EXPECT_FALSE(t.hasWater);
}
