// The full-detail terrain texture composed from a map's SMT tile files.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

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

// One tile file as read: files named more than once by the tile table are
// read once and shared.
struct TileFileData {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t wanted = 0;  // header and the tiles that the table asks of it
    std::uint64_t size = 0;    // the file's size when it was opened
    mapfiles::MappedFile bytes;
};

// One entry of the tile table: the range of tile numbers it owns, in the
// file it names.
struct TileRange {
    std::size_t file = 0;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

int OpenTileFile(const std::filesystem::path& folder, const std::string& name) {
    int fd = mapfiles::OpenRegularFileBeneath(folder, name);
    if (fd < 0) {
        const std::size_t cut = name.find_last_of("/\\");
        if (cut != std::string::npos) fd = mapfiles::OpenRegularFileBeneath(folder, name.substr(cut + 1));
    }
    return fd;
}

// Closes the descriptors it holds.
struct Descriptors {
    std::vector<int> fds;
    ~Descriptors() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
};

// 5- and 6-bit colour channels widened to 8 bits (truncating).
struct Expand {
    std::uint8_t five[32];
    std::uint8_t six[64];
    constexpr Expand() : five(), six() {
        for (unsigned v = 0; v < 32; ++v) five[v] = static_cast<std::uint8_t>(v * 255 / 31);
        for (unsigned v = 0; v < 64; ++v) six[v] = static_cast<std::uint8_t>(v * 255 / 63);
    }
};
constexpr Expand kExpand;

// The four colours of one 8-byte DXT1 block: entries 0 and 1 are the
// block's colours, 2 and 3 blends of them (or their mean and black).
using Palette = std::uint8_t[4][4];
inline void Dxt1Palette(const std::uint8_t* block, Palette& pal) {
    const unsigned c0 = block[0] | (block[1] << 8);
    const unsigned c1 = block[2] | (block[3] << 8);
    pal[0][0] = kExpand.five[c0 >> 11], pal[0][1] = kExpand.six[(c0 >> 5) & 63], pal[0][2] = kExpand.five[c0 & 31];
    pal[1][0] = kExpand.five[c1 >> 11], pal[1][1] = kExpand.six[(c1 >> 5) & 63], pal[1][2] = kExpand.five[c1 & 31];
    for (int ch = 0; ch < 3; ++ch) {
        const unsigned a = pal[0][ch], b = pal[1][ch];
        if (c0 > c1) {
            pal[2][ch] = static_cast<std::uint8_t>((2 * a + b) / 3);
            pal[3][ch] = static_cast<std::uint8_t>((a + 2 * b) / 3);
        } else {
            pal[2][ch] = static_cast<std::uint8_t>((a + b) / 2);
            pal[3][ch] = 0;
        }
    }
    pal[0][3] = pal[1][3] = pal[2][3] = pal[3][3] = 255;
}

// The texel at (k, j) of a block whose palette is known.
inline const std::uint8_t* Dxt1Texel(const std::uint8_t* block, const Palette& pal, unsigned k, unsigned j) {
    return pal[(block[4 + j] >> (2 * k)) & 3u];
}

// All sixteen texels of a DXT1 block, clipped to the image.
inline void Dxt1Block(const std::uint8_t* block, std::uint8_t* out, std::size_t stride, int cols, int rows) {
    Palette pal;
    Dxt1Palette(block, pal);
    for (int j = 0; j < rows; ++j) {
        const unsigned bits = block[4 + j];
        std::uint8_t* line = out + std::size_t(j) * stride;
        for (int k = 0; k < cols; ++k) std::memcpy(line + 4 * k, pal[(bits >> (2 * k)) & 3u], 4);
    }
}

// The output, all zero, in fresh memory that may use huge pages.
void SizeOutput(std::vector<std::uint8_t>& rgba, std::size_t bytes) {
    if (rgba.capacity() < bytes) {
        std::vector<std::uint8_t>().swap(rgba);
        rgba.reserve(bytes);
        mapfiles::AdviseHugePages(rgba.data(), bytes);
    }
    rgba.assign(bytes, 0);
}

// A texel position inside a tile (0 to 31) and the output column or row it
// lands in.
struct Kept {
    int pos;
    int out;
};

// The texels of tile number t (along one axis) that the output keeps: with
// scale s, output pixel X takes the last full-texture texel of its s-wide
// block, min(s*X + s - 1, full - 1).
std::vector<Kept> KeptInTile(int t, int s, int full) {
    std::vector<Kept> kept;
    for (int p = 0; p < 32; ++p) {
        const int x = 32 * t + p;
        if (x >= full) break;
        if ((x + 1) % s == 0 || x == full - 1) kept.push_back({p, x / s});
    }
    return kept;
}

}  // namespace

bool SmfTerrain::BuildTerrainTexture(std::vector<std::uint8_t>& rgba, int& width, int& height) const {
    return BuildTerrainTexture(rgba, width, height, kMaxMapTileFileBytes);
}

bool SmfTerrain::BuildTerrainTexture(std::vector<std::uint8_t>& rgba, int& width, int& height,
                                     std::uint64_t maxTileFileBytes) const {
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

    // Open every named file first: a file named by several entries (by one
    // name or by several, hard links included) is read once, as far as the
    // largest of its entries reaches, and all tile files of the map together
    // stay within the cap.
    const std::filesystem::path folder = std::filesystem::path(smfPath).parent_path();
    std::vector<TileFileData> files;
    std::vector<TileRange> ranges(tileFiles.size());
    Descriptors fds;
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < tileFiles.size(); ++i) {
        const SmfTileFileRef& ref = tileFiles[i];
        const int fd = OpenTileFile(folder, ref.name);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0) {
            if (fd >= 0) close(fd);
            return false;
        }
        const std::uint32_t count = static_cast<std::uint32_t>(std::max(ref.tileCount, 0));
        if (total + count < total) return false;
        const std::uint64_t wanted = kTileHeader + kTileBytes * count;
        std::size_t f = 0;
        while (f < files.size() && !(files[f].device == st.st_dev && files[f].inode == st.st_ino)) ++f;
        if (f == files.size()) {
            files.push_back({st.st_dev, st.st_ino, wanted, static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)), {}});
            fds.fds.push_back(fd);
        } else {
            files[f].wanted = std::max(files[f].wanted, wanted);
            close(fd);
        }
        ranges[i] = {f, total, count};
        total += count;
    }
    // What all the files together would give is compared with the cap
    // before any of them is read: a map that names huge files costs nothing.
    std::uint64_t read = 0;
    for (const TileFileData& file : files) {
        if (file.size > mapfiles::kMaxMapFileBytes) return false;
        read += std::min(file.wanted, file.size);
        if (read > maxTileFileBytes) return false;
    }
    for (std::size_t f = 0; f < files.size(); ++f) {
        const int fd = fds.fds[f];
        fds.fds[f] = -1;
        if (!files[f].bytes.Map(fd, mapfiles::kMaxMapFileBytes, files[f].wanted)) return false;
        const mapfiles::MappedFile& b = files[f].bytes;
        if (b.size() < kTileHeader || std::memcmp(b.data(), "spring tilefile", 15) != 0) return false;
        const std::int32_t version = LeI32(b.data() + 16);
        const std::int32_t tileSide = LeI32(b.data() + 24);
        const std::int32_t compression = LeI32(b.data() + 28);
        if (version != 1 || tileSide != 32 || compression != 1) return false;
        if (b.size() < files[f].wanted) return false;
    }
    for (const TileRange& range : ranges) {
        // The engine's own compiler writes 0 here: 0 means unknown, and the
        // size check above decides.
        const std::int32_t declared = LeI32(files[range.file].bytes.data() + 20);
        if (declared != 0 && (declared < 0 || std::uint32_t(declared) < range.count)) return false;
    }

    // Resolve every tile reference before composing, so a bad one fails
    // before any work is done.
    const std::size_t tileCount = std::size_t(tilesX) * std::size_t(tilesY);
    std::vector<const std::uint8_t*> tiles(tileCount);
    for (std::size_t t = 0; t < tileCount; ++t) {
        const std::uint32_t number = static_cast<std::uint32_t>(tileIndex[t]);
        const TileRange* owner = nullptr;
        for (const TileRange& r : ranges) {
            if (number >= r.first && number - r.first < r.count) {
                owner = &r;
                break;
            }
        }
        if (owner == nullptr) return false;
        const mapfiles::MappedFile& bytes = files[owner->file].bytes;
        const std::uint64_t at = kTileHeader + kTileBytes * std::uint64_t(number - owner->first);
        if (at > bytes.size() || bytes.size() - at < kTileDxtBytes) return false;
        tiles[t] = bytes.data() + at;
    }

    if (s == 1) {
        // Every texel is kept: decode whole blocks.
        SizeOutput(rgba, std::size_t(width) * std::size_t(height) * 4);
        const std::size_t stride = std::size_t(width) * 4;
        for (int ty = 0; ty < tilesY; ++ty) {
            for (int tx = 0; tx < tilesX; ++tx) {
                const std::uint8_t* tile = tiles[std::size_t(ty) * std::size_t(tilesX) + std::size_t(tx)];
                for (int by = 0; by < 8; ++by) {
                    const int y = 32 * ty + 4 * by;
                    if (y >= fullH) break;
                    for (int bx = 0; bx < 8; ++bx) {
                        const int x = 32 * tx + 4 * bx;
                        if (x >= fullW) break;
                        Dxt1Block(tile + (by * 8 + bx) * 8, rgba.data() + std::size_t(y) * stride + std::size_t(x) * 4,
                                  stride, std::min(4, fullW - x), std::min(4, fullH - y));
                    }
                }
            }
        }
        return true;
    }

    if (s == 2) {
        // Half size: output pixel (X, Y) keeps texel (2X + 1, 2Y + 1), so
        // each 4 x 4 block gives the 2 x 2 pixels of its texels in columns
        // and rows 1 and 3. The full texture's sides are multiples of 8, so
        // a block lies wholly inside it or wholly outside.
        SizeOutput(rgba, std::size_t(width) * std::size_t(height) * 4);
        const std::size_t stride = std::size_t(width) * 4;
        for (int ty = 0; ty < tilesY; ++ty) {
            for (int tx = 0; tx < tilesX; ++tx) {
                const std::uint8_t* tile = tiles[std::size_t(ty) * std::size_t(tilesX) + std::size_t(tx)];
                for (int by = 0; by < 8 && 32 * ty + 4 * by < fullH; ++by) {
                    std::uint8_t* top = rgba.data() + std::size_t(16 * ty + 2 * by) * stride;
                    std::uint8_t* bottom = top + stride;
                    for (int bx = 0; bx < 8 && 32 * tx + 4 * bx < fullW; ++bx) {
                        const std::uint8_t* block = tile + (by * 8 + bx) * 8;
                        Palette pal;
                        Dxt1Palette(block, pal);
                        const std::size_t at = std::size_t(16 * tx + 2 * bx) * 4;
                        std::memcpy(top + at, pal[(block[5] >> 2) & 3u], 4);
                        std::memcpy(top + at + 4, pal[(block[5] >> 6) & 3u], 4);
                        std::memcpy(bottom + at, pal[(block[7] >> 2) & 3u], 4);
                        std::memcpy(bottom + at + 4, pal[(block[7] >> 6) & 3u], 4);
                    }
                }
            }
        }
        return true;
    }

    std::vector<std::vector<Kept>> keptCols(static_cast<std::size_t>(tilesX));
    for (int tx = 0; tx < tilesX; ++tx) keptCols[std::size_t(tx)] = KeptInTile(tx, s, fullW);

    SizeOutput(rgba, std::size_t(width) * std::size_t(height) * 4);
    const std::size_t stride = std::size_t(width) * 4;
    for (int ty = 0; ty < tilesY; ++ty) {
        const std::vector<Kept> rows = KeptInTile(ty, s, fullH);
        for (int tx = 0; tx < tilesX; ++tx) {
            const std::uint8_t* tile = tiles[std::size_t(ty) * std::size_t(tilesX) + std::size_t(tx)];
            const std::vector<Kept>& cols = keptCols[std::size_t(tx)];
            // The colour table of each block of the tile, built once.
            Palette palettes[64];
            for (int b = 0; b < 64; ++b) Dxt1Palette(tile + 8 * b, palettes[b]);
            for (const Kept& row : rows) {
                const int blockRow = (row.pos / 4) * 8;
                const unsigned j = unsigned(row.pos % 4);
                std::uint8_t* line = rgba.data() + std::size_t(row.out) * stride;
                for (const Kept& col : cols) {
                    const int b = blockRow + col.pos / 4;
                    std::memcpy(line + std::size_t(col.out) * 4,
                                Dxt1Texel(tile + 8 * b, palettes[b], unsigned(col.pos % 4), j), 4);
                }
            }
        }
    }
    return true;
}
