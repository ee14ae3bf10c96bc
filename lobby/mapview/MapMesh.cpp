/*
 * Turns an SMF file into a vertex and index grid ready for the GPU, plus the pixels for its
 * texture. Build loads the terrain into the result, checks the height samples, thins the grid,
 * fills the vertices and then the indices, and chooses the texture last. BuildMapMesh wraps it, so
 * a failure comes back as text in the error field, whether Build set it or an exception was
 * caught. No GL call is made here, which lets the work run away from the GL thread.
 */
#include "lobby/mapview/MapMesh.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>

namespace {

// glDrawElements takes its count as a signed 32-bit number.
constexpr std::int64_t kMaxGlIndices = 2147483647;

void Build(PreparedMapMesh& mesh, const std::string& smfPath, bool buildTexture, bool applyHeightRange, float rangeA,
           float rangeB) {
    SmfTerrain& t = mesh.terrain;
    if (!t.Load(smfPath)) {
        mesh.error = t.warning;
        return;
    }
    if (applyHeightRange) t.SetHeightRange(rangeA, rangeB);
    const std::int64_t mapx = t.mapx, mapy = t.mapy;
    // H below indexes the heights without a bounds check, so the sample count must be exactly one
    // more than the squares along both axes.
    if (mapx < 1 || mapy < 1 || t.heights.size() != std::size_t((mapx + 1) * (mapy + 1))) {
        mesh.error = "Invalid Spring heightmap";
        return;
    }

    // Thinning: at most 257 samples along the longer side.
    const std::int64_t m = std::max(mapx, mapy) + 1;
    std::int64_t step = 1, cx = mapx, cz = mapy;
    if (m > 257) {
        // Rounds up: 1024 x 512 squares give m = 1025, step 4 and 256 x 128 cells, so 257 x 129
        // vertices.
        step = (m + 256) / 257;
        cx = (mapx + step - 1) / step;
        cz = (mapy + step - 1) / step;
    }
    const std::int64_t indexTotal = cx * cz * 6;
    if (indexTotal > kMaxGlIndices) {
        mesh.error = "Spring map mesh exceeds GL index limit";
        return;
    }

    const float minH = t.minHeight;
    const float scale = (t.maxHeight - t.minHeight) / 65535.0f;
    const std::uint16_t* heights = t.heights.data();
    // Raw samples span the height range: 0 becomes minHeight and 65535 becomes maxHeight.
    auto H = [&](std::int64_t x, std::int64_t z) {
        return minH + float(heights[z * (mapx + 1) + x]) * scale;
    };
    const float sq = float(t.squareSize);
    const float spacing = 2.0f * sq * float(step);

    mesh.vertices.resize(std::size_t((cx + 1) * (cz + 1)));
    MapVertex* out = mesh.vertices.data();
    for (std::int64_t r = 0; r <= cz; ++r) {
        // The last row is pinned to the map's edge, since the size need not be a multiple of step;
        // the last cells are then narrower.
        const std::int64_t z = r == cz ? mapy : std::min(r * step, mapy);
        const std::int64_t zUp = std::min(z + step, mapy);
        const std::int64_t zDown = std::min(std::max<std::int64_t>(z - step, 0), mapy);
        for (std::int64_t c = 0; c <= cx; ++c, ++out) {
            const std::int64_t x = c == cx ? mapx : std::min(c * step, mapx);
            const std::int64_t xUp = std::min(x + step, mapx);
            const std::int64_t xDown = std::min(std::max<std::int64_t>(x - step, 0), mapx);
            out->x = (float(x) - float(mapx) * 0.5f) * sq;
            out->y = H(x, z);
            out->z = (float(z) - float(mapy) * 0.5f) * sq;
            // The normal comes from the height difference between the neighbours one step away on
            // both sides, clamped to the map.
            const float dX = H(xUp, z) - H(xDown, z);
            const float dZ = H(x, zUp) - H(x, zDown);
            const float len = std::sqrt(dX * dX + spacing * spacing + dZ * dZ);
            out->nx = -dX / len;
            out->ny = spacing / len;
            out->nz = -dZ / len;
            out->u = float(x) / float(mapx);
            out->v = float(z) / float(mapy);
        }
    }

    mesh.indices.resize(std::size_t(indexTotal));
    std::uint32_t* idx = mesh.indices.data();
    for (std::int64_t r = 0; r < cz; ++r) {
        for (std::int64_t c = 0; c < cx; ++c) {
            // With cx = 256, the first cell has a = 0 and b = 257, giving triangles 0, 257, 1 and
            // 1, 257, 258.
            const auto a = std::uint32_t(r * (cx + 1) + c);
            const auto b = std::uint32_t(a + cx + 1);
            *idx++ = a;
            *idx++ = b;
            *idx++ = a + 1;
            *idx++ = a + 1;
            *idx++ = b;
            *idx++ = b + 1;
        }
    }

    mesh.textureWidth = 1024;
    mesh.textureHeight = 1024;
    int w = 0, h = 0;
    if (buildTexture && t.BuildTerrainTexture(mesh.texture, w, h)) {
        mesh.textureWidth = w;
        mesh.textureHeight = h;
        mesh.textureReady = true;
    } else if (!t.minimap.empty()) {
        // Copied, not moved: the terrain keeps its minimap for later texture rebuilds.
        mesh.texture = t.minimap;
        mesh.textureWidth = 1024;
        mesh.textureHeight = 1024;
        mesh.textureReady = true;
    } else {
        mesh.texture.clear();
    }
}

}  // namespace

PreparedMapMesh BuildMapMesh(const std::string& smfPath, bool buildTexture, bool applyHeightRange, float rangeA,
                             float rangeB) {
    PreparedMapMesh mesh;
    // Everything that can fail on a worker (memory for a large map above
    // all) ends as an error text, never as an escaped exception.
    try {
        Build(mesh, smfPath, buildTexture, applyHeightRange, rangeA, rangeB);
    } catch (const std::exception& e) {
        // Drops whatever was half built, so an error never travels with partial geometry.
        mesh = PreparedMapMesh{};
        mesh.error = std::string("Map preparation failed: ") + e.what();
    } catch (...) {
        mesh = PreparedMapMesh{};
        mesh.error = "Map preparation failed";
    }
    return mesh;
}

PreparedMapMesh BuildMapMesh(const std::string& smfPath, bool buildTexture) {
    return BuildMapMesh(smfPath, buildTexture, false, 0.0f, 0.0f);
}
