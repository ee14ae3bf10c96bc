// A classic Spring SMF map as the map preview needs it: sizes, height
// samples, height range, water, the decoded minimap and the tile-file table
// from which the full terrain texture is composed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the tile files of one map may take in memory together.
inline constexpr std::uint64_t kMaxMapTileFileBytes = 1ull << 30;

struct SmfTileFileRef {
    std::string name;        // as stored in the SMF file; may hold a folder part
    std::int32_t tileCount = 0;  // tiles this file contributes, never negative
};

struct SmfTerrain {
    bool loaded = false;
    std::string smfPath;
    std::string warning;  // load error, or the last non-fatal problem
    std::int32_t mapx = 0;
    std::int32_t mapy = 0;
    std::int32_t squareSize = 8;
    std::int32_t tileSize = 32;
    float minHeight = 0.0f;
    float maxHeight = 0.0f;
    bool hasWater = false;
    std::vector<std::uint16_t> heights;   // (mapx+1)*(mapy+1), row by row along z
    std::vector<std::uint8_t> minimap;    // 1024x1024 RGBA, or empty
    std::vector<SmfTileFileRef> tileFiles;
    std::vector<std::int32_t> tileIndex;  // ceil(mapx/4)*ceil(mapy/4), or empty

    // Reads an SMF file and its mapinfo.lua or .smd side file. False leaves
    // the error in `warning`.
    bool Load(const std::string& smfPath);
    // Resets the loaded data; sizes and the height range stay.
    void Clear();
    void SetHeightRange(float a, float b);
    // Composes the full-detail texture from the map's SMT tile files, scaled
    // down by an integer factor so that no side exceeds 4096 pixels.
    // The tile files of one map together are read up to a cap; a map that
    // needs more gets no tile texture.
    bool BuildTerrainTexture(std::vector<std::uint8_t>& rgba, int& width, int& height) const;
    bool BuildTerrainTexture(std::vector<std::uint8_t>& rgba, int& width, int& height,
                             std::uint64_t maxTileFileBytes) const;
};

// Decodes a width x height DXT1 image starting at offset into RGBA pixels.
// False (output untouched) when the data holds too few blocks.
bool DecodeDxt1(const std::vector<std::uint8_t>& data, std::size_t offset, int width, int height,
                std::vector<std::uint8_t>& rgba);
bool DecodeDxt1(const std::uint8_t* data, std::size_t size, std::size_t offset, int width, int height,
                std::vector<std::uint8_t>& rgba);

// "key = value" readers for mapinfo.lua and .smd text (case-insensitive).
bool ReadFloatKey(const std::string& text, const std::string& key, float& value);
bool ReadBoolKey(const std::string& text, const std::string& key);
// The quoted text after "key =" where key stands as a word of its own (not
// the end of a longer name), Lua comments left out; false when there is none.
bool ReadStringKey(const std::string& text, const std::string& key, std::string& value);
