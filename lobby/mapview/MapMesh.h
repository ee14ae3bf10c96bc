// The terrain mesh of an SMF map, built on a worker thread and handed to the
// map viewer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lobby/mapview/SmfTerrain.h"

// One vertex as the viewer draws it: stride 32, normal at byte 12,
// texture coordinates at byte 24.
struct MapVertex {
    float x = 0, y = 0, z = 0;
    float nx = 0, ny = 1, nz = 0;
    float u = 0, v = 0;
};
static_assert(sizeof(MapVertex) == 32, "MapVertex must stay tightly packed");

// A run of the mesh's cell rows with the rows of the terrain texture that
// they sample (one texel more above and below, so that filtering at a band's
// edge matches the whole texture) and the mip levels of those rows. A large
// texture is handed to the viewer in bands so that it can go to the GPU a
// band at a time, across frames, instead of stalling one frame. Level 0 is
// not copied: it is the band's rows of the mesh's texture.
struct TerrainTextureBand {
    std::int32_t firstIndex = 0;  // the band's triangles in the index buffer
    std::int32_t indexCount = 0;
    std::int32_t top = 0;   // first texture row held
    std::int32_t rows = 0;  // texture rows held
    std::int32_t width = 0;
    std::vector<std::vector<std::uint8_t>> mips;  // RGBA levels 1, 2, ... down to 1 x 1
    unsigned texture = 0;                           // GL name once uploaded
};

struct PreparedMapMesh {
    SmfTerrain terrain;
    std::vector<MapVertex> vertices;
    std::vector<std::uint32_t> indices;  // three per triangle
    std::vector<std::uint8_t> texture;   // RGBA rows
    std::int32_t textureWidth = 0;
    std::int32_t textureHeight = 0;
    std::string error;
    bool textureReady = false;
    // Empty unless SplitTextureIntoBands ran.
    std::vector<TerrainTextureBand> bands;
};

// Loads the map and builds its mesh (at most 257 vertices along the longer
// side) and, when asked, its terrain texture (tiles, else the minimap).
PreparedMapMesh BuildMapMesh(const std::string& smfPath, bool buildTexture, bool applyHeightRange, float rangeA,
                             float rangeB);
PreparedMapMesh BuildMapMesh(const std::string& smfPath, bool buildTexture);

// Splits a ready texture into bands of about maxBandBytes of level-0 pixels
// each (one cell row at least) and makes every band's mip levels. Runs on
// the worker after BuildMapMesh; does nothing without a texture or a mesh.
void SplitTextureIntoBands(PreparedMapMesh& mesh, std::size_t maxBandBytes);

// The next mip level of an RGBA image: each texel the mean of the (up to)
// 2 x 2 texels above it; sizes halve, rounding down, to at least 1.
std::vector<std::uint8_t> HalveRgba(const std::uint8_t* pixels, int width, int height, int& outWidth,
                                    int& outHeight);
