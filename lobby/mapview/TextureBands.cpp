// Splitting the terrain texture into bands with their mip levels, on the
// worker that prepared the mesh.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "lobby/mapview/MapMesh.h"

// Averages each 2 x 2 group of pixels into one, channel by channel, with + 2 before the division
// so the mean rounds to nearest: 1, 2, 2, 2 gives 9 / 4 = 2. Both sides must be at least 1, and
// rows must follow each other without padding.
std::vector<std::uint8_t> HalveRgba(const std::uint8_t* pixels, int width, int height, int& outWidth,
                                    int& outHeight) {
    outWidth = std::max(1, width / 2);
    outHeight = std::max(1, height / 2);
    std::vector<std::uint8_t> out(std::size_t(outWidth) * std::size_t(outHeight) * 4);
    for (int y = 0; y < outHeight; ++y) {
        const std::uint8_t* rowA = pixels + std::size_t(std::min(2 * y, height - 1)) * std::size_t(width) * 4;
        const std::uint8_t* rowB =
            pixels + std::size_t(std::min(2 * y + 1, height - 1)) * std::size_t(width) * 4;
        std::uint8_t* dst = out.data() + std::size_t(y) * std::size_t(outWidth) * 4;
        for (int x = 0; x < outWidth; ++x) {
            // The clamp matters when the side is 1 pixel: both samples are then the same column. A
            // width of 5 gives 2, so its last column is dropped.
            const std::size_t a = std::size_t(std::min(2 * x, width - 1)) * 4;
            const std::size_t b = std::size_t(std::min(2 * x + 1, width - 1)) * 4;
            for (int ch = 0; ch < 4; ++ch)
                dst[std::size_t(x) * 4 + std::size_t(ch)] =
                    std::uint8_t((unsigned(rowA[a + ch]) + rowA[b + ch] + rowB[a + ch] + rowB[b + ch] + 2) / 4);
        }
    }
    return out;
}

// Bands are built in a local list and moved in at the end, so an early return leaves the mesh with
// none. maxBandBytes is a target: it sets the band count, but the overlap rows and the limit of
// one cell row per band can exceed it.
void SplitTextureIntoBands(PreparedMapMesh& mesh, std::size_t maxBandBytes) {
    mesh.bands.clear();
    const std::int64_t width = mesh.textureWidth, height = mesh.textureHeight;
    if (!mesh.textureReady || width < 1 || height < 1 || mesh.indices.empty() || mesh.vertices.empty() ||
        mesh.texture.size() < std::size_t(width * height * 4))
        return;
    // The mesh is a grid of (cx + 1) x (cz + 1) vertices with 6 indices per
    // cell, emitted cell row by cell row; its first row is the run of
    // vertices at the first vertex's depth.
    const std::int64_t cells = std::int64_t(mesh.indices.size() / 6);
    std::int64_t cx = 0;
    while (std::size_t(cx + 1) < mesh.vertices.size() && mesh.vertices[std::size_t(cx + 1)].z == mesh.vertices[0].z)
        ++cx;
    if (cx < 1 || cells % cx != 0) return;
    const std::int64_t cz = cells / cx;
    // Vertex and cell counts must agree, since the index ranges and rowV below are computed from
    // cx and cz alone.
    if (cz < 1 || (cx + 1) * (cz + 1) != std::int64_t(mesh.vertices.size())) return;

    const std::int64_t perBand = std::int64_t(std::max<std::size_t>(maxBandBytes, 1));
    // Rounded up: 64 MiB at 16 MiB per band gives 4. No more than cz, so each band has a cell row.
    const std::int64_t count = std::clamp<std::int64_t>((width * height * 4 + perBand - 1) / perBand, 1, cz);
    auto rowV = [&](std::int64_t r) { return double(mesh.vertices[std::size_t(r * (cx + 1))].v); };

    std::vector<TerrainTextureBand> bands;
    bands.reserve(std::size_t(count));
    for (std::int64_t k = 0; k < count; ++k) {
        // One band's r1 is the next one's r0, so no cell row is lost or drawn twice: 10 rows in 3
        // bands split 0-3, 3-6, 6-10.
        const std::int64_t r0 = k * cz / count, r1 = (k + 1) * cz / count;
        TerrainTextureBand band;
        band.firstIndex = std::int32_t(r0 * cx * 6);
        band.indexCount = std::int32_t((r1 - r0) * cx * 6);
        // One texture row is added beyond each edge, so filtering at a seam finds its neighbours.
        // At v = 0.25 of 1024 rows, one band ends before row 257 and the next starts at 255.
        const std::int64_t top =
            count == 1 ? 0 : std::clamp<std::int64_t>(std::int64_t(std::floor(rowV(r0) * double(height))) - 1, 0,
                                                      height - 1);
        const std::int64_t end =
            count == 1 ? height
                       : std::clamp<std::int64_t>(std::int64_t(std::ceil(rowV(r1) * double(height))) + 1, top + 1,
                                                  height);
        band.top = std::int32_t(top);
        band.rows = std::int32_t(end - top);
        band.width = std::int32_t(width);
        const std::uint8_t* level = mesh.texture.data() + std::size_t(top * width * 4);
        int w = int(width), h = int(end - top);
        // The full-size level is not copied; it stays in mesh.texture from row `top`. The chain
        // runs down to 1 x 1.
        while (w > 1 || h > 1) {
            int nw = 0, nh = 0;
            band.mips.push_back(HalveRgba(level, w, h, nw, nh));
            level = band.mips.back().data();
            w = nw;
            h = nh;
        }
        bands.push_back(std::move(band));
    }
    mesh.bands = std::move(bands);
}
