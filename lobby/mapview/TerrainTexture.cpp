// The full-detail terrain texture composed from a map's SMT tile files.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "lobby/mapview/MapFiles.h"
#include "lobby/mapview/SmfTerrain.h"

namespace {

constexpr std::uint64_t kTileHeader = 32;
constexpr std::uint64_t kTileBytes = 680;
constexpr std::uint64_t kTileDxtBytes = 512;
constexpr int kMaxSide = 4096;

std::int32_t LeI32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                                     (std::uint32_t(p[3]) << 24));
}

struct TileFile {
    std::vector<std::uint8_t> bytes;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

bool OpenTileFile(const std::filesystem::path& folder, const std::string& name, std::vector<std::uint8_t>& out) {
    int fd = mapfiles::OpenRegularFileBeneath(folder, name);
    if (fd < 0) {
        const std::size_t cut = name.find_last_of("/\\");
        if (cut != std::string::npos) fd = mapfiles::OpenRegularFileBeneath(folder, name.substr(cut + 1));
    }
    return fd >= 0 && mapfiles::ReadWholeFd(fd, mapfiles::kMaxMapFileBytes, out);
}

// One palette entry of a DXT1 block: 0 and 1 are the block's colours, 2 and 3
// are blends of them (or their mean and black).
inline void Dxt1Entry(unsigned c0, unsigned c1, unsigned code, std::uint8_t* out) {
    const unsigned r0 = ((c0 >> 11) & 31) * 255 / 31, g0 = ((c0 >> 5) & 63) * 255 / 63, b0 = (c0 & 31) * 255 / 31;
    const unsigned r1 = ((c1 >> 11) & 31) * 255 / 31, g1 = ((c1 >> 5) & 63) * 255 / 63, b1 = (c1 & 31) * 255 / 31;
    unsigned r, g, b;
    switch (code) {
    case 0: r = r0, g = g0, b = b0; break;
    case 1: r = r1, g = g1, b = b1; break;
    case 2:
        if (c0 > c1) r = (2 * r0 + r1) / 3, g = (2 * g0 + g1) / 3, b = (2 * b0 + b1) / 3;
        else r = (r0 + r1) / 2, g = (g0 + g1) / 2, b = (b0 + b1) / 2;
        break;
    default:
        if (c0 > c1) r = (r0 + 2 * r1) / 3, g = (g0 + 2 * g1) / 3, b = (b0 + 2 * b1) / 3;
        else r = g = b = 0;
        break;
    }
    out[0] = static_cast<std::uint8_t>(r);
    out[1] = static_cast<std::uint8_t>(g);
    out[2] = static_cast<std::uint8_t>(b);
    out[3] = 255;
}

}  // namespace

bool SmfTerrain::BuildTerrainTexture(std::vector<std::uint8_t>& rgba, int& width, int& height) const {
    rgba.clear();
    width = 0;
    height = 0;
    if (!loaded || tileFiles.empty() || tileIndex.empty() || mapx < 1 || mapx > 2048 || mapy < 1 || mapy > 2048)
        return false;

    // Output size: the full texture (8 texels per square) divided by the
    // smallest integer factor that keeps both sides within 4096. Each output
    // pixel keeps the last texel of its s x s block, so only those texels are
    // ever decoded.
    const int fullW = 8 * mapx;
    const int fullH = 8 * mapy;
    const int larger = std::max(fullW, fullH);
    const int s = larger <= kMaxSide ? 1 : (larger + kMaxSide - 1) / kMaxSide;
    width = (fullW + s - 1) / s;
    height = (fullH + s - 1) / s;

    const int tilesX = (mapx + 3) / 4;
    const int tilesY = (mapy + 3) / 4;
    if (tileIndex.size() < std::size_t(tilesX) * std::size_t(tilesY)) return false;

    const std::filesystem::path folder = std::filesystem::path(smfPath).parent_path();
    std::vector<TileFile> files(tileFiles.size());
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < tileFiles.size(); ++i) {
        const SmfTileFileRef& ref = tileFiles[i];
        TileFile& file = files[i];
        if (!OpenTileFile(folder, ref.name, file.bytes)) return false;
        const std::uint32_t count = static_cast<std::uint32_t>(std::max(ref.tileCount, 0));
        if (total + count < total) return false;
        file.first = total;
        file.count = count;
        total += count;
        const std::vector<std::uint8_t>& b = file.bytes;
        if (b.size() < kTileHeader || std::memcmp(b.data(), "spring tilefile", 15) != 0) return false;
        const std::int32_t version = LeI32(b.data() + 16);
        const std::int32_t declared = LeI32(b.data() + 20);
        const std::int32_t tileSide = LeI32(b.data() + 24);
        const std::int32_t compression = LeI32(b.data() + 28);
        if (version != 1 || tileSide != 32 || compression != 1) return false;
        // The engine's own compiler writes 0 here: 0 means unknown, and the
        // size check below decides.
        if (declared != 0 && (declared < 0 || std::uint32_t(declared) < count)) return false;
        if (b.size() < kTileHeader + kTileBytes * count) return false;
    }

    // Resolve every tile reference before composing, so a bad one fails
    // before any work is done.
    const std::size_t tileCount = std::size_t(tilesX) * std::size_t(tilesY);
    std::vector<const std::uint8_t*> tiles(tileCount);
    for (std::size_t t = 0; t < tileCount; ++t) {
        const std::uint32_t number = static_cast<std::uint32_t>(tileIndex[t]);
        const TileFile* owner = nullptr;
        for (const TileFile& f : files) {
            if (number >= f.first && number - f.first < f.count) {
                owner = &f;
                break;
            }
        }
        if (owner == nullptr) return false;
        const std::uint64_t at = kTileHeader + kTileBytes * std::uint64_t(number - owner->first);
        if (at > owner->bytes.size() || owner->bytes.size() - at < kTileDxtBytes) return false;
        tiles[t] = owner->bytes.data() + at;
    }

    // Which full-texture column / row each output column / row keeps.
    auto keptMap = [s](int full) {
        std::vector<int> kept(static_cast<std::size_t>(full), -1);
        for (int x = 0; x < full; ++x) {
            if ((x + 1) % s == 0 || x == full - 1) kept[static_cast<std::size_t>(x)] = x / s;
        }
        return kept;
    };
    const std::vector<int> keepX = keptMap(fullW);
    const std::vector<int> keepY = keptMap(fullH);

    rgba.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    std::uint8_t* out = rgba.data();
    for (int ty = 0; ty < tilesY; ++ty) {
        for (int tx = 0; tx < tilesX; ++tx) {
            const std::uint8_t* tile = tiles[std::size_t(ty) * std::size_t(tilesX) + std::size_t(tx)];
            for (int by = 0; by < 8; ++by) {
                for (int bx = 0; bx < 8; ++bx) {
                    const std::uint8_t* block = tile + (by * 8 + bx) * 8;
                    unsigned c0 = 0, c1 = 0;
                    std::uint32_t bits = 0;
                    bool read = false;
                    for (int j = 0; j < 4; ++j) {
                        const int y = 32 * ty + 4 * by + j;
                        if (y >= fullH) break;
                        const int oy = keepY[std::size_t(y)];
                        if (oy < 0) continue;
                        for (int k = 0; k < 4; ++k) {
                            const int x = 32 * tx + 4 * bx + k;
                            if (x >= fullW) break;
                            const int ox = keepX[std::size_t(x)];
                            if (ox < 0) continue;
                            if (!read) {
                                c0 = block[0] | (block[1] << 8);
                                c1 = block[2] | (block[3] << 8);
                                bits = static_cast<std::uint32_t>(LeI32(block + 4));
                                read = true;
                            }
                            Dxt1Entry(c0, c1, (bits >> (2 * (4 * j + k))) & 3u,
                                      out + (std::size_t(oy) * std::size_t(width) + std::size_t(ox)) * 4);
                        }
                    }
                }
            }
        }
    }
    return true;
}
