// Map fixtures for the map preview tests: synthetic SMF and SMT files written
// byte by byte, and real maps compiled by the engine's mapcompile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace maptest {

// A classic SMF file as the generator writes it.
struct SynthMap {
    std::int32_t version = 1;
    std::int32_t mapx = 8;
    std::int32_t mapy = 8;
    std::int32_t squareSize = 8;
    std::int32_t tileSize = 32;
    float minHeight = 0.0f;
    float maxHeight = 100.0f;
    std::vector<std::uint16_t> heights;  // empty: all 0
    bool withMinimap = false;
    std::uint32_t minimapSeed = 1;
    struct TileFile {
        std::string name;
        std::int32_t count = 0;
    };
    std::vector<TileFile> tileFiles;      // empty: no tile table
    std::vector<std::int32_t> tileIndex;  // empty: 0, 1, 2 ... modulo the tile total
};

std::string SmfBytes(const SynthMap& map);
// A tile file of count tiles of random DXT1 data; declared is the header's
// tile count.
std::string SmtBytes(std::int32_t count, std::int32_t declared, std::uint32_t seed);
// Random DXT1 data for a width x height image.
std::string RandomDxt1(int width, int height, std::uint32_t seed);
// One DXT1 block.
std::string Dxt1Block(std::uint16_t c0, std::uint16_t c1, std::uint32_t bits);
// A heights grid of (mapx+1)*(mapy+1) samples from a function of (x, z).
template <typename F>
std::vector<std::uint16_t> Heights(int mapx, int mapy, F f) {
    std::vector<std::uint16_t> h;
    h.reserve(std::size_t(mapx + 1) * std::size_t(mapy + 1));
    for (int z = 0; z <= mapy; ++z)
        for (int x = 0; x <= mapx; ++x) h.push_back(static_cast<std::uint16_t>(f(x, z)));
    return h;
}

// Writes a synthetic map as folder/maps/<name>.smf with one tile file
// maps/<name>.smt holding `tiles` random tiles referenced in turn.
std::filesystem::path WriteSynthMap(const std::filesystem::path& folder, const std::string& name, SynthMap map,
                                    std::int32_t tiles, std::uint32_t seed);

// A map compiled by mapcompile: folder/mapinfo.lua (optional),
// folder/maps/<name>.smf and .smt, with the source images kept.
struct CompiledMap {
    std::filesystem::path folder;
    std::filesystem::path smf;
    int squares = 0;
    float minHeight = 0, maxHeight = 0;
    std::vector<std::uint8_t> texture;    // RGB, 8*squares a side
    std::vector<std::uint16_t> heights;   // (squares+1)^2
};
// A zip archive made by the zip tool, whole and true to its checksums (the
// content scan lists it as a map), whose one entry, maps/x.smf, is text and
// no SMF map: it unpacks, and the preview fails to load it.
bool WriteUnloadableZip(const std::filesystem::path& archive);

// mapcompile's path, or empty when the engine's tools are not installed.
std::string MapCompilePath();
// Compiles a square map; false with the tool's output in error. The height
// function gives the 16-bit sample at (x, z); by default a sawtooth.
bool CompileMap(const std::filesystem::path& folder, const std::string& name, int squares, float minHeight,
                float maxHeight, CompiledMap& out, std::string& error,
                std::function<int(int, int)> height = nullptr);
// The texture colour the compiler was given at (x, y).
void SourceTexel(int x, int y, int size, std::uint8_t rgb[3]);

}  // namespace maptest
