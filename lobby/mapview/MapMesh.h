// The terrain mesh of an SMF map, built on a worker thread and handed to the
// map viewer.
#pragma once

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

struct PreparedMapMesh {
    SmfTerrain terrain;
    std::vector<MapVertex> vertices;
    std::vector<std::uint32_t> indices;  // three per triangle
    std::vector<std::uint8_t> texture;   // RGBA rows
    std::int32_t textureWidth = 0;
    std::int32_t textureHeight = 0;
    std::string error;
    bool textureReady = false;
};

// Loads the map and builds its mesh (at most 257 vertices along the longer
// side) and, when asked, its terrain texture (tiles, else the minimap).
PreparedMapMesh BuildMapMesh(const std::string& smfPath, bool buildTexture, bool applyHeightRange, float rangeA,
                             float rangeB);
PreparedMapMesh BuildMapMesh(const std::string& smfPath, bool buildTexture);
