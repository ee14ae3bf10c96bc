// The map mesh (thinning, positions, normals, texture coordinates, texture
// choice) and the viewer's height and normal queries, without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "MapTestData.h"
#include "lobby/mapview/MapMesh.h"
#include "lobby/mapview/MapViewer.h"
#include "tests/support/TestSupport.h"

using maptest::SynthMap;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Writes the SMF alone, with no tile file beside it, so the tests using this helper check geometry
// and not the tile texture. A second call with the same folder replaces the first map.
std::string WriteMap(const TempDir& dir, const SynthMap& m) {
    const auto path = dir / "maps" / "x.smf";
    WriteFile(path, maptest::SmfBytes(m));
    return path.string();
}

}  // namespace

TEST(MapMesh, ThinningKeepsAtMost257SamplesAlongTheLongerSide) {
    // The step grows until the longer side fits, and both sides share it. For 257 x 100, step 1
    // would need 258 columns, so step 2 is used: 0, 2, ... 256 are 129 columns, and the far edge
    // at 257 is added as the 130th. The 100 squares of the other side give 51 rows.
    struct Case {
        int mapx, mapy;
        int cols, rows;  // vertices
        int step;
    } cases[] = {
        {256, 256, 257, 257, 1}, {512, 512, 257, 257, 2}, {1024, 512, 257, 129, 4},
        {257, 100, 130, 51, 2},  {5, 3, 6, 4, 1},         {1, 1, 2, 2, 1},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.mapx) + "x" + std::to_string(c.mapy);
        TempDir dir;
        SynthMap m;
        m.mapx = c.mapx;
        m.mapy = c.mapy;
        m.minHeight = 0;
        m.maxHeight = 65535;  // height = sample value
        // The largest value, 1024 * 50 + 512 * 3 = 52736, stays below 65536, so the modulo never
        // folds the slope and neighbouring columns differ.
        m.heights = maptest::Heights(c.mapx, c.mapy, [](int x, int z) { return (x * 50 + z * 3) % 65536; });
        PreparedMapMesh mesh = BuildMapMesh(WriteMap(dir, m), false);
        ASSERT_EQ(mesh.error, "") << what;
        ASSERT_EQ(mesh.vertices.size(), std::size_t(c.cols) * std::size_t(c.rows)) << what;
        // Two triangles, so six indices, for each cell between the kept samples.
        ASSERT_EQ(mesh.indices.size(), std::size_t(c.cols - 1) * std::size_t(c.rows - 1) * 6) << what;
        const int cx = c.cols - 1;
        // A row has cx + 1 vertices, so vertex cx + 1 lies right below vertex 0. For the 5 x 3 map
        // the first cell is 0, 6, 1 and 1, 6, 7: both triangles share the diagonal and turn the
        // same way, which face culling depends on.
        EXPECT_EQ(mesh.indices[0], 0u);
        EXPECT_EQ(mesh.indices[1], std::uint32_t(cx + 1));
        EXPECT_EQ(mesh.indices[2], 1u);
        EXPECT_EQ(mesh.indices[3], 1u);
        EXPECT_EQ(mesh.indices[4], std::uint32_t(cx + 1));
        EXPECT_EQ(mesh.indices[5], std::uint32_t(cx + 2));
        // Sample columns: c * step, the last one at mapx.
        for (int col : {0, 1, cx - 1, cx}) {
            // The last column can be closer to its neighbour than a full step: with 257 squares,
            // column 129 would be at 258 and is held at 257.
            const int x = col == cx ? c.mapx : std::min(col * c.step, c.mapx);
            const MapVertex& v = mesh.vertices[std::size_t(col)];
            // The map is centred on the origin with 8 world units to a square, so a width of 5
            // runs from -20 to 20. Texture coordinates follow the real sample position, not the
            // column number, or the short last cell would be stretched.
            EXPECT_FLOAT_EQ(v.x, (float(x) - float(c.mapx) * 0.5f) * 8.0f) << what << " col " << col;
            EXPECT_FLOAT_EQ(v.y, float((x * 50) % 65536)) << what << " col " << col;
            EXPECT_FLOAT_EQ(v.u, float(x) / float(c.mapx)) << what;
        }
        const MapVertex& last = mesh.vertices.back();
        EXPECT_FLOAT_EQ(last.x, float(c.mapx) * 4.0f) << what;
        EXPECT_FLOAT_EQ(last.z, float(c.mapy) * 4.0f) << what;
        EXPECT_FLOAT_EQ(last.u, 1.0f);
        EXPECT_FLOAT_EQ(last.v, 1.0f);
        EXPECT_FLOAT_EQ(mesh.vertices.front().z, -float(c.mapy) * 4.0f) << what;
        for (const MapVertex& v : mesh.vertices) {
            // Normals have unit length and never point down or sideways, whatever the thinning.
            ASSERT_NEAR(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz, 1.0f, 1e-4f) << what;
            ASSERT_GT(v.ny, 0.0f) << what;
        }
    }
}

TEST(MapMesh, NormalsFromCentralDifferences) {
    TempDir dir;
    SynthMap m;
    m.mapx = 16;
    m.mapy = 8;
    m.squareSize = 4;
    m.minHeight = 0;
    m.maxHeight = 65535;
    // The height is quadratic in x, so the slope changes from column to column and a normal taken
    // from the wrong neighbours is noticed. The highest sample, 2560 + 56, still fits the 16 bits.
    m.heights = maptest::Heights(16, 8, [](int x, int z) { return x * x * 10 + z * 7; });
    PreparedMapMesh mesh = BuildMapMesh(WriteMap(dir, m), false);
    ASSERT_EQ(mesh.error, "");
    auto H = [](int x, int z) { return float(x * x * 10 + z * 7); };
    // One inner point, two opposite corners, and one point on each of the left and right edges.
    struct Point {
        int x, z;
    } points[] = {{5, 3}, {0, 0}, {16, 8}, {0, 4}, {16, 2}};
    for (auto p : points) {
        // Neighbours outside the map are replaced by the edge sample itself. At x = 5 the
        // difference is 360 - 160 = 200, at x = 0 it is only 10 - 0 = 10.
        const int xu = std::min(p.x + 1, 16), xd = std::max(p.x - 1, 0);
        const int zu = std::min(p.z + 1, 8), zd = std::max(p.z - 1, 0);
        const float dX = H(xu, p.z) - H(xd, p.z), dZ = H(p.x, zu) - H(p.x, zd);
        // Two squares of 4 units. The border keeps this full width although its difference spans
        // one square, so edge normals are steeper upwards than the true slope.
        const float mid = 2.0f * 4.0f;  // also at the border
        const float len = std::sqrt(dX * dX + mid * mid + dZ * dZ);
        // With 16 squares no thinning takes place, so a row holds 17 vertices and grid positions
        // are vertex positions.
        const MapVertex& v = mesh.vertices[std::size_t(p.z) * 17 + std::size_t(p.x)];
        EXPECT_NEAR(v.nx, -dX / len, 1e-5) << p.x << "," << p.z;
        EXPECT_NEAR(v.ny, mid / len, 1e-5) << p.x << "," << p.z;
        EXPECT_NEAR(v.nz, -dZ / len, 1e-5) << p.x << "," << p.z;
    }
}

TEST(MapMesh, FlatMapsPointUpEverywhere) {
    struct Case {
        const char* what;
        float minH, maxH;
        std::uint16_t sample;
        float y;
    } cases[] = {
        {"flat samples", 0, 100, 1234, 1234 * 100.0f / 65535.0f},
        {"equal range", 42, 42, 999, 42},
    };
    for (const Case& c : cases) {
        TempDir dir;
        SynthMap m;
        m.mapx = 300;  // thinned, step 2
        m.mapy = 20;
        m.minHeight = c.minH;
        m.maxHeight = c.maxH;
        // One sample for each corner of the 300 x 20 squares.
        m.heights.assign(301 * 21, c.sample);
        PreparedMapMesh mesh = BuildMapMesh(WriteMap(dir, m), false);
        ASSERT_EQ(mesh.error, "") << c.what;
        for (const MapVertex& v : mesh.vertices) {
            ASSERT_FLOAT_EQ(v.y, c.y) << c.what;
            // Exact comparison is right here: equal neighbours give differences of exactly zero,
            // leaving only the upward part.
            ASSERT_EQ(v.nx, 0.0f) << c.what;
            ASSERT_EQ(v.ny, 1.0f) << c.what;
            ASSERT_EQ(v.nz, 0.0f) << c.what;
        }
    }
}

TEST(MapMesh, TextureChoiceAndErrors) {
    // Tiles win when they are asked for and can be read; 12 x 8 squares at 8 pixels each make 96 x
    // 64. Otherwise the minimap is used, even when no texture build was requested. With neither,
    // the mesh is still valid and ready is false, but the size fields read 1024 and the pixel
    // buffer is empty.
    struct Case {
        const char* what;
        bool tiles, minimap, buildTexture;
        bool ready;
        int w, h;
    } cases[] = {
        {"tiles", true, true, true, true, 96, 64},
        {"tiles not asked for", true, true, false, true, 1024, 1024},
        {"tiles broken, minimap", false, true, true, true, 1024, 1024},
        {"nothing", false, false, true, false, 1024, 1024},
    };
    for (const Case& c : cases) {
        TempDir dir;
        SynthMap m;
        m.mapx = 12;
        m.mapy = 8;
        m.withMinimap = c.minimap;
        const auto smf = maptest::WriteSynthMap(dir.Path(), "x", m, 6, 5);
        // Only the tile file goes; the SMF still refers to it, so the build has to recover from a
        // missing file without reporting an error.
        if (!c.tiles) std::filesystem::remove(dir / "maps" / "x.smt");
        PreparedMapMesh mesh = BuildMapMesh(smf.string(), c.buildTexture);
        ASSERT_EQ(mesh.error, "") << c.what;
        EXPECT_EQ(mesh.textureReady, c.ready) << c.what;
        EXPECT_EQ(mesh.textureWidth, c.w) << c.what;
        EXPECT_EQ(mesh.textureHeight, c.h) << c.what;
        EXPECT_EQ(mesh.texture.size(), c.ready ? std::size_t(c.w) * std::size_t(c.h) * 4 : 0u) << c.what;
        if (c.ready && !c.tiles) {
            // The fallback takes over the minimap pixels unchanged.
            EXPECT_EQ(mesh.texture, mesh.terrain.minimap);
        }
    }
    TempDir dir;
    PreparedMapMesh bad = BuildMapMesh((dir / "none.smf").string(), true);
    EXPECT_EQ(bad.error, "Unable to open SMF map: " + (dir / "none.smf").string());
    EXPECT_TRUE(bad.vertices.empty());
    // The file opens but holds only 15 bytes, too few for a header, so the message must differ
    // from the one for a missing file.
    WriteFile(dir / "short.smf", "spring map file");
    EXPECT_EQ(BuildMapMesh((dir / "short.smf").string(), true).error,
              "Unsupported map: expected classic Spring SMF header");

    // The height override replaces the file's range.
    SynthMap m;
    // Samples at the top of the scale land exactly on the maximum, whatever the range is.
    m.heights.assign(81, 65535);
    const std::string path = WriteMap(dir, m);
    // The override passes the maximum before the minimum: -20 + 1 * 520 = 500.
    PreparedMapMesh raised = BuildMapMesh(path, false, true, 500, -20);
    ASSERT_EQ(raised.error, "");
    EXPECT_FLOAT_EQ(raised.vertices[0].y, 500);
    EXPECT_FLOAT_EQ(raised.terrain.minHeight, -20);
}

TEST(MapMesh, WideTileTextureKeepsUnitTextureCoordinates) {
    TempDir dir;
    SynthMap m;
    // At 8 pixels to a square this map would need 8192 x 4096 pixels. The texture is halved to
    // 4096 x 2048, and the coordinates must still run from 0 to 1.
    m.mapx = 1024;
    m.mapy = 512;
    const auto smf = maptest::WriteSynthMap(dir.Path(), "wide", m, 16, 9);
    PreparedMapMesh mesh = BuildMapMesh(smf.string(), true);
    ASSERT_EQ(mesh.error, "");
    ASSERT_TRUE(mesh.textureReady);
    EXPECT_EQ(mesh.textureWidth, 4096);
    EXPECT_EQ(mesh.textureHeight, 2048);
    EXPECT_FLOAT_EQ(mesh.vertices.front().u, 0);
    EXPECT_FLOAT_EQ(mesh.vertices.back().u, 1);
    EXPECT_FLOAT_EQ(mesh.vertices.back().v, 1);
}

TEST(TextureBands, EveryCellRowInOneBandWithTheTextureRowsItSamples) {
    TempDir dir;
    SynthMap m;
    m.mapx = 12;
    m.mapy = 8;
    m.withMinimap = true;  // no tiles: the 1024 x 1024 minimap is the texture
    const auto smf = maptest::WriteSynthMap(dir.Path(), "x", m, 6, 5);
    std::filesystem::remove(dir / "maps" / "x.smt");
    const PreparedMapMesh built = BuildMapMesh(smf.string(), true);
    ASSERT_EQ(built.error, "");
    ASSERT_EQ(built.textureWidth, 1024);
    const int H = built.textureHeight, W = built.textureWidth;
    // A texture row takes 1024 * 4 = 4096 bytes and a cell row covers 1024 / 8 = 128 of them. 1
    // MiB is 256 texture rows or two cell rows, so 4 bands; 3 MiB is six cell rows, so one band of
    // six and one of two. A limit of 1 byte still gives each band one cell row.
    struct Case {
        std::size_t bandBytes;
        std::size_t bands;
    } cases[] = {{std::size_t(1) << 30, 1}, {1u << 20, 4}, {3u << 20, 2}, {1, 8 /* one per cell row */}};
    for (const Case& c : cases) {
        // Splitting changes the mesh, so each case starts from a fresh copy.
        PreparedMapMesh mesh = built;
        SplitTextureIntoBands(mesh, c.bandBytes);
        ASSERT_EQ(mesh.bands.size(), c.bands) << c.bandBytes;
        EXPECT_EQ(mesh.texture, built.texture) << "the texture itself stays whole";
        // Where the next band has to start. Together with the check after the loop it proves that
        // the bands follow each other without gap or overlap and use up the index list, so no
        // triangle is lost or drawn twice.
        std::int32_t next = 0;
        for (const TerrainTextureBand& band : mesh.bands) {
            const std::string what = std::to_string(c.bandBytes) + " band at " + std::to_string(band.firstIndex);
            EXPECT_EQ(band.firstIndex, next) << what;
            EXPECT_GT(band.indexCount, 0) << what;
            next = band.firstIndex + band.indexCount;
            EXPECT_EQ(band.width, W) << what;
            // The texture rows under the band's first and last cell rows,
            // with a row to spare on each side inside the texture.
            const float vTop = mesh.vertices[mesh.indices[std::size_t(band.firstIndex)]].v;
            // The last index of a cell is its lower right corner, so this is the bottom edge of
            // the band.
            const float vBottom = mesh.vertices[mesh.indices[std::size_t(next - 1)]].v;
            // Linear filtering at a band's edge also reads the neighbouring row, and without it a
            // seam would show. In the 4 band case the second band covers v 0.25 to 0.5, rows 256
            // to 512, so it must start at 255 or earlier and reach at least 513.
            EXPECT_LE(band.top, std::max(0, int(std::floor(vTop * H)) - 1)) << what;
            EXPECT_GE(band.top + band.rows, std::min(H, int(std::ceil(vBottom * H)) + 1)) << what;
            EXPECT_LE(band.top + band.rows, H) << what;
            // Mip levels halve down to 1 x 1, each the mean of the one above.
            int w = W, h = band.rows;
            // The full size level is not stored in the band: it is the band's part of the whole
            // texture. From there the pointer moves on to each stored level in turn.
            const std::uint8_t* above = mesh.texture.data() + std::size_t(band.top) * std::size_t(W) * 4;
            for (const std::vector<std::uint8_t>& level : band.mips) {
                const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
                ASSERT_EQ(level.size(), std::size_t(nw) * std::size_t(nh) * 4) << what;
                // Once a side has shrunk to 1 there is no 2 x 2 block left to average; the next
                // test covers that case.
                if (w > 1 && h > 1) {
                    const unsigned sum = unsigned(above[0]) + above[4] + above[std::size_t(w) * 4] +
                                         above[std::size_t(w) * 4 + 4];
                    // Adding 2 before dividing rounds to the nearest value instead of down.
                    EXPECT_EQ(level[0], (sum + 2) / 4) << what;
                }
                above = level.data();
                w = nw;
                h = nh;
            }
            // The chain must reach 1 x 1, because a texture with missing levels is incomplete for
            // a mipmap filter.
            EXPECT_EQ(w, 1) << what;
            EXPECT_EQ(h, 1) << what;
        }
        EXPECT_EQ(std::size_t(next), mesh.indices.size());
        if (c.bands == 1) {
            EXPECT_EQ(mesh.bands[0].top, 0);
            EXPECT_EQ(mesh.bands[0].rows, H);
        }
    }
    // Without a texture there is nothing to split.
    PreparedMapMesh bare = BuildMapMesh(smf.string(), false);
    // The minimap makes this mesh ready even without a texture build, so the flag is cleared by
    // hand.
    bare.textureReady = false;
    SplitTextureIntoBands(bare, 1);
    EXPECT_TRUE(bare.bands.empty());
}

TEST(TextureBands, HalvingAveragesEachTwoByTwoBlock) {
    // Expected values use (sum + 2) / 4: 0 + 10 + 20 + 31 = 61 gives 63 / 4 = 15. For the single
    // row, 10 and 20 are each read twice, so 62 / 4 = 15. Sides are halved rounding down but not
    // below 1, which is why a width of 3 becomes 1 and its third column has no part in the result.
    struct Case {
        const char* what;
        int w, h;
        std::vector<std::uint8_t> pixels;  // one channel value per texel, copied to all four
        int nw, nh;
        std::vector<std::uint8_t> want;
    } cases[] = {
        {"2x2", 2, 2, {0, 10, 20, 31}, 1, 1, {15}},
        {"4x2", 4, 2, {0, 4, 8, 12, 0, 4, 8, 12}, 2, 1, {2, 10}},
        {"odd width: the last column is dropped", 3, 2, {0, 0, 90, 0, 0, 90}, 1, 1, {0}},
        {"one row: the row counts twice", 2, 1, {10, 20}, 1, 1, {15}},
        {"1x1 stays", 1, 1, {77}, 1, 1, {77}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> rgba;
        for (std::uint8_t v : c.pixels) rgba.insert(rgba.end(), {v, v, v, v});
        int nw = 0, nh = 0;
        const std::vector<std::uint8_t> out = HalveRgba(rgba.data(), c.w, c.h, nw, nh);
        EXPECT_EQ(nw, c.nw) << c.what;
        EXPECT_EQ(nh, c.nh) << c.what;
        ASSERT_EQ(out.size(), c.want.size() * 4) << c.what;
        // The four channels hold the same value, so the first one of each texel is compared.
        for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(out[i * 4], c.want[i]) << c.what << " texel " << i;
    }
}

TEST(MapViewerQueries, HeightAtAndNormalAt) {
    TempDir dir;
    SynthMap m;
    m.mapx = 4;
    m.mapy = 2;
    m.squareSize = 8;
    m.minHeight = 0;
    m.maxHeight = 65535;
    // H(x, z) = 100 x + 1000 z: a plane, so the bilinear blend is exact.
    m.heights = maptest::Heights(4, 2, [](int x, int z) { return 100 * x + 1000 * z; });
    // The queries need only the terrain, so the viewer works here without a GL context. Before
    // loading, they must answer with flat ground at height 0.
    MapViewer viewer;
    EXPECT_EQ(viewer.HeightAt(0, 0), 0.0f);  // nothing loaded
    const auto up = viewer.NormalAt(0, 0);
    EXPECT_EQ(up[0], 0.0);
    EXPECT_EQ(up[1], 1.0);
    EXPECT_EQ(up[2], 0.0);
    // Loads the terrain member directly and so goes round the upload to the graphics card.
    ASSERT_TRUE(viewer.terrain.Load(WriteMap(dir, m)));
    // The map spans -16..16 in x and -8..8 in z, and positions outside are held at the edge. (14,
    // 6) is (14 + 16) / 8 = 3.75 columns and (6 + 8) / 8 = 1.75 rows in, so 375 + 1750. (-1000, 0)
    // is held at column 0 in row 1, so 1000.
    struct Case {
        const char* what;
        float x, z, h;
    } cases[] = {
        {"centre", 0, 0, 200 + 1000},
        {"corner (0,0)", -16, -8, 0},
        {"left of the map", -1000, 0, 1000},
        {"beyond both far edges", 1000, 1000, 400 + 2000},
        {"exact right edge", 16, -8, 400},
        {"between samples", -12, -4, 50 + 500},
        {"last cell", 14, 6, 375 + 1750},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(viewer.HeightAt(c.x, c.z), c.h) << c.what;
    EXPECT_FLOAT_EQ(viewer.TerrainHeightAt(-12, -4), 550);

    // On the plane: dx = 100 / 8 per world unit, dz = 1000 / 8.
    const auto n = viewer.NormalAt(-4, 0);
    // The same slopes over two squares of 8 units: 200 / 16 equals 100 / 8. The common factor
    // drops out when the vector is brought to unit length.
    const double d = 16, dx = 2 * 100, dz = 2 * 1000;
    const double len = std::sqrt(d * d + dx * dx + dz * dz);
    EXPECT_NEAR(n[0], -dx / len, 1e-6);
    EXPECT_NEAR(n[1], d / len, 1e-6);
    EXPECT_NEAR(n[2], -dz / len, 1e-6);

    viewer.ReleaseGL();  // no GL objects: nothing to delete, terrain cleared
    // A second release must be harmless, and afterwards the queries answer as they did before
    // loading.
    viewer.ReleaseGL();
    EXPECT_FALSE(viewer.terrain.loaded);
    EXPECT_EQ(viewer.HeightAt(0, 0), 0.0f);
    EXPECT_EQ(viewer.TerrainHeightAt(0, 0), 0.0f);
    EXPECT_EQ(viewer.NormalAt(0, 0)[1], 1.0);
}
